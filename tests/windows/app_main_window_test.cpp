// The register's main window as MAIN builds it, in-process: MAIN runs on a
// fixture register in a scratch working folder, and this program's window
// stage activates the program's own main window "Form_1" with the tests
// scheduled on its loop. The tests look at the window, both menus, the
// context menu, the status bar and the register view with its colours, and
// run the menu entries. At the end the main window is closed as the user
// closes it, with a record appended and not yet written: the process must
// end through the program's end with the table and both index files
// complete on disk.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/table_rows.h"
#include "common/settings.h"
#include "errors/errorsys.h"
#include "register/register.h"
#include "register/register_table.h"
#include "register/startup.h"
#include "steps.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/verify.h"
#include "storage/file.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/browse/listview.h"
#include "ui/dialogs.h"
#include "ui/layer.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::app::test {
namespace {

using storage::RecordNumber;
using namespace vardello::ui;
using namespace vardello::reg;

// ---- steps on the running loop

using ui::test::find_thread_window;
using ui::test::later_when;
using ui::test::pump_until;

// Dispatches what is queued now, and what that queues in turn.
void drain_queue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string box_text(HWND box) {
  std::string found;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        char cls[64] = {}, text[512] = {};
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, text, sizeof text);
        if (lstrcmpiA(cls, "Static") == 0 && text[0] != '\0')
          *reinterpret_cast<std::string*>(data) = text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// ---- the fixture register

struct Row {
  Date date;
  const char* reference;
  const char* type;
};

// The day the fixture was written on: its dates count back from it, so that
// a run across midnight still knows which row it wrote as today's.
Date g_fixture_day = Date::today();

Date days_ago(int n) { return Date::from_julian(g_fixture_day.julian() - n); }

// Physical order differs from the newest-first order on purpose.
std::vector<Row> fixture_rows() {
  std::vector<Row> rows = {
      {days_ago(3), "R-OLD-OUT", "Out Bound"}, {g_fixture_day, "R-TODAY-OUT", "Out Bound"},
      {days_ago(400), "R-OLDEST", "In Bound"}, {days_ago(1), "R-EMPTY-TYPE", ""},
      {days_ago(2), "R-IN", "In Bound"},
  };
  for (int i = 0; i < 40; ++i) {
    rows.push_back({days_ago(10 + i), "R-FILL", i % 2 == 0 ? "Out Bound" : "In Bound"});
  }
  return rows;
}

// The register files of the scratch folder (a folder of an earlier run with
// the same process id may still hold them).
constexpr const char* kFiles[] = {reg::kRegisterFile, reg::kNewestFirstIndexFile,
                                  reg::kOldestFirstIndexFile, "ErrorLog.Htm"};

bool write_fixture() {
  for (const char* f : kFiles) DeleteFileA(f);
  g_fixture_day = Date::today();
  if (reg::create_register_table(reg::kRegisterFile)) return false;
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterAlias), Value(),
                     Value(), Value::logical(false));
  for (const Row& row : fixture_rows()) {
    storage::DBAPPEND();
    storage::FIELD_PUT(reg::kSendDate, Value::date(row.date));
    storage::FIELD_PUT(reg::kReference, Value::character(row.reference));
    storage::FIELD_PUT(reg::kType, Value::character(row.type));
    storage::FIELD_PUT(reg::kFrom, Value::character("Fixture"));
  }
  storage::DBCLOSEAREA();
  return true;
}

// ---- reading the window

HWND form() { return GETFORMHANDLE(kMainWindow); }
int view() { return GETCONTROLINDEX(kRegisterView, kMainWindow); }
HWND view_list() { return GETCONTROLHANDLE(kRegisterView, kMainWindow); }

struct MenuItem {
  std::string text;
  bool separator = false;
  HMENU popup = nullptr;
  UINT id = 0;
};

std::vector<MenuItem> menu_items(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuItem item;
    char text[512] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    item.text = text;
    item.separator = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
    item.popup = GetSubMenu(menu, i);
    item.id = GetMenuItemID(menu, i);
    items.push_back(item);
  }
  return items;
}

std::string cell(int row, int column) {
  char buffer[256] = {};
  LVITEMA item{};
  item.iSubItem = column - 1;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  SendMessageA(view_list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row - 1),
               reinterpret_cast<LPARAM>(&item));
  return buffer;
}

std::int64_t view_value() {
  return GETPROPERTY(kMainWindow, kRegisterView, "VALUE").as_numeric().integer;
}

