// Frames: captioned group boxes (kind "FRAME"). A frame only draws its box;
// the controls defined after it stay children of the window.
#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"

namespace vardello::ui {

HWND _BEGINFRAME(const FrameOptions& o, CallSite where) {
  ProcFrame procedure("_BEGINFRAME", where);
  const std::string window = detail::parent_window(o.parent);
  detail::check_definition(o.name, window, detail::kStandardTexts);
  const std::string caption = o.caption.value_or("");
  DWORD style = WS_CHILD | BS_NOTIFY | BS_GROUPBOX;
  if (!o.invisible) style |= WS_VISIBLE;
  HWND parent = GETFORMHANDLE(window);
  const UINT at = detail::layout_dpi(parent);
  HWND handle = CreateWindowExA(WS_EX_TRANSPARENT, "BUTTON", caption.c_str(), style,
                                dpi::scale(o.col, at), dpi::scale(o.row, at),
                                dpi::scale(o.width, at), dpi::scale(o.height, at), parent, nullptr,
                                detail::instance(), nullptr);
  int index =
      detail::register_control("FRAME", o.name, window, handle, o.col, o.row, o.width, o.height);
  ControlRecord& c = control_at(index);
  c.visible = !o.invisible;
  c.font_colour = o.font_colour;
  c.back_colour = o.back_colour;
  if (o.caption) {
    detail::resolve_font(c, window, o.font_name, o.font_size, o.font_styles);
  } else {
    // Without a caption the box needs no room for text at its top.
    detail::resolve_font(c, window, "Arial", 1, o.font_styles);
  }
  detail::apply_font(index);
  return handle;
}

void _ENDFRAME() {}

}  // namespace vardello::ui
