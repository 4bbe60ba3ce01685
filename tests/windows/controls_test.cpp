// Native controls, menus and the status bar: the native windows they create,
// their fonts and tooltips, and the reads the application relies on.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "harness.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

// The tests here define a modal window and its controls through the definition calls, close the
// definition, and then compare two views of the result: the native window as Win32 messages report
// it, and what GETPROPERTY and the registry records say. The checks run inside a callback handed
// to run_modal, except in the font test, which checks before it runs the window. The small helpers
// turn native state into values that can be compared. Controls are found by their own name and
// their window's name, so each lookup depends on the definition that precedes it.
RECT rect_in_parent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string class_of(HWND window) {
  // The buffer starts zeroed, so a failed call yields an empty string, which matches no class
  // name.
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Pixels per logical inch of the screen, by which the font test turns point sizes into pixel
// heights. The screen's device context is borrowed and has to be released.
int screen_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// A control of the entry form's first row: how the application defines it
// and the native window it must get. The definition passes the name and the
// position, and a size or text only where it sets them; what it leaves out
// is the kind's own.
struct EntryControl {
  const char* name;
  // The type name GETCONTROLTYPE must report, compared exactly, unlike the native class, which is
  // compared without regard to case.
  const char* kind;
  POINT at;          // col, row in the parent's client area
  SIZE size;         // of the native window; cy 0: not checked
  const char* text;  // the window text; nullptr: not checked
  const char* native_class;
  DWORD style;     // bits that must be set
  DWORD absent;    // bits that must not be set
  DWORD ex_style;  // extended bits that must be set
  // A plain function pointer, so the lambdas in the table cannot capture; each one gets its own
  // row as the argument.
  void (*define)(const EntryControl&);
};

// The options of `control` with its name and position.
template <typename Options>
Options placed(const EntryControl& control) {
  Options options;
  options.name = control.name;
  options.col = control.at.x;
  options.row = control.at.y;
  return options;
}

// WS_VISIBLE is the control's own style bit, so it can be tested whether or not the parent is on
// screen.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One control an entry: the native window it must get, then its definition.
// clang-format off
const EntryControl kEntryRow[] = {
    {"xFrame_1", "FRAME", {5, 40}, {580, 150}, "Entry Form", "Button",
     kChild | BS_NOTIFY | BS_GROUPBOX, WS_TABSTOP, WS_EX_TRANSPARENT,
     [](const EntryControl& c) {
       FrameOptions frame = placed<FrameOptions>(c);
       frame.width = c.size.cx;
       frame.height = c.size.cy;
       frame.caption = c.text;
       _BEGINFRAME(frame);
     }},
    {"LABEL_1", "LABEL", {10, 66}, {50, 24}, "Date :", "Static", kChild | SS_NOTIFY,
     WS_TABSTOP | WS_BORDER, 0,
     [](const EntryControl& c) {
       LabelOptions label = placed<LabelOptions>(c);
       label.caption = c.text;
       // Only the width is passed: the height of 24 in the row has to come from the label's own
       // default.
       label.width = c.size.cx;
       _DEFINELABEL(label);
     }},
    {"Date_Start", "DATEPICK", {65, 66}, {120, 24}, nullptr, "SysDateTimePick32",
     kChild | WS_TABSTOP, DTS_SHOWNONE | DTS_UPDOWN, WS_EX_CLIENTEDGE,
     [](const EntryControl& c) {
       DatePickOptions date = placed<DatePickOptions>(c);
       // The row's size is not passed on, so 120 by 24 is what the kind must give by itself.
       date.value = Date::from_ymd(2024, 1, 5);
       date.tooltip = "Pick date from calendar";
       _DEFINEDATEPICK(date);
     }},
    {"Control_3", "TEXT", {280, 66}, {120, 24}, nullptr, "Edit",
     kChild | WS_TABSTOP | ES_AUTOHSCROLL, ES_MULTILINE, WS_EX_CLIENTEDGE,
     [](const EntryControl& c) {
       TextBoxOptions text = placed<TextBoxOptions>(c);
       text.max_length = 30;
       _DEFINETEXTBOX(text);
     }},
    // A drop-down list is as high as its field, not as its list; the list
    // shows its scroll bar when it needs one.
    {"Combo_3", "COMBO", {455, 66}, {120, 0}, nullptr, "ComboBox",
     kChild | WS_TABSTOP | CBS_DROPDOWNLIST, CBS_SORT, 0,
     [](const EntryControl& c) {
       ComboOptions combo = placed<ComboOptions>(c);
       combo.items = {"In Bound", "Out Bound"};
       // Positions count from 1, so 2 selects "Out Bound".
       combo.value = 2;
       combo.tooltip = "Select from list...";
       _DEFINECOMBO(combo);
     }},
    {"ACCEPT", "BUTTON", {320, 206}, {100, 28}, "Accept", "Button", kChild | WS_TABSTOP | BS_NOTIFY,
     BS_DEFPUSHBUTTON, 0,
     [](const EntryControl& c) {
       ButtonOptions button = placed<ButtonOptions>(c);
       button.caption = c.text;
       _DEFINEBUTTON(button);
     }},
};
// clang-format on

TEST(Controls, EachKindCreatesItsNativeWindowWhereTheDefinitionSays) {
  _DEFINEMODALWINDOW(modal_options("Kinds", 600, 320));
  // The table is walked in order because the Tab order check below relies on the order of
  // creation.
  for (const EntryControl& c : kEntryRow) c.define(c);
  _ENDWINDOW();
  run_modal("Kinds", [&] {
    for (const EntryControl& c : kEntryRow) {
      SCOPED_TRACE(c.name);
      HWND handle = GETCONTROLHANDLE(c.name, "Kinds");
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(GETCONTROLTYPE(c.name, "Kinds"), c.kind);
      EXPECT_EQ(lstrcmpiA(class_of(handle).c_str(), c.native_class), 0) << class_of(handle);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(handle, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrA(handle, GWL_EXSTYLE));
      // The low four bits of a button's style hold one number, not separate flags: BS_GROUPBOX is
      // 7, which contains the bit of BS_DEFPUSHBUTTON, 1. The whole field is therefore compared
      // for equality; a plain push button must give 0 there.
      if (std::string(c.native_class) == "Button") {
        EXPECT_EQ(style & BS_TYPEMASK, c.style & BS_TYPEMASK);
      }
      EXPECT_EQ(style & c.style & ~BS_TYPEMASK, c.style & ~BS_TYPEMASK);
      EXPECT_EQ(style & c.absent & ~BS_TYPEMASK, 0u);
      EXPECT_EQ(ex_style & c.ex_style, c.ex_style);
      EXPECT_EQ(GetDlgCtrlID(handle), 0);  // created with identifier 0
      EXPECT_EQ(GetParent(handle), GETFORMHANDLE("Kinds"));
      RECT r = rect_in_parent(handle);
      EXPECT_EQ(r.left, c.at.x);
      EXPECT_EQ(r.top, c.at.y);
      // Checks the width through the right edge: the frame at 5 with a width of 580 must end at
      // 585.
      EXPECT_EQ(r.right, c.at.x + c.size.cx);
      // Only the combo box has a height of 0 in the table, as its field height is not fixed there.
      if (c.size.cy != 0) {
        EXPECT_EQ(r.bottom, c.at.y + c.size.cy);
      }
      if (c.text != nullptr) {
        EXPECT_EQ(detail::window_text(handle), c.text);
      }
    }
    COMBOBOXINFO combo{};
    // GetComboBoxInfo fails unless the structure's size is filled in first.
    combo.cbSize = sizeof combo;
    ASSERT_TRUE(GetComboBoxInfo(GETCONTROLHANDLE("Combo_3", "Kinds"), &combo));
    RECT list{};
    // The drop-down list is a window of its own, so its width is measured through the handle the
    // combo box reports. Screen coordinates will do, since only the difference is used.
    GetWindowRect(combo.hwndList, &list);
    EXPECT_EQ(list.right - list.left, 120);  // the drop-down width
    // The definition order is the Tab order: from the first control that
    // takes the Tab, the next ones are those after it in the row.
    std::vector<std::string> tab_stops;
    // Leaves out the frame and the label, and keeps Date_Start, Control_3, Combo_3 and ACCEPT, in
    // that order.
    for (const EntryControl& c : kEntryRow)
      if ((c.style & WS_TABSTOP) != 0) tab_stops.push_back(c.name);
    // Stops here if the table no longer gives four stops; the walk below needs at least one to
    // start from.
    ASSERT_EQ(tab_stops.size(), 4u);
    HWND window = GETFORMHANDLE("Kinds");
    std::vector<std::string> order;
    HWND at = GETCONTROLHANDLE(tab_stops.front(), "Kinds");
    // GetNextDlgTabItem wraps from the last stop to the first, so the walk is bounded by the
    // expected count and not by a null handle alone.
    for (std::size_t i = 0; i < tab_stops.size() && at != nullptr; ++i) {
      // Index 0 means the registry does not know the handle. It is recorded as "?" so that the
      // comparison fails with a readable list instead of reading a record that is not there.
      int index = control_index_by_handle(at);
      order.push_back(index != 0 ? control_at(index).name : "?");
      at = GetNextDlgTabItem(window, at, FALSE);
    }
    EXPECT_EQ(order, tab_stops);
  });
}

// Name and size are resolved separately, each taken from the control, then from the window, then
// from Arial 9. In "window_size_only" the window gives just the size 11 and the control just the
// name Tahoma, so the text box must end up with Tahoma 11.
TEST(Controls, FontsComeFromTheControlThenTheWindowThenArialNine) {
  struct Case {
    const char* name;
    const char* window_font;
    int window_size;
    const char* control_font;
    int control_size;
    const char* face;
    int size;
  };
  const Case cases[] = {
      {"plain", "", 0, "", 0, "Arial", 9},
      {"window_default", "Courier New", 12, "", 0, "Courier New", 12},
      {"window_size_only", "", 11, "Tahoma", 0, "Tahoma", 11},
      {"own_font", "Courier New", 12, "Verdana", 8, "Verdana", 8},
  };
  // Read once, as the expected pixel height in each case depends on it.
  const int dpi = screen_dpi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOptions o = modal_options("Fonts");
    o.font_name = c.window_font;
    o.font_size = c.window_size;
    _DEFINEMODALWINDOW(o);
    TextBoxOptions text;
    text.name = "Text";
    text.font_name = c.control_font;
    text.font_size = c.control_size;
    _DEFINETEXTBOX(text);
    // The frame sets no font and must not pick up the window's: Arial 1 is expected of it in all
    // four cases, even where the window says Courier New 12.
    FrameOptions frame;
    frame.name = "Bare";
    _BEGINFRAME(frame);
    _ENDWINDOW();
    // Defined after the definition closed: the window's default is gone.
    LabelOptions late;
    late.name = "Late";
    // No definition is open at this point, so the label names its window itself.
    late.parent = "Fonts";
    _DEFINELABEL(late);

    struct Expect {
      const char* control;
      const char* face;
      int size;
    };
    // Only the text box's expectation changes from case to case; the frame and the late label have
    // fixed ones.
    for (const Expect& e :
         {Expect{"Text", c.face, c.size}, Expect{"Bare", "Arial", 1}, Expect{"Late", "Arial", 9}}) {
      SCOPED_TRACE(e.control);
      // The native controls already exist once defined, so they are examined here without running
      // the window.
      const ControlRecord& record = control_at(GETCONTROLINDEX(e.control, "Fonts"));
      EXPECT_EQ(record.font_name, e.face);
      EXPECT_EQ(record.font_size, e.size);
      HWND handle = record.handle;
      auto font = reinterpret_cast<HFONT>(SendMessageA(handle, WM_GETFONT, 0, 0));
      // The control must use the very font object its record holds, not an equal copy. WM_GETFONT
      // hands over no ownership, so nothing is deleted here.
      EXPECT_EQ(font, record.font.get());
      LOGFONTA logical{};
      ASSERT_NE(GetObjectA(font, sizeof logical, &logical), 0);
      // A negative height asks for the character height, not the cell height. The division drops
      // the fraction: at 96 dpi, 9 points give -12 and 11 points give -14, from 14.67. The
      // multiplication has to come first, or 96 / 72 would already be cut down to 1.
      EXPECT_EQ(logical.lfHeight, -(e.size * dpi / 72));
      EXPECT_EQ(logical.lfWidth, 0);
      EXPECT_EQ(logical.lfWeight, FW_NORMAL);
      EXPECT_FALSE(logical.lfItalic || logical.lfUnderline || logical.lfStrikeOut);
      EXPECT_EQ(logical.lfCharSet, DEFAULT_CHARSET);
      EXPECT_EQ(logical.lfOutPrecision, OUT_TT_PRECIS);
      EXPECT_STREQ(logical.lfFaceName, e.face);
    }
    // Nothing is left to check, but the window still goes through a run before the next case
    // defines the same name again.
    run_modal("Fonts", [] {});
  }
}

