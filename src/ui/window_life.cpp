// The life of windows: activation and the message loop, modal windows and
// the owner they block, show and hide, release on request, and the end of the
// program when the main window goes.
#include "ui/window_life.h"

#include <cstdio>

#include "common/callstack.h"
#include "errors/errorsys.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

std::function<void()>& program_end() {
  static std::function<void()> end;
  return end;
}

void enable_all_windows() {
  for (int i = 1; i <= window_count(); ++i) {
    if (!window_at(i).deleted && window_at(i).handle != nullptr) {
      EnableWindow(window_at(i).handle, TRUE);
    }
  }
}

void refresh_data_controls(int index) {
  const std::string window = window_at(index).name;
  std::vector<int> controls = window_at(index).data_controls;
  for (int c : controls) {
    if (control_at(c).deleted) continue;
    const ControlKindHooks* hooks = control_kind_hooks(control_at(c).kind);
    if (hooks == nullptr) continue;
    if (hooks->refresh) hooks->refresh(c);
    if (hooks->value_reassigned_on_activation && !control_at(c).deleted) {
      _SETVALUE(control_at(c).name, window, control_at(c).value);
    }
  }
  std::vector<int> children = window_at(index).child_windows;
  for (int child : children) {
    if (!window_at(child).deleted) refresh_data_controls(child);
  }
}

void mark_active(int index) {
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
  if (window_at(index).kind == WindowKind::panel) {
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
    int id = ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 100 + t.wMilliseconds / 10;
    if (id != 0 && state().activation_counters.count(id) == 0) return id;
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
    if (w.kind == WindowKind::split_child || w.kind == WindowKind::panel || w.owner == handle)
      continue;
    EnableWindow(w.handle, FALSE);
  }
  for (int child : window_at(index).child_windows) {
    if (!window_at(child).deleted) EnableWindow(window_at(child).handle, TRUE);
  }
  s.modal_active = true;
  s.top_modal = handle;
  EnableWindow(handle, TRUE);
  _SETACTIVATIONFOCUS(index);
  ShowWindow(handle, SW_SHOW);
  PROCESSMESSAGES();
}
}  // namespace

namespace detail {

void restore_owner(int index) {
  State& s = state();
  HWND owner = window_at(index).owner;
  if (owner == nullptr) {
    if (!s.modal_active) enable_all_windows();
    return;
  }
  int o = window_index_by_handle(owner);
  if (o != 0 && window_at(o).kind == WindowKind::modal) {
    s.top_modal = owner;
    EnableWindow(owner, TRUE);
    SetFocus(owner);
    return;
  }
  s.modal_active = false;
  s.top_modal = nullptr;
  enable_all_windows();
  SetFocus(o != 0 ? owner : s.main_window);
}

}  // namespace detail

void _ACTIVATEWINDOW(const std::vector<std::string>& names, CallSite where) {
  ProcFrame procedure("_ACTIVATEWINDOW", where);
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
    s.main_activated = true;
    define_wait_window();
    list.push_back(kWaitWindowName);
  }

  if (list.size() > 1) {
    int id = new_activation_id();
    s.activation_counters[id] = static_cast<int>(list.size());
    for (const std::string& name : list) {
      int w = check_activatable(name);
      window_at(w).activation_id = id;
      if (!window_at(w).no_show) _SHOWWINDOW(name);
      mark_active(w);
      PROCESSMESSAGES();
      run_init(w);
      refresh_data_controls(w);
    }
    _SETACTIVATIONFOCUS(GETFORMINDEX(names.back()));
  } else if (!list.empty()) {
    const std::string& name = list.front();
    int w = check_activatable(name);
    if (window_at(w).kind == WindowKind::modal) {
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
  _DOMESSAGELOOP();
}

namespace {

// The thread's active window as the WM_ACTIVATE messages of its windows told
// it; kept apart from the layer's state, which a start-up replaces while the
// system's activation stays as it is.
HWND& active_window() {
  static HWND active = nullptr;
  return active;
}

}  // namespace

namespace detail {

void note_activation(HWND window, WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) != WA_INACTIVE) {
    active_window() = window;
    return;
  }
  // The window that is being activated, when it is one of this thread's
  // (its own WM_ACTIVATE may come before or after this one, and it may be a
  // window of the system's, such as a calendar drop-down, that sends none to
  // this layer). A window of another thread leaves this one none.
  HWND next = reinterpret_cast<HWND>(lparam);
  if (next != nullptr && GetWindowThreadProcessId(next, nullptr) != GetCurrentThreadId()) {
    next = nullptr;
  }
  if (active_window() == window || next != nullptr) active_window() = next;
}

}  // namespace detail

