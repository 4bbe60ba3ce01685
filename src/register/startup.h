// The register's start-up: the entry procedure MAIN with start_program around
// it, the run state that all register actions share, and the colour callbacks
// of the register view that the run state holds.
//
// MAIN runs the start-up sequence: date format, the register table opened
// exclusively in work area 1, the order stage (order_stage.h), the run state,
// and the window stage it is given, which shows the main window and runs the
// event loop. The program passes its own (app/window_stage.h); the tests pass
// stand-ins.
#pragma once

#include <functional>
#include <string>

#include "common/callstack.h"
#include "common/colour.h"
#include "common/value.h"

namespace vardello::reg {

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
  // Mode of the entry form: true amends the record remembered_record, false
  // adds one.
  bool amending = false;
  // The remembered record number (a Numeric); 0 until one is remembered.
  Value remembered_record;
  std::string BANNER;
  // Close permission of the modal window that is open.
  bool may_close = false;
};

extern RunState run_state;

// Step 5 of MAIN: defines, centres and activates the main window "Form_1" and
// returns when the event loop ends. It runs inside MAIN's frame; `where` is
// MAIN's call of it, where a failure without a frame of its own is logged.
using WindowStage = std::function<void(CallSite where)>;

// The entry procedure, ending in `window_stage`. Failures go to the error
// handler, which ends the process; MAIN comes back only when the window stage
// ends.
void MAIN(const WindowStage& window_stage);

// Process start: installs the error handler (ERRORSYS), runs MAIN with
// `window_stage` and, when MAIN comes back, closes every table. Returns the
// exit code, 0.
int start_program(const WindowStage& window_stage);

// Colour of the "In/Out" cell of the current record: yellow when TYPE starts
// with "O" (outgoing), light blue otherwise.
Colour COLOROW(CallSite where = CallSite());
// Colour of the "Date" cell of the current record: light green when SENDDATE
// is today, grey otherwise.
Colour COLOROW2(CallSite where = CallSite());

}  // namespace vardello::reg
