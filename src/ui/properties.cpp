// The property and method dispatch: GETPROPERTY, SETPROPERTY and DOMETHOD on
// windows and controls by name, each control kind's hooks asked first.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstring>

#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// The inverse of colour_of: a control without a colour of its own reads as an empty Value, and a
// colour as {red, green, blue}, which can be passed back to SETPROPERTY unchanged.
Value rgb_value(const OptionalColour& c) {
  if (!c) return Value();
  return Value::array({Value::integer(c->red), Value::integer(c->green), Value::integer(c->blue)});
}

// {r, g, b} as a colour; anything else is "no colour of its own".
OptionalColour colour_of(const Value& v) {
  // The size is checked before any element is read, so a short array never leads to an index past
  // its end.
  if (!v.is_array() || v.as_array().size() != 3) return std::nullopt;
  const auto& a = v.as_array();
  if (!a[0].is_numeric() || !a[1].is_numeric() || !a[2].is_numeric()) return std::nullopt;
  // The casts drop fractions: {127.9, 0, 255} becomes 127, 0, 255.
  return Colour{static_cast<int>(a[0].as_numeric().as_double()),
                static_cast<int>(a[1].as_numeric().as_double()),
                static_cast<int>(a[2].as_numeric().as_double())};
}

// Truncates towards zero, so 12.7 gives 12 and -12.7 gives -12. A value that is not numeric counts
// as 0, which means a text given as WIDTH sets the width to 0.
int int_of(const Value& v) {
  return v.is_numeric() ? static_cast<int>(v.as_numeric().as_double()) : 0;
}

// A value of another type becomes "", so setting a title or caption to a number clears it; the
// number is not formatted.
std::string text_of(const Value& v) { return v.is_character() ? v.as_character() : ""; }

// Screen coordinates with the frame included. The rectangle starts as zeros so that a failed call
// does not hand back uninitialised numbers.
RECT window_rect(HWND handle) {
  RECT r{};
  GetWindowRect(handle, &r);
  return r;
}

// Moves or resizes a control as its record now says.
void place_control(int index) { detail::place_control(index); }

// Called after the record's font fields have changed, since apply_font is given only the index. A
// control without a window keeps the new fields in its record and nothing else happens.
void rebuild_font(int index) {
  if (control_at(index).handle != nullptr) detail::apply_font(index);
}

// The menu item's state flags; 0 for a control that is not a menu item.
UINT menu_item_state(const ControlRecord& c) {
  if (c.menu == nullptr || c.id == 0) return 0;
  return GetMenuState(c.menu, static_cast<UINT>(c.id), MF_BYCOMMAND);
}

// Answers in three stages: the kind's get_property hook, then nothing more if an item was asked
// for (n not 0), then the properties common to all kinds. `property` must already be in upper
// case, and `index` must be a valid 1-based index because control_at does not check it.
Value control_property(int index, const std::string& property, int n) {
  ControlRecord& c = control_at(index);
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->get_property) {
    // True from the hook means `out` is the answer, even if it is empty; false lets the common
    // properties below have their turn.
    Value out;
    if (hooks->get_property(index, property, n, out)) return out;
  }
  // The items of a kind with items are its hooks' (above).
  if (n != 0) return Value();
  // A kind with a get_value hook supplies the value itself; for the others the record's copy, as
  // _SETVALUE stored it, is the value.
  if (property == "VALUE") {
    if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
        hooks != nullptr && hooks->get_value) {
      return hooks->get_value(index);
    }
    return c.value;
  }
  if (property == "NAME") return Value::character(c.name);
  if (property == "PICTURE") return c.picture;
  if (property == "TOOLTIP") return Value::character(c.tooltip);
  if (property == "FONTNAME") return Value::character(c.font_name);
  if (property == "FONTSIZE") return Value::integer(c.font_size);
  if (property == "FONTBOLD") return Value::logical(c.font_styles.bold);
  if (property == "FONTITALIC") return Value::logical(c.font_styles.italic);
  if (property == "FONTUNDERLINE") return Value::logical(c.font_styles.underline);
  if (property == "FONTSTRIKEOUT") return Value::logical(c.font_styles.strikeout);
  if (property == "CAPTION") {
    // Read from the native window, as the record keeps no caption. Something without a window,
    // such as a menu item, has an empty Value here.
    return c.handle != nullptr ? Value::character(detail::window_text(c.handle)) : Value();
  }
  if (property == "DISPLAYVALUE") {
    return c.handle != nullptr ? Value::character(detail::window_text(c.handle)) : Value();
  }
  // Position and size come from the record, not from measuring the window, so they read back
  // exactly as they were set.
  if (property == "ROW") return Value::integer(c.row);
  if (property == "COL") return Value::integer(c.col);
  if (property == "WIDTH") return Value::integer(c.width);
  if (property == "HEIGHT") return Value::integer(c.height);
  if (property == "VISIBLE") return Value::logical(c.visible);
  if (property == "ENABLED") return Value::logical(c.enabled);
  // The check mark lives in the menu itself. A control that is no menu item has state 0 and so
  // reads as false.
  if (property == "CHECKED") return Value::logical((menu_item_state(c) & MF_CHECKED) != 0);
  if (property == "ITEMCOUNT") return Value();
  if (property == "LENGTH") {
    return c.handle != nullptr ? Value::integer(GetWindowTextLengthA(c.handle)) : Value();
  }
  if (property == "CARETPOS") return Value();
  if (property == "BACKCOLOR") return rgb_value(c.back_colour);
  if (property == "FONTCOLOR" || property == "FORECOLOR") return rgb_value(c.font_colour);
  if (property == "READONLY") {
    if (c.handle == nullptr) return Value();
    // The edit control's own style bit is the only store of this state; EM_SETREADONLY, sent by
    // set_control_property, is what changes it.
    return Value::logical((GetWindowLongPtrA(c.handle, GWL_STYLE) & ES_READONLY) != 0);
  }
  // RECNO, ALLOWEDIT, INPUTITEMS, DISPLAYITEMS, ALLOWAPPEND, ALLOWDELETE,
  // RANGEMIN, RANGEMAX, POSITION, ADDRESS, OBJECT belong to kinds that answer
  // them through their hooks.
  return Value();
}

