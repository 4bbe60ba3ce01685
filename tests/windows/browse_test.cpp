// The data-bound browse on real windows, over register tables built in the
// test with both indexes: the first fill, the six navigation keys against a
// model of the page (randomized, seed printed), the scroll bar range and
// thumb, the thumb jump, value assignment, refresh, clicks, double click and
// Enter, the wheel and scroll bar arrows as injected keys, the horizontal
// offset, column width changes, cell texts by type and the colour callbacks.
// Throughout, the application's current area and record pointer must stay
// where the application left them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/order_stage.h"
#include "app/register.h"
#include "common/bytes.h"
#include "common/settings.h"
#include "harness.h"
#include "storage/dbcmd.h"
#include "storage/dbf_format.h"
#include "storage/workarea.h"
#include "tool/register_table.h"
#include "ui/browse.h"
#include "ui/browse/listview.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

using storage::RecordNumber;

// ---- tables

// The folder of this run's tables: "vardello-browse-PID" in the temporary
// folder, or `root` when given (the child process, whose tables its parent
// removes).
std::string& scratch_root() {
  static std::string root;
  if (root.empty()) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    root = std::string(temp) + "vardello-browse-" + std::to_string(GetCurrentProcessId());
  }
  return root;
}

std::string scratch_folder(const std::string& name) {
  CreateDirectoryA(scratch_root().c_str(), nullptr);
  const std::string dir = scratch_root() + "\\" + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir + "\\";
}

// Removes a folder with everything in it.
void remove_tree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

// Removes this run's tables once every test is done (and every table closed).
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override { remove_tree(scratch_root()); }
};
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string child_root() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "vardello-browse-child-of-" + std::to_string(GetCurrentProcessId());
}

struct Item {
  Date date;
  std::string reference;
  std::string type;
};

// A register table in a folder of its own, open under `alias` in an area of
// its own with both indexes; order 1 (newest first) controls. The area that
// was current before stays current.
class Register {
 public:
  Register(const std::string& alias, const std::vector<Item>& items) : alias_(alias) {
    folder_ = scratch_folder(alias);
    const std::string path = folder_ + alias + ".dbf";
    for (const char* f : {".dbf", app::kNewestFirstIndexFile, app::kOldestFirstIndexFile}) {
      DeleteFileA((f[0] == '.' ? folder_ + alias + f : folder_ + f).c_str());
    }
    EXPECT_FALSE(tool::create_register_table(path));
    const int saved = storage::current_area_number();
    storage::DBUSEAREA(Value::logical(true), Value(), Value::character(path),
                       Value::character(alias), Value(), Value::logical(false));
    area_ = storage::current_area_number();
    for (const Item& item : items) append(item);
    app::order_stage(folder_);
    storage::select_area_number(saved);
    items_ = items;
  }
  ~Register() {
    const int saved = storage::current_area_number();
    storage::select_area_number(area_);
    storage::DBCLOSEAREA();
    storage::select_area_number(saved);
  }
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  const std::string& alias() const { return alias_; }
  int area() const { return area_; }
  std::size_t size() const { return items_.size(); }

  // Record numbers newest first; equal dates by record number (the order in
  // which the index holds equal keys).
  std::vector<RecordNumber> order() const {
    std::vector<RecordNumber> out(items_.size());
    std::iota(out.begin(), out.end(), 1);
    std::stable_sort(out.begin(), out.end(), [&](RecordNumber a, RecordNumber b) {
      return items_[a - 1].date > items_[b - 1].date;
    });
    return out;
  }

  // Runs `f` with this table selected, then puts back the area and the
  // table's pointer.
  template <class F>
  void with(F f) {
    const int saved = storage::current_area_number();
    storage::select_area_number(area_);
    const RecordNumber pointer = storage::RECNO();
    f();
    storage::DBGOTO(Value::integer(pointer));
    storage::select_area_number(saved);
  }
  void go_to(RecordNumber record) {
    const int saved = storage::current_area_number();
    storage::select_area_number(area_);
    storage::DBGOTO(Value::integer(record));
    storage::select_area_number(saved);
  }
  RecordNumber pointer() const { return storage::area_at(area_)->record_number(); }

  // Appends (and indexes) an item; returns its record number.
  RecordNumber add(const Item& item) {
    RecordNumber record = 0;
    with([&] {
      append(item);
      record = storage::RECNO();
    });
    items_.push_back(item);
    return record;
  }
  void set_reference(RecordNumber record, const std::string& reference) {
    with([&] {
      storage::DBGOTO(Value::integer(record));
      storage::FIELD_PUT(app::kReference, Value::character(reference));
    });
    items_[record - 1].reference = reference;
  }
  const Item& item(RecordNumber record) const { return items_[record - 1]; }

 private:
  static void append(const Item& item) {
    storage::DBAPPEND();
    storage::FIELD_PUT(app::kSendDate, Value::date(item.date));
    storage::FIELD_PUT(app::kReference, Value::character(item.reference));
    storage::FIELD_PUT(app::kType, Value::character(item.type));
  }

  std::string alias_, folder_;
  int area_ = 0;
  std::vector<Item> items_;
};

// `count` items with distinct dates in shuffled physical order, so that the
// index order is not the record order.
std::vector<Item> items(int count, unsigned seed = 7) {
  std::vector<int> days(static_cast<std::size_t>(count));
  std::iota(days.begin(), days.end(), 0);
  std::shuffle(days.begin(), days.end(), std::mt19937(seed));
  std::vector<Item> out;
  const std::int32_t base = Date::from_ymd(2020, 1, 1).julian();
  for (int i = 0; i < count; ++i) {
    const int day = days[static_cast<std::size_t>(i)];
    out.push_back({Date::from_julian(base + day), "REF-" + std::to_string(i + 1) + "   ",
                   day % 3 == 0 ? "Out Bound" : "In Bound"});
  }
  return out;
}

