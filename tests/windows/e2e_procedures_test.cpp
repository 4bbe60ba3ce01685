// The register's entry form and date search procedures (ISIT, ADDRECORD,
// REPLACER, LOGOUT2, DATETODATE, MARICARI, BACK2BROWSE) in-process, on real
// windows: what the end-to-end scripts cannot see from outside. The form's
// controls at their positions in Tab order, the list selections worked out by
// the non-exact comparison, the field writes, the order in force around a
// search, and an amend with no row selected.
//
// Each test opens a register in a folder of its own (work area 1, both
// orders, as the program's start-up leaves it) and a window "Form_1" with the
// register view "browse_1" defined as the program defines it. The harness owns
// the main window, so "Form_1" is a modal window here; the procedures address
// it only by name.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/date_search.h"
#include "app/entry_form.h"
#include "app/main_window.h"
#include "common/date.h"
#include "harness.h"
#include "register/order_stage.h"
#include "register/register.h"
#include "register/register_table.h"
#include "register/startup.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

using reg::run_state;

// A record as the tests write it. The last three texts default to empty, so a case that doesn't
// look at them can give five values only. An empty date stands for a blank date field.
struct Row {
  std::string date;  // YYYY-MM-DD or ""
  std::string reference, type, sendways, items;
  std::string from = "", descript = "", assignto = "";
};

// Gives each test a folder named after it, relative to the working folder, so that registers of
// different tests never share files. It needs a running test, since gtest has no current test info
// outside one. A folder that already exists is used again.
std::string folder_for_test() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string folder = std::string("e2e-procedures-") + info->name();
  CreateDirectoryA(folder.c_str(), nullptr);
  // A table or index left by an earlier run would otherwise bring its old records or keys into
  // this one, and the record numbers the tests count on would shift.
  for (const char* f :
       {reg::kRegisterFile, reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
    DeleteFileA((folder + "/" + f).c_str());
  }
  return folder;
}

// Text that isn't empty must be a valid date in the form YYYY-MM-DD, because the parsed result is
// dereferenced without asking whether there is one. Empty text gives the default Date, which the
// form is expected to show as today.
Value date_value(const std::string& iso) {
  return Value::date(iso.empty() ? Date() : *Date::from_iso(iso));
}

// Opens a register of `rows` in work area 1 with both orders, the run state
// as MAIN leaves it, defines "Form_1" with "browse_1", and runs `inside` from
// the loop of "Form_1". Everything is closed afterwards.
void with_register(const std::vector<Row>& rows, const std::function<void()>& inside) {
  // This function returns nothing because the ASSERT macros leave it with a plain return. When one
  // of them fails here, `inside` doesn't run.
  const std::string folder = folder_for_test();
  const std::string table = folder + "/" + reg::kRegisterFile;
  // The call returns something true when it fails, so success is the false result.
  ASSERT_FALSE(reg::create_register_table(table));
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(table), Value(), Value(),
                     Value::logical(false));
  ASSERT_TRUE(storage::USED());
  // Records are appended in the order of the vector, so the record number is the index plus one:
  // rows[0] is record 1. The tests name records by these numbers, whatever place the index order
  // gives them in the view.
  for (const Row& r : rows) {
    storage::DBAPPEND();
    storage::FIELD_PUT(reg::kSendDate, date_value(r.date));
    storage::FIELD_PUT(reg::kReference, Value::character(r.reference));
    storage::FIELD_PUT(reg::kType, Value::character(r.type));
    storage::FIELD_PUT(reg::kSendWays, Value::character(r.sendways));
    storage::FIELD_PUT(reg::kItems, Value::character(r.items));
    storage::FIELD_PUT(reg::kFrom, Value::character(r.from));
    storage::FIELD_PUT(reg::kDescript, Value::character(r.descript));
    storage::FIELD_PUT(reg::kAssignTo, Value::character(r.assignto));
  }
  storage::DBCOMMIT();
  // The orders come after the records are appended and committed, and before the window opens. The
  // procedures under test switch between order 1 and order 2, so both must be there when `inside`
  // runs.
  reg::order_stage(folder);
  // The run state is global and outlives a test. Starting from a fresh one keeps a may_close,
  // amending or remembered_record set by an earlier test from deciding what happens in this one.
  // The remembered record is then set to a numeric 0, which means no record and can be read with
  // as_numeric().
  run_state = reg::RunState{};
  run_state.remembered_record = Value::integer(0);

  WindowOptions form = modal_options(reg::kMainWindow, 800, 480);
  // The view is defined between this call and _ENDWINDOW(), with no window named in its options,
  // so the order of these calls matters. The window is only shown, and its loop only runs, in
  // run_modal() below.
  _DEFINEMODALWINDOW(form);
  BrowseOptions view;
  view.name = reg::kRegisterView;
  view.col = 10;
  view.row = 10;
  view.width = 770;
  view.height = 400;
  view.rows = app::register_rows();
  view.headers = {"Date",  "Reference", "In/Out",      "Via",
                  "Items", "Origin",    "Description", "Forward"};
  // Headers and widths are matched by position, eight of each. The widths add up to 735 of the
  // view's 770 pixels, which leaves 35 for the scroll bar and borders.
  view.widths = {70, 90, 75, 80, 70, 80, 200, 70};
  view.double_click = [] { app::amend_selected_record(); };
  _DEFINEBROWSE(view);
  _ENDWINDOW();
  run_modal(reg::kMainWindow, inside);
  // Closing the areas lets the next call open its own table in the same work area. It must wait
  // until the modal window is gone, since the view reads its rows from the open register.
  storage::close_all_areas();
}

