// What the dispatcher needs from the life of windows (window_life.cpp).
#pragma once

#include <windows.h>

namespace vardello::ui::detail {

// Follows the thread's active window from a WM_ACTIVATE that `window` got:
// the message loop hands key messages to the active window's dialog
// handling, and asking the system for the active window on every message
// costs a request to the window server under Wine.
void note_activation(HWND window, WPARAM wparam, LPARAM lparam);

// After a close or a hide of window `index`: hands the modal state and the
// focus back to its owner.
void restore_owner(int index);

}  // namespace vardello::ui::detail