// The "application's" table: another area, current while the browse works.
struct ApplicationArea {
  ApplicationArea() : table("APPAREA", items(5, 3)) {
    storage::select_area_number(table.area());
    storage::DBGOTO(Value::integer(3));
  }
  void expect_untouched() const {
    EXPECT_EQ(storage::current_area_number(), table.area())
        << "the browse left another area current";
    EXPECT_EQ(storage::RECNO(), 3u) << "the browse moved the application's table";
  }
  Register table;
};

// ---- the browse window

constexpr const char* kWindow = "BrowseWin";
constexpr const char* kBrowse = "B";

BrowseOptions options_for(const std::string& alias) {
  BrowseOptions o;
  o.name = kBrowse;
  o.col = 10;
  o.row = 10;
  o.width = 420;
  o.height = 220;
  o.work_area = alias;
  o.fields = {"SENDDATE", "REFERENCE", "TYPE"};
  o.headers = {"Date", "Reference", "In/Out"};
  o.widths = {90, 150, 90};
  return o;
}

void define_window(const BrowseOptions& o) {
  _DEFINEMODALWINDOW(modal_options(kWindow, 480, 300));
  _DEFINEBROWSE(o);
  _ENDWINDOW();
}

int browse() { return GETCONTROLINDEX(kBrowse, kWindow); }
HWND list() { return GETCONTROLHANDLE(kBrowse, kWindow); }
BrowseData& data() { return *browse_data(browse()); }
std::vector<RecordNumber> rows() { return data().rows; }
int selected() { return browse_selected_row(browse()); }
int rows_per_page() { return browse_rows_per_page(browse()); }
int thumb() { return browse_native::GETSCROLLPOS(data().scroll_bar); }
int thumb_max() { return browse_native::GETSCROLLRANGEMAX(data().scroll_bar); }
RecordNumber value() {
  return static_cast<RecordNumber>(GETPROPERTY(kWindow, kBrowse, "VALUE").as_numeric().integer);
}
void key(WORD vk) { SendMessageA(list(), WM_KEYDOWN, vk, 0); }

std::string cell(int row, int column) {
  char buffer[256] = {};
  LVITEMA item{};
  item.iSubItem = column - 1;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  SendMessageA(list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row - 1),
               reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// The records of order positions [from, from + count), clipped to the table.
std::vector<RecordNumber> slice(const std::vector<RecordNumber>& order, int from, int count) {
  std::vector<RecordNumber> out;
  for (int i = from; i < from + count && i < static_cast<int>(order.size()); ++i) {
    out.push_back(order[static_cast<std::size_t>(i)]);
  }
  return out;
}

void notify(UINT code) {
  NMITEMACTIVATE n{};
  n.hdr.hwndFrom = list();
  n.hdr.code = code;
  SendMessageA(GETFORMHANDLE(kWindow), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void set_selection(int row) {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row - 1),
               reinterpret_cast<LPARAM>(&item));
}

// What the list view does on a click below its last row: no row is
// selected any more.
void clear_selection() {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

unsigned test_seed() {
  if (const char* s = std::getenv("VARDELLO_SEED")) return static_cast<unsigned>(std::atoi(s));
  return static_cast<unsigned>(GetTickCount());
}

class Browse : public ::testing::Test {
 protected:
  void SetUp() override { settings().date_format = "dd/mm/yyyy"; }
};

// ---- first fill

TEST_F(Browse, FirstFillStartsAtTheCurrentRecordWithRowOneSelected) {
  Register reg("FILL", items(250));
  const auto order = reg.order();
  reg.go_to(order[4]);
  ApplicationArea app;
  define_window(options_for(reg.alias()));
  EXPECT_TRUE(rows().empty()) << "the browse is empty until its window is activated";
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    ASSERT_GE(n, 5);
    EXPECT_EQ(rows(), slice(order, 4, n));
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(value(), order[4]);
    EXPECT_FALSE(data().end_of_table);
    // 250 keys: the range is 1..100, the thumb at INT(5 * 100 / 250).
    EXPECT_EQ(thumb_max(), 100);
    EXPECT_EQ(thumb(), 2);
    EXPECT_EQ(data().scroll_count, 250);
    // Dates in the date format, character fields without trailing blanks.
    const Item& first = reg.item(order[4]);
    EXPECT_EQ(cell(1, 1), first.date.to_text());
    EXPECT_EQ(cell(1, 1).size(), 10u);
    EXPECT_EQ(cell(1, 2), rtrim(first.reference));
    EXPECT_EQ(cell(1, 3), first.type);
    EXPECT_EQ(reg.pointer(), order[4]);
    app.expect_untouched();
  });
}

