// The window stage of MAIN (step 5): the main window "Form_1" with its menus,
// status bar and register view, centred and activated. Until the main window
// exists the stage shows nothing and the program ends at once.
#include "app/demo.h"

namespace vardello::app {

void window_stage() {}

}  // namespace vardello::app