// The loops take and pass messages in Unicode: a typed character of a
// double-byte code page (932's kanji) is then whole until it reaches the
// window, which gets it in its own character set. Taken as ANSI, it comes as
// a lead byte and a trail byte in two messages, and the dialog handling turns
// each half into a character of its own.
void _DOMESSAGELOOP() {
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT; -1 cannot happen without a window filter, and looping on
    // it would never end.
    if (got == 0 || got == -1) return;
    HWND active = active_window();
    if (active != nullptr && IsWindow(active) && IsDialogMessageW(active, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void PROCESSMESSAGES() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the loop that is running; leave it for that loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void _SHOWWINDOW(const std::string& name) {
  int w = GETFORMINDEX(name);
  if (w == 0 || window_at(w).deleted) return;
  if (window_at(w).kind == WindowKind::modal) {
    show_modal(w);
    return;
  }
  ShowWindow(window_at(w).handle, SW_SHOW);
  PROCESSMESSAGES();
}

void _HIDEWINDOW(const std::string& name, CallSite where) {
  ProcFrame procedure("_HIDEWINDOW", where);
  int w = GETFORMINDEX(name);
  if (w == 0 || window_at(w).deleted) return;
  HWND handle = window_at(w).handle;
  if (!IsWindowVisible(handle)) return;
  if (window_at(w).kind == WindowKind::modal && handle != state().top_modal) {
    fatal("Non top modal windows can't be hide. Program terminated");
  }
  ShowWindow(handle, SW_HIDE);
  detail::restore_owner(w);
}

void _RELEASEWINDOW(const std::string& name, CallSite where) {
  ProcFrame procedure("_RELEASEWINDOW", where);
  State& s = state();
  const int saved_mode = s.interactive_close_mode;
  s.interactive_close_mode = 1;
  if (!_ISWINDOWDEFINED(name)) fatal("Window: " + name + " is not defined. Program terminated");
  int w = GETFORMINDEX(name);
  if (!window_at(w).active) fatal("Window: " + name + " is not active. Program terminated");
  HWND handle = window_at(w).handle;
  const bool in_own_release =
      s.in_release && s.event.event_type == "WINDOW_RELEASE" && s.event.window_index == w;
  if (in_own_release || (s.in_release && handle == s.main_window)) {
    fatal(
        "Release a window in its own 'on release' procedure or release the main window in any 'on "
        "release' procedure is not allowed. Program terminated");
  }
  if (window_at(w).kind == WindowKind::panel) {
    fatal(
        "Release a 'Panel' window is not allowed (It is released via its parent). Program "
        "terminated");
  }
  if (handle == s.main_window) RELEASEALLWINDOWS();
  if (window_at(w).kind == WindowKind::modal && handle != s.top_modal) {
    if (IsWindowVisible(handle))
      fatal("Non top modal windows can't be released. Program terminated");
  } else {
    for (int i = 1; i <= window_count(); ++i) {
      if (!window_at(i).deleted && window_at(i).owner == handle) window_at(i).owner = s.main_window;
    }
  }
  EnableWindow(handle, TRUE);
  // The platform turns SC_CLOSE into WM_CLOSE, so the interactive-close
  // action has its say as for a click on the close box.
  SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  s.interactive_close_mode = saved_mode;
}

void RELEASEALLWINDOWS(CallSite where) {
  ProcFrame procedure("RELEASEALLWINDOWS", where);
  State& s = state();
  if (s.in_release) {
    fatal(
        "Release a window in its own 'on release' procedure or release the main window in any 'on "
        "release' procedure is not allowed. Program terminated");
  }
  for (int i = 1; i <= window_count(); ++i) {
    if (window_at(i).deleted || !window_at(i).active) continue;
    if (Action release = window_at(i).release_action) {
      s.in_release = true;
      _DOWINDOWEVENTPROCEDURE(release, i, "WINDOW_RELEASE");
    }
  }
  // This layer registers no hot keys, tray icons or libraries to free.
  errors::close_all_tables();
  if (program_end()) program_end()();
  std::fflush(nullptr);
  ExitProcess(0);
}

void _SETACTIVATIONFOCUS(int window_index) {
  if (window_index == 0 || window_at(window_index).deleted) return;
  HWND window = window_at(window_index).handle;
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
  HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
  if (first == nullptr) return;
  if (int c = control_index_by_handle(first)) {
    focus_control(c);
  } else {
    SetFocus(first);
  }
}

void set_program_end(std::function<void()> end) { program_end() = std::move(end); }

}  // namespace vardello::ui