TEST_F(Browse, EmptyTableShowsNoRowsAndReadsZero) {
  Register reg("EMPTY", {});
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(SendMessageA(list(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(value(), 0u);
    key(VK_DOWN);
    key(VK_HOME);
    key(VK_END);
    EXPECT_TRUE(rows().empty()) << "no blank row for the end of the table";
    EXPECT_EQ(value(), 0u);
  });
}

// ---- navigation against a model of the page

// What the page should show: the order position of its first row, the
// selected row, the thumb and the number of change actions.
struct PageModel {
  int total = 0, n = 0;
  int top = 0, sel = 0;
  int thumb = 1;
  int changes = 0;

  int count() const { return std::max(0, std::min(n, total - top)); }
  bool at_end() const { return top + count() >= total; }
  void full_update() { thumb = total < 100 ? top + sel : std::max(1, (top + sel) * 100 / total); }
  void fast_update(int delta) {
    if (total < 100) thumb += delta;
  }

  void press(WORD vk) {
    if (total == 0 && vk != VK_HOME && vk != VK_END) return;
    switch (vk) {
      case VK_DOWN:
        if (sel >= n) {
          if (at_end()) return;
          top += 1;
          sel = n;
          full_update();
        } else if (sel < count()) {
          sel += 1;
          fast_update(1);
        }
        break;
      case VK_UP:
        if (sel == 1) {
          top = std::max(0, top - 1);
          full_update();
        } else {
          sel -= 1;
          fast_update(-1);
        }
        break;
      case VK_NEXT:
        if (sel >= n) {
          if (at_end()) return;
          top += n - 1;
          sel = count();
          full_update();
        } else {
          fast_update(count() - sel);
          sel = count();
        }
        break;
      case VK_PRIOR:
        if (sel == 1) {
          top = std::max(0, top - (n - 1));
          full_update();
        } else {
          fast_update(1 - sel);
          sel = 1;
        }
        break;
      case VK_HOME:
        top = 0;
        sel = total > 0 ? 1 : 0;
        if (total > 0) full_update();
        break;
      case VK_END:
        top = std::max(0, total - n);
        sel = total - top;
        if (total > 0) full_update();
        break;
      default:
        return;
    }
    ++changes;
  }
};

const char* key_name(WORD vk) {
  switch (vk) {
    case VK_UP:
      return "Up";
    case VK_DOWN:
      return "Down";
    case VK_PRIOR:
      return "PageUp";
    case VK_NEXT:
      return "PageDown";
    case VK_HOME:
      return "Home";
    default:
      return "End";
  }
}

TEST_F(Browse, NavigationKeysFollowTheModelOfThePage) {
  const unsigned seed = test_seed();
  std::printf("Browse.NavigationKeysFollowTheModelOfThePage: seed %u (VARDELLO_SEED)\n", seed);
  std::mt19937 random(seed);
  // Empty, shorter than a page, about a page, several pages, below and above
  // 100 keys.
  for (int total : {0, 1, 5, 11, 12, 13, 14, 37, 99, 100, 250}) {
    Register reg("NAV" + std::to_string(total), items(total, seed + static_cast<unsigned>(total)));
    const auto order = reg.order();
    const int start = total == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(total));
    if (total > 0) reg.go_to(order[static_cast<std::size_t>(start)]);
    const RecordNumber pointer = reg.pointer();
    ApplicationArea app;
    int changes = 0;
    BrowseOptions o = options_for(reg.alias());
    o.change = [&] { ++changes; };
    define_window(o);
    run_modal(kWindow, [&] {
      PageModel model;
      model.total = total;
      model.n = rows_per_page();
      model.top = start;
      model.sel = total > 0 ? 1 : 0;
      model.full_update();
      std::string trail;
      const WORD keys[] = {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_HOME, VK_END};
      // Down and Page Down more often, so that the end of the table is met.
      const int weights[] = {3, 5, 2, 3, 1, 1};
      std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
      for (int step = 0; step < 120; ++step) {
        const WORD vk = keys[pick(random)];
        trail += std::string(" ") + key_name(vk);
        model.press(vk);
        key(vk);
        SCOPED_TRACE("table of " + std::to_string(total) + " keys, start " + std::to_string(start) +
                     ", keys:" + trail);
        ASSERT_EQ(rows(), slice(order, model.top, model.n));
        ASSERT_EQ(selected(), model.sel);
        ASSERT_EQ(value(),
                  model.sel == 0 ? 0 : order[static_cast<std::size_t>(model.top + model.sel - 1)]);
        ASSERT_EQ(changes, model.changes);
        if (total > 0) {
          ASSERT_EQ(thumb_max(), total < 100 ? total : 100);
          ASSERT_EQ(thumb(), model.thumb);
        }
        ASSERT_EQ(data().end_of_table, model.at_end());
        ASSERT_EQ(reg.pointer(), pointer);
        app.expect_untouched();
      }
    });
  }
}

TEST_F(Browse, DownAndPageDownAtTheEndOfThePageRefill) {
  Register reg("EDGE", items(40));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    key(VK_END);
    key(VK_HOME);
    for (int i = 1; i < n; ++i) key(VK_DOWN);
    ASSERT_EQ(selected(), n);
    // Down on the last row: the old second row is the first.
    key(VK_DOWN);
    EXPECT_EQ(rows(), slice(order, 1, n));
    EXPECT_EQ(selected(), n);
    // Page Down on the last row: the old last row is the first.
    key(VK_NEXT);
    EXPECT_EQ(rows(), slice(order, n, n));
    EXPECT_EQ(selected(), n);
    EXPECT_EQ(value(), order[static_cast<std::size_t>(2 * n - 1)]);
    // Page Up on the first row: the old first row is the last.
    key(VK_HOME);
    key(VK_NEXT);
    key(VK_NEXT);
    key(VK_PRIOR);
    ASSERT_EQ(selected(), 1);
    const auto before = rows();
    key(VK_PRIOR);
    EXPECT_EQ(rows().back(), before.front());
    EXPECT_EQ(selected(), 1);
    // End: the last page with the last record on the last row.
    key(VK_END);
    EXPECT_EQ(rows(), slice(order, 40 - n, n));
    EXPECT_EQ(selected(), n);
    EXPECT_EQ(value(), order.back());
    EXPECT_TRUE(data().end_of_table);
    // Up and Page Up at the top of the table stay on the first page.
    key(VK_HOME);
    key(VK_UP);
    key(VK_PRIOR);
    EXPECT_EQ(rows(), slice(order, 0, n));
    EXPECT_EQ(selected(), 1);
  });
}

