// Windows at the screen's resolution. A window is created at the resolution
// a new window gets; when its own differs, or when it moves to a monitor of
// another (WM_DPICHANGED), it and every control in it are laid out again from
// the 96-DPI units the records keep. Nothing is defined again: the controls
// keep their texts, selections and scroll positions.
#include "ui/window_dpi.h"

#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/registry.h"

namespace vardello::ui::detail {
namespace {

// The icon `name` at `size` pixels square: from the program's resources, else
// from a file of that name; nullptr when neither exists. Always owned.
HICON icon_at(const std::string& name, int size) {
  if (name.empty()) return nullptr;
  if (HICON icon = static_cast<HICON>(
          LoadImageA(instance(), name.c_str(), IMAGE_ICON, size, size, 0))) {
    return icon;
  }
  return static_cast<HICON>(
      LoadImageA(nullptr, name.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

// The title bar's and the task switcher's icons, each the size of its place
// at the window's resolution, taken from the frames of the .ico.
void give_icons(WindowRecord& w) {
  if (w.icon_name.empty()) return;
  UniqueIcon small(icon_at(w.icon_name, dpi::system_metric(SM_CXSMICON, w.dpi)));
  UniqueIcon big(icon_at(w.icon_name, dpi::system_metric(SM_CXICON, w.dpi)));
  if (small) SendMessageA(w.handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  if (big) SendMessageA(w.handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  // The old icons go only after the window has let go of them.
  if (small) w.small_icon = std::move(small);
  if (big) w.big_icon = std::move(big);
}

// The tooltip's text is in the system's status font, which the system makes
// at its own resolution: at another, the tooltip gets that font scaled.
void give_tooltip_font(WindowRecord& w) {
  if (w.tooltip == nullptr) return;
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
  LOGFONTA font = metrics.lfStatusFont;
  font.lfHeight = dpi::rescale(font.lfHeight, dpi::for_new_window(), w.dpi);
  UniqueFont made(CreateFontIndirectA(&font));
  if (!made) return;
  SendMessageA(w.tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), FALSE);
  w.tooltip_font = std::move(made);
}

void lay_out_control(int index, UINT old_dpi) {
  const ControlRecord& c = control_at(index);
  const ControlKindHooks* hooks = control_kind_hooks(c.kind);
  if (hooks != nullptr && hooks->dpi_changed) {
    hooks->dpi_changed(index, old_dpi);
    return;
  }
  if (c.handle == nullptr) return;  // menu items and popups: no window of their own
  place_control(index);
  apply_font(index);
}

// Lays out every control of window `w` at the window's resolution, which was
// `old_dpi`; with its redrawing held, then painted once.
void lay_out_controls(int w, UINT old_dpi) {
  HWND window = window_at(w).handle;
  SendMessageA(window, WM_SETREDRAW, FALSE, 0);
  for (int c = 1; c <= control_count(); ++c) {
    if (control_at(c).deleted || control_at(c).parent != window) continue;
    lay_out_control(c, old_dpi);
  }
  SendMessageA(window, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(window, nullptr, nullptr,
               RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace

void settle_window_dpi(int index, UINT created_at) {
  WindowRecord& w = window_at(index);
  w.dpi = dpi::of_window(w.handle);
  if (w.dpi != created_at) {
    RECT r{};
    GetWindowRect(w.handle, &r);
    SetWindowPos(w.handle, nullptr, 0, 0, dpi::rescale(r.right - r.left, created_at, w.dpi),
                 dpi::rescale(r.bottom - r.top, created_at, w.dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  give_icons(w);
}

LRESULT on_dpi_changed(HWND window, WPARAM wparam, LPARAM lparam) {
  const int w = window_index_by_handle(window);
  if (w == 0) return 0;
  const UINT old_dpi = window_at(w).dpi;
  const UINT new_dpi = HIWORD(wparam);
  if (new_dpi == 0) return 0;
  window_at(w).dpi = new_dpi;
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  if (suggested != nullptr) {
    SetWindowPos(window, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (new_dpi == old_dpi) return 1;
  lay_out_controls(w, old_dpi);
  give_tooltip_font(window_at(w));
  give_icons(window_at(w));
  DrawMenuBar(window);
  return 1;
}

}  // namespace vardello::ui::detail
