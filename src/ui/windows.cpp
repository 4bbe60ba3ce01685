// Window definition, the dispatcher, activation, modal windows, closing,
// release and destruction.
//
// Every window of the layer is of a class named after the window, whose
// procedure is WndProc; WndProc hands each message to EVENTS once and lets
// DefWindowProc finish whatever EVENTS leaves unhandled (result 0).
#include "ui/windows.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstdio>

#include "common/callstack.h"
#include "storage/workarea.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"

namespace vardello::ui {
namespace {

// The holder is a function-local static, so it is built on first use and set_program_end can fill
// it whatever order other globals are initialised in. While nothing is stored it tests false,
// which is how RELEASEALLWINDOWS knows there is nothing to call.
std::function<void()>& program_end() {
  static std::function<void()> end;
  return end;
}

// Restores the event that was current before an action started, also when
// the action leaves by an exception.
struct EventScope {
  EventScope() { _PUSHEVENTINFO(); }
  ~EventScope() { _POPEVENTINFO(); }
  // Each scope stands for exactly one push. A copy would run the destructor a second time and pop
  // an entry that belongs to an outer event.
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
};

// Only a value of logical type that is false counts. An action that returns a number or a text has
// not said no.
bool logical_false(const Value& v) { return v.is_logical() && !v.as_logical(); }

// Does not return, so callers need no error path after it. Buffered output is flushed here because
// ExitProcess is called directly, not through the C runtime's exit.
[[noreturn]] void end_after_box(const char* text) {
  MessageBoxA(nullptr, text, "Error!", MB_ICONEXCLAMATION | MB_OK | MB_SYSTEMMODAL);
  std::fflush(nullptr);
  ExitProcess(0);
}

// ---- definition

struct ResolvedStyle {
  // Each flag is negative: true means that the feature is left out.
  bool no_minimize, no_maximize, no_size, no_system_menu, no_caption, no_show, no_auto_release;
};

ResolvedStyle resolve(const WindowOptions& o) {
  ResolvedStyle r{};
  // The optional positive setting wins over the negative flag, and the flag counts only while the
  // optional is unset. With minimize_button = true the result is false even if no_minimize is set;
  // with minimize_button = false it is true; unset, no_minimize is copied. The other six pairs
  // work the same way.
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
  // 0 means that there is no virtual size. Any other value must exceed the visible size, because
  // enter_window uses the difference as the end of the scroll range, and equal sizes would leave
  // nothing to scroll.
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
  // The result is not looked at: when no class of this name exists the call just fails, and the
  // registration below goes ahead.
  UnregisterClassA(o.name.c_str(), instance);
  WNDCLASSA wc{};
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  HICON icon = nullptr;
  if (!o.icon.empty()) {
    bool owned = false;
    icon = detail::load_icon(o.icon, 0, owned);
    // Ownership is taken only when load_icon reports it. Otherwise the handle is used by the class
    // but never released through owned_icon.
    if (owned) owned_icon.reset(icon);
  }
  wc.hIcon =
      icon != nullptr ? icon : LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));                // IDC_ARROW
  if (!o.background_colour) {
    // A system colour is given to a window class as its index plus one in place of a brush handle,
    // so there is no brush to own and `brush` stays empty.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  } else {
    // The class receives the raw handle while `brush` keeps the ownership; enter_window moves it
    // into the window's record, where it stays until on_destroy.
    brush.reset(CreateSolidBrush(o.background_colour->native()));
    wc.hbrBackground = brush.get();
  }
  wc.lpszClassName = o.name.c_str();
  // Windows are created by this class name, so without the class no window could follow and the
  // program ends here.
  if (RegisterClassA(&wc) == 0) end_after_box("Window Registration Failed!");
}

// TTS_ALWAYSTIP makes the tips appear even while the owning window is not the active one.
HWND create_tooltip(HWND window) {
  return CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                         detail::instance(), nullptr);
}

// Enters a defined window in the table and opens its definition.
int enter_window(const WindowOptions& o, const ResolvedStyle& r, HWND handle, const char* kind,
                 HWND owner, UniqueBrush brush, UniqueIcon icon) {
  State& s = state();
  int index = window_entry_free();
  // From here on the name leads to this index. on_destroy sets the entry to 0 again instead of
  // erasing it.
  s.names[window_key(o.name)] = index;
  WindowRecord& w = window_at(index);
  // A fresh record wipes whatever the slot held before, so fields that are not set below, such as
  // active and activation_id, start from their defaults.
  w = WindowRecord{};
  // on_destroy gives a slot back by assigning a default record, so a live window has to clear this
  // flag explicitly.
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
  // The range ends where the far edge of the virtual area meets the edge of the window: a height
  // of 400 and a virtual height of 1000 give 0 to 600. scroll_virtual clamps to these limits.
  if (o.virtual_height != 0) SetScrollRange(handle, SB_VERT, 0, o.virtual_height - o.height, TRUE);
  if (o.virtual_width != 0) SetScrollRange(handle, SB_HORZ, 0, o.virtual_width - o.width, TRUE);
  return index;
}

void open_definition(const WindowOptions& o) {
  State& s = state();
  // A panel may be defined while its parent's definition is still open. The outer context is
  // stacked so that _ENDWINDOW can return to it.
  if (s.definition.inside) s.outer_definitions.push_back(s.definition);
  s.definition = DefinitionContext{o.name, true, o.font_name, o.font_size};
}

// ---- window management helpers

void enable_all_windows() {
  // Table indexes start at 1; the lookups use 0 for "not found".
  for (int i = 1; i <= window_count(); ++i) {
    if (!window_at(i).deleted && window_at(i).handle != nullptr) {
      EnableWindow(window_at(i).handle, TRUE);
    }
  }
}