// ---- the scroll bar

TEST_F(Browse, ThumbJumpSelectsTheRecordAtThatPositionOnTheMiddleRow) {
  for (int total : {60, 250}) {
    Register reg("THUMB" + std::to_string(total), items(total));
    const auto order = reg.order();
    reg.go_to(order[0]);
    ApplicationArea app;
    define_window(options_for(reg.alias()));
    run_modal(kWindow, [&] {
      const int n = rows_per_page();
      const int k = n / 2;
      const int range = total < 100 ? total : 100;
      ASSERT_EQ(thumb_max(), range);
      for (int p : {1, 2, k, k + 1, range / 2, range / 2 + 1, range - 1, range}) {
        SCOPED_TRACE("thumb released at " + std::to_string(p) + " of " + std::to_string(range));
        SendMessageA(GETFORMHANDLE(kWindow), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, p),
                     reinterpret_cast<LPARAM>(data().scroll_bar));
        // t = INT(p * C / M), reached from the nearer end of the order.
        const int t = std::max(1, p * total / range);
        const RecordNumber target = order[static_cast<std::size_t>(t - 1)];
        EXPECT_EQ(value(), target);
        const int row = std::min(t, k);
        EXPECT_EQ(selected(), row);
        EXPECT_EQ(rows().front(), order[static_cast<std::size_t>(t - row)]);
        EXPECT_EQ(thumb(), total < 100 ? t : std::max(1, t * 100 / total));
        app.expect_untouched();
      }
      // Thumb tracking moves nothing.
      const auto before = rows();
      SendMessageA(GETFORMHANDLE(kWindow), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 3),
                   reinterpret_cast<LPARAM>(data().scroll_bar));
      EXPECT_EQ(rows(), before);
    });
  }
}

TEST_F(Browse, ClickMakesTheSelectedRowTheValueAndMovesTheThumbWithIt) {
  Register reg("CLICK", items(60));
  const auto order = reg.order();
  reg.go_to(order[10]);
  int changes = 0;
  BrowseOptions o = options_for(reg.alias());
  o.change = [&] { ++changes; };
  define_window(o);
  run_modal(kWindow, [&] {
    EXPECT_EQ(GETCONTROLVALUE(kBrowse, kWindow).as_numeric().integer, 0);
    key(VK_DOWN);
    key(VK_DOWN);  // row 3, thumb on key 13
    ASSERT_EQ(thumb(), 13);
    // The list view moves the selection, then reports the click.
    set_selection(6);
    notify(NM_CLICK);
    EXPECT_EQ(GETCONTROLVALUE(kBrowse, kWindow).as_numeric().integer, order[15]);
    EXPECT_EQ(value(), order[15]);
    EXPECT_EQ(thumb(), 16);
    EXPECT_EQ(changes, 3);
    set_selection(2);
    notify(NM_RCLICK);
    EXPECT_EQ(GETCONTROLVALUE(kBrowse, kWindow).as_numeric().integer, order[11]);
    EXPECT_EQ(thumb(), 12);
    EXPECT_EQ(changes, 4);
  });
}

// A click below the last row leaves no row selected; a key then selects a
// row of the page, and the thumb goes with it (below 100 keys, a step a row).
TEST_F(Browse, KeyWithNoRowSelectedBringsTheThumbToTheRowItSelects) {
  Register reg("NOSEL", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    ASSERT_GT(n, 4);
    struct Case {
      WORD vk;
      int row;  // the row the key selects on the page as it is
    };
    for (const Case& c : {Case{VK_UP, 1}, Case{VK_DOWN, 1}, Case{VK_PRIOR, 1}, Case{VK_NEXT, n}}) {
      SCOPED_TRACE(key_name(c.vk));
      key(VK_HOME);
      for (int i = 0; i < 3; ++i) key(VK_DOWN);
      ASSERT_EQ(thumb(), 4);
      clear_selection();
      notify(NM_CLICK);
      ASSERT_EQ(selected(), 0);
      key(c.vk);
      EXPECT_EQ(rows(), slice(order, 0, n));
      EXPECT_EQ(selected(), c.row);
      EXPECT_EQ(value(), order[static_cast<std::size_t>(c.row - 1)]);
      EXPECT_EQ(thumb(), c.row) << "the thumb stands for the selected row";
      // The next move goes on from there with the thumb in step.
      key(VK_DOWN);
      const auto at = std::find(order.begin(), order.end(), value());
      EXPECT_EQ(thumb(), at - order.begin() + 1);
    }
  });
}

// ---- value assignment and refresh