// The kind's hook may take the property over by returning true. Otherwise the record is updated
// where it has a field for it, then the native window if there is one. A name that matches nothing
// is ignored. VALUE does not arrive here from SETPROPERTY, which sends it to _SETVALUE.
void set_control_property(int index, const std::string& property, const Value& value) {
  ControlRecord& c = control_at(index);
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->set_property && hooks->set_property(index, property, value)) {
    return;
  }
  if (property == "CAPTION") {
    if (c.handle != nullptr) SetWindowTextA(c.handle, text_of(value).c_str());
  } else if (property == "ROW" || property == "COL" || property == "WIDTH" ||
             property == "HEIGHT") {
    // One field changes and the control is placed again from all four. With row 10, col 20, width
    // 100 and height 24, setting WIDTH to 200 leaves the other three as they were.
    int v = int_of(value);
    if (property == "ROW") c.row = v;
    if (property == "COL") c.col = v;
    if (property == "WIDTH") c.width = v;
    if (property == "HEIGHT") c.height = v;
    place_control(index);
  } else if (property == "VISIBLE") {
    // Only the logical true shows the control; a numeric 1 hides it, as any other type does.
    // ENABLED, CHECKED, READONLY and the font styles read their value the same way.
    c.visible = value.is_logical() && value.as_logical();
    if (c.handle != nullptr) ShowWindow(c.handle, c.visible ? SW_SHOW : SW_HIDE);
  } else if (property == "ENABLED") {
    c.enabled = value.is_logical() && value.as_logical();
    if (c.handle != nullptr) EnableWindow(c.handle, c.enabled);
  } else if (property == "CHECKED") {
    if (c.menu != nullptr && c.id != 0) {
      bool on = value.is_logical() && value.as_logical();
      CheckMenuItem(c.menu, static_cast<UINT>(c.id),
                    MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    }
  } else if (property == "TOOLTIP") {
    detail::set_control_tooltip(index, text_of(value));
  } else if (property == "FONTNAME") {
    c.font_name = text_of(value);
    rebuild_font(index);
  } else if (property == "FONTSIZE") {
    c.font_size = int_of(value);
    rebuild_font(index);
  } else if (property == "FONTBOLD" || property == "FONTITALIC" || property == "FONTUNDERLINE" ||
             property == "FONTSTRIKEOUT") {
    bool on = value.is_logical() && value.as_logical();
    if (property == "FONTBOLD") c.font_styles.bold = on;
    if (property == "FONTITALIC") c.font_styles.italic = on;
    if (property == "FONTUNDERLINE") c.font_styles.underline = on;
    if (property == "FONTSTRIKEOUT") c.font_styles.strikeout = on;
    rebuild_font(index);
  } else if (property == "PICTURE") {
    c.picture = value;
  } else if (property == "BACKCOLOR") {
    c.back_colour = colour_of(value);
    // The brush held so far was for the old colour, so it goes along with it. The control is then
    // invalidated with erasing, so that its background is painted again too.
    c.back_brush.reset();
    if (c.handle != nullptr) InvalidateRect(c.handle, nullptr, TRUE);
  } else if (property == "FONTCOLOR" || property == "FORECOLOR") {
    c.font_colour = colour_of(value);
    if (c.handle != nullptr) InvalidateRect(c.handle, nullptr, TRUE);
  } else if (property == "READONLY") {
    if (c.handle != nullptr) {
      SendMessageA(c.handle, EM_SETREADONLY, value.is_logical() && value.as_logical(), 0);
    }
  }
}

