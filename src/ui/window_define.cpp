// Window definition: _DEFINEWINDOW and _DEFINEMODALWINDOW resolve a window's
// options into a native class and window, register it and open its
// definition; _ENDWINDOW closes it and lets its controls finish.
//
// Every window of the layer is of a class named after the window, whose
// procedure is WndProc (window_events.cpp).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>

#include "common/callstack.h"
#include "errors/errorsys.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/window.h"
#include "ui/window_dpi.h"

namespace vardello::ui {
namespace {

// A window the platform refuses ends the program. The box may not come up
// either (Wine refuses windows and boxes alike while it has no desktop to put
// them on), so the failure goes to the log first, as the layer's fatal errors
// do, and the tables are closed as at every other end.
[[noreturn]] void end_after_box(const char* text) {
  errors::LOGVEXAERROR(text);
  errors::close_all_tables();
  MessageBoxA(nullptr, text, "Error!", MB_ICONEXCLAMATION | MB_OK | MB_SYSTEMMODAL);
  std::fflush(nullptr);
  ExitProcess(0);
}

struct ResolvedStyle {
  bool no_minimize, no_maximize, no_size, no_system_menu, no_caption, no_show, no_auto_release;
};

ResolvedStyle resolve(const WindowOptions& o) {
  ResolvedStyle r{};
  r.no_minimize = o.minimize_button ? !*o.minimize_button : o.no_minimize;
  r.no_maximize = o.maximize_button ? !*o.maximize_button : o.no_maximize;
  r.no_size = o.sizable ? !*o.sizable : o.no_size;
  r.no_system_menu = o.system_menu ? !*o.system_menu : o.no_system_menu;
  r.no_caption = o.title_bar ? !*o.title_bar : o.no_caption;
  r.no_show = o.visible ? !*o.visible : o.no_show;
  r.no_auto_release = o.auto_release ? !*o.auto_release : o.no_auto_release;
  return r;
}

void check_virtual_sizes(const WindowOptions& o) {
  if (o.virtual_height != 0 && o.virtual_height <= o.height) {
    fatal("DEFINE WINDOW: Virtual Height Must Be Greater Than Height. Program Terminated");
  }
  if (o.virtual_width != 0 && o.virtual_width <= o.width) {
    fatal("DEFINE WINDOW: Virtual Width Must Be Greater Than Width. Program Terminated");
  }
}

// Registers the window class named after the window, replacing a class of
// that name left by an earlier window of the same name.
void register_class(const WindowOptions& o, UniqueBrush& brush, UniqueIcon& owned_icon) {
  HINSTANCE instance = detail::instance();
  UnregisterClassA(o.name.c_str(), instance);
  WNDCLASSA wc{};
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  HICON icon = nullptr;
  if (!o.icon.empty()) {
    bool owned = false;
    icon = detail::load_icon(o.icon, 0, owned);
    if (owned) owned_icon.reset(icon);
  }
  wc.hIcon =
      icon != nullptr ? icon : LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));                // IDC_ARROW
  if (!o.background_colour) {
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  } else {
    brush.reset(CreateSolidBrush(o.background_colour->native()));
    wc.hbrBackground = brush.get();
  }
  wc.lpszClassName = o.name.c_str();
  if (RegisterClassA(&wc) == 0) end_after_box("Window Registration Failed!");
}

// The window at its place and size, given in 96-DPI units, in pixels of the
// resolution a new window gets (settle_window_dpi corrects a window that
// comes up on a monitor of another).
HWND create_window(const WindowOptions& o, DWORD ex_style, DWORD style, HWND parent) {
  const UINT at = dpi::for_new_window();
  return CreateWindowExA(ex_style, o.name.c_str(), o.title.c_str(), style, dpi::scale(o.col, at),
                         dpi::scale(o.row, at), dpi::scale(o.width, at), dpi::scale(o.height, at),
                         parent, nullptr, detail::instance(), nullptr);
}

HWND create_tooltip(HWND window) {
  return CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                         detail::instance(), nullptr);
}

