// Start-up of the window layer.
#include "ui/layer.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "errors/errorsys.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/dpi.h"
#include "ui/registry.h"

namespace vardello::ui {

void install_window_layer() {
  errors::set_stop_box(
      [](const std::string& text, const std::string& title) { C_MSGSTOP(text, title); });
  errors::set_startup_hook(init_window_layer);
}

void init_window_layer() {
  // Before the first window: the layer lays its windows out at the screen's
  // resolution itself.
  dpi::become_aware();
  reset_state();
  detail::init_common_controls(ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES);
}

}  // namespace vardello::ui
