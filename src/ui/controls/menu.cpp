// Main menus with nested popups, and context menus. Items are registered as
// controls of kind "MENU" with a fresh command identifier; choosing one sends
// WM_COMMAND with it, and the dispatcher runs the item's action.
#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// The menu that takes the next item: the innermost open popup, else the menu.
HMENU current_menu() {
  const State& s = state();
  return s.open_popups.empty() ? s.menu_being_defined : s.open_popups.back().first;
}

}  // namespace

void _DEFINEMAINMENU() {
  State& s = state();
  s.menu_being_defined = CreateMenu();
  s.context_menu_being_defined = false;
  s.menu_window = s.definition.window_name;
  s.open_popups.clear();
}

void _DEFINECONTEXTMENU(const std::string& window) {
  State& s = state();
  s.menu_being_defined = CreatePopupMenu();
  s.context_menu_being_defined = true;
  s.menu_window = window.empty() ? s.definition.window_name : window;
  s.open_popups.clear();
}

void _DEFINEMENUPOPUP(const std::string& caption, const std::string& name, CallSite where) {
  ProcFrame procedure("_DEFINEMENUPOPUP", where);
  State& s = state();
  if (s.context_menu_being_defined) {
    fatal("Context/DropDown/Notify Menus Does Not Support SubMenus. Program Terminated");
  }
  HMENU popup = CreatePopupMenu();
  // A nested popup joins its parent at once; an outermost one joins the menu
  // bar when it ends, so the bar shows it complete.
  if (!s.open_popups.empty()) {
    AppendMenuA(s.open_popups.back().first, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                caption.c_str());
  }
  s.open_popups.emplace_back(popup, caption);
  if (!name.empty()) {
    int index = detail::register_control("POPUP", name, s.menu_window, nullptr, 0, 0, 0, 0);
    control_at(index).menu = popup;
  }
}

void _DEFINEMENUITEM(const std::string& caption, Action action, const std::string& name,
                     const std::string& image, bool checked) {
  HMENU menu = current_menu();
  const int id = new_command_id();
  AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), caption.c_str());
  if (checked) CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_CHECKED);
  if (!image.empty()) {
    // A bitmap resource of the program; shared, so the menu needs no owner of it.
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(detail::instance(), image.c_str(), IMAGE_BITMAP, 0, 0, LR_SHARED));
    if (bitmap != nullptr)
      SetMenuItemBitmaps(menu, static_cast<UINT>(id), MF_BYCOMMAND, bitmap, bitmap);
  }
  int index = detail::register_control("MENU", name, state().menu_window, nullptr, 0, 0, 0, 0);
  ControlRecord& c = control_at(index);
  c.id = id;
  c.action = std::move(action);
  c.menu = menu;
}

void _DEFINESEPARATOR() { AppendMenuA(current_menu(), MF_SEPARATOR, 0, nullptr); }

void _ENDMENUPOPUP() {
  State& s = state();
  if (s.open_popups.empty()) return;
  auto [popup, caption] = s.open_popups.back();
  s.open_popups.pop_back();
  if (s.open_popups.empty()) {
    AppendMenuA(s.menu_being_defined, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), caption.c_str());
  }
}

void _ENDMENU() {
  State& s = state();
  HMENU menu = s.menu_being_defined;
  if (menu == nullptr) return;
  int w = GETFORMINDEX(s.menu_window);
  if (s.context_menu_being_defined) {
    if (w != 0) {
      window_at(w).context_menu.reset(menu);
    } else {
      DestroyMenu(menu);
    }
  } else if (w != 0) {
    SetMenu(window_at(w).handle, menu);
  } else {
    DestroyMenu(menu);
  }
  s.menu_being_defined = nullptr;
  s.context_menu_being_defined = false;
  s.open_popups.clear();
}

namespace detail {

void register_menu_kind() {
  ControlKindHooks hooks;
  hooks.chosen = [](int index) { _DOCONTROLEVENTPROCEDURE(control_at(index).action, index); };
  hooks.get_property = [](int index, const std::string& property, int n, Value& out) {
    if (n != 0 || property != "CAPTION") return false;
    const ControlRecord& c = control_at(index);
    char buffer[1024] = {};
    if (c.menu != nullptr && c.id != 0) {
      GetMenuStringA(c.menu, static_cast<UINT>(c.id), buffer, sizeof buffer, MF_BYCOMMAND);
    }
    out = Value::character(buffer);
    return true;
  };
  hooks.set_property = [](int index, const std::string& property, const Value& value) {
    ControlRecord& c = control_at(index);
    if (property == "CAPTION" && c.menu != nullptr && c.id != 0) {
      const std::string text = value.is_character() ? value.as_character() : "";
      ModifyMenuA(c.menu, static_cast<UINT>(c.id), MF_BYCOMMAND | MF_STRING,
                  static_cast<UINT_PTR>(c.id), text.c_str());
      return true;
    }
    if (property == "ENABLED" && c.menu != nullptr) {
      c.enabled = value.is_logical() && value.as_logical();
      EnableMenuItem(c.menu, static_cast<UINT>(c.id),
                     MF_BYCOMMAND | (c.enabled ? MF_ENABLED : MF_GRAYED));
      return true;
    }
    return false;
  };
  hooks.method = [](int index, const std::string& method) {
    const ControlRecord& c = control_at(index);
    if (method != "RELEASE" || c.menu == nullptr || c.id == 0) return false;
    DeleteMenu(c.menu, static_cast<UINT>(c.id), MF_BYCOMMAND);
    erase_control(index);
    return true;
  };
  register_control_kind("MENU", hooks);
  // A popup answers its caption as an item does.
  ControlKindHooks popup;
  popup.get_property = hooks.get_property;
  register_control_kind("POPUP", std::move(popup));
}

}  // namespace detail
}  // namespace vardello::ui