TEST(Controls, ComboReadsItsSelectionAndItems) {
  struct Case {
    int value;
    int expect_value;
    const char* expect_item;  // item at the position the value gives
  };
  // A value of 0 means nothing is selected; 1 and 2 are positions in the list.
  for (const Case& c : {Case{0, 0, ""}, Case{1, 1, "In Bound"}, Case{2, 2, "Out Bound"}}) {
    SCOPED_TRACE(c.value);
    _DEFINEMODALWINDOW(modal_options("Combos"));
    ComboOptions combo;
    combo.name = "Combo_3";
    combo.items = {"In Bound", "Out Bound"};
    combo.value = c.value;
    _DEFINECOMBO(combo);
    _ENDWINDOW();
    run_modal("Combos", [&] {
      HWND handle = GETCONTROLHANDLE("Combo_3", "Combos");
      // The native index counts from 0, so value 2 is index 1, and value 0 becomes -1, which is
      // CB_ERR, the answer for no selection.
      EXPECT_EQ(SendMessageA(handle, CB_GETCURSEL, 0, 0), c.value - 1);
      // The name is given in lower case here and as "Combo_3" elsewhere: lookups must ignore case.
      Value v = GETPROPERTY("Combos", "combo_3", "VALUE");
      ASSERT_TRUE(v.is_numeric());
      EXPECT_EQ(v.as_numeric().integer, c.expect_value);
      // With nothing selected there is no position to read an item from.
      if (c.value != 0) {
        EXPECT_EQ(GETPROPERTY("Combos", "combo_3", "ITEM", c.expect_value).as_character(),
                  c.expect_item);
      }
      EXPECT_EQ(GETPROPERTY("Combos", "Combo_3", "ITEM", 1).as_character(), "In Bound");
      // A position past the end must give an empty text, not a failure.
      EXPECT_EQ(GETPROPERTY("Combos", "Combo_3", "ITEM", 3).as_character(), "");
      EXPECT_EQ(GETPROPERTY("Combos", "Combo_3", "ITEMCOUNT").as_numeric().integer, 2);
      // An item longer than the 1020-byte read buffer comes back whole.
      const std::string long_item(3000, 'x');
      // The list is unsorted, so the new item lands at the end, as position 3.
      SendMessageA(handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(long_item.c_str()));
      EXPECT_EQ(GETPROPERTY("Combos", "Combo_3", "ITEM", 3).as_character(), long_item);
      // Native index 2 is the third item, the long one; the list is back to its two items for the
      // checks below.
      SendMessageA(handle, CB_DELETESTRING, 2, 0);
      // The user's pick reads back, and so does an assignment.
      SendMessageA(handle, CB_SETCURSEL, 1, 0);
      EXPECT_EQ(GETPROPERTY("Combos", "Combo_3", "VALUE").as_numeric().integer, 2);
      SETPROPERTY("Combos", "Combo_3", "VALUE", Value::integer(1));
      // Checks the assignment on the native side: value 1 must arrive as index 0.
      EXPECT_EQ(SendMessageA(handle, CB_GETCURSEL, 0, 0), 0);
    });
  }
}