TEST_F(Browse, ValueAssignmentPositionsTheRecordOnTheMiddleRowOrNearerTheTop) {
  Register reg("VALUE", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  ApplicationArea app;
  int changes = 0;
  BrowseOptions o = options_for(reg.alias());
  o.change = [&] { ++changes; };
  define_window(o);
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    const int k = n / 2;
    // The middle of the table: on row k.
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(order[29]));
    EXPECT_EQ(selected(), k);
    EXPECT_EQ(rows(), slice(order, 30 - k, n));
    EXPECT_EQ(value(), order[29]);
    EXPECT_EQ(thumb(), 30);
    EXPECT_EQ(changes, 1);
    app.expect_untouched();
    // The value already selected: nothing at all.
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(order[29]));
    EXPECT_EQ(changes, 1);
    // Second in order: the page starts at the first record.
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(order[1]));
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(rows(), slice(order, 0, n));
    EXPECT_EQ(changes, 2);
    // Near the end: the page runs short, the record still on row k.
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(order[58]));
    EXPECT_EQ(selected(), k);
    EXPECT_EQ(rows(), slice(order, 59 - k, n));
    EXPECT_TRUE(data().end_of_table);
    // Out of range: nothing.
    for (int bad : {0, -4, 62, 1000}) {
      SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(bad));
      EXPECT_EQ(value(), order[58]) << bad;
    }
    EXPECT_EQ(changes, 3);
    // The position after the last record: no rows, the change action runs.
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(61));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(value(), 0u);
    EXPECT_EQ(GETCONTROLVALUE(kBrowse, kWindow).as_numeric().integer, 61);
    EXPECT_EQ(changes, 4);
    // A refresh then starts from the table's own record again.
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(rows(), slice(order, 0, n));
    EXPECT_EQ(selected(), 1);
    app.expect_untouched();
  });
}

TEST_F(Browse, RefreshKeepsTheSelectedRecordOnItsRow) {
  Register reg("REFRESH", items(60));
  auto order = reg.order();
  reg.go_to(order[20]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    for (int i = 0; i < 3; ++i) key(VK_DOWN);
    ASSERT_EQ(selected(), 4);
    const RecordNumber chosen = order[23];
    // An amended record: its row shows the new text, in place.
    reg.set_reference(chosen, "AMENDED");
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(selected(), 4);
    EXPECT_EQ(value(), chosen);
    EXPECT_EQ(cell(4, 2), "AMENDED");
    EXPECT_EQ(rows(), slice(order, 20, n));
    // A newer record added at the top of the order: the selected record keeps
    // its row, and its key position (the thumb) goes one down.
    const RecordNumber added = reg.add({Date::from_ymd(2030, 1, 1), "NEWEST", "In Bound"});
    order = reg.order();
    ASSERT_EQ(order[0], added);
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(selected(), 4);
    EXPECT_EQ(value(), chosen);
    EXPECT_EQ(rows(), slice(order, 21, n));
    EXPECT_EQ(thumb(), 25);
    // Refreshing again changes nothing.
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(rows(), slice(order, 21, n));
    EXPECT_EQ(selected(), 4);
  });
}

// ---- mouse, keys from outside, Enter

TEST_F(Browse, DoubleClickAndEnterRunTheActionWithTheClickedCell) {
  Register reg("DOUBLE", items(30));
  const auto order = reg.order();
  reg.go_to(order[0]);
  int runs = 0;
  int cell_row = -1, cell_col = -1;
  std::string control;
  BrowseOptions o = options_for(reg.alias());
  o.double_click = [&] {
    ++runs;
    cell_row = data().cell_row;
    cell_col = data().cell_col;
    control = state().event.control_name;
  };
  define_window(o);
  run_modal(kWindow, [&] {
    set_selection(3);
    const browse_native::CellRect r = browse_native::LISTVIEW_GETSUBITEMRECT(list(), 2, 1);
    POINT at{r.left + r.width / 2, r.top + r.height / 2};
    ClientToScreen(list(), &at);
    SetCursorPos(at.x, at.y);
    notify(NM_DBLCLK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cell_row, 3);
    EXPECT_EQ(cell_col, 2);
    EXPECT_EQ(control, kBrowse);
    EXPECT_EQ(data().cell_row, 0) << "the cell is forgotten after the action";
    // Enter while the list has the focus: the same action, without a cell.
    SetFocus(list());
    SendMessageA(GETFORMHANDLE(kWindow), WM_COMMAND, 1, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(cell_row, 0);
    EXPECT_EQ(control, kBrowse);
  });
}

TEST_F(Browse, FocusHeaderClicksAndSynchronisationRunAsDefined) {
  Register reg("FOCUS", items(30));
  const auto order = reg.order();
  reg.go_to(order[0]);
  std::vector<std::string> events;
  BrowseOptions o = options_for(reg.alias());
  o.got_focus = [&] { events.push_back("got focus"); };
  o.lost_focus = [&] { events.push_back("lost focus"); };
  o.header_click = {nullptr, [&] { events.push_back("header 2"); }};
  define_window(o);
  run_modal(kWindow, [&] {
    events.clear();
    notify(NM_KILLFOCUS);
    notify(NM_SETFOCUS);
    NMLISTVIEW column{};
    column.hdr.hwndFrom = list();
    column.hdr.code = LVN_COLUMNCLICK;
    for (int c : {0, 1, 2}) {
      column.iSubItem = c;
      SendMessageA(GETFORMHANDLE(kWindow), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&column));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"lost focus", "got focus", "header 2"}));
    // Synchronisation is off: the table's pointer stays; switched on, it
    // follows the selection.
    key(VK_DOWN);
    EXPECT_EQ(reg.pointer(), order[0]);
    state().browse_sync = true;
    key(VK_DOWN);
    state().browse_sync = false;
    EXPECT_EQ(reg.pointer(), order[2]);
  });
}

// A top-level window of this thread that counts the keys it is given.
class Bystander {
 public:
  Bystander() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VardelloBystander";
    RegisterClassA(&wc);
    handle_ = CreateWindowExA(0, wc.lpszClassName, "Bystander", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                              nullptr, nullptr, wc.hInstance, nullptr);
    keys() = 0;
  }
  ~Bystander() { DestroyWindow(handle_); }
  HWND handle() const { return handle_; }
  static int& keys() {
    static int count = 0;
    return count;
  }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) ++keys();
    return DefWindowProcA(window, message, wparam, lparam);
  }
  HWND handle_;
};