// Clicks button `button` of window `window` as the platform reports a click:
// a posted WM_COMMAND, so the current step returns first.
void press(const char* window, const char* button) {
  // The message carries 0 as the control's id, so the window can tell the button only by the
  // handle passed along. The handle is therefore looked up first, and if the button doesn't exist
  // the test fails here without posting anything.
  HWND handle = GETCONTROLHANDLE(button, window);
  ASSERT_NE(handle, nullptr) << button;
  PostMessageA(GETFORMHANDLE(window), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(handle));
}

// Once a message box titled `title` shows: records its text in `*text` (when
// given) and answers it with button `id`.
void answer_box(const std::string& title, int id, std::string* text = nullptr) {
  // Call this before the procedure that opens the box, since that procedure doesn't return while
  // its box is open. The box is found by the system's dialog class and its title. `text` is kept
  // as a pointer and written later, so the string must live until the box has been answered.
  later_when([title] { return find_thread_window("#32770", title) != nullptr; },
             [title, id, text] {
               HWND box = find_thread_window("#32770", title);
               ASSERT_NE(box, nullptr) << "no box " << title;
               if (text != nullptr) *text = look_at(box).text;
               PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
             });
}

// Runs `inspect` once "Win_1" is active, then leaves it by "Cancel" and Yes.
void inspect_form_then_cancel(std::function<void()> inspect) {
  // Both steps are only queued here and the call returns at once; they run later, inside the loop
  // of the form that ADDRECORD() opens. Whatever `inspect` captures by reference must still exist
  // then. CANCEL is posted, so the question box opens after this step has ended and the next step
  // can answer it.
  later_when([] { return _ISWINDOWACTIVE(reg::kEntryForm); },
             [inspect = std::move(inspect)] {
               inspect();
               press(reg::kEntryForm, "CANCEL");
             });
  answer_box("Are you sure?", IDYES);
}

// The layer counts list items from 1, while CB_SETCURSEL counts from 0. "Out Bound", the second
// item, is 2 here but is chosen with index 1.
int combo_value(const char* combo) {
  return static_cast<int>(GETPROPERTY(reg::kEntryForm, combo, "VALUE").as_numeric().integer);
}

std::string text_of(const char* control) {
  return GETPROPERTY(reg::kEntryForm, control, "VALUE").as_character();
}

// Character fields are filled up with blanks to their fixed width, so the right end is trimmed
// before comparing. Leading blanks stay, which lets a test see that they were stored.
std::string field_text(const char* field) {
  return rtrim(storage::FIELD_GET(field).as_character());
}

// The view's value is a record number and not a row. A fourth record dated 2050 stands second in
// newest-first order, below the one of 2090, and yet the value expected for it is 4.
int browse_value() {
  return static_cast<int>(
      GETPROPERTY(reg::kMainWindow, reg::kRegisterView, "VALUE").as_numeric().integer);
}

