// The entry form "Win_1", where register records are added and amended. The
// main window's menu item "Add record" and the register view's double click
// (and Enter) start it; each action returns once the modal form is gone.
// The error log's "Called from" lines show each procedure under the
// register's name for it, given in brackets below.
#pragma once

#include "common/callstack.h"

namespace vardello::app {

// Amends the selected row: remembers its record and opens the form in amend
// mode (ISIT).
void amend_selected_record(CallSite where = CallSite());
// Opens the form in the mode the run state's `amending` chooses.
void ADDRECORD(CallSite where = CallSite());
// Writes the form into the register (REPLACER).
void save_entry_form(CallSite where = CallSite());
// A modal window's answer to a close request: the run state's `may_close`
// (LOGOUT2).
bool modal_may_close();

}  // namespace vardello::app
