// The dispatcher: WndProc hands each message to EVENTS once and lets
// DefWindowProc finish whatever EVENTS leaves unhandled (result 0). EVENTS
// finds the window and control in the registry and runs the action the
// application attached, inside a pushed event.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <windowsx.h>

#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/window.h"
#include "ui/window_dpi.h"
#include "ui/window_life.h"

namespace vardello::ui {
namespace {

// Restores the event that was current before an action started, also when
// the action leaves by an exception.
struct EventScope {
  // The push copies the current event, and the action's own event then overwrites state().event in
  // place. Actions started inside other actions therefore unwind in reverse order.
  EventScope() { _PUSHEVENTINFO(); }
  ~EventScope() { _POPEVENTINFO(); }
  // A copied scope would pop twice for a single push and leave the outer action with the wrong
  // event.
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
};

// Only a logical value that is false counts; a result of another type is no veto.
bool logical_false(const Value& v) { return v.is_logical() && !v.as_logical(); }

// The control that holds the focus, also when the focus is on a native part
// of it (the edit field of a combo box, the list of a browse).
int focused_control() {
  HWND focus = GetFocus();
  if (focus == nullptr) return 0;
  // The exact handle is tried first, then the owns_focus hooks of the live controls, and last the
  // parent of the focused window. 0 means that no control has the focus.
  if (int c = control_index_by_handle(focus)) return c;
  for (int i = 1; i <= control_count(); ++i) {
    const ControlRecord& c = control_at(i);
    if (c.deleted) continue;
    const ControlKindHooks* hooks = control_kind_hooks(c.kind);
    if (hooks != nullptr && hooks->owns_focus && hooks->owns_focus(i, focus)) return i;
  }
  return control_index_by_handle(GetParent(focus));
}

// Tries three readings in turn: an id whose kind has a chosen hook, a notification from a
// control's handle, and Enter from the dialog handling. A control found by id but without that
// hook falls through to the handle lookup.
LRESULT on_command(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const int code = HIWORD(wparam);
  const HWND from = reinterpret_cast<HWND>(lparam);

  if (int c = control_index_by_id(id); c != 0 && code == 0) {
    if (const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
        hooks != nullptr && hooks->chosen) {
      hooks->chosen(c);
      return 0;
    }
  }

  if (int c = control_index_by_handle(from)) {
    Action action;
    if (const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
        hooks != nullptr && hooks->command) {
      action = hooks->command(c, code);
    }
    // The kind's command hook comes first; the double-click action is the fallback for code 2 when
    // the hook gave none.
    if (!action && code == 2) action = control_at(c).double_click_action;
    if (action) _DOCONTROLEVENTPROCEDURE(action, c);
    return 0;
  }

  // Enter, as the dialog keyboard handling reports it: the focused control
  // decides what it means.
  if (wparam == 1 && lparam == 0) {
    int c = focused_control();
    if (c == 0) return 0;
    if (const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
        hooks != nullptr && hooks->enter) {
      hooks->enter(c);
    }
  }
  return 0;
}

LRESULT on_notify(NMHDR* header) {
  if (header == nullptr) return 0;
  int c = control_index_by_handle(header->hwndFrom);
  if (c == 0) return 0;
  if (const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
      hooks != nullptr && hooks->notify) {
    LRESULT result = 0;
    // The hook's return value says whether it handled the notification, and `result` is what the
    // system gets. A handled notification with result 0 still goes on to DefWindowProc.
    if (hooks->notify(c, header, result)) return result;
  }
  return 0;
}

// Scrolls a window with a virtual size by one scroll bar message.
void scroll_virtual(HWND handle, int bar, WPARAM wparam, int window_index) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(handle, bar, &info);
  int position = info.nPos;
  WindowRecord& w = window_at(window_index);
  Action action;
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
    // Other codes, SB_ENDSCROLL among them, neither move the window nor run an action.
    default:
      return;
  }
  // With nMin 0 and nPos 5, a line up gives -5, which is clamped to 0. The delta is then 5 - 0 =
  // 5, and the contents move down by 5 pixels.
  position = std::max(info.nMin, std::min(position, info.nMax));
  int delta = info.nPos - position;
  if (delta != 0) {
    SetScrollPos(handle, bar, position, TRUE);
    if (bar == SB_VERT) {
      ScrollWindow(handle, 0, delta, nullptr, nullptr);
    } else {
      ScrollWindow(handle, delta, 0, nullptr, nullptr);
    }
  }
  // Runs after the contents have moved, and also when the position was already at its end and
  // delta is 0. Paging sets no action.
  if (action) _DOWINDOWEVENTPROCEDURE(action, window_index, "");
}

