// Helpers shared by the control kinds: parents, definition checks, entries,
// fonts, tooltips and icons.
#include "ui/controls/control_common.h"

#include <commctrl.h>

#include "ui/dpi.h"
#include "ui/window.h"

namespace vardello::ui::detail {

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

void init_common_controls(DWORD classes) {
  INITCOMMONCONTROLSEX init{sizeof init, classes};
  InitCommonControlsEx(&init);
}

// An empty parent stands for the window now being defined, so controls inside a definition need
// not name it.
std::string parent_window(const std::string& parent) {
  return parent.empty() ? state().definition.window_name : parent;
}

// Both checks come before any native window or record is made. The texts come from the caller, so
// each kind of definition can word its own messages around the window and control names.
void check_definition(const std::string& name, const std::string& window,
                      const DefinitionTexts& texts) {
  if (!_ISWINDOWDEFINED(window)) fatal("Window: " + window + texts.window_missing);
  if (_ISCONTROLDEFINED(name, window)) {
    fatal("Control: " + name + texts.name_taken_of + window + texts.name_taken);
  }
}

// Takes a free slot and fills it with the facts common to all kinds. Position and size are stored
// unscaled, as place_control() and later dpi changes scale them from here. Kind-specific fields
// must be set after this call.
int register_control(const std::string& kind, const std::string& name, const std::string& window,
                     HWND handle, int col, int row, int width, int height) {
  int index = _GETCONTROLFREE();
  // Controls without a name get no entry here, so they can be reached by index or handle but not
  // by name.
  if (!name.empty()) state().names[control_key(window, name)] = index;
  ControlRecord& c = control_at(index);
  // Clears whatever the slot held before, so that no action, font or tooltip of an earlier control
  // carries over.
  c = ControlRecord{};
  c.deleted = false;
  c.kind = kind;
  c.name = name;
  c.handle = handle;
  c.parent = GETFORMHANDLE(window);
  c.col = col;
  c.row = row;
  c.width = width;
  c.height = height;
  c.visible = true;
  c.enabled = true;
  return index;
}

// Settles window and size, then checks the definition, so a constructed object is ready for
// create(), enter() and finish(), in that order. An omitted width or height takes the kind's own:
// a button without either is 100 x 28.
ControlDefinition::ControlDefinition(const ControlOptions& options, const DefinitionTexts& texts,
                                     int width, int height)
    : options_(options),
      window_(parent_window(options.parent)),
      width_(options.width.value_or(width)),
      height_(options.height.value_or(height)) {
  check_definition(options.name, window_, texts);
}

// Scales the layout figures to the window's dpi only for the native call. The null menu argument
// gives the child identifier 0.
HWND ControlDefinition::create(DWORD ex_style, const char* native_class, const char* text,
                               DWORD style) const {
  HWND parent = GETFORMHANDLE(window_);
  const UINT at = layout_dpi(parent);
  return CreateWindowExA(ex_style, native_class, text, style, dpi::scale(options_.col, at),
                         dpi::scale(options_.row, at), dpi::scale(width_, at),
                         dpi::scale(height_, at), parent, nullptr, instance(), nullptr);
}

int ControlDefinition::enter(const std::string& kind, HWND handle) const {
  return register_control(kind, options_.name, window_, handle, options_.col, options_.row, width_,
                          height_);
}

HWND ControlDefinition::finish(int index) const {
  // register_control() marks each record visible; the option is applied here. The font and tooltip
  // need the handle already in the record, so this step comes last.
  ControlRecord& c = control_at(index);
  c.visible = !options_.invisible;
  resolve_font(c, window_, options_.font_name, options_.font_size, options_.font_styles);
  apply_font(index);
  if (!options_.tooltip.empty()) set_control_tooltip(index, options_.tooltip);
  return control_at(index).handle;
}

// Name and size fall back separately: first the control's own, then those of the window definition
// if this window is the one being defined, then the defaults in the state. A control naming a font
// but giving size 0 thus keeps its font and inherits the size. Styles are never inherited.
void resolve_font(ControlRecord& record, const std::string& window, const std::string& font_name,
                  int font_size, const FontStyles& styles) {
  const State& s = state();
  const bool in_window_definition =
      s.definition.inside && equal_ignoring_case(s.definition.window_name, window);
  record.font_name = font_name;
  record.font_size = font_size;
  if (record.font_name.empty() && in_window_definition) record.font_name = s.definition.font_name;
  if (record.font_size == 0 && in_window_definition) record.font_size = s.definition.font_size;
  if (record.font_name.empty()) record.font_name = s.default_font_name;
  if (record.font_size == 0) record.font_size = s.default_font_size;
  record.font_styles = styles;
}

HFONT make_font(const std::string& name, int size, const FontStyles& styles, UINT dpi) {
  // A point is 1/72 inch, so 9 points give 12 pixels at 96 dpi and 18 at 144; integer division
  // drops fractions. The negative sign asks for character height, without the internal leading.
  return CreateFontA(-(size * static_cast<int>(dpi) / 72), 0, 0, 0, styles.bold ? FW_BOLD : FW_NORMAL, styles.italic,
                     styles.underline, styles.strikeout, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE, name.c_str());
}

void apply_font(int index) {
  ControlRecord& c = control_at(index);
  // Built from the record and the window's current dpi, so calling this again after either changes
  // is enough to refresh the font.
  UniqueFont font(make_font(c.font_name, c.font_size, c.font_styles, layout_dpi(c.parent)));
  if (c.handle != nullptr) {
    SendMessageA(c.handle, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  // The old font goes only after the control has let go of it.
  c.font = std::move(font);
}

UINT layout_dpi(HWND window) {
  // Index 0 means the handle has no window record. A recorded dpi is preferred, so that all
  // controls of a window are laid out by the same figure.
  if (int w = window_index_by_handle(window)) return window_at(w).dpi;
  return dpi::of_window(window);
}

void place_control(int index) {
  // Always starts from the unscaled record, so rounding does not build up over repeated dpi
  // changes.
  const ControlRecord& c = control_at(index);
  if (c.handle == nullptr) return;
  const UINT at = layout_dpi(c.parent);
  MoveWindow(c.handle, dpi::scale(c.col, at), dpi::scale(c.row, at), dpi::scale(c.width, at),
             dpi::scale(c.height, at), TRUE);
}

namespace {

// The tool description of a control; the size is the one every comctl32
// version accepts (44 bytes in 32-bit builds).
//
// The tooltip control's own sub-classing of a control looks its data up (a
// window property, under Wine a request to the window server) for every
// message the control gets; a browse's list view, which gets hundreds of
// messages for every refill of its page, relays its mouse messages instead.
TTTOOLINFOA tool_of(HWND parent, HWND control, const char* text, bool relayed = false) {
  TTTOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = relayed ? TTF_IDISHWND : TTF_IDISHWND | TTF_SUBCLASS;
  // The parent and the control's handle together identify the tool, so a description built without
  // text is enough to find or delete it.
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<char*>(text);
  return tool;
}

HWND tooltip_of(const ControlRecord& c) {
  int w = window_index_by_handle(c.parent);
  return w != 0 ? window_at(w).tooltip : nullptr;
}

}  // namespace

void set_control_tooltip(int index, const std::string& text) {
  ControlRecord& c = control_at(index);
  // Stored before the early return, so the record keeps the text even when there is no tooltip
  // window to show it.
  c.tooltip = text;
  HWND tooltip = tooltip_of(c);
  if (tooltip == nullptr || c.handle == nullptr) return;
  TTTOOLINFOA tool = tool_of(c.parent, c.handle, c.tooltip.c_str(), c.kind == "BROWSE");
  TTTOOLINFOA found = tool_of(c.parent, c.handle, nullptr);
  // An existing tool for this control is removed first, so setting a text twice does not leave two
  // tools.
  if (SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&found))) {
    SendMessageA(tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&found));
  }
  SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Hands a mouse message on to the tooltip window, which a tool added without TTF_SUBCLASS needs in
// order to notice the mouse.
void relay_tooltip_mouse(int index, UINT message, WPARAM wparam, LPARAM lparam) {
  const ControlRecord& c = control_at(index);
  HWND tooltip = tooltip_of(c);
  if (tooltip == nullptr || c.handle == nullptr) return;
  MSG msg{};
  msg.hwnd = c.handle;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  SendMessageA(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void remove_control_tooltip(int index) {
  const ControlRecord& c = control_at(index);
  HWND tooltip = tooltip_of(c);
  // The recorded handle may outlast the tooltip window, hence the IsWindow test.
  if (tooltip == nullptr || c.handle == nullptr || !IsWindow(tooltip)) return;
  TTTOOLINFOA tool = tool_of(c.parent, c.handle, nullptr);
  SendMessageA(tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Tries the program's resources first, then a file of that name. `owned` tells the caller whether
// to destroy the icon: resource icons are shared and must not be destroyed, while one loaded from
// a file must be. Size 0 means the system's default size; if both fail the result is null and not
// owned.
HICON load_icon(const std::string& name, int size, bool& owned) {
  owned = false;
  if (name.empty()) return nullptr;
  if (size == 0) {
    if (HICON icon = LoadIconA(instance(), name.c_str())) return icon;
  } else if (HICON icon = static_cast<HICON>(
                 LoadImageA(instance(), name.c_str(), IMAGE_ICON, size, size, LR_SHARED))) {
    return icon;
  }
  UINT flags = LR_LOADFROMFILE | (size == 0 ? LR_DEFAULTSIZE : 0);
  HICON icon = static_cast<HICON>(LoadImageA(nullptr, name.c_str(), IMAGE_ICON, size, size, flags));
  owned = icon != nullptr;
  return icon;
}

std::string window_text(HWND handle) {
  int length = GetWindowTextLengthA(handle);
  // One byte more than the length, for the closing zero that GetWindowTextA writes; its result
  // leaves that zero out, so the resize drops it.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int got = GetWindowTextA(handle, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

Value text_value(int index) {
  HWND handle = control_at(index).handle;
  return handle != nullptr ? Value::character(window_text(handle)) : Value();
}

void register_native_kinds() {
  register_label_kind();
  register_text_box_kind();
  register_combo_kind();
  register_date_pick_kind();
  register_button_kind();
  register_menu_kind();
  register_status_bar_kind();
}

}  // namespace vardello::ui::detail
