// Helpers shared by the control kinds of the window layer (not part of the
// application's interface).
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/registry.h"

namespace vardello::ui::detail {

HINSTANCE instance();

// Makes sure the common-controls classes in `classes` (ICC_*) are registered.
void init_common_controls(DWORD classes);

// The parent window's name: `parent`, or the window being defined when empty.
std::string parent_window(const std::string& parent);

// The texts of one kind's definition checks.
struct DefinitionTexts {
  const char* window_missing;  // after "Window: " + window
  const char* name_taken_of;   // between name and window: " Of " or " of "
  const char* name_taken;      // after the window
};
inline constexpr DefinitionTexts kStandardTexts{" is not defined. Program terminated", " Of ",
                                                " Already defined. Program Terminated"};
inline constexpr DefinitionTexts kTextBoxTexts{" is not defined. Program terminated.", " of ",
                                               " already defined. Program Terminated."};
inline constexpr DefinitionTexts kDatePickTexts{" is not defined. Program terminated", " Of ",
                                                " Already defined. Program terminated"};

// The parent must be defined and the name new in it; else the fatal error.
void check_definition(const std::string& name, const std::string& window,
                      const DefinitionTexts& texts);

// Takes a control entry, keys it under (window, name) when named and fills the
// common fields (kind, name, handles, position, visible and enabled true).
int register_control(const std::string& kind, const std::string& name, const std::string& window,
                     HWND handle, int col, int row, int width, int height);

// A control definition from its start to its end. The kind's definition
//   - begins with a ControlDefinition (the parent window, checked, and the
//     size with the kind's defaults),
//   - creates its native window with create() and sets it up,
//   - enters it with enter() and fills the kind's own fields of the record,
//   - ends with finish(): visibility, font and tooltip from the options.
class ControlDefinition {
 public:
  ControlDefinition(const ControlOptions& options, const DefinitionTexts& texts, int width,
                    int height);

  const std::string& window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // CreateWindowExA at the control's place in its parent.
  HWND create(DWORD ex_style, const char* native_class, const char* text, DWORD style) const;
  // register_control for the control's name, parent and place; the entry's
  // index.
  int enter(const std::string& kind, HWND handle) const;
  // Returns the control's handle.
  HWND finish(int index) const;

 private:
  const ControlOptions& options_;
  std::string window_;
  int width_, height_;
};

// The font of a control being defined: its own name and size, else the
// window's default while it is being defined, else "Arial" 9.
void resolve_font(ControlRecord& record, const std::string& window, const std::string& font_name,
                  int font_size, const FontStyles& styles);
// CreateFontA with the height -(size * dpi / 72): a point size at the
// resolution of the window the font is for.
HFONT make_font(const std::string& name, int size, const FontStyles& styles, UINT dpi);
// Creates the record's font at its window's resolution, attaches it with
// WM_SETFONT and stores it.
void apply_font(int index);

// The resolution window `window` is laid out at: its record's, else the
// window's own (ui/dpi.h).
UINT layout_dpi(HWND window);
// Moves the control to its place, which its record keeps in 96-DPI units, at
// its window's resolution.
void place_control(int index);

// Registers `text` as the control's tooltip with its window's tooltip
// control, replacing an earlier tool of the control.
// A browse's list view hands its mouse messages to the tooltip itself, from
// its own sub-class procedure (relay_tooltip_mouse); every other control's
// tool lets the tooltip control sub-class the control.
void set_control_tooltip(int index, const std::string& text);
void remove_control_tooltip(int index);
// Hands a mouse message of the control to its window's tooltip control.
void relay_tooltip_mouse(int index, UINT message, WPARAM wparam, LPARAM lparam);

// An icon by resource name, else from the file of that name; nullptr when
// neither exists. `owned` tells whether the caller must destroy it.
HICON load_icon(const std::string& name, int size, bool& owned);

// The hooks of the native kinds, each in its kind's file.
void register_native_kinds();
void register_label_kind();
void register_text_box_kind();
void register_combo_kind();
void register_date_pick_kind();
void register_button_kind();
void register_menu_kind();
void register_status_bar_kind();

// Text of a native window.
std::string window_text(HWND handle);
// The value of a control whose value is its text; nil without a window.
Value text_value(int index);

}  // namespace vardello::ui::detail
