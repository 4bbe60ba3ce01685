// The screen's resolution. Every position, size and column width the
// application gives is in units of a 96-DPI screen; the layer turns them into
// pixels of the window's resolution here, and only here, rounded as the
// system rounds (MulDiv). At 96 DPI a unit is a pixel.
#pragma once

#include <windows.h>

namespace vardello::ui::dpi {

inline constexpr UINT kBase = 96;

// Asks the system for per-monitor awareness (version 2, else version 1, else
// the system DPI) through whichever of the three calls it has. The program's
// manifest asks for the same; a process it already decided for keeps that.
void become_aware();

// The DPI a window being created gets: the primary monitor's.
UINT for_new_window();
// The DPI of `window` (GetDpiForWindow), else of the screen (LOGPIXELSY).
UINT of_window(HWND window);

// `units` of a 96-DPI screen in pixels at `dpi`.
inline int scale(int units, UINT dpi) {
  return MulDiv(units, static_cast<int>(dpi), static_cast<int>(kBase));
}
// Pixels at `from` in pixels at `to`, for what the user sized (column widths).
inline int rescale(int pixels, UINT from, UINT to) {
  return MulDiv(pixels, static_cast<int>(to), static_cast<int>(from));
}

// GetSystemMetricsForDpi where the system has it, else GetSystemMetrics.
int system_metric(int index, UINT dpi);

}  // namespace vardello::ui::dpi