// After a close or a hide of window `index`: hands the modal state and the
// focus back to its owner.
void restore_owner(int index) {
  State& s = state();
  HWND owner = window_at(index).owner;
  // Apart from panels, windows made by _DEFINEWINDOW start without an owner. All windows are
  // enabled only when no modal window is up, since otherwise this would unlock the ones it blocks.
  if (owner == nullptr) {
    if (!s.modal_active) enable_all_windows();
    return;
  }
  int o = window_index_by_handle(owner);
  // With nested modal windows only one level is undone. If M1 opened M2, closing M2 makes M1 the
  // top modal again and modal_active stays true, so the windows behind M1 remain disabled. Closing
  // M1, owned by a window that is not modal, goes on to the lines below and unlocks everything.
  if (o != 0 && window_at(o).kind == "M") {
    s.top_modal = owner;
    EnableWindow(owner, TRUE);
    SetFocus(owner);
    return;
  }
  s.modal_active = false;
  s.top_modal = nullptr;
  enable_all_windows();
  // The owner may have left the table by now; the main window then takes the focus.
  SetFocus(o != 0 ? owner : s.main_window);
}

void refresh_data_controls(int index) {
  // The name and the control list are copied, and kind as well inside the loop, because the
  // refresh hooks and _SETVALUE run code that may change the records while the loop is using them.
  const std::string window = window_at(index).name;
  std::vector<int> controls = window_at(index).data_controls;
  for (int c : controls) {
    if (control_at(c).deleted) continue;
    const std::string kind = control_at(c).kind;
    if (const ControlKindHooks* hooks = control_kind_hooks(kind);
        hooks != nullptr && hooks->refresh) {
      hooks->refresh(c);
    }
    // The hook may have deleted the control, so the flag is tested again. The stored value is then
    // set once more, so that the control shows it against the refreshed data.
    if (!control_at(c).deleted && (kind == "COMBO" || kind == "BROWSE")) {
      _SETVALUE(control_at(c).name, window, control_at(c).value);
    }
  }
  std::vector<int> children = window_at(index).child_windows;
  for (int child : children) {
    // Goes down through nested panels, which appear in child_windows of the window they were
    // defined for.
    if (!window_at(child).deleted) refresh_data_controls(child);
  }
}

void mark_active(int index) {
  // Panels cannot be activated by name, as check_activatable refuses them, so they become active
  // together with their parent here. _RELEASEWINDOW and RELEASEALLWINDOWS both test this flag.
  window_at(index).active = true;
  std::vector<int> children = window_at(index).child_windows;
  for (int child : children) {
    if (!window_at(child).deleted) window_at(child).active = true;
  }
}

// Defined, not active, not a panel; else the fatal error.
int check_activatable(const std::string& name) {
  if (!_ISWINDOWDEFINED(name)) fatal("Window: " + name + " is not defined. Program terminated");
  int index = GETFORMINDEX(name);
  if (window_at(index).active) fatal("Window: " + name + " already active. Program terminated");
  if (window_at(index).kind == "P") {
    fatal(
        "Panel Windows can't be explicity activated (They are activated via its parent). Program "
        "terminated");
  }
  return index;
}

// The time of day in hundredths of a second, re-read while a live activation
// holds it. 0 means "no activation id", so it is never handed out.
int new_activation_id() {
  for (;;) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // For example 14:05:09.370 gives ((14 * 60 + 5) * 60 + 9) * 100 + 37 = 5070937. The largest
    // value, just before midnight, is 8639999, so an int is wide enough. The first hundredth after
    // midnight gives 0 and is passed over.
    int id = ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 100 + t.wMilliseconds / 10;
    if (id != 0 && state().activation_counters.count(id) == 0) return id;
    // Waits for the clock to move on; an id that is taken becomes free to replace after at most
    // about a hundredth of a second.
    Sleep(1);
  }
}

void run_init(int index) {
  Action init = window_at(index).init_action;
  if (init) _DOWINDOWEVENTPROCEDURE(init, index, "WINDOW_INIT");
}

