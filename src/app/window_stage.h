// The program's window stage, which vardello.exe hands to start_program
// (register/startup.h).
#pragma once

#include "common/callstack.h"

namespace vardello::app {

// Defines, centres and activates the main window "Form_1"; the event loop
// runs inside the activation, and closing the main window ends the process
// there. A loop that ends otherwise is a fatal error.
void window_stage(CallSite where);

}  // namespace vardello::app
