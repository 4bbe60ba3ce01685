// The date search "Form_2", started by the main window's menu item "Search
// date"; each action returns once the modal window is gone.
#pragma once

#include "common/callstack.h"

namespace vardello::app {

// Opens the search window.
void DATETODATE(CallSite where = CallSite());
// Searches the picked date in order 2 (the error log shows it as MARICARI).
void search_picked_date(CallSite where = CallSite());
// Gives the register view order 1 and the remembered record again.
void BACK2BROWSE(CallSite where = CallSite());

}  // namespace vardello::app