// Clicks reach the control the user sees under the pointer: every point of a
// control that takes input (all but labels and frames) belongs to that
// control, and so does the centre of the part of a label that no other
// control covers. Points are screen points of the shown window `form`.
void expect_clicks_reach_their_controls(const char* form) {
  const HWND window = GETFORMHANDLE(form);
  struct Placed {
    std::string name, kind;
    HWND handle;
    RECT rect;
  };
  std::vector<Placed> placed;
  // The control table counts from 1 and holds the controls of all windows, so the parent must be
  // compared. Deleted records are ruled out first, before their handle would be used. Frames are
  // left out because they enclose other controls and would count as covering them.
  for (int i = 1; i <= control_count(); ++i) {
    const ControlRecord& c = control_at(i);
    if (c.deleted || c.parent != window || c.kind == "FRAME" || !IsWindowVisible(c.handle))
      continue;
    RECT r{};
    GetWindowRect(c.handle, &r);
    placed.push_back({c.name, c.kind, c.handle, r});
  }
  ASSERT_FALSE(placed.empty());
  // WindowFromPoint returns the innermost window, which can be a child belonging to a control,
  // such as the edit part of a combo box. IsChild brings such a hit back to the control. A hit on
  // the form itself, or on another window lying over it, gives "(no control)".
  auto owner_at = [&](POINT at) -> std::string {
    HWND hit = WindowFromPoint(at);
    for (const Placed& p : placed) {
      if (hit == p.handle || IsChild(p.handle, hit)) return p.name;
    }
    return "(no control)";
  };
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.name);
    if (p.kind != "LABEL") {
      // Tests every third pixel, leaving out the outermost one on each side. For a button of 100
      // by 28 that makes 33 columns and 9 rows, 297 points, which is close enough to notice a
      // strip three pixels wide that belongs to a neighbour.
      for (LONG y = p.rect.top + 1; y < p.rect.bottom - 1; y += 3) {
        for (LONG x = p.rect.left + 1; x < p.rect.right - 1; x += 3) {
          const std::string owner = owner_at({x, y});
          if (owner != p.name) {
            ADD_FAILURE() << "a click at " << x - p.rect.left << "," << y - p.rect.top
                          << " of the control reaches " << owner;
            // Moving y to the bottom ends the outer loop once the break has left the inner one. A
            // covered control thus gives one failure instead of one per point, and the remaining
            // controls are still tested.
            y = p.rect.bottom;
            break;
          }
        }
      }
      continue;
    }
    // The longest run of the label's middle line that no other control covers.
    const LONG y = (p.rect.top + p.rect.bottom) / 2;
    LONG best_from = 0, best_length = 0;
    // `from` is where the current free run starts. The loop goes one step past the last pixel and
    // counts that step as covered, which closes a run reaching the right edge. A label from 10 to
    // 135 with a combo box starting at 120 has a free run of 110 pixels, so the point tested is 10
    // + 55 = 65.
    for (LONG x = p.rect.left, from = p.rect.left; x <= p.rect.right; ++x) {
      bool covered = x == p.rect.right;
      for (const Placed& other : placed) {
        if (&other == &p) continue;
        const RECT& o = other.rect;
        covered = covered || (x >= o.left && x < o.right && y >= o.top && y < o.bottom);
      }
      if (!covered) continue;
      if (x - from > best_length) best_from = from, best_length = x - from;
      from = x + 1;
    }
    // Without a free run there is no point to test. This ends the whole check, so controls listed
    // after such a label aren't looked at.
    ASSERT_GT(best_length, 0) << "the label is covered whole";
    EXPECT_EQ(owner_at({best_from + best_length / 2, y}), p.name);
  }
}

// These become records 1, 2 and 3. Records 1 and 3 share a date, so a search for it has to choose
// between them. Record 2 is the newest, so record 1 comes first in order 1 only after it is given
// a later date.
const std::vector<Row> kThree = {
    {"2005-03-15", "R-1", "In Bound", "Courier", "Letter", "City Bank", "Statement", "Ann"},
    {"2090-06-01", "R-2", "Out Bound", "Fax", "Parcel", "Head office", "Contract", "Bob"},
    {"2005-03-15", "R-3", "In Bound", "Postal", "Card", "Supplier", "Samples", "Cy"},
};