// Works like the property setters: the kind's hook first, then the methods common to all kinds,
// and an unknown name does nothing.
void control_method(int index, const std::string& method) {
  ControlRecord& c = control_at(index);
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->method && hooks->method(index, method)) {
    return;
  }
  if (method == "REFRESH") {
    if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
        hooks != nullptr && hooks->refresh) {
      hooks->refresh(index);
    }
  } else if (method == "SETFOCUS") {
    focus_control(index);
  } else if (method == "RELEASE") {
    // The handle is copied first because erase_control replaces the whole record; after that call
    // `c` refers to a blank entry that a new control may take.
    HWND handle = c.handle;
    erase_control(index);
    if (handle != nullptr) DestroyWindow(handle);
  } else if (method == "SHOW" || method == "HIDE") {
    c.visible = method == "SHOW";
    if (c.handle != nullptr) ShowWindow(c.handle, c.visible ? SW_SHOW : SW_HIDE);
  } else if (method == "ACTION" || method == "ONCLICK") {
    // Runs on a copy: the action may release this very control, or define new ones and so make the
    // control table grow, and either would pull the record's own Action away while it runs.
    Action action = c.action;
    _DOCONTROLEVENTPROCEDURE(action, index);
  }
  // SAVE and the media and grid methods have no control kind here.
}

}  // namespace

Value GETPROPERTY(const std::string& window, const std::string& property, CallSite where) {
  ProcFrame procedure("GETPROPERTY", where);
  // Must come before window_at: an unknown name has index 0, which window_at would turn into a
  // position before the start of the table.
  require_window(window);
  const std::string name = upper(property);
  const WindowRecord& w = window_at(GETFORMINDEX(window));
  if (name == "TITLE") return Value::character(detail::window_text(w.handle));
  if (name == "FOCUSEDCONTROL") {
    HWND focus = GetFocus();
    for (int i = 1; i <= control_count(); ++i) {
      const ControlRecord& c = control_at(i);
      // Erased entries stay in the table until they are reused, so they have to be skipped.
      if (c.deleted || c.parent != w.handle) continue;
      const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      // A kind made of several native windows can hold the focus in an inner one, whose handle is
      // not the record's; owns_focus lets it claim that handle.
      if (c.handle == focus ||
          (hooks != nullptr && hooks->owns_focus && hooks->owns_focus(i, focus))) {
        return Value::character(c.name);
      }
    }
    return Value::character("");
  }
  if (name == "NAME") return Value::character(w.name);
  // Measured from the live window: left 100 and right 500 give WIDTH 400 and COL 100.
  RECT r = window_rect(w.handle);
  if (name == "HEIGHT") return Value::integer(r.bottom - r.top);
  if (name == "WIDTH") return Value::integer(r.right - r.left);
  if (name == "COL") return Value::integer(r.left);
  if (name == "ROW") return Value::integer(r.top);
  if (name == "NOTIFYICON") return Value::character(w.notify_icon);
  if (name == "NOTIFYTOOLTIP") return Value::character(w.notify_tooltip);
  return Value();
}

Value GETPROPERTY(const std::string& window, const std::string& control,
                  const std::string& property, CallSite where) {
  ProcFrame procedure("GETPROPERTY", where);
  const std::string c = upper(control);
  // The scroll bar names are dealt with before require_control, which would end the program for a
  // name that has no control entry. The window itself must still exist.
  if (c == "VSCROLLBAR" || c == "HSCROLLBAR") {
    require_window(window);
    return Value();
  }
  require_control(control, window);
  return control_property(GETCONTROLINDEX(control, window), upper(property), 0);
}

// `n` picks an item, and only the kind's get_property hook can answer for one. With n = 0 this
// asks about the control as a whole.
Value GETPROPERTY(const std::string& window, const std::string& control,
                  const std::string& property, int n, CallSite where) {
  ProcFrame procedure("GETPROPERTY", where);
  require_control(control, window);
  return control_property(GETCONTROLINDEX(control, window), upper(property), n);
}