TEST_F(Browse, WheelAndScrollBarArrowsBecomeKeyPresses) {
  Register reg("WHEEL", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    HWND window = GETFORMHANDLE(kWindow);
    ASSERT_EQ(selected(), 1);
    {
      // The wheel turned over the list while another window has the
      // keyboard: the list moves, the other window gets no key.
      Bystander other;
      SetForegroundWindow(other.handle());
      SetFocus(other.handle());
      ASSERT_EQ(GetFocus(), other.handle());
      SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
      EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
      SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
      EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
      EXPECT_EQ(Bystander::keys(), 0) << "keys of the wheel reached another window";
    }
    SetForegroundWindow(window);
    SetFocus(list());
    // The wheel turned towards the user: one Down.
    SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
    SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
    const LPARAM bar = reinterpret_cast<LPARAM>(data().scroll_bar);
    SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, bar);
    EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, bar);
    EXPECT_TRUE(pump_until([n] { return selected() == n; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, bar);
    EXPECT_TRUE(
        pump_until([&] { return rows().front() == order[static_cast<std::size_t>(n - 1)]; }));
    SendMessageA(window, WM_VSCROLL, SB_PAGEUP, bar);
    EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_LINEUP, bar);
    EXPECT_TRUE(
        pump_until([&] { return rows().front() == order[static_cast<std::size_t>(n - 2)]; }));
    EXPECT_EQ(GetFocus(), list());
    // No key is left held down.
    for (int vk : {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT}) EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0);
  });
}

// ---- layout: horizontal offset, column widths, scroll bar

TEST_F(Browse, HorizontalOffsetSurvivesRefills) {
  Register reg("WIDE", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  BrowseOptions o = options_for(reg.alias());
  o.widths = {150, 300, 200};
  define_window(o);
  run_modal(kWindow, [&] {
    // A list wider than the browse: the scroll bar leaves room for the
    // list's horizontal scroll bar, and the corner box fills the corner.
    const int h = GetSystemMetrics(SM_CYHSCROLL);
    RECT bar{}, corner{};
    GetWindowRect(data().scroll_bar, &bar);
    GetWindowRect(data().corner_box, &corner);
    EXPECT_EQ(bar.bottom - bar.top, o.height - h);
    EXPECT_EQ(corner.bottom - corner.top, h);
    EXPECT_EQ(corner.right - corner.left, data().scroll_bar_width);

    browse_native::LISTVIEW_SCROLL(list(), 120, 0);
    const int offset = browse_native::LISTVIEW_HORIZONTALOFFSET(list());
    ASSERT_LT(offset, 0);
    key(VK_END);
    EXPECT_EQ(browse_native::LISTVIEW_HORIZONTALOFFSET(list()), offset);
    key(VK_HOME);
    EXPECT_EQ(browse_native::LISTVIEW_HORIZONTALOFFSET(list()), offset);
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(order[30]));
    EXPECT_EQ(browse_native::LISTVIEW_HORIZONTALOFFSET(list()), offset);
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(browse_native::LISTVIEW_HORIZONTALOFFSET(list()), offset);
  });
}

TEST_F(Browse, ColumnWidthChangeRefillsThePageAndRelaysTheScrollBar) {
  Register reg("WIDTHS", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  BrowseOptions o = options_for(reg.alias());
  define_window(o);
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    key(VK_DOWN);
    key(VK_DOWN);
    RECT bar{};
    GetWindowRect(data().scroll_bar, &bar);
    EXPECT_EQ(bar.bottom - bar.top, o.height) << "columns narrower than the list";
    // Changed behind the browse's back: only a refill shows it.
    reg.set_reference(order[2], "WIDER");
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 1, 400);
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(pump_until([] { return cell(3, 2) == "WIDER"; }));
    EXPECT_EQ(data().widths[1], 400);
    EXPECT_EQ(selected(), 3);
    // The list's own horizontal scroll bar now takes room from the rows.
    EXPECT_LT(rows_per_page(), n);
    EXPECT_EQ(rows(), slice(order, 0, rows_per_page()));
    GetWindowRect(data().scroll_bar, &bar);
    EXPECT_EQ(bar.bottom - bar.top, o.height - GetSystemMetrics(SM_CYHSCROLL));
  });
}

TEST_F(Browse, ColumnWidthChangeKeepsTheLastRowSelected) {
  Register reg("LASTROW", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    key(VK_NEXT);
    ASSERT_EQ(selected(), n) << "Page Down leaves the last row selected";
    const RecordNumber chosen = value();
    // Wide enough for the list's horizontal scroll bar: the page gets shorter.
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 1, 400);
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(pump_until([n] { return rows_per_page() < n && !data().width_refresh_posted; }));
    const int shorter = rows_per_page();
    EXPECT_TRUE(pump_until([shorter] { return selected() == shorter; }))
        << "selected " << selected() << " of " << shorter;
    EXPECT_EQ(value(), chosen);
    // The next Down goes on from the chosen record.
    key(VK_DOWN);
    const auto at = std::find(order.begin(), order.end(), chosen);
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(value(), *(at + 1));
  });
}

// ---- cells: texts and colours

