// Text boxes: single-line "EDIT" windows of kind "TEXT" whose value is their
// whole text as typed.
#include <cstdlib>
#include <string>

#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/window.h"

namespace vardello::ui {

// Defines single-line edit boxes and registers the hooks through which the rest of the layer
// reads, writes and reacts to them. The definition creates the native window, sets its limit and
// first text, then enters a record holding the actions and colours; the hooks find that record
// again by its index. One native class serves two kinds, TEXT and NUMTEXT, whose hooks differ only
// in how the value is read back.
HWND _DEFINETEXTBOX(const TextBoxOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINETEXTBOX", where);
  const detail::ControlDefinition definition(o, detail::kTextBoxTexts, 120, 24);
  DWORD style = WS_CHILD | ES_AUTOHSCROLL;
  if (!o.invisible) style |= WS_VISIBLE;
  if (!o.no_tab_stop) style |= WS_TABSTOP;
  if (o.upper_case) style |= ES_UPPERCASE;
  if (o.lower_case) style |= ES_LOWERCASE;
  if (o.numeric) style |= ES_NUMBER;
  if (o.password) style |= ES_PASSWORD;
  if (o.right_align) style |= ES_RIGHT;
  if (o.read_only) style |= ES_READONLY;
  HWND handle = definition.create(WS_EX_CLIENTEDGE, "EDIT", "", style);
  // The limit is for typing; an initial value set afterwards is shown whole.
  SendMessageA(handle, EM_LIMITTEXT, static_cast<WPARAM>(o.max_length), 0);
  // Set before the record exists, so the EN_CHANGE this raises cannot run the change action for
  // the initial value.
  if (!o.value.empty()) SetWindowTextA(handle, o.value.c_str());
  const int index = definition.enter(o.numeric ? "NUMTEXT" : "TEXT", handle);
  ControlRecord& c = control_at(index);
  c.change_action = o.change;
  c.got_focus_action = o.got_focus;
  c.lost_focus_action = o.lost_focus;
  c.enter_action = o.enter;
  c.font_colour = o.font_colour;
  c.back_colour = o.back_colour;
  return definition.finish(index);
}

namespace detail {

void register_text_box_kind() {
  ControlKindHooks hooks;
  hooks.get_value = text_value;
  hooks.set_value = [](int index, const Value& value) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr) return;
    // A value that is neither character nor numeric leaves the text as it is.
    if (value.is_character()) {
      SetWindowTextA(handle, value.as_character().c_str());
    } else if (value.is_numeric()) {
      const Numeric& n = value.as_numeric();
      // A real gets six decimals: 2.5 is written as "2.500000", which a NUMTEXT box reads back as
      // 2, since strtoll stops at the point.
      std::string text = n.is_integer ? std::to_string(n.integer) : std::to_string(n.real);
      SetWindowTextA(handle, text.c_str());
    }
  };
  hooks.command = [](int index, int code) -> Action {
    const ControlRecord& c = control_at(index);
    if (code == EN_CHANGE) return c.change_action;
    // While in_release is set, a lost focus falls through to the empty action below.
    if (code == EN_KILLFOCUS && !state().in_release) return c.lost_focus_action;
    if (code == EN_SETFOCUS) return c.got_focus_action;
    return Action();
  };
  hooks.enter = [](int index) { _DOCONTROLEVENTPROCEDURE(control_at(index).enter_action, index); };
  // CARETPOS: where the selection starts.
  hooks.get_property = [](int index, const std::string& property, int n, Value& out) {
    HWND handle = control_at(index).handle;
    if (n != 0 || property != "CARETPOS" || handle == nullptr) return false;
    DWORD start = 0;
    // Only the start is asked for, counted from 0: with "bc" selected in "abc" the result is 1.
    SendMessageA(handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    out = Value::integer(start);
    return true;
  };
  hooks.text_field = true;
  // Passed as a copy, because the same hooks, with another get_value, are registered again for
  // NUMTEXT.
  register_control_kind("TEXT", hooks);
  // A numeric text box (ES_NUMBER) holds digits only; it reads as a number.
  hooks.get_value = [](int index) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr) return Value();
    // An empty box reads as 0, and a number too large for long long as the largest one.
    return Value::integer(std::strtoll(window_text(handle).c_str(), nullptr, 10));
  };
  register_control_kind("NUMTEXT", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