LRESULT on_scroll(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND bar = reinterpret_cast<HWND>(lparam);
  // A null handle means the window's own scroll bar; otherwise the message comes from a scroll bar
  // control.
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
    // The bar may belong to a control without being its registered handle, so each live control is
    // offered the message until one claims it.
    for (int i = 1; i <= control_count(); ++i) {
      if (control_at(i).deleted) continue;
      const ControlKindHooks* hooks = control_kind_hooks(control_at(i).kind);
      if (hooks != nullptr && hooks->vscroll && hooks->vscroll(i, bar, wparam)) return 0;
    }
  }
  // The change action waits for the end of the scrolling, so dragging the thumb does not run it at
  // every step.
  if (int c = control_index_by_handle(bar); c != 0 && LOWORD(wparam) == SB_ENDSCROLL) {
    _DOCONTROLEVENTPROCEDURE(control_at(c).change_action, c);
  }
  return 0;
}

LRESULT on_context_menu(HWND window, WPARAM wparam, LPARAM lparam) {
  State& s = state();
  if (!s.context_menus_enabled) return 0;
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // From the keyboard the message carries no position.
  if (lparam == -1) GetCursorPos(&at);
  // Stored before the check for a menu, so the position is also updated for a window that has no
  // context menu.
  s.context_col = at.x + GetScrollPos(window, SB_HORZ);
  s.context_row = at.y + GetScrollPos(window, SB_VERT);
  if (wparam != 0) SetFocus(reinterpret_cast<HWND>(wparam));
  int w = window_index_by_handle(window);
  if (w == 0 || !window_at(w).context_menu) return 0;
  // Without the foreground, the popup would stay open when the user clicks outside it.
  SetForegroundWindow(window);
  TrackPopupMenu(window_at(w).context_menu.get(), TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
  // Lets the menu close when the user clicks elsewhere.
  PostMessageA(window, WM_NULL, 0, 0);
  return 1;
}

// Returning 1 keeps the window; returning 0 lets DefWindowProc destroy it, which leads to
// on_destroy. The order matters: the window's own veto, then the close mode, then hiding instead
// of releasing, and the release action last.
LRESULT on_close(HWND window) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  if (Action veto = window_at(w).interactive_close_action) {
    if (logical_false(_DOWINDOWEVENTPROCEDURE(veto, w, "WINDOW_ONINTERACTIVECLOSE"))) return 1;
  }
  const bool is_main = window == s.main_window;
  // Mode 0 refuses, 2 asks for every window, 3 asks for the main window alone. Other values close
  // without a question, among them the 1 that _RELEASEWINDOW sets while it sends its own close.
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
  if (!window_at(w).auto_release) {
    _HIDEWINDOW(window_at(w).name);
    return 1;
  }
  // Does not return: it runs the release actions of the active windows and ends the process. The
  // lines below serve the other windows.
  if (is_main) RELEASEALLWINDOWS();
  if (Action release = window_at(w).release_action) {
    // Stays set until on_destroy clears it; in between, _ACTIVATEWINDOW and RELEASEALLWINDOWS stop
    // with a fatal error.
    s.in_release = true;
    _DOWINDOWEVENTPROCEDURE(release, w, "WINDOW_RELEASE");
  }
  // The owner must be enabled again before this window is destroyed, or the system would activate
  // some other window in its place.
  detail::restore_owner(w);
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
  // The name is cleared only while it still leads to this window; an entry that now holds another
  // index is left alone.
  if (auto it = s.names.find(window_key(record.name)); it != s.names.end() && it->second == w) {
    it->second = 0;
  }
  // Windows activated together share a counter. With two in the list it starts at 2; the first
  // destroyed leaves 1, the second 0, and only then does their message loop get its quit. A window
  // with id 0 ends the loop by itself.
  if (int id = record.activation_id; id != 0) {
    auto it = s.activation_counters.find(id);
    if (it != s.activation_counters.end() && --it->second <= 0) {
      s.activation_counters.erase(it);
      PostQuitMessage(0);
    }
  } else {
    PostQuitMessage(0);
  }
  // The slot is emptied, not removed, so the indices of the other windows stay valid.
  window_at(w) = WindowRecord{};
  s.in_release = false;
}

LRESULT on_activate(HWND window, WPARAM wparam) {
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Remembered before the lost-focus action runs, since that action may move the focus.
    // on_set_focus gives the focus back to this control.
    if (focus != nullptr && IsChild(window, focus)) window_at(w).last_focused_control = focus;
    if (Action lost = window_at(w).lost_focus_action) {
      _DOWINDOWEVENTPROCEDURE(lost, w, "WINDOW_LOSTFOCUS");
    }
  } else {
    UpdateWindow(window);
  }
  return 0;
}