void show_modal(int index) {
  State& s = state();
  HWND handle = window_at(index).handle;
  HWND owner = s.main_window;
  // The owner is the window this one interrupts: the current top modal when modal windows are
  // nested, else the window that last had the focus, else the main window. The table lookup rules
  // out a last focused window that has been destroyed since.
  if (s.modal_active && s.top_modal != nullptr) {
    owner = s.top_modal;
  } else if (s.last_focused_window != nullptr && s.last_focused_window != handle &&
             window_index_by_handle(s.last_focused_window) != 0) {
    owner = s.last_focused_window;
  }
  window_at(index).owner = owner;
  // The native owner follows, so that the window stays above the one it blocks.
  SetWindowLongPtrA(handle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  for (int i = 1; i <= window_count(); ++i) {
    const WindowRecord& w = window_at(i);
    if (i == index || w.deleted || w.handle == nullptr) continue;
    // Panels are skipped because a child of a disabled window gets no mouse or keyboard input
    // anyway. Windows owned by this one stay usable alongside it.
    if (w.kind == "X" || w.kind == "P" || w.owner == handle) continue;
    EnableWindow(w.handle, FALSE);
  }
  // The panels of the modal window itself must accept input, whatever state an earlier modal
  // window left them in.
  for (int child : window_at(index).child_windows) {
    if (!window_at(child).deleted) EnableWindow(window_at(child).handle, TRUE);
  }
  // The modal state is set before the window is shown, because showing it sends messages whose
  // handlers can run actions, and _HIDEWINDOW and _RELEASEWINDOW compare against top_modal.
  s.modal_active = true;
  s.top_modal = handle;
  // Has to come before the focus is set, since SetFocus fails for a disabled window and for the
  // children of one.
  EnableWindow(handle, TRUE);
  _SETACTIVATIONFOCUS(index);
  ShowWindow(handle, SW_SHOW);
  PROCESSMESSAGES();
}

// ---- the dispatcher's parts

// The control that holds the focus, also when the focus is on a native part
// of it (the edit field of a combo box, the list of a browse).
int focused_control() {
  HWND focus = GetFocus();
  // GetFocus sees only windows of the calling thread, so this is also the result while another
  // program has the focus.
  if (focus == nullptr) return 0;
  if (int c = control_index_by_handle(focus)) return c;
  for (int i = 1; i <= control_count(); ++i) {
    const ControlRecord& c = control_at(i);
    if (c.deleted) continue;
    const ControlKindHooks* hooks = control_kind_hooks(c.kind);
    if (hooks != nullptr && hooks->owns_focus && hooks->owns_focus(i, focus)) return i;
  }
  // Last resort for a native part whose kind has no owns_focus hook: its parent may be the
  // control. The result is 0 when that is unknown as well.
  return control_index_by_handle(GetParent(focus));
}

LRESULT on_command(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const int code = HIWORD(wparam);
  const HWND from = reinterpret_cast<HWND>(lparam);

  // A menu item or tool button has no window of its own that could be found by handle, so it is
  // looked up by id first. An id that belongs to another kind falls through to the lookup by
  // handle.
  if (int c = control_index_by_id(id)) {
    const std::string& kind = control_at(c).kind;
    if ((kind == "MENU" || kind == "TOOLBUTTON") && code == 0) {
      _DOCONTROLEVENTPROCEDURE(control_at(c).action, c);
      return 0;
    }
  }

  if (int c = control_index_by_handle(from)) {
    const ControlRecord& r = control_at(c);
    const std::string kind = r.kind;
    Action action;
    if (kind == "BUTTON") {
      if (code == BN_CLICKED) {
        SetFocus(from);
        SendMessageA(from, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        // SetFocus above sends focus messages at once, and their actions may change the table. The
        // action is therefore read again through control_at and not through `r`.
        action = control_at(c).action;
      } else if (code == BN_SETFOCUS) {
        action = r.got_focus_action;
      } else if (code == BN_KILLFOCUS) {
        action = r.lost_focus_action;
      }
    } else if (kind == "CHECKBOX") {
      // Code 0 is BN_CLICKED, which a check box or radio button sends when the user toggles it.
      if (code == 0) action = r.change_action;
      if (code == BN_SETFOCUS) action = r.got_focus_action;
      if (code == BN_KILLFOCUS) action = r.lost_focus_action;
    } else if (kind == "RADIOGROUP") {
      if (code == 0) action = r.change_action;
      if (code == BN_SETFOCUS) action = r.got_focus_action;
    } else if (kind == "LABEL" || kind == "IMAGE") {
      if (code == STN_CLICKED) action = r.action;
    } else if (kind == "TEXT" || kind == "NUMTEXT") {
      if (code == EN_CHANGE) action = r.change_action;
      // While a window is being released its text boxes lose the focus as a side effect, and the
      // action must not take that for the user leaving the field.
      if (code == EN_KILLFOCUS && !state().in_release) action = r.lost_focus_action;
      if (code == EN_SETFOCUS) action = r.got_focus_action;
    } else if (kind == "COMBO") {
      if (code == CBN_SELCHANGE) action = r.change_action;
      if (code == CBN_DROPDOWN) action = r.drop_down_action;
      if (code == CBN_CLOSEUP) action = r.close_up_action;
      if (code == CBN_SETFOCUS) action = r.got_focus_action;
      if (code == CBN_KILLFOCUS) action = r.lost_focus_action;
      if (code == CBN_EDITCHANGE) action = r.display_change_action;
    } else if (kind == "LIST") {
      if (code == LBN_SELCHANGE) action = r.change_action;
      if (code == LBN_SETFOCUS) action = r.got_focus_action;
      if (code == LBN_KILLFOCUS) action = r.lost_focus_action;
    }
    // Code 2 is LBN_DBLCLK for a list box and CBN_DBLCLK for a combo box. It is looked at only
    // when the branches above chose no action.
    if (!action && code == 2) action = r.double_click_action;
    if (action) _DOCONTROLEVENTPROCEDURE(action, c);
    return 0;
  }

  // Enter, as the dialog keyboard handling reports it: the focused control
  // decides what it means.
  if (wparam == 1 && lparam == 0) {
    int c = focused_control();
    if (c == 0) return 0;
    const std::string kind = control_at(c).kind;
    // An enter hook of the kind replaces the built-in handling below altogether.
    if (const ControlKindHooks* hooks = control_kind_hooks(kind);
        hooks != nullptr && hooks->enter) {
      hooks->enter(c);
    } else if (kind == "DATEPICK" || kind == "TEXT" || kind == "NUMTEXT") {
      _DOCONTROLEVENTPROCEDURE(control_at(c).enter_action, c);
    } else if (kind == "COMBO" || kind == "LIST" || kind == "TREE") {
      Action action = control_at(c).enter_action;
      // Enter on a list, combo box or tree acts like a double click unless the control has an
      // Enter action of its own.
      if (!action) action = control_at(c).double_click_action;
      _DOCONTROLEVENTPROCEDURE(action, c);
    }
  }
  return 0;
}

LRESULT on_notify(NMHDR* header) {
  if (header == nullptr) return 0;
  int c = control_index_by_handle(header->hwndFrom);
  if (c == 0) return 0;
  const std::string kind = control_at(c).kind;
  if (const ControlKindHooks* hooks = control_kind_hooks(kind); hooks != nullptr && hooks->notify) {
    LRESULT result = 0;
    // The kind's hook goes first. When it returns true its result is final, and a result other
    // than 0 also keeps WndProc from calling DefWindowProcA. When it returns false the built-in
    // cases below still apply.
    if (hooks->notify(c, header, result)) return result;
  }
  if (kind == "STATUSBAR" && header->code == static_cast<UINT>(NM_CLICK)) {
    auto* mouse = reinterpret_cast<NMMOUSE*>(header);
    if (auto* parts = control_at(c).extension_as<StatusBarParts>()) {
      // For a status bar dwItemSpec is the zero-based index of the clicked part. The bounds test
      // drops a click that matches no entry in parts->items.
      std::size_t part = static_cast<std::size_t>(mouse->dwItemSpec);
      if (part < parts->items.size()) {
        Action action = parts->items[part].action;
        _DOCONTROLEVENTPROCEDURE(action, c);
      }
    }
  } else if (kind == "DATEPICK") {
    const ControlRecord& r = control_at(c);
    if (header->code == static_cast<UINT>(DTN_DATETIMECHANGE)) {
      _DOCONTROLEVENTPROCEDURE(r.change_action, c);
    } else if (header->code == static_cast<UINT>(NM_SETFOCUS)) {
      _DOCONTROLEVENTPROCEDURE(r.got_focus_action, c);
    } else if (header->code == static_cast<UINT>(NM_KILLFOCUS)) {
      _DOCONTROLEVENTPROCEDURE(r.lost_focus_action, c);
    }
  }
  return 0;
}

// Scrolls a window with a virtual size by one scroll bar message.
void scroll_virtual(HWND handle, int bar, WPARAM wparam, int window_index) {
  SCROLLINFO info{};
  // GetScrollInfo fails unless the structure's size is filled in.
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(handle, bar, &info);
  int position = info.nPos;
  WindowRecord& w = window_at(window_index);
  Action action;
  // The horizontal codes have the same values as the vertical ones (SB_LINELEFT equals SB_LINEUP,
  // SB_PAGERIGHT equals SB_PAGEDOWN), so one switch serves both bars and `bar` picks the action.
  switch (LOWORD(wparam)) {
    case SB_LINEUP:
      position -= 10;
      action = bar == SB_VERT ? w.scroll_up : w.scroll_left;
      break;
    case SB_LINEDOWN:
      position += 10;
      action = bar == SB_VERT ? w.scroll_down : w.scroll_right;
      break;
    case SB_PAGEUP:
      position -= 100;
      break;
    case SB_PAGEDOWN:
      position += 100;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      position = HIWORD(wparam);
      action = bar == SB_VERT ? w.vscroll_box : w.hscroll_box;
      break;
    default:
      // Other codes, such as SB_ENDSCROLL, neither move the window nor run an action.
      return;
  }
  position = std::max(info.nMin, std::min(position, info.nMax));
  // The content moves against the scroll position. From 50, a line down gives 60 and a delta of
  // -10, which shifts the content up by 10. From 595 with a maximum of 600, the step is cut to 600
  // and the delta is -5.
  int delta = info.nPos - position;
  if (delta != 0) {
    SetScrollPos(handle, bar, position, TRUE);
    if (bar == SB_VERT) {
      // Without a rectangle ScrollWindow moves the child windows as well, so the controls travel
      // with the content.
      ScrollWindow(handle, 0, delta, nullptr, nullptr);
    } else {
      ScrollWindow(handle, delta, 0, nullptr, nullptr);
    }
  }
  // Runs after the move, so the action finds the new position. It also runs at the end of the
  // range, where the delta is 0 and nothing moved.
  if (action) _DOWINDOWEVENTPROCEDURE(action, window_index, "");
}

LRESULT on_scroll(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND bar = reinterpret_cast<HWND>(lparam);
  // A null handle means the window's own scroll bars; otherwise the message comes from a scroll
  // bar or slider that is a window itself.
  if (bar == nullptr) {
    int w = window_index_by_handle(window);
    if (w == 0) return 0;
    if (message == WM_VSCROLL && window_at(w).virtual_height != 0) {
      scroll_virtual(window, SB_VERT, wparam, w);
    }
    if (message == WM_HSCROLL && window_at(w).virtual_width != 0) {
      scroll_virtual(window, SB_HORZ, wparam, w);
    }
    return 0;
  }
  if (message == WM_VSCROLL) {
    for (int i = 1; i <= control_count(); ++i) {
      if (control_at(i).deleted) continue;
      const ControlKindHooks* hooks = control_kind_hooks(control_at(i).kind);
      // The scroll bar may be a part of a larger control and unknown to the handle lookup, so each
      // live control whose kind has the hook is offered it until one claims it.
      if (hooks != nullptr && hooks->vscroll && hooks->vscroll(i, bar, wparam)) return 0;
    }
  }
  // The change action waits for the end of the movement, so it runs once per drag and not at every
  // step.
  if (int c = control_index_by_handle(bar); c != 0 && LOWORD(wparam) == SB_ENDSCROLL) {
    _DOCONTROLEVENTPROCEDURE(control_at(c).change_action, c);
  }
  return 0;
}

LRESULT on_context_menu(HWND window, WPARAM wparam, LPARAM lparam) {
  State& s = state();
  if (!s.context_menus_enabled) return 0;
  // The signed macros matter here: on a monitor to the left of or above the primary one, screen
  // coordinates are negative.
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // From the keyboard the message carries no position.
  if (lparam == -1) GetCursorPos(&at);
  s.context_col = at.x + GetScrollPos(window, SB_HORZ);
  s.context_row = at.y + GetScrollPos(window, SB_VERT);
  // wparam is the window that was clicked. It gets the focus before the menu opens, so the menu's
  // actions find it as the focused control.
  if (wparam != 0) SetFocus(reinterpret_cast<HWND>(wparam));
  int w = window_index_by_handle(window);
  if (w == 0 || !window_at(w).context_menu) return 0;
  SetForegroundWindow(window);
  // Returns only after the menu has closed. The chosen item arrives separately as a WM_COMMAND,
  // which on_command resolves by id.
  TrackPopupMenu(window_at(w).context_menu.get(), TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
  // Lets the menu close when the user clicks elsewhere.
  PostMessageA(window, WM_NULL, 0, 0);
  // A result other than 0 stops the message here. DefWindowProcA would pass it on to the parent
  // window, which could open its own menu too.
  return 1;
}

// The result decides the window's fate: 1 keeps it, while 0 lets DefWindowProcA destroy it, which
// leads to on_destroy.
LRESULT on_close(HWND window) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // The high bit means that the key is down right now. A close that arrives while Escape is held
  // and an EDIT control has the focus is swallowed, so the key does not close the window the user
  // is typing in.
  if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) {
    int c = focused_control();
    if (c != 0 && control_at(c).kind == "EDIT") return 1;
  }
  if (Action veto = window_at(w).interactive_close_action) {
    // Asked before the mode is looked at, so the action can also veto a close that _RELEASEWINDOW
    // started.
    if (logical_false(_DOWINDOWEVENTPROCEDURE(veto, w, "WINDOW_ONINTERACTIVECLOSE"))) return 1;
  }
  const bool is_main = window == s.main_window;
  // 0 refuses each close, 2 asks for any window, 3 asks for the main window only, and other values
  // close without a question. _RELEASEWINDOW sets 1 for that reason.
  switch (s.interactive_close_mode) {
    case 0:
      MSGSTOP(s.texts.close_refused);
      return 1;
    case 2:
      if (!MSGYESNO(s.texts.close_question, s.texts.close_title)) return 1;
      break;
    case 3:
      if (is_main && !MSGYESNO(s.texts.close_question, s.texts.close_title)) return 1;
      break;
    default:
      break;
  }
  // Such a window is only hidden and stays defined, so it can be shown again. _HIDEWINDOW calls
  // restore_owner itself.
  if (!window_at(w).auto_release) {
    _HIDEWINDOW(window_at(w).name);
    return 1;
  }
  // Ends the process, so the lines below run only for windows other than the main one.
  if (is_main) RELEASEALLWINDOWS();
  if (Action release = window_at(w).release_action) {
    // Stays set beyond the action until on_destroy clears it. Meanwhile _ACTIVATEWINDOW refuses to
    // run and text boxes skip their lost-focus action.
    s.in_release = true;
    _DOWINDOWEVENTPROCEDURE(release, w, "WINDOW_RELEASE");
  }
  // Must happen before the window is destroyed. The owner has to be enabled by then, or the system
  // would look for another window to activate, and on_destroy wipes the record that names the
  // owner.
  restore_owner(w);
  return 0;
}

void on_destroy(HWND window) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return;
  for (int c = 1; c <= control_count(); ++c) {
    if (!control_at(c).deleted && control_at(c).parent == window) erase_control(c);
  }
  WindowRecord& record = window_at(w);
  record.background_brush.reset();
  // The entry is cleared only if it still points at this slot; the name may have been given to
  // another window in the meantime.
  if (auto it = s.names.find(window_key(record.name)); it != s.names.end() && it->second == w) {
    it->second = 0;
  }
  if (int id = record.activation_id; id != 0) {
    auto it = s.activation_counters.find(id);
    // Windows activated together share one counter, and the loop ends with the last of them. With
    // two windows it starts at 2: the first destruction leaves 1, the second reaches 0, removes
    // the id and posts the quit.
    if (it != s.activation_counters.end() && --it->second <= 0) {
      s.activation_counters.erase(it);
      PostQuitMessage(0);
    }
  } else {
    // A window activated by itself has no id, and its destruction ends the loop that its
    // activation started.
    PostQuitMessage(0);
  }
  // Comes last because the steps above still read the record. The assignment also drops what the
  // record owns, such as the class icon and the context menu.
  window_at(w) = WindowRecord{};
  s.in_release = false;
}