void SETPROPERTY(const std::string& window, const std::string& property, const Value& value,
                 CallSite where) {
  ProcFrame procedure("SETPROPERTY", where);
  require_window(window);
  const std::string name = upper(property);
  WindowRecord& w = window_at(GETFORMINDEX(window));
  RECT r = window_rect(w.handle);
  // Starts from the present rectangle because MoveWindow needs all four numbers. For a window at
  // (100, 80) of 400 by 300, ROW = 50 moves it to (100, 50) with its size kept.
  int x = r.left, y = r.top, width = r.right - r.left, height = r.bottom - r.top;
  if (name == "TITLE") {
    SetWindowTextA(w.handle, text_of(value).c_str());
  } else if (name == "HEIGHT" || name == "WIDTH" || name == "COL" || name == "ROW") {
    int v = int_of(value);
    if (name == "HEIGHT") height = v;
    if (name == "WIDTH") width = v;
    if (name == "COL") x = v;
    if (name == "ROW") y = v;
    MoveWindow(w.handle, x, y, width, height, TRUE);
  } else if (name == "NOTIFYICON") {
    // The notify icon, its tooltip and the cursor are only stored in the record here; no native
    // call follows.
    w.notify_icon = text_of(value);
  } else if (name == "NOTIFYTOOLTIP") {
    w.notify_tooltip = text_of(value);
  } else if (name == "CURSOR") {
    w.cursor = text_of(value);
  }
}

void SETPROPERTY(const std::string& window, const std::string& control, const std::string& property,
                 const Value& value, CallSite where) {
  ProcFrame procedure("SETPROPERTY", where);
  const std::string c = upper(control);
  if (c == "VSCROLLBAR" || c == "HSCROLLBAR") {
    require_window(window);
    return;
  }
  require_control(control, window);
  const std::string name = upper(property);
  if (name == "VALUE") {
    // Here the control comes before the window, the reverse of SETPROPERTY's own order.
    _SETVALUE(control, window, value);
    return;
  }
  set_control_property(GETCONTROLINDEX(control, window), name, value);
}

void DOMETHOD(const std::string& window, const std::string& method, CallSite where) {
  ProcFrame procedure("DOMETHOD", where);
  require_window(window);
  const std::string name = upper(method);
  int index = GETFORMINDEX(window);
  HWND handle = window_at(index).handle;
  if (name == "ACTIVATE") {
    _ACTIVATEWINDOW({window});
  } else if (name == "CENTER") {
    _CENTERWINDOW(window);
  } else if (name == "RELEASE") {
    _RELEASEWINDOW(window);
  } else if (name == "MAXIMIZE") {
    ShowWindow(handle, SW_MAXIMIZE);
  } else if (name == "MINIMIZE") {
    ShowWindow(handle, SW_MINIMIZE);
  } else if (name == "RESTORE") {
    ShowWindow(handle, SW_RESTORE);
  } else if (name == "SHOW") {
    _SHOWWINDOW(window);
  } else if (name == "HIDE") {
    _HIDEWINDOW(window);
  } else if (name == "SETFOCUS") {
    // The focus goes only to a window that has been activated; for others the call is ignored.
    if (window_at(index).active) SetFocus(handle);
  }
  // PRINT and CAPTURE have nothing to do in this program.
}

void DOMETHOD(const std::string& window, const std::string& control, const std::string& method,
              CallSite where) {
  ProcFrame procedure("DOMETHOD", where);
  require_control(control, window);
  control_method(GETCONTROLINDEX(control, window), upper(method));
}

// Unlike SETPROPERTY, an unknown or erased control is passed over silently, so this can be called
// without checking first.
void _SETVALUE(const std::string& control, const std::string& window, const Value& value) {
  int index = GETCONTROLINDEX(control, window);
  if (index == 0 || control_at(index).deleted) return;
  // Read the same way as GETPROPERTY reads it, so the comparison is with what the control holds
  // now. An equal value of the same type ends the call before the kind's set_value hook runs.
  Value current = control_property(index, "VALUE", 0);
  // Exact equality: a text box holding "ABC" must still take "AB".
  if (current.type() == value.type() && current.equals(value, true)) return;
  ControlRecord& c = control_at(index);
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->set_value) {
    hooks->set_value(index, value);
  } else {
    c.value = value;
  }
}

void _CENTERWINDOW(const std::string& window) {
  HWND handle = GETFORMHANDLE(window);
  if (handle == nullptr) return;
  RECT r = window_rect(handle);
  int width = r.right - r.left, height = r.bottom - r.top;
  // Centres on the primary monitor: on a 1920 by 1080 screen an 800 by 600 window goes to (560,
  // 240). A window larger than the screen gets negative coordinates and overhangs evenly on both
  // sides.
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // The flags make the zero size and the null insert-after handle be ignored, so the window keeps
  // its size, its place in the stacking order and its activation state.
  SetWindowPos(handle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void focus_control(int index) {
  const ControlRecord& c = control_at(index);
  if (c.handle == nullptr) return;
  SetFocus(c.handle);
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->text_field) {
    // 0 to -1 selects the whole text, so that typing replaces it.
    SendMessageA(c.handle, EM_SETSEL, 0, -1);
  }
}

}  // namespace vardello::ui
