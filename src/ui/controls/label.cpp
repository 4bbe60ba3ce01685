// Labels: "static" windows of kind "LABEL" whose value is their text.
#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"

namespace vardello::ui {

HWND _DEFINELABEL(const LabelOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINELABEL", where);
  const detail::ControlDefinition definition(o, detail::kStandardTexts, 120, 24);
  // Clipped by its siblings: a label below a control it overlaps (see the
  // kind's window_defined) must not paint over that control.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | SS_NOTIFY;
  DWORD ex_style = 0;
  if (!o.invisible) style |= WS_VISIBLE;
  if (o.border) style |= WS_BORDER;
  if (o.client_edge) ex_style |= WS_EX_CLIENTEDGE;
  if (o.hscroll) style |= WS_HSCROLL;
  if (o.vscroll) style |= WS_VSCROLL;
  if (o.transparent) ex_style |= WS_EX_TRANSPARENT;
  if (o.right_align) style |= SS_RIGHT;
  if (o.center_align) style |= SS_CENTER;
  HWND handle = definition.create(ex_style, "static", o.caption.c_str(), style);
  const int index = definition.enter("LABEL", handle);
  ControlRecord& c = control_at(index);
  c.action = o.action;
  c.font_colour = o.font_colour;
  c.back_colour = o.back_colour;
  return definition.finish(index);
}

namespace detail {

void register_label_kind() {
  ControlKindHooks hooks;
  hooks.get_value = text_value;
  hooks.set_value = [](int index, const Value& value) {
    HWND handle = control_at(index).handle;
    if (handle != nullptr && value.is_character())
      SetWindowTextA(handle, value.as_character().c_str());
  };
  // A label takes clicks (for its action), and sibling windows are hit in
  // the order they were created: a label wider than the gap before the
  // control that follows it would take the clicks meant for that control.
  // Below every sibling, it keeps only the clicks on its own free part. Labels
  // are no tab stops, so the Tab order of the other controls stays.
  hooks.window_defined = [](int index) {
    SetWindowPos(control_at(index).handle, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  };
  hooks.command = [](int index, int code) {
    return code == STN_CLICKED ? control_at(index).action : Action();
  };
  register_control_kind("LABEL", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
