// The window stage of MAIN (step 5): the main window "Form_1" is defined,
// centred on the screen and activated. The activation shows it, fills the
// register view from the current record and runs the event loop; closing the
// main window ends the process from inside that loop.
#include "app/demo.h"
#include "app/main_window.h"
#include "ui/registry.h"
#include "ui/windows.h"

namespace vardello::app {

// Runs inside MAIN's frame without one of its own: a failure here is logged
// at MAIN's call of window_stage.
void window_stage(CallSite where) {
  ProcFrame::note(where);
  define_main_window();
  ui::_CENTERWINDOW(kMainWindow);
  ui::_ACTIVATEWINDOW({kMainWindow});
}

}  // namespace vardello::app