// A table of the four plain field types.
std::string typed_table_bytes() {
  namespace dbf = storage::dbf;
  struct Field {
    const char* name;
    char type;
    int length, decimals;
  };
  const Field fields[] = {
      {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"PAID", 'L', 1, 0}, {"DUE", 'D', 8, 0}};
  const char* records[] = {
      " abc def  "
      "   12.50"
      "T"
      "20240105",
      "xyz       "
      "   -3.00"
      "F"
      "        "};
  const std::size_t header = dbf::kHeaderSize + dbf::kDescriptorSize * 4 + 2;
  const std::size_t record_length = 1 + 10 + 8 + 1 + 8;
  std::string bytes(header, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  p[dbf::kHdrVersion] = dbf::kVersionStandard;
  p[dbf::kHdrYear] = 124;
  p[dbf::kHdrMonth] = 1;
  p[dbf::kHdrDay] = 1;
  put_le32(p + dbf::kHdrRecordCount, 2);
  put_le16(p + dbf::kHdrHeaderLength, static_cast<std::uint16_t>(header));
  put_le16(p + dbf::kHdrRecordLength, static_cast<std::uint16_t>(record_length));
  std::uint8_t* d = p + dbf::kHeaderSize;
  for (const Field& f : fields) {
    std::memcpy(d + dbf::kFldName, f.name, std::strlen(f.name));
    d[dbf::kFldType] = static_cast<std::uint8_t>(f.type);
    d[dbf::kFldLength] = static_cast<std::uint8_t>(f.length);
    d[dbf::kFldDecimals] = static_cast<std::uint8_t>(f.decimals);
    d += dbf::kDescriptorSize;
  }
  d[0] = dbf::kDescriptorEnd;
  for (const char* r : records) bytes += std::string(" ") + r;
  bytes += static_cast<char>(dbf::kEofMark);
  return bytes;
}

TEST_F(Browse, CellTextsFollowTheFieldType) {
  const std::string path = scratch_folder("typed") + "typed.dbf";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = typed_table_bytes();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const int saved = storage::current_area_number();
  storage::DBUSEAREA(Value::logical(true), Value(), Value::character(path),
                     Value::character("TYPED"), Value(), Value::logical(false));
  const int area = storage::current_area_number();
  storage::DBGOTOP();
  storage::select_area_number(saved);
  BrowseOptions o = options_for("TYPED");
  o.fields = {"NAME", "AMOUNT", "PAID", "DUE", "NAME"};
  o.headers = {"Name", "Amount", "Paid", "Due", "Masked"};
  o.widths = {80, 60, 40, 80, 80};
  o.input_masks = {"", "", "", "", "!!!-A9x"};
  define_window(o);
  run_modal(kWindow, [&] {
    ASSERT_EQ(rows(), (std::vector<RecordNumber>{1, 2}));
    EXPECT_EQ(cell(1, 1), " abc def");  // leading blanks stay, trailing go
    EXPECT_EQ(cell(1, 2), "12.50");
    EXPECT_EQ(cell(2, 2), "-3.00");
    EXPECT_EQ(cell(1, 3), ".T.");
    EXPECT_EQ(cell(2, 3), ".F.");
    EXPECT_EQ(cell(1, 4), "05/01/2024");
    EXPECT_EQ(cell(1, 5), " AB- dx");
    EXPECT_EQ(cell(2, 5), "XYZ-  x");
  });
  storage::select_area_number(area);
  storage::DBCLOSEAREA();
  storage::select_area_number(saved);
  EXPECT_EQ(_BROWSECHARMASKDISPLAY("ab", "!!!"), "AB ");
}

TEST_F(Browse, ColourCallbacksRunOnTheRowsRecordAndPaintTheirCells) {
  // Three items after today, then today's, then older ones: today's row is
  // the fourth, not the selected first.
  std::vector<Item> list_items = items(40);
  for (int i = 0; i < 3; ++i) {
    list_items[static_cast<std::size_t>(i)].date =
        Date::from_julian(Date::today().julian() + 1 + i);
  }
  list_items[6].date = Date::today();
  Register reg("COLOUR", list_items);
  const auto order = reg.order();
  reg.go_to(order[0]);
  ApplicationArea app;
  const Colour yellow{255, 255, 0}, blue{202, 225, 255}, green{173, 255, 47}, grey{220, 220, 220};
  std::vector<std::string> misplaced;
  auto check_place = [&] {
    if (storage::ALIAS() != "COLOUR") misplaced.push_back(storage::ALIAS());
  };
  BrowseOptions o = options_for(reg.alias());
  o.dynamic_back_colour = {[&] {
                             check_place();
                             const Value d = storage::FIELD_GET(app::kSendDate);
                             return colour_value(d.as_date() == Date::today() ? green : grey);
                           },
                           nullptr,
                           [&] {
                             check_place();
                             const std::string type =
                                 rtrim(storage::FIELD_GET(app::kType).as_character());
                             return colour_value(text_equals(type, "O") ? yellow : blue);
                           }};
  define_window(o);
  run_modal(kWindow, [&] {
    EXPECT_TRUE(misplaced.empty());
    const auto& backs = data().row_back;
    ASSERT_TRUE(backs.has_value());
    EXPECT_FALSE(data().row_fore.has_value());
    const auto shown = rows();
    ASSERT_EQ(backs->size(), shown.size());
    for (std::size_t r = 0; r < shown.size(); ++r) {
      const Item& item = reg.item(shown[r]);
      const auto& entry = (*backs)[r];
      ASSERT_EQ(entry.size(), 3u);
      EXPECT_EQ(entry[0],
                static_cast<std::int64_t>((item.date == Date::today() ? green : grey).native()));
      EXPECT_EQ(entry[1], -1);
      EXPECT_EQ(entry[2],
                static_cast<std::int64_t>((item.type == "Out Bound" ? yellow : blue).native()));
    }
    // On the screen: a row that is not selected shows the callbacks'
    // colours; a column without one is white.
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list());
    auto pixel = [&](int row, int column) {
      const browse_native::CellRect r =
          browse_native::LISTVIEW_GETSUBITEMRECT(list(), row - 1, column - 1);
      // Right of the text, inside the grid lines.
      return GetPixel(dc, r.left + r.width - 4, r.top + r.height / 2);
    };
    const int today_row =
        static_cast<int>(std::find(shown.begin(), shown.end(), RecordNumber{7}) - shown.begin()) +
        1;
    ASSERT_EQ(today_row, 4);
    EXPECT_EQ(pixel(today_row, 1), green.native());
    EXPECT_EQ(pixel(2, 2), 0xFFFFFFu);
    for (int row = 2; row <= 4; ++row) {
      const Item& item = reg.item(shown[static_cast<std::size_t>(row - 1)]);
      EXPECT_EQ(pixel(row, 3), (item.type == "Out Bound" ? yellow : blue).native()) << row;
      if (row != today_row) {
        EXPECT_EQ(pixel(row, 1), grey.native()) << row;
      }
    }
    ReleaseDC(list(), dc);
    app.expect_untouched();
  });
}

