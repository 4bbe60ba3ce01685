// The register application: the entry procedure MAIN, the run state that all
// register actions share, and the colour callbacks of the register view.
//
// MAIN runs the start-up sequence: date format, the register table opened
// exclusively in work area 1, the order stage (order_stage.h), the run state,
// and the window stage, which shows the main window and runs the event loop.
#pragma once

#include <functional>
#include <string>

#include "common/callstack.h"
#include "common/colour.h"
#include "common/value.h"

namespace vardello::app {

// Title of the main window.
inline constexpr char kBanner[] =
    "Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, Parcels, "
    "Couriers, etc";

// The run state, created by MAIN (step 4) and alive until the process ends.
struct RunState {
  // Background of the register view's "In/Out" column: calls COLOROW.
  std::function<Colour()> BCOLOR;
  // Background of the register view's "Date" column: calls COLOROW2.
  std::function<Colour()> CCOLOR;
  // Mode of the entry form: true amends the record RECORDER, false adds one.
  bool MARIEDIT = false;
  // The remembered record number (a Numeric); 0 until one is remembered.
  Value RECORDER;
  std::string BANNER;
  // Close permission of the modal window that is open.
  bool GETOUT = false;
};

extern RunState run_state;

// The entry procedure. Failures go to the error handler, which ends the
// process; MAIN comes back only when the window stage ends.
void MAIN();

// Step 5 of MAIN: defines, centres and activates the main window "Form_1";
// returns when the event loop ends. Defined by the Windows program only.
void window_stage(CallSite where = CallSite());

// Process start: installs the error handler (ERRORSYS), runs MAIN and, when
// MAIN comes back, closes every table. Returns the exit code, 0.
int start_program();

// The register's actions (Windows program only). The main window's menu item
// "Add record", the register view's double click (and Enter) and the menu item
// "Search date" start them; each returns once its modal window is gone.
//
// Entry form (entry_form.cpp): amend the selected row; open the form in the
// mode MARIEDIT chooses; write the form into the register; the form's answer
// to a close request (GETOUT).
void ISIT(CallSite where = CallSite());
void ADDRECORD(CallSite where = CallSite());
void REPLACER(CallSite where = CallSite());
bool LOGOUT2();
// Date search (date_search.cpp): open the search window; search the picked
// date in order 2; give the register view order 1 and RECORDER again.
void DATETODATE(CallSite where = CallSite());
void MARICARI(CallSite where = CallSite());
void BACK2BROWSE(CallSite where = CallSite());

// Colour of the "In/Out" cell of the current record: yellow when TYPE starts
// with "O" (outgoing), light blue otherwise.
Colour COLOROW(CallSite where = CallSite());
// Colour of the "Date" cell of the current record: light green when SENDDATE
// is today, grey otherwise.
Colour COLOROW2(CallSite where = CallSite());

}  // namespace vardello::app
