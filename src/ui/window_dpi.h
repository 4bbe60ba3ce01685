// Windows at the screen's resolution: a new window settled at its own, and
// the move of a window to a monitor of another (WM_DPICHANGED). Internal to
// the layer.
#pragma once

#include <windows.h>

namespace vardello::ui::detail {

// Window `index` was created at `created_at` (its size in pixels at that
// resolution): takes the window's own resolution, resizes it when that
// differs, and gives it its icons at that resolution.
void settle_window_dpi(int index, UINT created_at);

// WM_DPICHANGED: the window takes the suggested rectangle and lays its
// controls, fonts, columns, status bar, tooltip and icons out at the new
// resolution, keeping what they show (selection, scroll position, texts).
LRESULT on_dpi_changed(HWND window, WPARAM wparam, LPARAM lparam);

}  // namespace vardello::ui::detail