TEST(EntryForm, AddModeDefinesTheFormAndItsControlsInTabOrder) {
  with_register(kThree, [] {
    inspect_form_then_cancel([] {
      HWND form = GETFORMHANDLE(reg::kEntryForm);
      char title[64] = {};
      GetWindowTextA(form, title, sizeof title);
      EXPECT_STREQ(title, "Adding Record");
      RECT outer{};
      GetWindowRect(form, &outer);
      EXPECT_EQ(outer.right - outer.left, 600);
      EXPECT_EQ(outer.bottom - outer.top, 320);
      const LONG style = GetWindowLongA(form, GWL_STYLE);
      EXPECT_FALSE(style & WS_THICKFRAME);
      EXPECT_TRUE(style & WS_SYSMENU);
      EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

      // A height of 0 means the height isn't checked, as a closed combo box takes its height from
      // its font. A null caption skips the caption, while an empty one requires the control's text
      // to be empty.
      struct Expected {
        const char* name;
        const char* kind;
        int row, col, width, height;
        const char* caption;  // nullptr: not checked
        const char* tooltip;
      };
      const Expected controls[] = {
          {"xFrame_1", "FRAME", 40, 5, 580, 150, "Entry Form", ""},
          {"LABEL_1", "LABEL", 66, 10, 50, 24, "Date :", ""},
          {reg::kDateControl, "DATEPICK", 66, 65, 120, 24, nullptr, "Pick date from calendar"},
          {"LABEL_2", "LABEL", 66, 200, 70, 24, "Ref. No :", ""},
          {reg::kReferenceControl, "TEXT", 66, 280, 120, 24, "", ""},
          {"LABEL_3", "LABEL", 66, 415, 100, 24, "Type :", ""},
          {reg::kDirectionControl, "COMBO", 66, 455, 120, 0, nullptr, "Select from list..."},
          {"LABEL_4", "LABEL", 96, 10, 125, 24, "Mode of delivery :", ""},
          {reg::kModeControl, "COMBO", 96, 120, 120, 0, nullptr, "Select from list..."},
          {"LABEL_8", "LABEL", 96, 280, 70, 24, "Origin :", ""},
          {reg::kOriginControl, "TEXT", 96, 355, 120, 24, "", ""},
          {"LABEL_5", "LABEL", 126, 10, 150, 24, "Items :", ""},
          {reg::kKindControl, "COMBO", 126, 120, 120, 0, nullptr, "Select from list ...."},
          {"LABEL_9", "LABEL", 126, 280, 80, 24, "Forward To :", ""},
          {reg::kForwardControl, "TEXT", 126, 355, 120, 24, "", ""},
          {"LABEL_6", "LABEL", 156, 10, 80, 24, "Description :", ""},
          {reg::kDescriptionControl, "TEXT", 156, 95, 430, 24, "", ""},
          {"ACCEPT", "BUTTON", 206, 320, 100, 28, "Accept", ""},
          {"CANCEL", "BUTTON", 206, 425, 100, 28, "Cancel", ""},
      };
      // Labels are collected apart because some are wider than the gap beside them: LABEL_3 runs
      // from 415 to 515 and the combo box after it starts at 455. Labels must lie below the other
      // controls, or they would cover part of them.
      std::vector<HWND> created, labels;
      for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(_ISCONTROLDEFINED(e.name, reg::kEntryForm));
        EXPECT_EQ(GETCONTROLTYPE(e.name, reg::kEntryForm), e.kind);
        HWND h = GETCONTROLHANDLE(e.name, reg::kEntryForm);
        (std::string(e.kind) == "LABEL" ? labels : created).push_back(h);
        RECT r{};
        GetWindowRect(h, &r);
        // With no source window the points are taken as screen positions. The count of 2 converts
        // both corners of the rectangle, giving positions inside the form's client area.
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, e.col);
        EXPECT_EQ(r.top, e.row);
        EXPECT_EQ(r.right - r.left, e.width);
        if (e.height != 0) {
          EXPECT_EQ(r.bottom - r.top, e.height);
        }
        if (e.caption != nullptr) {
          char caption[64] = {};
          GetWindowTextA(h, caption, sizeof caption);
          EXPECT_STREQ(caption, e.caption);
        }
        EXPECT_EQ(control_at(GETCONTROLINDEX(e.name, reg::kEntryForm)).tooltip, e.tooltip);
      }
      // The window's children are exactly these, in definition order, which
      // is the order Tab follows, with the labels below all the others.
      created.insert(created.end(), labels.begin(), labels.end());
      std::vector<HWND> children;
      // The walk goes from the top of the stacking order down. Comparing the whole list afterwards
      // catches a wrong order as well as a child window that isn't in the table.
      for (HWND c = GetWindow(form, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        children.push_back(c);
      }
      EXPECT_EQ(children, created);
      // Tab visits exactly the controls that take the focus, in that order.
      const char* tab_order[] = {reg::kDateControl,
                                 reg::kReferenceControl,
                                 reg::kDirectionControl,
                                 reg::kModeControl,
                                 reg::kOriginControl,
                                 reg::kKindControl,
                                 reg::kForwardControl,
                                 reg::kDescriptionControl,
                                 "ACCEPT",
                                 "CANCEL"};
      // Starting from no control gives the first tab stop, and the step after the last one wraps
      // round to the first. Finding the date control again after ten steps shows that there is no
      // further stop, such as a label or a frame.
      HWND stop = GetNextDlgTabItem(form, nullptr, FALSE);
      for (const char* name : tab_order) {
        EXPECT_EQ(stop, GETCONTROLHANDLE(name, reg::kEntryForm)) << name;
        stop = GetNextDlgTabItem(form, stop, FALSE);
      }
      EXPECT_EQ(stop, GETCONTROLHANDLE(reg::kDateControl, reg::kEntryForm));
      EXPECT_EQ(GetFocus(), GETCONTROLHANDLE(reg::kDateControl, reg::kEntryForm));

      // The defaults of add mode and the typing limits.
      EXPECT_EQ(GETPROPERTY(reg::kEntryForm, reg::kDateControl, "VALUE").as_date(), Date::today());
      EXPECT_EQ(combo_value(reg::kDirectionControl), 1);
      EXPECT_EQ(combo_value(reg::kModeControl), 1);
      EXPECT_EQ(combo_value(reg::kKindControl), 1);
      // The limits hold for typing only. A text set from outside can be longer, and the accept
      // test uses this to see the text cut when it is written to its field.
      const std::pair<const char*, int> limits[] = {{reg::kReferenceControl, 30},
                                                    {reg::kOriginControl, 20},
                                                    {reg::kForwardControl, 20},
                                                    {reg::kDescriptionControl, 60}};
      for (const auto& [name, limit] : limits) {
        EXPECT_EQ(text_of(name), "");
        EXPECT_EQ(SendMessageA(GETCONTROLHANDLE(name, reg::kEntryForm), EM_GETLIMITTEXT, 0, 0),
                  limit)
            << name;
      }
      const std::vector<std::string> type_items = {"In Bound", "Out Bound"};
      const std::vector<std::string> way_items = {"Courier", "Postal", "Dispatch", "Fax", "Others"};
      const std::vector<std::string> item_items = {"Letter", "Parcel",          "Card",
                                                   "Bills",  "Registered Mail", "Others"};
      const std::pair<const char*, const std::vector<std::string>*> lists[] = {
          {reg::kDirectionControl, &type_items},
          {reg::kModeControl, &way_items},
          {reg::kKindControl, &item_items}};
      for (const auto& [combo, items] : lists) {
        // A wrong count ends the check here, so the loop below never asks for an item past the end
        // of the list. ITEM counts from 1, hence the i + 1.
        ASSERT_EQ(GETPROPERTY(reg::kEntryForm, combo, "ITEMCOUNT").as_numeric().integer,
                  static_cast<std::int64_t>(items->size()))
            << combo;
        for (std::size_t i = 0; i < items->size(); ++i) {
          EXPECT_EQ(
              GETPROPERTY(reg::kEntryForm, combo, "ITEM", static_cast<int>(i) + 1).as_character(),
              (*items)[i]);
        }
      }

      // One inert context menu item.
      HMENU menu = window_at(GETFORMINDEX(reg::kEntryForm)).context_menu.get();
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(GetMenuItemCount(menu), 1);
      char item[128] = {};
      GetMenuStringA(menu, 0, item, sizeof item, MF_BYPOSITION);
      EXPECT_STREQ(item, "Click \"Accept\" or \"Cancel\" button to leave this window!");
    });
    // This runs before the inspection written above it, which is only queued so far. ADDRECORD()
    // holds the control until the form is released, and the queued steps run meanwhile. With
    // amending false the form opens empty for a new record, and cancelling it must leave the three
    // records as they were.
    run_state.amending = false;
    app::ADDRECORD();
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kEntryForm));
    EXPECT_EQ(storage::RECCOUNT(), 3u);
  });
}

