// The window stage of MAIN (step 5): the main window "Form_1" is defined,
// centred on the screen and activated. The activation shows it, fills the
// register view from the current record and runs the event loop; closing the
// main window ends the process from inside that loop.
#include "app/window_stage.h"

#include "app/main_window.h"
#include "register/register.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::app {

// Runs inside MAIN's frame without one of its own: a failure here is logged
// at MAIN's call of window_stage.
void window_stage(CallSite where) {
  ProcFrame::note(where);
  define_main_window();
  ui::_CENTERWINDOW(reg::kMainWindow);
  ui::_ACTIVATEWINDOW({reg::kMainWindow});
  // Closing the main window ends the process inside the loop, so the loop
  // never ends by itself. It does end when the thread is told to quit or the
  // main window is destroyed without being closed (Wine destroys it when its
  // desktop goes away, even before it is shown): the program would then end
  // with exit code 0, without its window and without a word. That is a
  // failure like any other, logged and shown.
  ui::fatal(
      "Main Window: the message loop ended without the main window being released. Program "
      "terminated");
}

}  // namespace vardello::app