// ---- the tests

TEST(MainWindow, IsTheBannerWindowCentredWithAFixedBorder) {
  char title[256] = {};
  GetWindowTextA(form(), title, sizeof title);
  EXPECT_STREQ(title,
               "Vardello Free Edition v1.5 - Record Incoming and Outgoing Letters, Faxes, "
               "Parcels, Couriers, etc");
  RECT r{};
  GetWindowRect(form(), &r);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 480);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 800) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 480) / 2);
  const LONG_PTR style = GetWindowLongPtrA(form(), GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(IsWindowVisible(form()));
  EXPECT_EQ(GETWINDOWTYPE(kMainWindow), "A");
  // No "Look.ico" in the working folder: the standard application icon.
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(form(), GCLP_HICON)),
            LoadIconA(nullptr, MAKEINTRESOURCEA(32512)));
}

TEST(MainWindow, MainMenuHasTheTwoPaddedPopups) {
  const auto bar = menu_items(GetMenu(form()));
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].text, "      M e n u     ");
  EXPECT_EQ(bar[1].text, "     A b o u t    ");
  const auto menu = menu_items(bar[0].popup);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].text, "Add record");
  EXPECT_EQ(menu[1].text, "Search date");
  EXPECT_TRUE(menu[2].separator);
  EXPECT_EQ(menu[3].text, "Assistance");

  const auto about = menu_items(bar[1].popup);
  ASSERT_EQ(about.size(), 5u + 1 + 3 + 1 + 1 + 23);
  const char* description[] = {
      "Vardello Free Edition is a software", "to digitally register incoming and outgoing mail.",
      "It is suitable for personal use as well as for small",
      "business. Daily transactions would be better orgnised with", "this simple software."};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(about[static_cast<std::size_t>(i)].text, description[i]);
  EXPECT_TRUE(about[5].separator);
  for (int i = 6; i < 9; ++i) {
    EXPECT_FALSE(about[static_cast<std::size_t>(i)].separator);
    EXPECT_GT(about[static_cast<std::size_t>(i)].text.size(), 5u);
  }
  EXPECT_EQ(about[9].text, "Welcome enquiries on sharable version and customisation");
  EXPECT_TRUE(about[10].separator);
  // The licence: heading, blank, then paragraphs of 3, 4, 4 and 6 lines,
  // each followed by a blank item " ".
  std::string shape;
  for (std::size_t i = 11; i < about.size(); ++i) {
    EXPECT_FALSE(about[i].separator);
    shape += about[i].text == " " ? 'b' : 'x';
  }
  EXPECT_EQ(shape,
            "xb"
            "xxxb"
            "xxxxb"
            "xxxxb"
            "xxxxxxb");
  for (const MenuItem& item : about) {
    EXPECT_EQ(item.text.find("  "), std::string::npos) << item.text;
  }
}

TEST(MainWindow, ContextMenuHasItsTwentySixEntries) {
  const WindowRecord& w = window_at(GETFORMINDEX(kMainWindow));
  ASSERT_TRUE(w.context_menu);
  const auto items = menu_items(w.context_menu.get());
  ASSERT_EQ(items.size(), 26u);
  const std::vector<std::pair<int, const char*>> fixed = {
      {1, "A S S I S T A N C E"},
      {2, " "},
      {3, "Edit - Double click on selected row"},
      {4, "Add  - Click \"M e n u\" and select \"Add record\""},
      {5, "Search Date - Click \"M e n u\" and select \"Search date\""},
      {6, "Assist - Click 'A s s i s t' or Right click anywhere in window"},
      {7, "Quit - Click \"X\" at top right corner"},
      {9, "Column is stretchable and otherwise"},
      {10, "Date is sorted decending top to bottom"},
      {12, "We Go Green ! Recycle unwanted or dummy records"},
      {14, "[Color Lagend]"},
      {15, "Record Date at 1st Column:"},
      {16, "     -Light green- today's items"},
      {17, "     -Greyish- Other days items"},
      {18, "In/Out Bound Column:"},
      {19, "     -Light Blue- In Bound"},
      {20, "     -Light Yellow- Out Bound"},
      {22, "[About]"},
      {23, "Program : Vardello Free Edition v1.5"},
  };
  for (const auto& [position, text] : fixed) {
    EXPECT_EQ(items[static_cast<std::size_t>(position - 1)].text, text) << "item " << position;
  }
  for (int position : {8, 11, 13, 21, 25}) {
    EXPECT_TRUE(items[static_cast<std::size_t>(position - 1)].separator) << "item " << position;
  }
  // The publisher's notice and a feedback contact, in the program's words.
  for (int position : {24, 26}) {
    const MenuItem& item = items[static_cast<std::size_t>(position - 1)];
    EXPECT_FALSE(item.separator);
    EXPECT_GT(item.text.size(), 10u) << "item " << position;
  }
}