// The labels make this worth testing: LABEL_4 reaches from 10 to 135 and the combo box beside it
// starts at 120. The 15 pixels they share must belong to the combo box.
TEST(EntryForm, EveryClickReachesTheControlUnderIt) {
  with_register(kThree, [] {
    inspect_form_then_cancel([] { expect_clicks_reach_their_controls(reg::kEntryForm); });
    run_state.amending = false;
    app::ADDRECORD();
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kEntryForm));
  });
}

TEST(EntryForm, AmendModeShowsTheRecordTrimmedWithListItemsByNonExactComparison) {
  struct Case {
    Row row;
    int type, sendways, items;  // expected selections
    std::string reference;      // as the form shows it
  };
  // An item is selected when the record's text, without its leading blanks, begins with the item's
  // text. "Postal 2" selects "Postal", item 2, and "Parcels" selects "Parcel". The other way round
  // doesn't count: "Out" is shorter than "Out Bound", so nothing matches and the first item stays
  // selected, as it does for empty text.
  const Case cases[] = {
      {{"2024-01-05", "  A12  ", "Out Bound", "Fax", "Registered Mail"}, 2, 4, 5, "A12"},
      {{"2024-01-05", "x", "In Bound", "Others", "Others"}, 1, 5, 6, "x"},
      {{"2024-01-05", "", "Out", "Fa", "Envelope"}, 1, 1, 1, ""},  // shorter / no list text
      {{"2024-01-05", "", "Out Bound", "Postal 2", "Parcels"}, 2, 2, 2, ""},  // begins with
      {{"2024-01-05", "", " In Bound", " Fax", "  Card"}, 1, 4, 3, ""},       // leading blanks
      {{"2024-01-05", "", "", "", "Bills"}, 1, 1, 4, ""},
      {{"", "", "", "Courier", "Letter"}, 1, 1, 1, ""},  // no date: the picker shows today
  };
  std::vector<Row> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  with_register(rows, [&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE("record " + std::to_string(i + 1));
      // `c` refers to an element of the array, which outlives the step. The step has also run by
      // the time ADDRECORD() returns, so each pass inspects its own record.
      inspect_form_then_cancel([&c] {
        char title[64] = {};
        GetWindowTextA(GETFORMHANDLE(reg::kEntryForm), title, sizeof title);
        EXPECT_STREQ(title, "Amending Record");
        EXPECT_EQ(combo_value(reg::kDirectionControl), c.type);
        EXPECT_EQ(combo_value(reg::kModeControl), c.sendways);
        EXPECT_EQ(combo_value(reg::kKindControl), c.items);
        EXPECT_EQ(text_of(reg::kReferenceControl), c.reference);
        const Date expected = c.row.date.empty() ? Date::today() : *Date::from_iso(c.row.date);
        EXPECT_EQ(GETPROPERTY(reg::kEntryForm, reg::kDateControl, "VALUE").as_date(), expected);
      });
      // ADDRECORD() takes no arguments: the run state tells it the mode and the record. Both are
      // set again in each pass, and record i + 1 is the one made from cases[i].
      run_state.amending = true;
      run_state.remembered_record = Value::integer(static_cast<std::int64_t>(i + 1));
      app::ADDRECORD();
      EXPECT_FALSE(_ISWINDOWDEFINED(reg::kEntryForm));
    }
  });
}

