// The window layer's state: the tables of windows and controls, the
// case-insensitive name index, the definition context and the
// window-management fields; the lookups over them; and the generic
// property and method dispatch (GETPROPERTY, SETPROPERTY, DOMETHOD).
//
// Windows and controls are addressed by name. Table indexes are 1-based and
// stay valid for the life of their entry; a freed entry is reused by the next
// definition. References into the tables are invalidated by any definition,
// so callers keep indexes, never references, across calls that may define.
#pragma once

#include <windows.h>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/callstack.h"
#include "common/colour.h"
#include "common/text.h"
#include "common/value.h"
#include "ui/handles.h"

namespace vardello::ui {

// ---- values shared by the whole layer

// A colour option or field that is not given (nullopt) stands for the
// system colour.
using OptionalColour = std::optional<Colour>;

class Action;

// A callable without arguments, other than the types Action takes by
// constructors of their own.
template <class F>
concept ActionCallable = std::invocable<F&> && !std::is_same_v<std::decay_t<F>, Action> &&
                         !std::is_same_v<std::decay_t<F>, Block> &&
                         !std::is_same_v<std::decay_t<F>, std::function<void()>>;

// An application action: a callable without arguments. Built from any
// callable; one that returns nothing yields NIL, one that returns a bool
// yields a Logical.
class Action {
 public:
  Action() = default;
  Action(std::nullptr_t) {}
  Action(Block block) : fn_(std::move(block)) {}
  Action(std::function<void()> fn) {
    if (fn) fn_ = [fn = std::move(fn)] { return fn(), Value(); };
  }
  template <ActionCallable F>
  Action(F f) {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
      fn_ = [f = std::move(f)]() mutable { return f(), Value(); };
    } else if constexpr (std::is_same_v<Result, bool>) {
      fn_ = [f = std::move(f)]() mutable { return Value::logical(f()); };
    } else {
      fn_ = [f = std::move(f)]() mutable { return Value(f()); };
    }
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  // Requires: callable.
  Value operator()() const { return fn_(); }

 private:
  Block fn_;
};

struct FontStyles {
  bool bold = false, italic = false, underline = false, strikeout = false;
};

// ---- records

// The kinds of window. GETWINDOWTYPE answers with their one-letter names:
// "A" main, "S" standard, "C" child, "M" modal, "P" panel, "X" split child.
enum class WindowKind { none, main, standard, child, modal, panel, split_child };

// The one-letter name of `kind`; "" for none.
const char* window_kind_letter(WindowKind kind);

struct WindowRecord {
  bool deleted = true;
  std::string name;
  HWND handle = nullptr;
  bool active = false;
  WindowKind kind = WindowKind::none;
  HWND owner = nullptr;  // modal: its owner; panel: its parent
  Action release_action;
  Action init_action;
  HWND tooltip = nullptr;
  UniqueMenu context_menu;
  Action mouse_drag_action, size_action, click_action, mouse_move_action;
  OptionalColour background;  // none: the button-face colour
  Action paint_action;
  bool no_show = false;
  std::string notify_icon, notify_tooltip;
  Action notify_click_action;
  Action got_focus_action, lost_focus_action;
  HWND split_box = nullptr;
  HMENU notify_menu = nullptr;
  std::vector<int> data_controls;
  std::vector<int> child_windows;
  int virtual_height = 0, virtual_width = 0;
  bool focused_split_child = false;
  Action scroll_up, scroll_down, scroll_left, scroll_right, hscroll_box, vscroll_box;
  UniqueBrush background_brush;
  HWND last_focused_control = nullptr;
  std::vector<Action> draw_actions;
  Action maximize_action, minimize_action;
  bool auto_release = true;
  Action interactive_close_action;
  int activation_id = 0;
  // Accepted options kept with the window.
  bool topmost = false;
  bool help_button = false;
  std::string cursor;
  UniqueIcon class_icon;  // an icon loaded from a file for the window's class
  // The resolution the window and its controls are laid out at (ui/dpi.h):
  // the window's own at its creation, the new one after each WM_DPICHANGED.
  UINT dpi = 96;
  std::string icon_name;            // the icon's resource or file name, "" for none
  UniqueIcon small_icon, big_icon;  // the icons loaded at that resolution
  UniqueFont tooltip_font;          // the tooltip's font when not the system's
};

// Per-kind state that does not fit the common fields (the status bar's parts,
// the browse's page). Owned by the control record.
struct ControlExtension {
  virtual ~ControlExtension() = default;
};

struct ControlRecord {
  std::string kind;  // "" when free
  std::string name;
  HWND handle = nullptr;
  HWND parent = nullptr;
  int id = 0;  // command identifier of menu items and status bars
  Action action;
  Value picture;
  Value value;
  Value input_mask;
  Action lost_focus_action, got_focus_action, change_action;
  bool deleted = true;
  Action double_click_action;
  std::vector<Action> header_click_actions;
  int row = 0, col = 0, width = 0, height = 0;
  int container_row = -1, container_col = -1;
  HWND container = nullptr;
  std::string font_name;
  int font_size = 0;
  FontStyles font_styles;
  std::string tooltip;
  bool visible = false;
  int help_id = 0;
  UniqueFont font;
  bool enabled = false;
  // Kind-specific fields.
  HMENU menu = nullptr;  // menu items and popups: the menu they belong to
  Action enter_action;   // text box, combo box, date picker: the Enter key
  Action drop_down_action, close_up_action, display_change_action;  // combo box
  int drop_down_width = 0;  // combo box: its list's width, in 96-DPI units
  OptionalColour font_colour, back_colour;  // labels, frames, text boxes: WM_CTLCOLOR*
  UniqueBrush back_brush;
  std::unique_ptr<ControlExtension> extension;