LRESULT on_activate(HWND window, WPARAM wparam) {
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Remembers the control that had the focus so that on_set_focus can give it back. The focus is
    // checked first because it may already be outside this window.
    if (focus != nullptr && IsChild(window, focus)) window_at(w).last_focused_control = focus;
    if (Action lost = window_at(w).lost_focus_action) {
      _DOWINDOWEVENTPROCEDURE(lost, w, "WINDOW_LOSTFOCUS");
    }
  } else {
    UpdateWindow(window);
  }
  // The 0 matters on activation: DefWindowProcA then gives the window the focus, which brings
  // on_set_focus into play.
  return 0;
}

LRESULT on_set_focus(HWND window) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // show_modal takes this window as the owner of the next modal one, so windows not yet activated
  // and those of kind "X" are not recorded.
  if (window_at(w).active && window_at(w).kind != "X") s.last_focused_window = window;
  if (Action got = window_at(w).got_focus_action) {
    _DOWINDOWEVENTPROCEDURE(got, w, "WINDOW_GOTFOCUS");
  }
  // The action above may have released the window, so its entry is tested again before it is used.
  // The remembered control may be gone too, hence IsWindow and IsChild.
  if (w <= window_count() && !window_at(w).deleted) {
    HWND remembered = window_at(w).last_focused_control;
    if (remembered != nullptr && IsWindow(remembered) && IsChild(window, remembered)) {
      SetFocus(remembered);
    }
  }
  return 0;
}

