// Windows: definition (window_define.cpp), the one window procedure whose
// dispatcher EVENTS turns platform messages into the application's actions
// (window_events.cpp), and activation, the message loop, modal windows,
// closing, release and destruction (window_life.cpp).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/registry.h"

namespace vardello::ui {

// Options of _DEFINEWINDOW and _DEFINEMODALWINDOW. A modal window ignores
// main, child, the minimize and maximize options, panel and the notify icon;
// tool_window applies to modal windows only.
struct WindowOptions {
  std::string name;  // required; also the native class name
  std::string title;
  int col = 0, row = 0;       // screen position
  int width = 0, height = 0;  // outer size
  bool no_minimize = false, no_maximize = false, no_size = false;
  bool no_system_menu = false, no_caption = false;
  // When given, override the matching no- option with their negation.
  std::optional<bool> minimize_button, maximize_button, sizable, system_menu, title_bar;
  bool main = false;
  bool child = false;
  std::string icon;       // icon resource name or icon file name
  std::string font_name;  // default font of the window's controls
  int font_size = 0;
  bool no_show = false;
  std::optional<bool> visible;  // overrides no_show with its negation
  bool no_auto_release = false;
  std::optional<bool> auto_release;  // overrides no_auto_release with its negation
  Action init, release, interactive_close, got_focus, lost_focus;
  Action size, paint, click, mouse_move, mouse_drag;
  OptionalColour background_colour;  // none: the button-face colour
  bool topmost = false;
  std::string notify_icon, notify_tooltip;
  Action notify_click;
  int virtual_height = 0, virtual_width = 0;  // 0 = none
  Action scroll_up, scroll_down, scroll_left, scroll_right, hscroll_box, vscroll_box;
  bool help_button = false;
  Action maximize, minimize;
  std::string cursor;
  bool panel = false;
  std::string panel_parent;
  bool tool_window = false;
};

// Defines a main ("A"), standard ("S"), child ("C") or panel ("P") window and
// opens its definition. Returns the native handle.
HWND _DEFINEWINDOW(const WindowOptions& options, CallSite where = CallSite());
// Defines a modal window ("M") owned by the main window and opens its
// definition.
HWND _DEFINEMODALWINDOW(const WindowOptions& options, CallSite where = CallSite());
// Closes the definition of the current window.
void _ENDWINDOW();

// ---- events

// The window procedure of every window of the layer.
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The dispatcher: 0 = default processing; non-zero = handled, with that
// result (for WM_CLOSE: the window stays).
LRESULT EVENTS(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void _PUSHEVENTINFO();
void _POPEVENTINFO();
// Runs a window action inside a pushed event; its result, or false when the
// action is not callable.
Value _DOWINDOWEVENTPROCEDURE(const Action& action, int window_index,
                              const std::string& event_type);
// Runs a control action inside a pushed event; true when it was callable and
// has run. Its result becomes the last control action result.
bool _DOCONTROLEVENTPROCEDURE(const Action& action, int control_index);

// ---- life of windows

// Activates the windows (the first activation must be the main window's) and
// runs their message loop; returns when that loop ends. A modal window's loop
// ends when it is destroyed.
void _ACTIVATEWINDOW(const std::vector<std::string>& names, CallSite where = CallSite());
void _DOMESSAGELOOP();
// Dispatches every message already queued, without waiting.
void PROCESSMESSAGES();
void _SHOWWINDOW(const std::string& name);
void _HIDEWINDOW(const std::string& name, CallSite where = CallSite());
// Release on request: a close that passes through the interactive-close
// action, as if the user had closed the window.
void _RELEASEWINDOW(const std::string& name, CallSite where = CallSite());
// Runs every active window's release action, closes all tables and ends the
// process with exit code 0.
[[noreturn]] void RELEASEALLWINDOWS(CallSite where = CallSite());
void _SETACTIVATIONFOCUS(int window_index);

// Replaces the end of the process after RELEASEALLWINDOWS (tests); an empty
// function restores the default, ExitProcess(0).
void set_program_end(std::function<void()> end);

}  // namespace vardello::ui