TEST(Controls, DatePickerReadsThePickedDay) {
  const Date given = Date::from_ymd(2024, 1, 5);
  _DEFINEMODALWINDOW(modal_options("Dates"));
  DatePickOptions with_date;
  with_date.name = "Given";
  with_date.value = given;
  _DEFINEDATEPICK(with_date);
  DatePickOptions empty;
  empty.name = "Empty";
  empty.row = 40;
  _DEFINEDATEPICK(empty);
  // A copy of the date-less picker, so that apart from its name and row only show_none can explain
  // the different reading.
  DatePickOptions none = empty;
  none.name = "None";
  none.row = 80;
  none.show_none = true;
  _DEFINEDATEPICK(none);
  _ENDWINDOW();
  run_modal("Dates", [&] {
    EXPECT_EQ(GETPROPERTY("Dates", "Given", "VALUE").as_date(), given);
    // An empty date cannot be shown: the picker keeps today.
    EXPECT_EQ(GETPROPERTY("Dates", "Empty", "VALUE").as_date(), Date::today());
    // With a check box it is shown as "no date".
    EXPECT_TRUE(GETPROPERTY("Dates", "None", "VALUE").as_date().empty());
    SETPROPERTY("Dates", "Given", "VALUE", Value::date(Date::from_ymd(1999, 12, 31)));
    EXPECT_EQ(GETPROPERTY("Dates", "Given", "VALUE").as_date(), Date::from_ymd(1999, 12, 31));
    // The day is also asked of the picker directly, which shows that the assignment reached the
    // native control and not just a stored value.
    SYSTEMTIME shown{};
    SendMessageA(GETCONTROLHANDLE("Given", "Dates"), DTM_GETSYSTEMTIME, 0,
                 reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.wYear, 1999);
    EXPECT_EQ(shown.wMonth, 12);
    EXPECT_EQ(shown.wDay, 31);
  });
}