LRESULT on_set_focus(HWND window) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // show_modal may take this window as the owner of a modal one, so split children and windows not
  // yet active are not recorded.
  if (window_at(w).active && window_at(w).kind != WindowKind::split_child)
    s.last_focused_window = window;
  if (Action got = window_at(w).got_focus_action) {
    _DOWINDOWEVENTPROCEDURE(got, w, "WINDOW_GOTFOCUS");
  }
  // The action may have released the window, so the index is checked again before its record is
  // used.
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
  // Sizes that arrive before the main window is activated run no action.
  if (s.main_activated) {
    Action action = wparam == SIZE_MAXIMIZED   ? window_at(w).maximize_action
                    : wparam == SIZE_MINIMIZED ? window_at(w).minimize_action
                                               : window_at(w).size_action;
    if (action) _DOWINDOWEVENTPROCEDURE(action, w, "");
  }
  // A native status bar places itself anew along the window's edge when it receives WM_SIZE.
  if (int bar = control_index_by_parent(window, "STATUSBAR")) {
    SendMessageA(control_at(bar).handle, WM_SIZE, wparam, lparam);
  }
  return 0;
}

LRESULT on_paint(HWND window, WPARAM wparam, LPARAM lparam) {
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  if (window_at(w).draw_actions.empty() && !window_at(w).paint_action) return 0;
  // A copy, because a draw action may change the window's list while the loop walks it.
  std::vector<Action> draws = window_at(w).draw_actions;
  for (const Action& draw : draws) _DOWINDOWEVENTPROCEDURE(draw, w, "");
  // The default painting happens here, between the draw actions and the paint action. The 1
  // returned below keeps WndProc from doing it a second time.
  DefWindowProcA(window, WM_PAINT, wparam, lparam);
  if (Action paint = window_at(w).paint_action) _DOWINDOWEVENTPROCEDURE(paint, w, "");
  return 1;
}

LRESULT on_mouse(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = state();
  int w = window_index_by_handle(window);
  if (w == 0) return 0;
  // Counts from the origin of the scrolled contents: a click at x 30 in a window scrolled by 100
  // gives 130.
  s.mouse_col = GET_X_LPARAM(lparam) + GetScrollPos(window, SB_HORZ);
  s.mouse_row = GET_Y_LPARAM(lparam) + GetScrollPos(window, SB_VERT);
  Action action;
  if (message == WM_LBUTTONDOWN) {
    s.mouse_left_down = true;
    action = window_at(w).click_action;
  } else if (message == WM_LBUTTONUP) {
    s.mouse_left_down = false;
  } else {
    // Taken from the message itself, so a button released outside the window does not stay marked
    // as down.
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
  const ControlKindHooks* hooks = control_kind_hooks(r.kind);
  // Read-only and disabled edit fields also send WM_CTLCOLORSTATIC; the text_field hook keeps them
  // from taking the window's background.
  if (!back && is_static && !(hooks != nullptr && hooks->text_field)) {
    if (int w = window_index_by_handle(window)) back = window_at(w).background;
  }
  if (!r.font_colour && !back) return 0;
  if (r.font_colour) SetTextColor(dc, r.font_colour->native());
  // With just a font colour set, a brush must still be returned: a 0 would send the message to
  // DefWindowProc, which sets the default colours again.
  if (!back) {
    int system = is_static ? COLOR_BTNFACE : COLOR_WINDOW;
    SetBkColor(dc, GetSysColor(system));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(system));
  }
  SetBkColor(dc, back->native());
  // The record owns the brush, which must outlive this call because the system paints with it
  // afterwards. It is made once, so a change of colour shows only after back_brush is reset.
  if (!r.back_brush) r.back_brush.reset(CreateSolidBrush(back->native()));
  return reinterpret_cast<LRESULT>(r.back_brush.get());
}

}  // namespace

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Comes before EVENTS, so that a message loop started by a focus action already sees the new
  // active window.
  if (message == WM_ACTIVATE) detail::note_activation(window, wparam, lparam);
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
    case WM_DPICHANGED:
      return detail::on_dpi_changed(window, wparam, lparam);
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
  // An empty action also yields logical false, so a caller that reads false as a veto must first
  // test the action, as on_close does.
  if (!action) return Value::logical(false);
  // A copy: the action may free the record that holds it.
  const Action run = action;
  EventScope scope;
  State& s = state();
  // Replaces the whole event, unlike a control's action, which changes single fields.
  s.event =
      EventInfo{window_index, event_type, "W", window_index, window_at(window_index).name, ""};
  return run();
}

bool _DOCONTROLEVENTPROCEDURE(const Action& action, int control_index) {
  if (!action) return false;
  const Action run = action;
  EventScope scope;
  State& s = state();
  const ControlRecord& c = control_at(control_index);
  int w = window_index_by_handle(c.parent);
  // event_type is left as it was: a control's action run inside WINDOW_GOTFOCUS still carries that
  // type, and _ACTIVATEWINDOW still refuses there.
  s.event.window_index = w;
  s.event.source = "C";
  s.event.index = control_index;
  if (w != 0) {
    s.event.window_name = window_at(w).name;
  } else {
    s.event.window_name.clear();
  }
  s.event.control_name = c.name;
  // Kept outside the event, so it survives the scope's pop. The return value tells only that an
  // action ran, not what it answered.
  s.last_control_result = run();
  return true;
}

}  // namespace vardello::ui