  template <class T>
  T* extension_as() const {
    return dynamic_cast<T*>(extension.get());
  }
};

// The current event (EventInfo).
struct EventInfo {
  int window_index = 0;
  std::string event_type;  // "WINDOW_INIT", "WINDOW_RELEASE", ..., "BROWSE_ONCHANGE" or ""
  std::string source;      // "W", "C" or ""
  int index = 0;           // control index (source "C") or window index (source "W")
  std::string window_name;
  std::string control_name;
};

// What a control kind adds to the generic dispatch. The native kinds of this
// layer fill it in; a data-bound browse registers its own entry the same way.
struct ControlKindHooks {
  // GETPROPERTY(..., "VALUE").
  std::function<Value(int index)> get_value;
  // The kind's own value assignment, after _SETVALUE found the value changed.
  std::function<void(int index, const Value& value)> set_value;
  // DOMETHOD(..., "REFRESH") and the data-control refresh at activation.
  std::function<void(int index)> refresh;
  // WM_COMMAND from the control with notification `code`: the action that
  // runs for it (none: only a double click, code 2, runs its action).
  std::function<Action(int index, int code)> command;
  // WM_COMMAND naming the control's command identifier with code 0: the
  // choice of a menu item.
  std::function<void(int index)> chosen;
  // WM_NOTIFY whose source is the control; true when handled, with `result`.
  std::function<bool(int index, NMHDR* header, LRESULT& result)> notify;
  // WM_VSCROLL from a scroll bar; true when `bar` belongs to the control.
  std::function<bool(int index, HWND bar, WPARAM wparam)> vscroll;
  // The Enter key while the control has the focus (the command list).
  std::function<void(int index)> enter;
  // Releases the kind's own native resources before the record is reset.
  std::function<void(int index)> erase;
  // The control's window has been defined to its end (every sibling exists).
  std::function<void(int index)> window_defined;
  // The control's window has changed its resolution from `old_dpi`; the kind
  // lays the control out at the window's new one itself (otherwise the layer
  // moves the control to its place and remakes its font).
  std::function<void(int index, UINT old_dpi)> dpi_changed;
  // True when `focus` (the focused native window) is part of the control.
  std::function<bool(int index, HWND focus)> owns_focus;
  // A property the kind answers itself (n is the item number of the
  // four-argument read, 0 otherwise); true when it did.
  std::function<bool(int index, const std::string& property, int n, Value& out)> get_property;
  std::function<bool(int index, const std::string& property, const Value& value)> set_property;
  // A method the kind carries out itself; true when it did.
  std::function<bool(int index, const std::string& method)> method;
  // The data-control refresh at activation assigns the control's value
  // again after its refresh.
  bool value_reassigned_on_activation = false;
  // A text field: its whole text is selected when it takes the focus, and a
  // read-only one keeps the field's colour rather than its window's.
  bool text_field = false;
};

void register_control_kind(const std::string& kind, ControlKindHooks hooks);
// nullptr for a kind without hooks.
const ControlKindHooks* control_kind_hooks(const std::string& kind);

// ---- the state

struct DefinitionContext {
  std::string window_name;  // "" outside a definition
  bool inside = false;
  std::string font_name;  // the window's default control font ("" = none)
  int font_size = 0;      // 0 = none
};

struct LayerTexts {
  std::string close_question = "Are you sure ?";
  std::string close_title = "Close Window";
  std::string close_refused = "Close not allowed";
  std::string delete_question = "Are you sure ?";
  std::string delete_title = "Delete Record";
};

struct State {
  std::vector<WindowRecord> windows;    // window index i is windows[i - 1]
  std::vector<ControlRecord> controls;  // control index i is controls[i - 1]
  // Upper-cased key -> index; 0 once released.
  std::map<std::string, int> names;
  DefinitionContext definition;
  // Open definitions below the current one (a panel defined inside a window).
  std::vector<DefinitionContext> outer_definitions;

  std::string default_font_name = "Arial";
  int default_font_size = 9;
  int interactive_close_mode = 1;
  bool context_menus_enabled = true;
  bool browse_sync = false;
  LayerTexts texts;

  // Window management.
  HWND main_window = nullptr;
  bool main_activated = false;
  bool modal_active = false;
  HWND top_modal = nullptr;
  HWND last_focused_window = nullptr;
  HWND modal_owner_override = nullptr;
  bool in_release = false;

