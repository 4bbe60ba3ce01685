// The entry form "Win_1", where register records are added and amended. The
// main window's menu item "Add record" and the register view's double click
// (and Enter) start it; each action returns once the modal form is gone.
#pragma once

#include "common/callstack.h"

namespace vardello::app {

// Amends the selected row: remembers its record and opens the form in amend
// mode.
void ISIT(CallSite where = CallSite());
// Opens the form in the mode MARIEDIT chooses.
void ADDRECORD(CallSite where = CallSite());
// Writes the form into the register.
void REPLACER(CallSite where = CallSite());
// The form's answer to a close request (GETOUT).
bool LOGOUT2();

}  // namespace vardello::app