LRESULT on_size(HWND window, WPARAM wparam, LPARAM lparam) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // Size messages also arrive while windows are still being set up; no action runs for them until
  // the main window is being activated.
  if (s.main_activated) {
    Action action = wparam == SIZE_MAXIMIZED   ? window_at(w).maximize_action
                    : wparam == SIZE_MINIMIZED ? window_at(w).minimize_action
                                               : window_at(w).size_action;
    if (action) _DOWINDOWEVENTPROCEDURE(action, w, "");
  }
  if (int bar = control_index_by_parent(window, "STATUSBAR")) {
    // A status bar places itself along the bottom edge when it receives WM_SIZE, so the message is
    // passed on to it.
    SendMessageA(control_at(bar).handle, WM_SIZE, wparam, lparam);
  }
  return 0;
}

LRESULT on_paint(HWND window, WPARAM wparam, LPARAM lparam) {
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  if (window_at(w).draw_actions.empty() && !window_at(w).paint_action) return 0;
  // A copy, since a draw action may add to or clear the list while it is being walked.
  std::vector<Action> draws = window_at(w).draw_actions;
  for (const Action& draw : draws) _DOWINDOWEVENTPROCEDURE(draw, w, "");
  // The default handling validates the update region; without it the system would keep sending
  // WM_PAINT. The paint action comes afterwards, and the result 1 keeps WndProc from running the
  // default handling a second time.
  DefWindowProcA(window, WM_PAINT, wparam, lparam);
  if (Action paint = window_at(w).paint_action) _DOWINDOWEVENTPROCEDURE(paint, w, "");
  return 1;
}

