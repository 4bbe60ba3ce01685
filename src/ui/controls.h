// Native controls, menus and the status bar: their definition operations.
//
// Positions are pixels inside the parent window's client area; every
// operation takes the column before the row except _BEGINFRAME, which takes
// the row first. The parent is the window named in `parent`, or the window
// being defined when `parent` is empty. A control without a font takes the
// window's default font, else "Arial" 9.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "ui/registry.h"

namespace vardello::ui {

// ---- what every control definition takes

struct ControlOptions {
  std::string name;
  std::string parent;
  int col = 0, row = 0;
  std::optional<int> width, height;  // none: the kind's own size (below)
  std::string font_name;
  int font_size = 0;
  FontStyles font_styles;
  std::string tooltip;
  bool invisible = false;
};

// ---- label: "static", kind "LABEL", 120 x 24; its value is its text

struct LabelOptions : ControlOptions {
  std::string caption;
  Action action;  // click
  bool border = false, client_edge = false, hscroll = false, vscroll = false;
  bool transparent = false, right_align = false, center_align = false;
  OptionalColour font_colour, back_colour;
};
HWND _DEFINELABEL(const LabelOptions& options, CallSite where = CallSite());

// ---- text box: "EDIT", kind "TEXT" ("NUMTEXT" when numeric), 120 x 24; its
// value is its whole text, as typed

struct TextBoxOptions : ControlOptions {
  std::string value;
  int max_length = 255;  // limits typing only
  Action change, got_focus, lost_focus, enter;
  bool upper_case = false, lower_case = false, numeric = false, password = false;
  bool right_align = false, read_only = false, no_tab_stop = false;
  OptionalColour font_colour, back_colour;
};
HWND _DEFINETEXTBOX(const TextBoxOptions& options, CallSite where = CallSite());

// ---- combo box: "COMBOBOX" drop-down list, kind "COMBO", 120 x 150 (the
// height is the open list's); its value is the 1-based position of the
// selected item, 0 when none

struct ComboOptions : ControlOptions {
  std::vector<std::string> items;
  int value = 0;
  Action change;
  Action got_focus, lost_focus, enter, drop_down, close_up, display_change;
  int drop_down_width = 0;  // 0 = the width
  bool sort = false, display_edit = false, no_tab_stop = false;
};
HWND _DEFINECOMBO(const ComboOptions& options, CallSite where = CallSite());

// ---- date picker: "SysDateTimePick32", kind "DATEPICK", 120 x 24; its value
// is the picked day

struct DatePickOptions : ControlOptions {
  Date value;  // empty: the picker keeps showing today (unless show_none)
  Action change, got_focus, lost_focus, enter;
  bool show_none = false, up_down = false, right_align = false;
  bool no_tab_stop = false;
};
HWND _DEFINEDATEPICK(const DatePickOptions& options, CallSite where = CallSite());

// ---- push button: "button", kind "BUTTON", 100 x 28

struct ButtonOptions : ControlOptions {
  std::string caption;
  Action action;
  Action got_focus, lost_focus;
  bool flat = false, multi_line = false, no_tab_stop = false;
};
HWND _DEFINEBUTTON(const ButtonOptions& options, CallSite where = CallSite());

// ---- frame: a captioned group box, kind "FRAME"; it contains nothing

struct FrameOptions {
  std::string name;
  std::string parent;
  int row = 0, col = 0;  // row first
  int width = 140, height = 140;
  std::optional<std::string> caption;  // none: "" in "Arial" 1
  std::string font_name;
  int font_size = 0;
  FontStyles font_styles;
  OptionalColour font_colour, back_colour;
  bool invisible = false;
};
HWND _BEGINFRAME(const FrameOptions& options, CallSite where = CallSite());
void _ENDFRAME();

// ---- menus, defined inside a window definition

void _DEFINEMAINMENU();
void _DEFINEMENUPOPUP(const std::string& caption, const std::string& name = "",
                      CallSite where = CallSite());
void _DEFINEMENUITEM(const std::string& caption, Action action, const std::string& name = "",
                     const std::string& image = "", bool checked = false);
void _DEFINESEPARATOR();
void _ENDMENUPOPUP();
// Ends the main menu (attaching it to its window) or the context menu
// (storing it as the window's context menu).
void _ENDMENU();
// Starts the context menu of `window` (default: the window being defined).
void _DEFINECONTEXTMENU(const std::string& window = "");

// ---- status bar, defined inside a window definition

struct StatusBarOptions {
  std::string parent;
  std::string font_name;
  int font_size = 0;
  FontStyles font_styles;
  bool top = false;
};
struct StatusItemOptions {
  std::string text;
  std::optional<int> width;  // parts after the first default to 120
  std::string icon;          // resource name or file name
  std::string style;         // "FLAT", "RAISED" or normal
  std::string tooltip;
  Action action;
};
void _STARTSTATUSBAR(const StatusBarOptions& options = {});
void _DEFINESTATUSBARITEM(const StatusItemOptions& options);
void _ENDSTATUSBAR(CallSite where = CallSite());

// The parts of a status bar (its control extension).
struct StatusBarParts : ControlExtension {
  std::vector<StatusItemOptions> items;
  std::vector<int> widths;
  std::vector<UniqueIcon> icons;
};

}  // namespace vardello::ui