// ---- definition

TEST_F(Browse, DefinitionLaysOutListScrollBarAndColumns) {
  Register reg("DEFINE", items(3));
  BrowseOptions o = options_for(reg.alias());
  o.widths = {0, 150, 90};  // the first column is at least 2 wide
  o.justify = {1, 0, 2};
  o.tooltip = "Pick a row";
  define_window(o);
  const int w = GetSystemMetrics(SM_CXVSCROLL);
  RECT list_rect{}, bar{};
  GetWindowRect(list(), &list_rect);
  GetWindowRect(data().scroll_bar, &bar);
  EXPECT_EQ(list_rect.right - list_rect.left, o.width - w);
  EXPECT_EQ(list_rect.bottom - list_rect.top, o.height);
  EXPECT_EQ(bar.left, list_rect.right);
  EXPECT_EQ(bar.right - bar.left, w);
  EXPECT_EQ(thumb_max(), 100);
  EXPECT_EQ(data().widths[0], 2);
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(SendMessageA(list(), LVM_GETHEADER, 0, 0)),
                         HDM_GETITEMCOUNT, 0, 0),
            3);
  LVCOLUMNA column{};
  column.mask = LVCF_FMT;
  SendMessageA(list(), LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
  const WindowRecord& window = window_at(GETFORMINDEX(kWindow));
  EXPECT_NE(std::find(window.data_controls.begin(), window.data_controls.end(), browse()),
            window.data_controls.end());
  EXPECT_EQ(GETCONTROLTYPE(kBrowse, kWindow), "BROWSE");
  EXPECT_EQ(control_at(browse()).tooltip, "Pick a row");
  run_modal(kWindow, [] {});
  EXPECT_FALSE(_ISCONTROLDEFINED(kBrowse, kWindow));
}

TEST_F(Browse, TableNotOpenReadsZeroAndRefreshEmptiesTheList) {
  auto reg = std::make_unique<Register>("GONE", items(20));
  reg->go_to(reg->order()[0]);
  define_window(options_for(reg->alias()));
  run_modal(kWindow, [&] {
    ASSERT_FALSE(rows().empty());
    reg.reset();  // the table is closed
    EXPECT_EQ(value(), 0u);
    key(VK_DOWN);
    key(VK_END);
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(3));
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(SendMessageA(list(), LVM_GETITEMCOUNT, 0, 0), 0);
  });
}

TEST(BrowseFatal, ValueAssignedInsideItsOwnChangeActionEndsTheProgram) {
  SetEnvironmentVariableA("VARDELLO_BROWSE_CHILD_ROOT", child_root().c_str());
  const ChildResult r = run_child("browse_value_in_change");
  remove_tree(child_root());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_NE(r.box_text.find("\r\nBROWSE: Value property can't be changed inside ONCHANGE event. "
                            "Program Terminated\r\n"),
            std::string::npos)
      << r.box_text;
  EXPECT_NE(r.log.find("BROWSE: Value property can't be changed inside ONCHANGE event"),
            std::string::npos);
  EXPECT_EQ(r.trace, "change 2\n") << "the first assignment ran its change action";
}

}  // namespace

// The child: a main window with a browse whose change action assigns the
// browse's value again.
const std::vector<ChildScenario>& child_scenarios() {
  static const std::vector<ChildScenario> scenarios = {
      {"browse_value_in_change",
       [] {
         settings().date_format = "dd/mm/yyyy";
         char root[MAX_PATH] = {};
         GetEnvironmentVariableA("VARDELLO_BROWSE_CHILD_ROOT", root, MAX_PATH);
         scratch_root() = root;
         static Register reg("CHILD", items(10));
         WindowOptions main;
         main.name = "ChildMain";
         main.width = 400;
         main.height = 300;
         main.main = true;
         main.init = [] { SETPROPERTY("ChildMain", kBrowse, "VALUE", Value::integer(2)); };
         _DEFINEWINDOW(main);
         BrowseOptions o = options_for(reg.alias());
         o.change = [] {
           trace("change " +
                 std::to_string(GETPROPERTY("ChildMain", kBrowse, "VALUE").as_numeric().integer));
           SETPROPERTY("ChildMain", kBrowse, "VALUE", Value::integer(5));
           trace("went on");
         };
         _DEFINEBROWSE(o);
         _ENDWINDOW();
         _ACTIVATEWINDOW({"ChildMain"});
       }},
  };
  return scenarios;
}

}  // namespace vardello::ui::test