TEST(EntryForm, AcceptWritesTrimmedTextsCutToTheFieldWidthAndSelectsTheRecord) {
  with_register(kThree, [] {
    // Add: the texts as typed, one longer than its field.
    later_when(
        [] { return _ISWINDOWACTIVE(reg::kEntryForm); },
        [] {
          // The date falls between those of the existing records, so the new record is neither
          // first nor last in order 1. That it is selected afterwards therefore can't come from
          // the view simply standing at its top.
          SETPROPERTY(reg::kEntryForm, reg::kDateControl, "VALUE", date_value("2050-07-04"));
          // A value set from outside is not held to the typing limit.
          SetWindowTextA(GETCONTROLHANDLE(reg::kReferenceControl, reg::kEntryForm),
                         "  lead and trail  0123456789012345678901234567890");
          SetWindowTextA(GETCONTROLHANDLE(reg::kOriginControl, reg::kEntryForm), "  Origin  ");
          SetWindowTextA(GETCONTROLHANDLE(reg::kDescriptionControl, reg::kEntryForm),
                         "Description   ");
          SetWindowTextA(GETCONTROLHANDLE(reg::kForwardControl, reg::kEntryForm), "   ");
          // The indexes count from 0: 1 is "Out Bound", 2 is "Dispatch" and 5 is "Others".
          // CB_SETCURSEL sends the form no notice of a change, so the right texts are stored only
          // if the selection itself is read on Accept.
          SendMessageA(GETCONTROLHANDLE(reg::kDirectionControl, reg::kEntryForm), CB_SETCURSEL, 1,
                       0);
          SendMessageA(GETCONTROLHANDLE(reg::kModeControl, reg::kEntryForm), CB_SETCURSEL, 2, 0);
          SendMessageA(GETCONTROLHANDLE(reg::kKindControl, reg::kEntryForm), CB_SETCURSEL, 5, 0);
          press(reg::kEntryForm, "ACCEPT");
        });
    std::string question;
    answer_box("Are you sure?", IDYES, &question);
    run_state.amending = false;
    app::ADDRECORD();
    EXPECT_EQ(question, "Save and leave Adding Record!");
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kEntryForm));
    ASSERT_EQ(storage::RECCOUNT(), 4u);
    EXPECT_EQ(run_state.remembered_record.as_numeric().integer, 4);
    EXPECT_EQ(browse_value(), 4);
    EXPECT_TRUE(run_state.may_close);
    EXPECT_EQ(storage::INDEXORD(), 1);
    // Fields are read from the current record, so the new one is made current first. The count
    // asserted above makes sure that record 4 exists.
    storage::DBGOTO(Value::integer(4));
    EXPECT_EQ(storage::FIELD_GET(reg::kSendDate).as_date(), *Date::from_iso("2050-07-04"));
    // The typed text starts with 18 characters up to the digits, so the field of 30 has room for
    // 12 of them: 012345678901. The two leading blanks are kept and count towards the width.
    EXPECT_EQ(field_text("REFERENCE"), "  lead and trail  012345678901");
    EXPECT_EQ(field_text("TYPE"), "Out Bound");
    EXPECT_EQ(field_text("SENDWAYS"), "Dispatch");
    EXPECT_EQ(field_text("ITEMS"), "Others");
    EXPECT_EQ(field_text("FROM"), "  Origin");
    EXPECT_EQ(field_text("DESCRIPT"), "Description");
    EXPECT_EQ(field_text("ASSIGNTO"), "");

    // Amend record 1 with a new date: the same record, in its new place.
    later_when([] { return _ISWINDOWACTIVE(reg::kEntryForm); },
               [] {
                 // Only the date is changed, to one later than record 2's, which moves record 1 to
                 // the top of order 1. The unchanged record count below shows that the record was
                 // rewritten in place, and the last two checks that the other fields kept their
                 // contents.
                 SETPROPERTY(reg::kEntryForm, reg::kDateControl, "VALUE", date_value("2099-01-01"));
                 press(reg::kEntryForm, "ACCEPT");
               });
    answer_box("Are you sure?", IDYES, &question);
    run_state.amending = true;
    run_state.remembered_record = Value::integer(1);
    app::ADDRECORD();
    EXPECT_EQ(question, "Save and leave Amending Record!");
    EXPECT_EQ(storage::RECCOUNT(), 4u);
    EXPECT_EQ(run_state.remembered_record.as_numeric().integer, 1);
    EXPECT_EQ(browse_value(), 1);
    storage::DBGOTOP();
    EXPECT_EQ(storage::RECNO(), 1u) << "record 1 is not the newest in order 1";
    storage::DBGOTO(Value::integer(1));
    EXPECT_EQ(field_text("REFERENCE"), "R-1");
    EXPECT_EQ(field_text("FROM"), "City Bank");
  });
}