LRESULT on_mouse(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // Adding the scroll position turns window coordinates into coordinates of the virtual area: a
  // click at y = 30 in a window scrolled down by 200 gives row 230. Both values are stored before
  // the action runs, so it can read them.
  s.mouse_col = GET_X_LPARAM(lparam) + GetScrollPos(window, SB_HORZ);
  s.mouse_row = GET_Y_LPARAM(lparam) + GetScrollPos(window, SB_VERT);
  Action action;
  if (message == WM_LBUTTONDOWN) {
    s.mouse_left_down = true;
    action = window_at(w).click_action;
  } else if (message == WM_LBUTTONUP) {
    s.mouse_left_down = false;
  } else {
    // The state is taken afresh from the message, which also corrects it when the button was
    // released outside the window. It then decides between a drag and a plain move.
    s.mouse_left_down = (wparam & MK_LBUTTON) != 0;
    action = s.mouse_left_down ? window_at(w).mouse_drag_action : window_at(w).mouse_move_action;
  }
  if (action) _DOWINDOWEVENTPROCEDURE(action, w, "");
  return 0;
}

// Colours of labels, frames and text boxes: their own, else the window's
// background behind labels and frames.
LRESULT on_control_colour(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int c = control_index_by_handle(reinterpret_cast<HWND>(lparam));
  if (c == 0) return 0;
  ControlRecord& r = control_at(c);
  HDC dc = reinterpret_cast<HDC>(wparam);
  const bool is_static = message == WM_CTLCOLORSTATIC;
  OptionalColour back = r.back_colour;
  // A read-only or disabled text box also sends WM_CTLCOLORSTATIC. The test on the kind keeps it
  // from taking the window's background as a label does.
  if (!back && is_static && r.kind != "TEXT" && r.kind != "NUMTEXT") {
    if (int w = window_index_by_handle(window)) back = window_at(w).background;
  }
  if (!r.font_colour && !back) return 0;
  if (r.font_colour) SetTextColor(dc, r.font_colour->native());
  // Only a text colour is set. A brush must still be returned for it to take effect, so the
  // system's own is used, which must not be deleted.
  if (!back) {
    int system = is_static ? COLOR_BTNFACE : COLOR_WINDOW;
    SetBkColor(dc, GetSysColor(system));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(system));
  }
  SetBkColor(dc, back->native());
  // The brush is made once and kept in the record, because the system does not free a returned
  // brush and a new one at each repaint would pile up. Code that changes the colour has to reset
  // back_brush for the new one to show.
  if (!r.back_brush) r.back_brush.reset(CreateSolidBrush(back->native()));
  return reinterpret_cast<LRESULT>(r.back_brush.get());
}

}  // namespace

// ---- definition

HWND _DEFINEWINDOW(const WindowOptions& o) {
  PROC_FRAME("_DEFINEWINDOW");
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
    // The main window must be defined first, as the others take it as their native owner.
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
  // Has to be worked out before open_definition, which overwrites s.definition.window_name with
  // the name of the panel itself.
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
  // The platform does not allow WS_EX_CONTEXTHELP together with the minimize or maximize box, so
  // the help button rules both out.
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
  // Messages already reach WndProc during this call, before the window is in the table. The
  // handlers then find index 0 and leave the message to the default handling.
  HWND handle = CreateWindowExA(ex_style, o.name.c_str(), o.title.c_str(), style, o.col, o.row,
                                o.width, o.height, parent, nullptr, detail::instance(), nullptr);
  if (handle == nullptr) end_after_box("Window Creation Failed!");
  if (o.main) s.main_window = handle;

  // These letters are compared throughout the layer: "A" main, "C" child, "P" panel, "S" any other
  // window. _DEFINEMODALWINDOW enters "M".
  const char* kind = o.main ? "A" : o.child ? "C" : o.panel ? "P" : "S";
  int index = enter_window(o, r, handle, kind, o.panel ? panel_parent : nullptr, std::move(brush),
                           std::move(icon));
  if (o.panel) {
    // The parent's list is what lets activation, data refresh and show_modal reach the panel.
    if (int p = window_index_by_handle(panel_parent)) window_at(p).child_windows.push_back(index);
  }
  return handle;
}

HWND _DEFINEMODALWINDOW(const WindowOptions& o) {
  PROC_FRAME("_DEFINEMODALWINDOW");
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

  // A first choice only: show_modal works out the owner again each time the window is shown and
  // replaces this one.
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
  HWND handle = CreateWindowExA(ex_style, o.name.c_str(), o.title.c_str(), style, o.col, o.row,
                                o.width, o.height, owner, nullptr, detail::instance(), nullptr);
  if (handle == nullptr) end_after_box("Window Creation Failed!");
  enter_window(o, r, handle, "M", owner, std::move(brush), std::move(icon));
  return handle;
}

void _ENDWINDOW() {
  State& s = state();
  // Closing a panel that was defined inside another window makes that outer window the current
  // definition again. Only the outermost call leaves no definition open, which _ACTIVATEWINDOW
  // requires.
  if (!s.outer_definitions.empty()) {
    s.definition = s.outer_definitions.back();
    s.outer_definitions.pop_back();
    return;
  }
  s.definition = DefinitionContext{};
}

