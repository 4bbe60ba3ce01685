// Date pickers: "SysDateTimePick32" windows of kind "DATEPICK" whose value is
// the picked day.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>

#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// Sends a date; the empty date goes as "no date", which only a picker with a
// check box (show-none) takes, so any other keeps the date it shows.
void send_date(HWND handle, Date date) {
  SYSTEMTIME time{};
  if (date.empty()) {
    SendMessageA(handle, DTM_SETSYSTEMTIME, GDT_NONE, reinterpret_cast<LPARAM>(&time));
    return;
  }
  int year = 0, month = 0, day = 0;
  date.to_ymd(year, month, day);
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  SendMessageA(handle, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

// The font of the picker's drop-down calendar, which the picker's own font
// does not reach: the control's font made again, at its window's resolution.
struct CalendarFont : ControlExtension {
  UniqueFont font;
};

// Gives the drop-down calendar the control's font at the window's present
// resolution, once that is not the system's: at the system's resolution the
// calendar draws in the system's own font, made at it, as it always has. The
// calendar keeps a font of its own rather than the control's, which a change
// of the font properties replaces and deletes.
void give_calendar_font(int index) {
  ControlRecord& c = control_at(index);
  if (c.handle == nullptr) return;
  const UINT dpi = detail::layout_dpi(c.parent);
  auto* own = c.extension_as<CalendarFont>();
  if (own == nullptr && dpi == dpi::for_new_window()) return;
  UniqueFont font(detail::make_font(c.font_name, c.font_size, c.font_styles, dpi));
  if (!font) return;
  SendMessageA(c.handle, DTM_SETMCFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  if (own == nullptr) {
    c.extension = std::make_unique<CalendarFont>();
    own = c.extension_as<CalendarFont>();
  }
  // The old font goes only after the control has let go of it.
  own->font = std::move(font);
}

}  // namespace

HWND _DEFINEDATEPICK(const DatePickOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINEDATEPICK", where);
  const detail::ControlDefinition definition(o, detail::kDatePickTexts, 120, 24);
  detail::init_common_controls(ICC_DATE_CLASSES);
  DWORD style = WS_CHILD;
  if (!o.invisible) style |= WS_VISIBLE;
  if (!o.no_tab_stop) style |= WS_TABSTOP;
  if (o.show_none) style |= DTS_SHOWNONE;
  if (o.up_down) style |= DTS_UPDOWN;
  if (o.right_align) style |= DTS_RIGHTALIGN;
  HWND handle = definition.create(WS_EX_CLIENTEDGE, "SysDateTimePick32", nullptr, style);
  const int index = definition.enter("DATEPICK", handle);
  ControlRecord& c = control_at(index);
  c.change_action = o.change;
  c.got_focus_action = o.got_focus;
  c.lost_focus_action = o.lost_focus;
  c.enter_action = o.enter;
  definition.finish(index);
  give_calendar_font(index);
  if (handle != nullptr) send_date(handle, o.value);
  return handle;
}

namespace detail {

void register_date_pick_kind() {
  ControlKindHooks hooks;
  hooks.get_value = [](int index) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr) return Value::date(Date());
    SYSTEMTIME time{};
    if (SendMessageA(handle, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) != GDT_VALID) {
      return Value::date(Date());
    }
    return Value::date(Date::from_ymd(time.wYear, time.wMonth, time.wDay));
  };
  hooks.set_value = [](int index, const Value& value) {
    HWND handle = control_at(index).handle;
    if (handle != nullptr && value.is_date()) send_date(handle, value.as_date());
  };
  hooks.owns_focus = [](int index, HWND focus) {
    HWND handle = control_at(index).handle;
    return handle != nullptr && GetParent(focus) == handle;
  };
  hooks.notify = [](int index, NMHDR* header, LRESULT&) {
    const ControlRecord& c = control_at(index);
    if (header->code == static_cast<UINT>(DTN_DATETIMECHANGE)) {
      _DOCONTROLEVENTPROCEDURE(c.change_action, index);
    } else if (header->code == static_cast<UINT>(NM_SETFOCUS)) {
      _DOCONTROLEVENTPROCEDURE(c.got_focus_action, index);
    } else if (header->code == static_cast<UINT>(NM_KILLFOCUS)) {
      _DOCONTROLEVENTPROCEDURE(c.lost_focus_action, index);
    }
    return true;
  };
  hooks.enter = [](int index) { _DOCONTROLEVENTPROCEDURE(control_at(index).enter_action, index); };
  hooks.dpi_changed = [](int index, UINT) {
    place_control(index);
    apply_font(index);
    give_calendar_font(index);
  };
  register_control_kind("DATEPICK", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