// Enters a defined window in the table and opens its definition.
int enter_window(const WindowOptions& o, const ResolvedStyle& r, HWND handle, WindowKind kind,
                 HWND owner, UniqueBrush brush, UniqueIcon icon) {
  State& s = state();
  int index = window_entry_free();
  s.names[window_key(o.name)] = index;
  WindowRecord& w = window_at(index);
  w = WindowRecord{};
  w.deleted = false;
  w.name = o.name;
  w.handle = handle;
  w.kind = kind;
  w.owner = owner;
  w.release_action = o.release;
  w.init_action = o.init;
  w.tooltip = create_tooltip(handle);
  w.mouse_drag_action = o.mouse_drag;
  w.size_action = o.size;
  w.click_action = o.click;
  w.mouse_move_action = o.mouse_move;
  w.background = o.background_colour;
  w.paint_action = o.paint;
  w.no_show = r.no_show;
  w.notify_icon = o.notify_icon;
  w.notify_tooltip = o.notify_tooltip;
  w.notify_click_action = o.notify_click;
  w.got_focus_action = o.got_focus;
  w.lost_focus_action = o.lost_focus;
  w.virtual_height = o.virtual_height;
  w.virtual_width = o.virtual_width;
  w.scroll_up = o.scroll_up;
  w.scroll_down = o.scroll_down;
  w.scroll_left = o.scroll_left;
  w.scroll_right = o.scroll_right;
  w.hscroll_box = o.hscroll_box;
  w.vscroll_box = o.vscroll_box;
  w.background_brush = std::move(brush);
  w.maximize_action = o.maximize;
  w.minimize_action = o.minimize;
  w.auto_release = !r.no_auto_release;
  w.interactive_close_action = o.interactive_close;
  w.topmost = o.topmost;
  w.help_button = o.help_button;
  w.cursor = o.cursor;
  w.class_icon = std::move(icon);
  w.icon_name = o.icon;
  const UINT at = dpi::for_new_window();
  if (o.virtual_height != 0) {
    SetScrollRange(handle, SB_VERT, 0, dpi::scale(o.virtual_height - o.height, at), TRUE);
  }
  if (o.virtual_width != 0) {
    SetScrollRange(handle, SB_HORZ, 0, dpi::scale(o.virtual_width - o.width, at), TRUE);
  }
  detail::settle_window_dpi(index, at);
  return index;
}

void open_definition(const WindowOptions& o) {
  State& s = state();
  if (s.definition.inside) s.outer_definitions.push_back(s.definition);
  s.definition = DefinitionContext{o.name, true, o.font_name, o.font_size};
}

// Lets each control of window `name` finish what needs all its siblings.
void tell_window_defined(const std::string& name) {
  if (name.empty() || !_ISWINDOWDEFINED(name)) return;
  const HWND window = GETFORMHANDLE(name);
  for (int c = 1; c <= control_count(); ++c) {
    if (control_at(c).deleted || control_at(c).parent != window) continue;
    const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
    if (hooks != nullptr && hooks->window_defined) hooks->window_defined(c);
  }
}
}  // namespace