// ---- events

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = EVENTS(window, message, wparam, lparam);
  if (result != 0) return result;
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT EVENTS(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      return on_command(wparam, lparam);
    case WM_NOTIFY:
      return on_notify(reinterpret_cast<NMHDR*>(lparam));
    case WM_VSCROLL:
    case WM_HSCROLL:
      return on_scroll(window, message, wparam, lparam);
    case WM_CONTEXTMENU:
      return on_context_menu(window, wparam, lparam);
    case WM_CLOSE:
      return on_close(window);
    case WM_DESTROY:
      on_destroy(window);
      return 0;
    case WM_ACTIVATE:
      return on_activate(window, wparam);
    case WM_SETFOCUS:
      return on_set_focus(window);
    case WM_SIZE:
      return on_size(window, wparam, lparam);
    case WM_PAINT:
      return on_paint(window, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      return on_mouse(window, message, wparam, lparam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return on_control_colour(window, message, wparam, lparam);
    default:
      return 0;
  }
}

// The current event is copied and not cleared, so an action started from within another one begins
// with the outer event's values. _DOCONTROLEVENTPROCEDURE relies on this.
void _PUSHEVENTINFO() { state().event_stack.push_back(state().event); }

void _POPEVENTINFO() {
  State& s = state();
  if (s.event_stack.empty()) {
    s.event = EventInfo{};
    return;
  }
  s.event = std::move(s.event_stack.back());
  s.event_stack.pop_back();
}

Value _DOWINDOWEVENTPROCEDURE(const Action& action, int window_index,
                              const std::string& event_type) {
  // An empty action yields logical false, the same value as a veto. A caller that reads false as
  // "no" has to test the action first, as on_close does.
  if (!action) return Value::logical(false);
  // A copy: the action may free the record that holds it.
  const Action run = action;
  EventScope scope;
  State& s = state();
  s.event =
      EventInfo{window_index, event_type, "W", window_index, window_at(window_index).name, ""};
  // The result is formed before `scope` is destroyed, so the outer event is restored only after
  // the action has finished.
  return run();
}

bool _DOCONTROLEVENTPROCEDURE(const Action& action, int control_index) {
  if (!action) return false;
  const Action run = action;
  EventScope scope;
  State& s = state();
  const ControlRecord& c = control_at(control_index);
  int w = window_index_by_handle(c.parent);
  // event_type is left as the surrounding event set it. A control action started during
  // WINDOW_GOTFOCUS therefore still counts as being inside that event, and _ACTIVATEWINDOW refuses
  // it.
  s.event.window_index = w;
  s.event.source = "C";
  s.event.index = control_index;
  s.event.window_name = w != 0 ? window_at(w).name : "";
  s.event.control_name = c.name;
  // The action's own result is kept here; the return value says only whether there was an action
  // to run.
  s.last_control_result = run();
  return true;
}

// ---- activation and the loop

void _ACTIVATEWINDOW(const std::vector<std::string>& names) {
  PROC_FRAME("_ACTIVATEWINDOW");
  State& s = state();
  if (s.in_release) {
    fatal(
        "ACTIVATE WINDOW: activate windows within an 'on release' window procedure is not "
        "allowed. Program terminated");
  }
  if (s.definition.inside) {
    fatal("ACTIVATE WINDOW: DEFINE WINDOW Structure is not closed. Program terminated");
  }
  if (s.event.event_type == "WINDOW_GOTFOCUS") {
    fatal(
        "ACTIVATE WINDOW / Activate(): Not allowed in window's GOTFOCUS event procedure. Program "
        "terminated");
  }
  if (s.event.event_type == "WINDOW_LOSTFOCUS") {
    fatal(
        "ACTIVATE WINDOW / Activate(): Not allowed in window's LOSTFOCUS event procedure. Program "
        "terminated");
  }
  bool has_main = false;
  for (const std::string& name : names) {
    if (s.main_window != nullptr && GETFORMHANDLE(name) == s.main_window) has_main = true;
  }
  if (!s.main_activated && !has_main) {
    fatal(
        "ACTIVATE WINDOW: Main Window Must be Activated In First ACTIVATE WINDOW Command. Program "
        "terminated");
  }
  if (s.main_activated && has_main) {
    fatal("ACTIVATE WINDOW: Main Window Already Active. Program terminated");
  }

  std::vector<std::string> list = names;
  if (has_main) {
    // Set before any window is shown, so that on_size already runs the size actions for the first
    // display.
    s.main_activated = true;
    define_wait_window();
    // With the wait window added, the list has at least two entries. Activating the main window
    // alone therefore also takes the branch that hands out an activation id.
    list.push_back(kWaitWindowName);
  }

  if (list.size() > 1) {
    int id = new_activation_id();
    // The full count is stored before the first window appears, because a window destroyed during
    // the loop already counts down from it.
    s.activation_counters[id] = static_cast<int>(list.size());
    for (const std::string& name : list) {
      int w = check_activatable(name);
      window_at(w).activation_id = id;
      // A window with no_show stays hidden but is activated all the same: it is marked active and
      // its init action runs.
      if (!window_at(w).no_show) _SHOWWINDOW(name);
      // Comes before the init action, since _RELEASEWINDOW, which that action may call, rejects a
      // window that is not active.
      mark_active(w);
      PROCESSMESSAGES();
      run_init(w);
      refresh_data_controls(w);
    }
    // Uses the caller's list, so the focus goes to the last window named there and not to the wait
    // window.
    _SETACTIVATIONFOCUS(GETFORMINDEX(names.back()));
  } else if (!list.empty()) {
    const std::string& name = list.front();
    int w = check_activatable(name);
    if (window_at(w).kind == "M") {
      // A modal window is shown whatever its no_show says, and show_modal has already set the
      // focus.
      _SHOWWINDOW(name);
      mark_active(w);
      run_init(w);
      refresh_data_controls(w);
    } else {
      if (s.modal_active) {
        fatal("Non Modal WIndows can't be activated when a modal window is active. " + name +
              " Program Terminated");
      }
      if (!window_at(w).no_show) _SHOWWINDOW(name);
      mark_active(w);
      run_init(w);
      refresh_data_controls(w);
      _SETACTIVATIONFOCUS(w);
    }
  }
  // Each activation runs a loop of its own. When called from an action, this returns to that
  // action only after the nested loop has received its quit.
  _DOMESSAGELOOP();
}

void _DOMESSAGELOOP() {
  MSG msg;
  for (;;) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT; -1 cannot happen without a window filter, and looping on
    // it would never end.
    if (got == 0 || got == -1) return;
    HWND active = GetActiveWindow();
    // Gives Tab, the arrow keys and Enter their dialog meaning. When it returns true it has
    // already dispatched the message, so dispatching it again would handle it twice.
    if (active != nullptr && IsWindow(active) && IsDialogMessageA(active, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void PROCESSMESSAGES() {
  MSG msg;
  // Drains the queue without waiting. Handlers and their actions run inside this call, so window
  // records may have changed by the time it returns.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the loop that is running; leave it for that loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void _SHOWWINDOW(const std::string& name) {
  int w = GETFORMINDEX(name);
  if (w == 0 || window_at(w).deleted) return;
  if (window_at(w).kind == "M") {
    show_modal(w);
    return;
  }
  ShowWindow(window_at(w).handle, SW_SHOW);
  PROCESSMESSAGES();
}

void _HIDEWINDOW(const std::string& name) {
  PROC_FRAME("_HIDEWINDOW");
  int w = GETFORMINDEX(name);
  if (w == 0 || window_at(w).deleted) return;
  HWND handle = window_at(w).handle;
  // A window that is already hidden has handed back its modal state; a second restore_owner would
  // take that state from whichever window holds it now.
  if (!IsWindowVisible(handle)) return;
  // Only the top modal window may give up the modal state, as restore_owner unwinds one level at a
  // time.
  if (window_at(w).kind == "M" && handle != state().top_modal) {
    fatal("Non top modal windows can't be hide. Program terminated");
  }
  ShowWindow(handle, SW_HIDE);
  restore_owner(w);
}

void _RELEASEWINDOW(const std::string& name) {
  PROC_FRAME("_RELEASEWINDOW");
  State& s = state();
  const int saved_mode = s.interactive_close_mode;
  // Mode 1 lets on_close go through without a refusal or a question. The caller's mode is put back
  // at the end.
  s.interactive_close_mode = 1;
  if (!_ISWINDOWDEFINED(name)) fatal("Window: " + name + " is not defined. Program terminated");
  int w = GETFORMINDEX(name);
  if (!window_at(w).active) fatal("Window: " + name + " is not active. Program terminated");
  HWND handle = window_at(w).handle;
  // Recognises a release action that tries to release its own window, from the event type and the
  // window index of the running event.
  const bool in_own_release =
      s.in_release && s.event.event_type == "WINDOW_RELEASE" && s.event.window_index == w;
  if (in_own_release || (s.in_release && handle == s.main_window)) {
    fatal(
        "Release a window in its own 'on release' procedure or release the main window in any 'on "
        "release' procedure is not allowed. Program terminated");
  }
  if (window_at(w).kind == "P") {
    fatal(
        "Release a 'Panel' window is not allowed (It is released via its parent). Program "
        "terminated");
  }
  if (handle == s.main_window) RELEASEALLWINDOWS();
  // A modal window below the top one may be released only while it is hidden, since a visible one
  // still takes part in the modal nesting.
  if (window_at(w).kind == "M" && handle != s.top_modal) {
    if (IsWindowVisible(handle))
      fatal("Non top modal windows can't be released. Program terminated");
  } else {
    for (int i = 1; i <= window_count(); ++i) {
      // Windows that name this one as their owner are handed to the main window, so restore_owner
      // does not later look for a handle that no longer exists.
      if (!window_at(i).deleted && window_at(i).owner == handle) window_at(i).owner = s.main_window;
    }
  }
  EnableWindow(handle, TRUE);
  // The platform turns SC_CLOSE into WM_CLOSE, so the interactive-close
  // action has its say as for a click on the close box.
  SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  // SendMessageA returns only after the close has been handled, so the saved mode comes back after
  // the release action and the destruction are done.
  s.interactive_close_mode = saved_mode;
}

void RELEASEALLWINDOWS() {
  PROC_FRAME("RELEASEALLWINDOWS");
  State& s = state();
  if (s.in_release) {
    fatal(
        "Release a window in its own 'on release' procedure or release the main window in any 'on "
        "release' procedure is not allowed. Program terminated");
  }
  for (int i = 1; i <= window_count(); ++i) {
    if (window_at(i).deleted || !window_at(i).active) continue;
    if (Action release = window_at(i).release_action) {
      // Not cleared again, as the process ends below. It keeps a release action from starting
      // another RELEASEALLWINDOWS or activating windows.
      s.in_release = true;
      _DOWINDOWEVENTPROCEDURE(release, i, "WINDOW_RELEASE");
    }
  }
  // This layer registers no hot keys, tray icons or libraries to free.
  storage::close_all_areas();
  if (program_end()) program_end()();
  std::fflush(nullptr);
  ExitProcess(0);
}

void _SETACTIVATIONFOCUS(int window_index) {
  if (window_index == 0 || window_at(window_index).deleted) return;
  HWND window = window_at(window_index).handle;
  // If the focus is already on a control of this window, perhaps because its init action put it
  // there, it is left alone.
  HWND focus = GetFocus();
  if (focus != nullptr) {
    for (int i = 1; i <= control_count(); ++i) {
      const ControlRecord& c = control_at(i);
      if (c.deleted || c.parent != window) continue;
      const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      if (c.handle == focus ||
          (hooks != nullptr && hooks->owns_focus && hooks->owns_focus(i, focus))) {
        return;
      }
    }
  }
  // With no starting control this returns the first control that can be reached with Tab, or null
  // when there is none.
  HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
  if (first == nullptr) return;
  // A control of the layer goes through focus_control; a window that is not in the control table
  // gets the plain focus.
  if (int c = control_index_by_handle(first)) {
    focus_control(c);
  } else {
    SetFocus(first);
  }
}

// Replaces a function set earlier. It is called just before the process ends, when the work areas
// are already closed.
void set_program_end(std::function<void()> end) { program_end() = std::move(end); }

}  // namespace vardello::ui
