// Push buttons ("button", kind "BUTTON"); created with identifier 0, their
// clicks are matched by handle.
#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"

namespace vardello::ui {

HWND _DEFINEBUTTON(const ButtonOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINEBUTTON", where);
  const detail::ControlDefinition definition(o, detail::kStandardTexts, 100, 28);
  // BS_NOTIFY makes the button send BN_SETFOCUS and BN_KILLFOCUS to its parent; without it the
  // got-focus and lost-focus actions stored below would never be asked for.
  DWORD style = WS_CHILD | BS_NOTIFY;
  if (!o.invisible) style |= WS_VISIBLE;
  if (!o.no_tab_stop) style |= WS_TABSTOP;
  if (o.flat) style |= BS_FLAT;
  if (o.multi_line) style |= BS_MULTILINE;
  HWND handle = definition.create(0, "button", o.caption.c_str(), style);
  const int index = definition.enter("BUTTON", handle);
  // Filled only after enter(), which resets the whole record; anything stored earlier would be
  // lost.
  ControlRecord& c = control_at(index);
  c.action = o.action;
  c.got_focus_action = o.got_focus;
  c.lost_focus_action = o.lost_focus;
  return definition.finish(index);
}

namespace detail {

void register_button_kind() {
  ControlKindHooks hooks;
  hooks.command = [](int index, int code) -> Action {
    const ControlRecord& c = control_at(index);
    if (code == BN_CLICKED) {
      SetFocus(c.handle);
      SendMessageA(c.handle, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      // Read afresh, because SetFocus and SendMessageA run window procedures before they return,
      // and those may have changed the record meanwhile.
      return control_at(index).action;
    }
    if (code == BN_SETFOCUS) return c.got_focus_action;
    if (code == BN_KILLFOCUS) return c.lost_focus_action;
    // An empty action, so other notification codes run nothing.
    return Action();
  };
  register_control_kind("BUTTON", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