  // Events.
  EventInfo event;
  std::vector<EventInfo> event_stack;
  Value last_control_result;
  int mouse_row = 0, mouse_col = 0;
  bool mouse_left_down = false;
  int context_row = 0, context_col = 0;    // screen position of the last context click
  std::map<int, int> activation_counters;  // activation id -> windows still alive

  // Definition of menus and status bars in progress (controls module).
  HMENU menu_being_defined = nullptr;
  bool context_menu_being_defined = false;
  std::string menu_window;                                 // window of the menu being defined
  std::vector<std::pair<HMENU, std::string>> open_popups;  // innermost last
  int status_bar_index = 0;  // control entry of the status bar being defined
};

// The one state object of the process; created with its defaults on first use
// and never freed.
State& state();
// Re-creates the state with its defaults (the layer's start-up).
void reset_state();

// Window and control entries by index. Requires: 1 <= index <= table size.
WindowRecord& window_at(int index);
ControlRecord& control_at(int index);
int window_count();
int control_count();

// The name index's keys: names in upper case (common/text.h).
std::string window_key(std::string_view window);
std::string control_key(std::string_view window, std::string_view control);

// ---- window lookups

int GETFORMINDEX(const std::string& name);  // 0 when undefined
bool _ISWINDOWDEFINED(const std::string& name);
bool _ISWINDOWACTIVE(const std::string& name);
std::string GETWINDOWTYPE(const std::string& name);
HWND GETFORMHANDLE(const std::string& name);
std::string GETFORMNAME(const std::string& name);

// ---- control lookups, all (control name, window name)

int GETCONTROLINDEX(const std::string& control, const std::string& window);  // 0 when undefined
bool _ISCONTROLDEFINED(const std::string& control, const std::string& window);
HWND GETCONTROLHANDLE(const std::string& control, const std::string& window);
HWND GETCONTROLPARENTHANDLE(const std::string& control, const std::string& window);
HWND GETCONTROLCONTAINERHANDLE(const std::string& control, const std::string& window);
int GETCONTROLID(const std::string& control, const std::string& window);
std::string GETCONTROLTYPE(const std::string& control, const std::string& window);
std::string GETCONTROLNAME(const std::string& control, const std::string& window);
Value GETCONTROLVALUE(const std::string& control, const std::string& window);

// ---- reverse lookups by native handle (linear scans); 0 when none

int window_index_by_handle(HWND handle);
int control_index_by_handle(HWND handle);
int control_index_by_id(int id);
// The first live control of `parent` with `kind` ("" = any kind).
int control_index_by_parent(HWND parent, const std::string& kind = "");
// The name of the window whose handle is `handle`; "" when none.
std::string window_name_of(HWND handle);

// ---- entries

// The first free control entry, or a new one appended at the end.
int _GETCONTROLFREE();
// The first free window entry, or a new one appended at the end.
int window_entry_free();
// A command identifier from 1..65000 that no live control holds; 1 (IDOK) and
// 2 (IDCANCEL) are skipped because the dialog keyboard handling sends them for
// Enter and Escape.
int new_command_id();
// Replaces the pseudo-random source of command identifiers (tests); an empty
// function restores the default generator.
void set_command_id_source(std::function<int()> source);

// Erases a control: releases its native resources, sets its key to 0 and
// resets the record so the entry is free. The native window is not destroyed.
void erase_control(int index);

// ---- property and method dispatch

Value GETPROPERTY(const std::string& window, const std::string& property,
                  CallSite where = CallSite());
Value GETPROPERTY(const std::string& window, const std::string& control,
                  const std::string& property, CallSite where = CallSite());
Value GETPROPERTY(const std::string& window, const std::string& control,
                  const std::string& property, int n, CallSite where = CallSite());
void SETPROPERTY(const std::string& window, const std::string& property, const Value& value,
                 CallSite where = CallSite());
void SETPROPERTY(const std::string& window, const std::string& control, const std::string& property,
                 const Value& value, CallSite where = CallSite());
void DOMETHOD(const std::string& window, const std::string& method, CallSite where = CallSite());
void DOMETHOD(const std::string& window, const std::string& control, const std::string& method,
              CallSite where = CallSite());

// The value assignment: nothing at all when the control's value already has
// the type and the (exact) value of `value`; else the kind's own assignment.
void _SETVALUE(const std::string& control, const std::string& window, const Value& value);

// Moves the window to the middle of the whole screen, keeping its size,
// without activating it.
void _CENTERWINDOW(const std::string& window);

// Gives a control the keyboard focus; a text box also selects its whole text.
void focus_control(int index);

// The fatal definition error: logs `text`, shows it and ends the process.
[[noreturn]] void fatal(const std::string& text);
// "Window: NAME is not defined. Program terminated" unless defined.
void require_window(const std::string& window);
// "Control: C Of W Not defined. Program Terminated" unless defined.
void require_control(const std::string& control, const std::string& window);

}  // namespace vardello::ui