TEST(Controls, TextBoxReadsItsTextAsTypedWithinItsLimit) {
  _DEFINEMODALWINDOW(modal_options("Texts"));
  TextBoxOptions limited;
  limited.name = "Limited";
  limited.max_length = 5;
  _DEFINETEXTBOX(limited);
  // The copy keeps the limit of 5 while its initial value has ten characters.
  TextBoxOptions longer = limited;
  longer.name = "Longer";
  longer.row = 40;
  longer.value = "ABCDEFGHIJ";
  _DEFINETEXTBOX(longer);
  TextBoxOptions blanks;
  blanks.name = "Blanks";
  blanks.row = 80;
  _DEFINETEXTBOX(blanks);
  _ENDWINDOW();
  run_modal("Texts", [] {
    // Sends the characters straight to the control's window procedure, one after another.
    // SendMessageA returns only when each is handled, so the text can be read right after. The
    // cast keeps characters above 127 from turning into negative values.
    auto type = [](const char* control, const std::string& keys) {
      HWND handle = GETCONTROLHANDLE(control, "Texts");
      SetFocus(handle);
      for (char key : keys) SendMessageA(handle, WM_CHAR, static_cast<unsigned char>(key), 1);
    };
    type("Limited", "abcdefgh");
    // Eight characters are typed and the first five stay; the rest are refused.
    EXPECT_EQ(GETPROPERTY("Texts", "Limited", "VALUE").as_character(), "abcde");
    // The limit is for typing: a longer initial value is shown and read whole.
    EXPECT_EQ(GETPROPERTY("Texts", "Longer", "VALUE").as_character(), "ABCDEFGHIJ");
    // The box already holds ten characters against a limit of five, so the Z finds no room and the
    // text stays as it was.
    type("Longer", "Z");
    EXPECT_EQ(GETPROPERTY("Texts", "Longer", "VALUE").as_character(), "ABCDEFGHIJ");
    // No trimming: blanks before and after stay.
    type("Blanks", "  A12  ");
    EXPECT_EQ(GETPROPERTY("Texts", "Blanks", "VALUE").as_character(), "  A12  ");
    // Focusing a text box selects its whole text.
    DOMETHOD("Texts", "Blanks", "SETFOCUS");
    // The starting values differ from the expected 0 and 7, so a message that fills in nothing
    // makes the checks fail.
    DWORD start = 1, end = 0;
    SendMessageA(GETCONTROLHANDLE("Blanks", "Texts"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // Two blanks, three characters and two blanks make 7, the end of the text.
    EXPECT_EQ(end, 7u);
  });
}

TEST(Controls, TooltipIsRegisteredWithTheWindowsTooltipControl) {
  _DEFINEMODALWINDOW(modal_options("Tips"));
  DatePickOptions date;
  date.name = "Date_1";
  date.tooltip = "Select date from calendar";
  _DEFINEDATEPICK(date);
  _ENDWINDOW();
  run_modal("Tips", [] {
    const WindowRecord& w = window_at(GETFORMINDEX("Tips"));
    ASSERT_NE(w.tooltip, nullptr);
    EXPECT_EQ(lstrcmpiA(class_of(w.tooltip).c_str(), TOOLTIPS_CLASSA), 0);
    // With TTS_ALWAYSTIP the tip also appears while its window is inactive.
    EXPECT_NE(GetWindowLongPtrA(w.tooltip, GWL_STYLE) & TTS_ALWAYSTIP, 0);
    // An owned window is destroyed along with its owner, which ties the tooltip's life to the
    // window's.
    EXPECT_EQ(GetWindow(w.tooltip, GW_OWNER), w.handle);
    // Reads the date picker's tool back from the tooltip control and checks its flags on the way.
    // A tool is identified by the pair of hwnd and uId, so both must match what was registered.
    auto text_of_tool = [&] {
      char text[256] = {};
      TTTOOLINFOA tool{};
      // This size leaves out the structure's last member, which older versions of the common
      // controls do not accept.
      tool.cbSize = TTTOOLINFOA_V2_SIZE;
      tool.hwnd = w.handle;
      tool.uId = reinterpret_cast<UINT_PTR>(GETCONTROLHANDLE("Date_1", "Tips"));
      // TTM_GETTOOLINFOA copies the text too, so the buffer must be in place before the message is
      // sent.
      tool.lpszText = text;
      EXPECT_TRUE(SendMessageA(w.tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)));
      // TTF_IDISHWND makes uId a window handle instead of a number; TTF_SUBCLASS lets the tooltip
      // watch that window's mouse messages by itself, with no relaying by the application.
      EXPECT_EQ(tool.uFlags & (TTF_IDISHWND | TTF_SUBCLASS),
                static_cast<UINT>(TTF_IDISHWND | TTF_SUBCLASS));
      SendMessageA(w.tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
      return std::string(text);
    };
    EXPECT_EQ(SendMessageA(w.tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(text_of_tool(), "Select date from calendar");
    // A new tooltip replaces the tool rather than adding one.
    SETPROPERTY("Tips", "Date_1", "TOOLTIP", Value::character("Another"));
    EXPECT_EQ(SendMessageA(w.tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(text_of_tool(), "Another");
  });
}

// Looks up by position, counted from 0, because an entry that opens a popup has no command
// identifier to look it up by. Texts beyond 255 characters would be cut.
std::string menu_text(HMENU menu, UINT position) {
  char text[256] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

TEST(Controls, MainMenuHasItsPopupsItemsAndSeparators) {
  _DEFINEMODALWINDOW(modal_options("MenuWin"));
  // The definition calls nest: an item goes into the popup opened last, and _ENDMENUPOPUP goes
  // back to the one around it.
  _DEFINEMAINMENU();
  _DEFINEMENUPOPUP("      M e n u     ");
  _DEFINEMENUITEM("Add record", nullptr, "Add");
  _DEFINEMENUITEM("Search date", nullptr);
  _DEFINESEPARATOR();
  _DEFINEMENUPOPUP("More", "MorePopup");
  // The last argument sets the initial check mark, tested below both in the native menu and
  // through CHECKED.
  _DEFINEMENUITEM("Deep", nullptr, "Deep", "", true);
  // The first call ends "More", the second the popup that holds it, so the next popup lands on the
  // bar again.
  _ENDMENUPOPUP();
  _ENDMENUPOPUP();
  _DEFINEMENUPOPUP("     A b o u t    ");
  _DEFINEMENUITEM(" ", nullptr);
  _ENDMENUPOPUP();
  _ENDMENU();
  _DEFINECONTEXTMENU();
  // Items of the context menu are added to it directly, with no popup around them.
  _DEFINEMENUITEM("A S S I S T A N C E", nullptr);
  _DEFINESEPARATOR();
  _ENDMENU();
  _ENDWINDOW();
  run_modal("MenuWin", [] {
    HMENU bar = GetMenu(GETFORMHANDLE("MenuWin"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(menu_text(bar, 0), "      M e n u     ");
    EXPECT_EQ(menu_text(bar, 1), "     A b o u t    ");
    HMENU first = GetSubMenu(bar, 0);
    // Two items, the separator and the nested popup: a separator takes up a position as well.
    ASSERT_EQ(GetMenuItemCount(first), 4);
    EXPECT_EQ(menu_text(first, 0), "Add record");
    EXPECT_EQ(menu_text(first, 1), "Search date");
    EXPECT_NE(GetMenuState(first, 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(menu_text(first, 3), "More");
    HMENU nested = GetSubMenu(first, 3);
    ASSERT_NE(nested, nullptr);
    // The name given to the popup leads to a registry record that holds the same native menu.
    EXPECT_EQ(control_at(GETCONTROLINDEX("MorePopup", "MenuWin")).menu, nested);
    EXPECT_EQ(menu_text(nested, 0), "Deep");
    EXPECT_NE(GetMenuState(nested, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_TRUE(GETPROPERTY("MenuWin", "Deep", "CHECKED").as_logical());
    // Items carry the identifiers the registry handed out.
    EXPECT_EQ(static_cast<int>(GetMenuItemID(first, 0)), GETCONTROLID("Add", "MenuWin"));
    EXPECT_EQ(GETCONTROLTYPE("Add", "MenuWin"), "MENU");
    // The parent of a menu item is the window, not the popup the item sits in.
    EXPECT_EQ(GETCONTROLPARENTHANDLE("Add", "MenuWin"), GETFORMHANDLE("MenuWin"));
    // The context menu is kept by the window, not attached as its menu bar.
    HMENU context = window_at(GETFORMINDEX("MenuWin")).context_menu.get();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(GetMenuItemCount(context), 2);
    EXPECT_EQ(menu_text(context, 0), "A S S I S T A N C E");
    EXPECT_NE(GetMenuState(context, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
  });
}

TEST(Controls, StatusBarPartsWidthsTextsAndStyles) {
  struct Part {
    // Without a value, the first part takes the remaining width and a later one gets a default.
    std::optional<int> width;
    // Matched without regard to case; an unknown word such as "x" gives the normal border, type 0.
    const char* style;
    UINT type;  // SBT_* the part's text carries
  };
  struct Case {
    const char* name;
    int window_width;
    std::vector<Part> parts;
    std::vector<int> right_edges;
  };
  // In the second case the last part has no width and gets 120, the middle one asks for 150, and
  // the first takes 600 - 150 - 120 = 330. The right edges add up from there: 330, 480 and 600.
  const Case cases[] = {
      {"one part spans the bar", 800, {{800, "", 0}}, {800}},
      {"the first part takes what the others leave",
       600,
       {{std::nullopt, "flat", SBT_NOBORDERS}, {150, "RAISED", SBT_POPOUT}, {std::nullopt, "x", 0}},
       {330, 480, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _DEFINEMODALWINDOW(modal_options("Status", c.window_width, 300));
    _STARTSTATUSBAR();
    // Starts at -1, which is no part's index. It is declared outside the run because the actions
    // keep a reference to it.
    int clicked = -1;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      StatusItemOptions item;
      item.text = "Part " + std::to_string(i);
      item.width = c.parts[i].width;
      item.style = c.parts[i].style;
      item.icon = "no-such-icon.ico";
      // The index is captured by value, since the loop variable is gone by the time a click comes.
      item.action = [&clicked, i] { clicked = static_cast<int>(i); };
      _DEFINESTATUSBARITEM(item);
    }
    _ENDSTATUSBAR();
    _ENDWINDOW();
    run_modal("Status", [&] {
      HWND bar = GETCONTROLHANDLE("StatusBar", "Status");
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(GETCONTROLTYPE("statusbar", "Status"), "STATUSBAR");
      EXPECT_EQ(lstrcmpiA(class_of(bar).c_str(), STATUSCLASSNAMEA), 0);
      EXPECT_NE(GetWindowLongPtrA(bar, GWL_STYLE) & SBARS_TOOLTIPS, 0);
      // The bar has an identifier of its own, unlike the controls of the entry row, which are
      // created with 0.
      EXPECT_EQ(GetDlgCtrlID(bar), GETCONTROLID("StatusBar", "Status"));
      EXPECT_NE(GetDlgCtrlID(bar), 0);
      std::vector<int> edges(c.parts.size());
      ASSERT_EQ(
          SendMessageA(bar, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data())),
          static_cast<LRESULT>(edges.size()));
      EXPECT_EQ(edges, c.right_edges);
      for (std::size_t i = 0; i < c.parts.size(); ++i) {
        char text[64] = {};
        LRESULT got = SendMessageA(bar, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::string(text), "Part " + std::to_string(i));
        // The answer packs two values: the text's length in the low word and its drawing type in
        // the high word.
        EXPECT_EQ(HIWORD(got), c.parts[i].type) << i;
        EXPECT_EQ(SendMessageA(bar, SB_GETICON, i, 0), 0) << "no icon without an icon file";
        EXPECT_EQ(
            GETPROPERTY("Status", "StatusBar", "CAPTION", static_cast<int>(i) + 1).as_character(),
            "Part " + std::to_string(i));
      }
      // A click on a part runs that part's action.
      NMMOUSE click{};
      click.hdr.hwndFrom = bar;
      click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(bar));
      click.hdr.code = static_cast<UINT>(NM_CLICK);
      // The last part is clicked, by its native index: 0 in the first case and 2 in the second.
      click.dwItemSpec = c.parts.size() - 1;
      // Sent and not posted, so the action has already run when the call returns.
      SendMessageA(GETFORMHANDLE("Status"), WM_NOTIFY, click.hdr.idFrom,
                   reinterpret_cast<LPARAM>(&click));
      EXPECT_EQ(clicked, static_cast<int>(c.parts.size()) - 1);
    });
  }
}

}  // namespace
}  // namespace vardello::ui::test