HWND _DEFINEWINDOW(const WindowOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINEWINDOW", where);
  State& s = state();
  if (!o.panel_parent.empty() && !o.panel) {
    fatal("Parent can be specified only for Panel windows. Program Terminated");
  }
  if (s.definition.inside && !o.panel) {
    fatal(
        "Only Panel windows can be defined inside a DEFINE WINDOW...END WINDOW structure. Program "
        "Terminated");
  }
  const ResolvedStyle r = resolve(o);
  if (o.main) {
    if (s.main_window != nullptr) fatal("Main Window Already Defined. Program Terminated");
    if (o.child) fatal("Child and Main Clauses Can't Be Used Simultaneously. Program Terminated");
    if (r.no_auto_release) {
      fatal("NOAUTORELEASE and MAIN Clauses Can't Be Used Simultaneously. Program Terminated");
    }
  } else {
    if (s.main_window == nullptr) fatal("Main Window Not Defined. Program Terminated");
    if (_ISWINDOWDEFINED(o.name)) {
      fatal("Window: " + o.name + " already defined. Program Terminated");
    }
    if (!o.notify_icon.empty()) {
      fatal("Notification Icon Allowed Only in Main Window. Program Terminated");
    }
  }
  check_virtual_sizes(o);

  // A panel's parent: the named window, else the window being defined.
  HWND panel_parent = nullptr;
  if (o.panel) {
    panel_parent =
        GETFORMHANDLE(o.panel_parent.empty() ? s.definition.window_name : o.panel_parent);
  }
  open_definition(o);

  UniqueBrush brush;
  UniqueIcon icon;
  register_class(o, brush, icon);

  DWORD style = o.panel ? WS_CHILD : WS_POPUP;
  DWORD ex_style = 0;
  if (!r.no_caption) style |= WS_CAPTION;
  if (!r.no_system_menu) style |= WS_SYSMENU;
  if (!r.no_size) style |= WS_THICKFRAME;
  if (o.help_button) {
    ex_style |= WS_EX_CONTEXTHELP;
  } else {
    if (!r.no_minimize) style |= WS_MINIMIZEBOX;
    if (!r.no_maximize) style |= WS_MAXIMIZEBOX;
  }
  if (o.virtual_height != 0) style |= WS_VSCROLL;
  if (o.virtual_width != 0) style |= WS_HSCROLL;
  if (o.topmost) ex_style |= WS_EX_TOPMOST;
  // Child and standard windows are owned by the main window, which keeps them
  // above it and out of the task bar.
  HWND parent = o.panel ? panel_parent : (o.main ? nullptr : s.main_window);
  HWND handle = create_window(o, ex_style, style, parent);
  if (handle == nullptr) end_after_box("Window Creation Failed!");
  if (o.main) s.main_window = handle;

  const WindowKind kind = o.main    ? WindowKind::main
                          : o.child ? WindowKind::child
                          : o.panel ? WindowKind::panel
                                    : WindowKind::standard;
  int index = enter_window(o, r, handle, kind, o.panel ? panel_parent : nullptr, std::move(brush),
                           std::move(icon));
  if (o.panel) {
    if (int p = window_index_by_handle(panel_parent)) window_at(p).child_windows.push_back(index);
  }
  return handle;
}

HWND _DEFINEMODALWINDOW(const WindowOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINEMODALWINDOW", where);
  State& s = state();
  if (s.definition.inside) {
    fatal(
        "Only Panel windows can be defined inside a DEFINE WINDOW...END WINDOW structure. Program "
        "Terminated");
  }
  if (s.main_window == nullptr) fatal("Main Window Not Defined. Program Terminated");
  if (_ISWINDOWDEFINED(o.name)) fatal("Window: " + o.name + " already defined. Program Terminated");
  check_virtual_sizes(o);
  const ResolvedStyle r = resolve(o);
  open_definition(o);

  UniqueBrush brush;
  UniqueIcon icon;
  register_class(o, brush, icon);

  HWND owner = s.modal_owner_override != nullptr ? s.modal_owner_override : s.main_window;
  DWORD style = WS_POPUP;
  DWORD ex_style = 0;
  if (!r.no_caption) style |= WS_CAPTION;
  if (!r.no_system_menu) style |= WS_SYSMENU;
  if (!r.no_size) style |= WS_THICKFRAME;
  if (o.virtual_height != 0) style |= WS_VSCROLL;
  if (o.virtual_width != 0) style |= WS_HSCROLL;
  if (o.tool_window) {
    ex_style |= WS_EX_TOOLWINDOW;
  } else if (o.help_button) {
    ex_style |= WS_EX_CONTEXTHELP;
  }
  if (o.topmost) ex_style |= WS_EX_TOPMOST;
  HWND handle = create_window(o, ex_style, style, owner);
  if (handle == nullptr) end_after_box("Window Creation Failed!");
  enter_window(o, r, handle, WindowKind::modal, owner, std::move(brush), std::move(icon));
  return handle;
}

void _ENDWINDOW() {
  State& s = state();
  const std::string defined = s.definition.window_name;
  if (!s.outer_definitions.empty()) {
    s.definition = s.outer_definitions.back();
    s.outer_definitions.pop_back();
  } else {
    s.definition = DefinitionContext{};
  }
  tell_window_defined(defined);
}

}  // namespace vardello::ui
