// The date search "Form_2", started by the main window's menu item "Search
// date"; each action returns once the modal window is gone.
#pragma once

#include "common/callstack.h"

namespace vardello::app {

// Opens the search window.
void DATETODATE(CallSite where = CallSite());
// Searches the picked date in order 2.
void MARICARI(CallSite where = CallSite());
// Gives the register view order 1 and RECORDER again.
void BACK2BROWSE(CallSite where = CallSite());

}  // namespace vardello::app