TEST(MainWindow, StatusBarIsOnePartAcrossTheWindow) {
  ASSERT_TRUE(_ISCONTROLDEFINED("StatusBar", kMainWindow));
  HWND bar = GETCONTROLHANDLE("StatusBar", kMainWindow);
  int edges[4] = {};
  EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 1);
  EXPECT_EQ(edges[0], 800);
  const std::string text = GETPROPERTY(kMainWindow, "StatusBar", "CAPTION", 1).as_character();
  EXPECT_NE(text.find("Vardello"), std::string::npos) << text;
  RECT client{}, part{};
  GetClientRect(form(), &client);
  GetWindowRect(bar, &part);
  MapWindowPoints(nullptr, form(), reinterpret_cast<POINT*>(&part), 2);
  EXPECT_EQ(part.bottom, client.bottom) << "at the bottom of the window";
}

TEST(MainWindow, RegisterViewShowsTheRegisterNewestFirstInItsColours) {
  ASSERT_EQ(GETCONTROLTYPE(kRegisterView, kMainWindow), "BROWSE");
  const ControlRecord& c = control_at(view());
  EXPECT_EQ(c.col, 10);
  EXPECT_EQ(c.row, 10);
  EXPECT_EQ(c.width, 770);
  EXPECT_EQ(c.height, 400);
  EXPECT_EQ(c.tooltip, "Right click mouse for Assist!");
  const BrowseData& d = *browse_data(view());
  EXPECT_EQ(d.headers, (std::vector<std::string>{"Date", "Reference", "In/Out", "Via", "Items",
                                                 "Origin", "Description", "Forward"}));
  EXPECT_EQ(d.widths, (std::vector<int>{70, 90, 75, 80, 70, 80, 200, 70}));
  // The rows are the register table's, a column per field in table order.
  const auto* rows = dynamic_cast<const app::TableRows*>(d.source.get());
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->alias(), reg::kRegisterAlias);

  // Newest first, the current record (the first in order 1) selected.
  EXPECT_EQ(cell(1, 2), "R-TODAY-OUT");
  EXPECT_EQ(cell(2, 2), "R-EMPTY-TYPE");
  EXPECT_EQ(cell(3, 2), "R-IN");
  EXPECT_EQ(cell(4, 2), "R-OLD-OUT");
  EXPECT_EQ(cell(1, 1), g_fixture_day.to_text());
  EXPECT_EQ(cell(1, 1).size(), 10u) << "dd/mm/yyyy";
  EXPECT_EQ(cell(2, 6), "Fixture");
  EXPECT_EQ(browse_selected_row(view()), 1);
  EXPECT_EQ(view_value(), 2);

  // Date cells light green for today's items, grey otherwise; direction
  // cells yellow for "Out Bound", light blue for "In Bound" and for none.
  ASSERT_TRUE(d.row_back.has_value());
  const auto& backs = *d.row_back;
  const Colour green{173, 255, 47}, grey{220, 220, 220};
  const Colour yellow{255, 255, 0}, blue{202, 225, 255};
  // The view colours by the program's today: when the day is still the
  // fixture's, it was so when the page was drawn too; a run across midnight
  // may have drawn the page on either day.
  if (Date::today() == g_fixture_day) {
    EXPECT_EQ(backs[0][0], green);
  } else {
    EXPECT_TRUE(backs[0][0] == green || backs[0][0] == grey);
  }
  EXPECT_EQ(backs[1][0], grey);
  EXPECT_EQ(backs[0][2], yellow);
  EXPECT_EQ(backs[1][2], blue);
  EXPECT_EQ(backs[2][2], blue);
  EXPECT_EQ(backs[3][2], yellow);
  for (std::size_t column : {1u, 3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(backs[0][column], std::nullopt);
  // The view's page left the table where MAIN put it: on its first record.
  EXPECT_EQ(storage::RECNO(), 2u);
}

// Posts the menu item `caption` of the main menu's first popup.
void choose(const std::string& caption) {
  for (const MenuItem& item : menu_items(GetSubMenu(GetMenu(form()), 0))) {
    if (item.text == caption) PostMessageA(form(), WM_COMMAND, item.id, 0);
  }
}

TEST(MainWindow, AssistanceShowsItsBoxWithAnEmptyTitle) {
  std::string seen;
  bool closed = false;
  later_when([] { return find_thread_window("#32770", "") != nullptr; },
             [&] {
               HWND box = find_thread_window("#32770", "");
               if (box == nullptr) return;
               seen = box_text(box);
               SendMessageA(box, WM_COMMAND, IDOK, 0);
               closed = true;
             });
  choose("Assistance");
  EXPECT_TRUE(pump_until([&] { return closed; }));
  EXPECT_EQ(seen, "Right Click Anywhere In Window For Assistance");
}

TEST(MainWindow, InformationItemsOnlyCloseTheMenu) {
  std::vector<UINT> ids;
  for (const MenuItem& item : menu_items(GetSubMenu(GetMenu(form()), 1))) {
    if (!item.separator) ids.push_back(item.id);
  }
  for (const MenuItem& item : menu_items(window_at(GETFORMINDEX(kMainWindow)).context_menu.get())) {
    if (!item.separator) ids.push_back(item.id);
  }
  ASSERT_EQ(ids.size(), 32u + 21u);
  const int windows = window_count();
  const Value recorder = run_state.remembered_record;
  for (UINT id : ids) SendMessageA(form(), WM_COMMAND, id, 0);
  drain_queue();
  EXPECT_EQ(window_count(), windows);
  EXPECT_EQ(find_thread_window("#32770", ""), nullptr);
  EXPECT_TRUE(run_state.remembered_record.equals(recorder));
  EXPECT_EQ(browse_selected_row(view()), 1);
}

TEST(MainWindow, RightClickOnTheViewShowsTheContextMenu) {
  const browse_native::CellRect r = browse_native::LISTVIEW_GETSUBITEMRECT(view_list(), 2, 1);
  POINT at{r.left + 10, r.top + r.height / 2};
  ClientToScreen(view_list(), &at);
  bool shown = false;
  later_when([] { return find_thread_window("#32768", "") != nullptr; },
             [&] {
               shown = find_thread_window("#32768", "") != nullptr;
               EndMenu();
             });
  SendMessageA(form(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view_list()),
               MAKELPARAM(at.x, at.y));
  EXPECT_TRUE(shown);
  EXPECT_EQ(GetFocus(), view_list());
}

// Opens `window` through `open`, checks the run state inside it, and lets it
// go the way its buttons do: close permission first, then the release.
void inside_modal(const std::string& window, const std::function<void()>& open,
                  const std::function<void()>& check) {
  bool ran = false;
  later_when([window] { return _ISWINDOWACTIVE(window); },
             [&, window] {
               check();
               ran = true;
               run_state.may_close = true;
               DOMETHOD(window, "RELEASE");
             });
  open();
  EXPECT_TRUE(pump_until([&] { return ran && !_ISWINDOWDEFINED(window); })) << window;
}

TEST(MainWindow, AddRecordRemembersTheSelectedRecordFirst) {
  SendMessageA(view_list(), WM_KEYDOWN, VK_HOME, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(browse_selected_row(view()), 3);
  const std::int64_t third = view_value();
  run_state.amending = true;
  inside_modal(
      reg::kEntryForm, [] { choose("Add record"); },
      [&] {
        EXPECT_FALSE(run_state.amending);
        EXPECT_EQ(run_state.remembered_record.as_numeric().integer, third);
        EXPECT_FALSE(IsWindowEnabled(form()));
      });
  EXPECT_TRUE(IsWindowEnabled(form()));
}

TEST(MainWindow, EnterOnTheViewAmendsTheSelectedRecord) {
  SendMessageA(view_list(), WM_KEYDOWN, VK_HOME, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(browse_selected_row(view()), 3);
  const std::int64_t third = view_value();
  SetFocus(view_list());
  inside_modal(
      reg::kEntryForm, [] { PostMessageA(form(), WM_COMMAND, 1, 0); },
      [&] {
        EXPECT_TRUE(run_state.amending);
        EXPECT_EQ(run_state.remembered_record.as_numeric().integer, third);
        char title[64] = {};
        GetWindowTextA(GETFORMHANDLE(reg::kEntryForm), title, sizeof title);
        EXPECT_STREQ(title, "Amending Record");
      });
  // amend_selected_record (ISIT) puts the view back on the record and refreshes it in place.
  EXPECT_TRUE(pump_until([&] { return view_value() == third; }));
  EXPECT_EQ(browse_selected_row(view()), 3);
}

TEST(MainWindow, SearchDateOpensTheSearchWindow) {
  inside_modal(
      reg::kSearchWindow, [] { choose("Search date"); },
      [] {
        char title[64] = {};
        GetWindowTextA(GETFORMHANDLE(reg::kSearchWindow), title, sizeof title);
        EXPECT_STREQ(title, "Select a date to search");
      });
}

// ---- the end

int g_result = 1;
std::size_t g_rows = 0;

// What the program's end leaves on disk; "" when complete.
std::string check_files() {
  const std::size_t expected = g_rows + 1;
  std::string problems;
  storage::DBUSEAREA(Value::logical(true), Value(), Value::character(reg::kRegisterAlias), Value(),
                     Value(), Value::logical(true));
  if (storage::RECCOUNT() != expected) problems += "record count; ";
  storage::DBGOTO(Value::integer(static_cast<std::int64_t>(expected)));
  if (rtrim(storage::FIELD_GET(reg::kReference).as_character()) != "R-AT-CLOSE") {
    problems += "the appended record; ";
  }
  storage::DBCLOSEAREA();
  for (const char* name : {reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
    std::unique_ptr<storage::File> file;
    if (storage::file_system().open(name, storage::OpenMode::read_only, storage::ShareMode::shared,
                                    file)) {
      problems += std::string(name) + " does not open; ";
      continue;
    }
    const auto result = storage::ntx::verify_index_file(*file);
    if (!result.ok()) problems += std::string(name) + ": " + result.problem + "; ";
    if (result.keys != expected) problems += std::string(name) + ": key count; ";
  }
  return problems;
}

void run_tests_then_close() {
  g_result = RUN_ALL_TESTS();
  // A record appended and not yet written: closing must write it and its
  // keys.
  storage::DBAPPEND();
  storage::FIELD_PUT(reg::kSendDate, Value::date(Date::from_ymd(1999, 5, 5)));
  storage::FIELD_PUT(reg::kReference, Value::character("R-AT-CLOSE"));
  set_program_end([] {
    const std::string problems = check_files();
    for (const char* f : kFiles) DeleteFileA(f);
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    SetCurrentDirectoryA(temp);
    RemoveDirectoryA(folder);
    std::printf("program end: %s\n",
                problems.empty() ? "table and indexes complete" : problems.c_str());
    std::fflush(nullptr);
    ExitProcess(problems.empty() ? static_cast<UINT>(g_result) : 5u);
  });
  // The close box: the platform's SC_CLOSE, then WM_CLOSE.
  SendMessageA(form(), WM_SYSCOMMAND, SC_CLOSE, 0);
  std::printf("the main window did not end the program\n");
  std::fflush(nullptr);
  ExitProcess(6);
}

}  // namespace
}  // namespace vardello::app::test

namespace vardello::app::test {

// This program's window stage, handed to MAIN: the program's own main window,
// activated with the tests scheduled on its loop.
void window_stage_with_tests(CallSite) {
  define_main_window();
  ui::_CENTERWINDOW(reg::kMainWindow);
  later_when([] { return ui::_ISWINDOWACTIVE(ui::kWaitWindowName); },
             [] { run_tests_then_close(); });
  ui::_ACTIVATEWINDOW({reg::kMainWindow});
}

}  // namespace vardello::app::test

int main(int argc, char** argv) {
  using namespace vardello;
  testing::InitGoogleTest(&argc, argv);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder =
      std::string(temp) + "vardello-app-window-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
  if (!app::test::write_fixture()) {
    std::fprintf(stderr, "no fixture register in %s\n", folder.c_str());
    return 8;
  }
  app::test::g_rows = app::test::fixture_rows().size();

  ui::install_window_layer();
  errors::ERRORSYS();
  errors::set_stop_box([](const std::string& text, const std::string&) {
    std::fprintf(stderr, "unexpected fatal error:\n%s\n", text.c_str());
  });
  errors::set_process_end([] {
    std::fflush(nullptr);
    ExitProcess(3);
  });
  reg::MAIN(app::test::window_stage_with_tests);
  std::printf("MAIN came back\n");
  return 7;
}
