// The Windows entry point of vardello.exe.
#include <windows.h>

#include "app/window_stage.h"
#include "register/startup.h"
#include "ui/layer.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The window layer's stop box and start-up join the error handler before
  // ERRORSYS runs them.
  vardello::ui::install_window_layer();
  const int code = vardello::reg::start_program(vardello::app::window_stage);
  // Ends like every other way out of the program: the whole process at once.
  ExitProcess(static_cast<UINT>(code));
}
