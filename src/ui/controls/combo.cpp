// Combo boxes: drop-down lists ("COMBOBOX", kind "COMBO") whose value is the
// 1-based position of the selected item, 0 when nothing is selected.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// The name of the running system's version, as far as the list style cares.
std::string os_version_name() {
  OSVERSIONINFOEXA info{};
  // The size must be set before the call: it tells GetVersionExA that the longer structure, with
  // wProductType, is wanted. On failure the name is empty, and so never counts as XP.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return "";
  if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) return "Windows XP";
  // Version 5.2 is shared by the 64-bit XP and server systems, so the product type decides. A 5.2
  // server falls through to "Windows 5.2", which does not contain "XP".
  if (info.dwMajorVersion == 5 && info.dwMinorVersion == 2 &&
      info.wProductType == VER_NT_WORKSTATION) {
    return "Windows XP Professional x64";
  }
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion);
}

}  // namespace

HWND _DEFINECOMBO(const ComboOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINECOMBO", where);
  const detail::ControlDefinition definition(o, detail::kStandardTexts, 120, 150);
  DWORD style = WS_CHILD | WS_VSCROLL;
  // Only CBS_DROPDOWN has an edit field, so only with display_edit can CBN_EDITCHANGE arrive and
  // the display-change action run.
  style |= o.display_edit ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
  if (!o.invisible) style |= WS_VISIBLE;
  if (!o.no_tab_stop) style |= WS_TABSTOP;
  if (o.sort) style |= CBS_SORT;
  // Both XP names contain "XP". The style keeps the open list at exactly the height given, instead
  // of shrinking it to a whole number of items.
  if (os_version_name().find("XP") != std::string::npos) style |= CBS_NOINTEGRALHEIGHT;
  HWND handle = definition.create(0, "COMBOBOX", "", style);
  // Kept unscaled: the record stores this figure, and each change of dpi scales it anew from
  // there.
  const int drop_down_width = o.drop_down_width != 0 ? o.drop_down_width : definition.width();
  SendMessageA(handle, CB_SETDROPPEDWIDTH,
               static_cast<WPARAM>(
                   dpi::scale(drop_down_width, detail::layout_dpi(GETFORMHANDLE(definition.window())))),
               0);
  // With CBS_SORT, CB_ADDSTRING puts each item in its sorted place, so the positions used from
  // here on count the sorted list, not the order of o.items.
  for (const std::string& item : o.items) {
    SendMessageA(handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  // Comes after the items are added, as a position can only be selected once it exists. Positions
  // are 1-based here and 0-based in the list: value 3 selects index 2, and 0 leaves nothing
  // selected.
  if (o.value != 0) SendMessageA(handle, CB_SETCURSEL, static_cast<WPARAM>(o.value - 1), 0);
  const int index = definition.enter("COMBO", handle);
  ControlRecord& c = control_at(index);
  c.value = Value::integer(o.value);
  c.drop_down_width = drop_down_width;
  c.change_action = o.change;
  c.got_focus_action = o.got_focus;
  c.lost_focus_action = o.lost_focus;
  c.enter_action = o.enter;
  c.drop_down_action = o.drop_down;
  c.close_up_action = o.close_up;
  c.display_change_action = o.display_change;
  return definition.finish(index);
}

namespace detail {

void register_combo_kind() {
  ControlKindHooks hooks;
  hooks.get_value = [](int index) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr) return Value::integer(0);
    LRESULT selected = SendMessageA(handle, CB_GETCURSEL, 0, 0);
    return Value::integer(selected == CB_ERR ? 0 : selected + 1);
  };
  hooks.set_value = [](int index, const Value& value) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr || !value.is_numeric()) return;
    // Fractions are cut off, so 2.9 selects item 2 (index 1). Zero becomes index -1, which clears
    // the selection.
    int position = static_cast<int>(value.as_numeric().as_double());
    SendMessageA(handle, CB_SETCURSEL, static_cast<WPARAM>(position - 1), 0);
  };
  hooks.owns_focus = [](int index, HWND focus) {
    HWND handle = control_at(index).handle;
    // The edit field of a CBS_DROPDOWN combo is a child window that takes the focus itself, so the
    // focus window's parent is compared rather than the window.
    return handle != nullptr && GetParent(focus) == handle;
  };
  hooks.command = [](int index, int code) -> Action {
    const ControlRecord& c = control_at(index);
    switch (code) {
      case CBN_SELCHANGE:
        return c.change_action;
      case CBN_DROPDOWN:
        return c.drop_down_action;
      case CBN_CLOSEUP:
        return c.close_up_action;
      case CBN_SETFOCUS:
        return c.got_focus_action;
      case CBN_KILLFOCUS:
        return c.lost_focus_action;
      case CBN_EDITCHANGE:
        return c.display_change_action;
      default:
        return Action();
    }
  };
  // ITEM n is the text of item n; ITEMCOUNT the number of items.
  hooks.get_property = [](int index, const std::string& property, int n, Value& out) {
    HWND handle = control_at(index).handle;
    if (handle == nullptr) return false;
    if (n != 0 && property == "ITEM") {
      // A zero-filled buffer of at least 1020 bytes, as long as the item
      // needs: the list writes the whole item whatever the room.
      LRESULT length = SendMessageA(handle, CB_GETLBTEXTLEN, static_cast<WPARAM>(n - 1), 0);
      // No item at that position: the property is still answered, with an empty text.
      if (length == CB_ERR) {
        out = Value::character("");
        return true;
      }
      // The length leaves out the closing zero, hence the + 1: an item of 1500 bytes gets 1501,
      // one of 10 bytes gets 1020.
      std::string buffer(std::max<std::size_t>(1020, static_cast<std::size_t>(length) + 1), '\0');
      SendMessageA(handle, CB_GETLBTEXT, static_cast<WPARAM>(n - 1),
                   reinterpret_cast<LPARAM>(buffer.data()));
      // Cuts the zero filling off, so the value is only the item's own text.
      buffer.resize(std::strlen(buffer.c_str()));
      out = Value::character(buffer);
      return true;
    }
    if (n == 0 && property == "ITEMCOUNT") {
      out = Value::integer(SendMessageA(handle, CB_GETCOUNT, 0, 0));
      return true;
    }
    return false;
  };
  hooks.method = [](int index, const std::string& method) {
    if (method != "DELETEALLITEMS") return false;
    HWND handle = control_at(index).handle;
    if (handle != nullptr) SendMessageA(handle, CB_RESETCONTENT, 0, 0);
    // True even without a window: the result says that the method is known, not that items were
    // removed.
    return true;
  };
  hooks.value_reassigned_on_activation = true;
  // The list's height goes with the control's; its width is scaled apart.
  hooks.dpi_changed = [](int index, UINT) {
    const ControlRecord& c = control_at(index);
    // Moves the combo from its unscaled record and remakes the font for the new dpi. The dropped
    // width is a separate setting that neither call touches, so it is sent again below.
    place_control(index);
    apply_font(index);
    if (c.handle == nullptr) return;
    SendMessageA(c.handle, CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(dpi::scale(c.drop_down_width, layout_dpi(c.parent))), 0);
  };
  // Enter means the control's Enter action, else its double click.
  hooks.enter = [](int index) {
    // A copy, so it stays valid if the procedure it runs changes or releases the control's record.
    Action action = control_at(index).enter_action;
    if (!action) action = control_at(index).double_click_action;
    _DOCONTROLEVENTPROCEDURE(action, index);
  };
  register_control_kind("COMBO", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