TEST(EntryForm, NoKeepsTheFormAndCancelWritesNothing) {
  with_register(kThree, [] {
    std::string first, second;
    later_when([] { return _ISWINDOWACTIVE(reg::kEntryForm); },
               [] {
                 SetWindowTextA(GETCONTROLHANDLE(reg::kOriginControl, reg::kEntryForm), "typed");
                 press(reg::kEntryForm, "ACCEPT");
               });
    answer_box("Are you sure?", IDNO, &first);
    // No box is open before the first question either, so this condition alone couldn't tell the
    // two moments apart. It works because the step stands in the queue behind the one that answers
    // No.
    later_when([] { return find_thread_window("#32770", "Are you sure?") == nullptr; },
               [] {
                 EXPECT_TRUE(_ISWINDOWACTIVE(reg::kEntryForm));
                 // Answering No must leave may_close false, since that flag is what lets the
                 // window close. The close command below is sent and not posted, so its effect can
                 // be checked on the very next line.
                 EXPECT_FALSE(run_state.may_close);
                 EXPECT_EQ(text_of(reg::kOriginControl), "typed");
                 // The close box, as the platform reports it: refused.
                 SendMessageA(GETFORMHANDLE(reg::kEntryForm), WM_SYSCOMMAND, SC_CLOSE, 0);
                 EXPECT_TRUE(_ISWINDOWACTIVE(reg::kEntryForm));
                 press(reg::kEntryForm, "CANCEL");
               });
    answer_box("Are you sure?", IDYES, &second);
    run_state.amending = true;
    run_state.remembered_record = Value::integer(2);
    app::ADDRECORD();
    EXPECT_EQ(first, "Save and leave Amending Record!");
    EXPECT_EQ(second, "Cancel and leave Amending Record without saving!");
    // The form held "typed" as the origin when it was cancelled. Record 2 must still have its old
    // text, and no record may have been added.
    EXPECT_EQ(storage::RECCOUNT(), 3u);
    storage::DBGOTO(Value::integer(2));
    EXPECT_EQ(field_text("FROM"), "Head office");
  });
}

TEST(EntryForm, IsitWithNoRowSelectedOpensNoForm) {
  with_register({}, [] {
    // The flags are shared with the queued step, which may run after this function has gone on or
    // returned, so they are held by shared pointers and not as plain locals.
    auto returned = std::make_shared<bool>(false);
    auto opened = std::make_shared<bool>(false);
    auto checked = std::make_shared<bool>(false);
    // Should the form open, it is noted and closed, so the test goes on.
    later_when([returned] { return *returned || _ISWINDOWACTIVE(reg::kEntryForm); },
               [opened, checked] {
                 *opened = _ISWINDOWACTIVE(reg::kEntryForm);
                 // The form refuses to close while may_close is false, so the permission has to
                 // come before the release. Without this way out a form that opened by mistake
                 // would hold amend_selected_record() in its loop.
                 if (*opened) {
                   run_state.may_close = true;
                   DOMETHOD(reg::kEntryForm, "RELEASE");
                 }
                 *checked = true;
               });
    app::amend_selected_record();
    *returned = true;
    // When no form opens, no loop has run since the step was queued, so messages are pumped here
    // until it has. `checked` tells a form that didn't open from a step that never ran; `opened`
    // is false in both cases.
    ASSERT_TRUE(pump_until([checked] { return *checked; }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(run_state.remembered_record.as_numeric().integer, 0);
    EXPECT_FALSE(run_state.amending);
  });
}

TEST(DateSearch, OrderTwoRulesOnlyFromASearchToBack2browse) {
  with_register(kThree, [] {
    std::string wait_text, not_found, found;
    later_when([] { return _ISWINDOWACTIVE(reg::kSearchWindow); },
               [] {
                 EXPECT_EQ(
                     GETPROPERTY(reg::kSearchWindow, reg::kSearchDateControl, "VALUE").as_date(),
                     Date::today());
                 char title[64] = {};
                 GetWindowTextA(GETFORMHANDLE(reg::kSearchWindow), title, sizeof title);
                 EXPECT_STREQ(title, "Select a date to search");
                 HWND search = GETFORMHANDLE(reg::kSearchWindow);
                 RECT outer{};
                 GetWindowRect(search, &outer);
                 EXPECT_EQ(outer.right - outer.left, 400);
                 EXPECT_EQ(outer.bottom - outer.top, 200);
                 EXPECT_FALSE(GetWindowLongA(search, GWL_STYLE) & WS_THICKFRAME);
                 struct Expected {
                   const char* name;
                   int col, width, height;
                   const char* caption;
                   const char* tooltip;
                 };
                 const Expected controls[] = {
                     {reg::kSearchDateControl, 20, 120, 24, "", "Select date from calendar"},
                     {"ACCEPT", 150, 100, 28, "Search", ""},
                     {"CANCEL", 270, 100, 28, "Exit", ""},
                 };
                 // The tab order is checked along with the positions: each control in the table
                 // must be the next stop after the one before it. The table has no row, as all
                 // three stand at 66.
                 HWND tab = GetNextDlgTabItem(search, nullptr, FALSE);
                 for (const Expected& e : controls) {
                   SCOPED_TRACE(e.name);
                   HWND h = GETCONTROLHANDLE(e.name, reg::kSearchWindow);
                   EXPECT_EQ(tab, h);
                   tab = GetNextDlgTabItem(search, tab, FALSE);
                   RECT r{};
                   GetWindowRect(h, &r);
                   MapWindowPoints(nullptr, search, reinterpret_cast<POINT*>(&r), 2);
                   EXPECT_EQ(r.left, e.col);
                   EXPECT_EQ(r.top, 66);
                   EXPECT_EQ(r.right - r.left, e.width);
                   EXPECT_EQ(r.bottom - r.top, e.height);
                   if (e.caption[0] != 0) {
                     char caption[32] = {};
                     GetWindowTextA(h, caption, sizeof caption);
                     EXPECT_STREQ(caption, e.caption);
                   }
                   const ControlRecord& c = control_at(GETCONTROLINDEX(e.name, reg::kSearchWindow));
                   EXPECT_EQ(c.tooltip, e.tooltip);
                   EXPECT_EQ(c.font_name, "Arial");
                   EXPECT_EQ(c.font_size, 9);
                 }
                 HMENU menu = window_at(GETFORMINDEX(reg::kSearchWindow)).context_menu.get();
                 ASSERT_NE(menu, nullptr);
                 ASSERT_EQ(GetMenuItemCount(menu), 1);
                 char item[128] = {};
                 GetMenuStringA(menu, 0, item, sizeof item, MF_BYPOSITION);
                 EXPECT_STREQ(item, "Click \"Exit\" button to leave this search!");
                 // No record has this date, so the search has to fail. The steps that follow use
                 // the same window to search again for a date that does exist.
                 SETPROPERTY(reg::kSearchWindow, reg::kSearchDateControl, "VALUE",
                             date_value("2001-02-03"));
                 press(reg::kSearchWindow, "ACCEPT");
               });
    answer_box("No such record", IDOK, &not_found);
    later_when([] { return find_thread_window("#32770", "No such record") == nullptr; },
               [&wait_text] {
                 // The wait window is hidden again by now, but its label still holds the last
                 // message. The text can therefore be read after the search, without having to
                 // catch the window while it shows.
                 wait_text = GETPROPERTY(kWaitWindowName, kWaitLabelName, "VALUE").as_character();
                 EXPECT_FALSE(IsWindowVisible(GETFORMHANDLE(kWaitWindowName)));
                 // Not found: the window stays, order 2 stays in control.
                 EXPECT_TRUE(_ISWINDOWACTIVE(reg::kSearchWindow));
                 EXPECT_FALSE(run_state.may_close);
                 // A search that finds nothing leaves the register at its end with order 2 in
                 // force. Order 1 comes back only when the search window is left, which the checks
                 // after DATETODATE() confirm for both ways out.
                 EXPECT_EQ(storage::INDEXORD(), 2);
                 EXPECT_TRUE(storage::EOF_());
                 SETPROPERTY(reg::kSearchWindow, reg::kSearchDateControl, "VALUE",
                             date_value("2005-03-15"));
                 press(reg::kSearchWindow, "ACCEPT");
               });
    answer_box("Record found!", IDOK, &found);
    app::DATETODATE();
    EXPECT_EQ(wait_text, "Searching date 20010203 availability!");
    EXPECT_EQ(not_found, "Search could not find such record. Try another date!");
    EXPECT_EQ(found, "Press any key to continue!");
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kSearchWindow));
    // The first of the two records of that date in ascending order.
    EXPECT_EQ(run_state.remembered_record.as_numeric().integer, 1);
    EXPECT_EQ(storage::INDEXORD(), 1);
    EXPECT_EQ(storage::RECNO(), 1u);
    EXPECT_EQ(browse_value(), 1);

    // Exit after a failed search: order 1 again, on the remembered record.
    later_when([] { return _ISWINDOWACTIVE(reg::kSearchWindow); },
               [] {
                 SETPROPERTY(reg::kSearchWindow, reg::kSearchDateControl, "VALUE",
                             date_value("2001-02-03"));
                 press(reg::kSearchWindow, "ACCEPT");
               });
    answer_box("No such record", IDOK);
    later_when([] { return find_thread_window("#32770", "No such record") == nullptr; },
               [] {
                 // Order 2 is in force again after the failed search, so this exit has something
                 // to undo. The remembered record is still 1 from the first search, and leaving by
                 // "CANCEL" must return to it although the register stood at its end.
                 EXPECT_EQ(storage::INDEXORD(), 2);
                 // The close box is refused while may_close is false.
                 SendMessageA(GETFORMHANDLE(reg::kSearchWindow), WM_SYSCOMMAND, SC_CLOSE, 0);
                 EXPECT_TRUE(_ISWINDOWACTIVE(reg::kSearchWindow));
                 press(reg::kSearchWindow, "CANCEL");
               });
    app::DATETODATE();
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kSearchWindow));
    EXPECT_EQ(storage::INDEXORD(), 1);
    EXPECT_EQ(run_state.remembered_record.as_numeric().integer, 1);
    EXPECT_EQ(storage::RECNO(), 1u);
  });
}

TEST(DateSearch, EveryClickReachesTheControlUnderIt) {
  with_register(kThree, [] {
    later_when([] { return _ISWINDOWACTIVE(reg::kSearchWindow); },
               [] {
                 // The check runs while the search window is shown, since it asks the system which
                 // window lies at each screen point. Leaving by "CANCEL" brings up no question
                 // here, so no box has to be answered.
                 expect_clicks_reach_their_controls(reg::kSearchWindow);
                 press(reg::kSearchWindow, "CANCEL");
               });
    app::DATETODATE();
    EXPECT_FALSE(_ISWINDOWDEFINED(reg::kSearchWindow));
  });
}

}  // namespace

// No scenario here ends the process.
const std::vector<ChildScenario>& child_scenarios() {
  // The function returns a reference, so the list has to outlive the call. A static local does,
  // and it stays empty.
  static const std::vector<ChildScenario> none;
  return none;
}

}  // namespace vardello::ui::test
