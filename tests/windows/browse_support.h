// What the browse tests share: register tables built in the test with both
// indexes, each in a folder of its own, the application's own area that the
// browse must leave alone, and a modal window with one browse, read through
// its list view and scroll bar.
#pragma once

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

#include "common/bytes.h"
#include "app/table_rows.h"
#include "common/settings.h"
#include "harness.h"
#include "register/order_stage.h"
#include "register/register.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"
#include "storage/dbf_format.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/browse/listview.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {

using storage::RecordNumber;

// ---- tables

// The folder of this run's tables: "vardello-browse-PID" in the temporary
// folder, or `root` when given (the child process, whose tables its parent
// removes).
inline std::string& scratch_root() {
  static std::string root;
  if (root.empty()) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    root = std::string(temp) + "vardello-browse-" + std::to_string(GetCurrentProcessId());
  }
  return root;
}

inline std::string scratch_folder(const std::string& name) {
  CreateDirectoryA(scratch_root().c_str(), nullptr);
  const std::string dir = scratch_root() + "\\" + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir + "\\";
}

// Removes a folder with everything in it.
inline void remove_tree(const std::string& dir) {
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
inline const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

inline std::string child_root() {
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
    for (const char* f : {".dbf", reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
      DeleteFileA((f[0] == '.' ? folder_ + alias + f : folder_ + f).c_str());
    }
    EXPECT_FALSE(reg::create_register_table(path));
    const int saved = storage::current_area_number();
    storage::DBUSEAREA(Value::logical(true), Value(), Value::character(path),
                       Value::character(alias), Value(), Value::logical(false));
    area_ = storage::current_area_number();
    for (const Item& item : items) append(item);
    reg::order_stage(folder_);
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
      storage::FIELD_PUT(reg::kReference, Value::character(reference));
    });
    items_[record - 1].reference = reference;
  }
  const Item& item(RecordNumber record) const { return items_[record - 1]; }

 private:
  static void append(const Item& item) {
    storage::DBAPPEND();
    storage::FIELD_PUT(reg::kSendDate, Value::date(item.date));
    storage::FIELD_PUT(reg::kReference, Value::character(item.reference));
    storage::FIELD_PUT(reg::kType, Value::character(item.type));
  }

  std::string alias_, folder_;
  int area_ = 0;
  std::vector<Item> items_;
};

// `count` items with distinct dates in shuffled physical order, so that the
// index order is not the record order.
inline std::vector<Item> items(int count, unsigned seed = 7) {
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

inline constexpr const char* kWindow = "BrowseWin";
inline constexpr const char* kBrowse = "B";

// The rows of the table open under `alias`, a column per field.
inline std::shared_ptr<app::TableRows> table_rows(const std::string& alias,
                                                  std::vector<app::TableRows::Column> columns) {
  return std::make_shared<app::TableRows>(alias, std::move(columns));
}

// The browse's name and place in the test window, without rows or columns.
inline BrowseOptions browse_frame() {
  BrowseOptions o;
  o.name = kBrowse;
  o.col = 10;
  o.row = 10;
  o.width = 420;
  o.height = 220;
  return o;
}

inline BrowseOptions options_for(const std::string& alias) {
  BrowseOptions o = browse_frame();
  o.rows = table_rows(alias, {{reg::kSendDate}, {reg::kReference}, {reg::kType}});
  o.headers = {"Date", "Reference", "In/Out"};
  o.widths = {90, 150, 90};
  return o;
}

inline void define_window(const BrowseOptions& o) {
  _DEFINEMODALWINDOW(modal_options(kWindow, 480, 300));
  _DEFINEBROWSE(o);
  _ENDWINDOW();
}

inline int browse() { return GETCONTROLINDEX(kBrowse, kWindow); }
inline HWND list() { return GETCONTROLHANDLE(kBrowse, kWindow); }
inline BrowseData& data() { return *browse_data(browse()); }
inline std::vector<RecordNumber> rows() { return data().rows; }
inline int selected() { return browse_selected_row(browse()); }
inline int rows_per_page() { return browse_rows_per_page(browse()); }
inline int thumb() { return browse_native::GETSCROLLPOS(data().scroll_bar); }
inline int thumb_max() { return browse_native::GETSCROLLRANGEMAX(data().scroll_bar); }
inline RecordNumber value() {
  return static_cast<RecordNumber>(GETPROPERTY(kWindow, kBrowse, "VALUE").as_numeric().integer);
}
inline void key(WORD vk) { SendMessageA(list(), WM_KEYDOWN, vk, 0); }

inline std::string cell(int row, int column) {
  char buffer[256] = {};
  LVITEMA item{};
  item.iSubItem = column - 1;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  SendMessageA(list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row - 1),
               reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// The colour drawn in cell (row, column) of the list right of its text,
// inside the grid lines, as the device context `dc` of the list shows it.
inline COLORREF cell_pixel(HDC dc, int row, int column) {
  const browse_native::CellRect r =
      browse_native::LISTVIEW_GETSUBITEMRECT(list(), row - 1, column - 1);
  return GetPixel(dc, r.left + r.width - 4, r.top + r.height / 2);
}

// The records of order positions [from, from + count), clipped to the table.
inline std::vector<RecordNumber> slice(const std::vector<RecordNumber>& order, int from,
                                       int count) {
  std::vector<RecordNumber> out;
  for (int i = from; i < from + count && i < static_cast<int>(order.size()); ++i) {
    out.push_back(order[static_cast<std::size_t>(i)]);
  }
  return out;
}

inline void notify(UINT code) {
  NMITEMACTIVATE n{};
  n.hdr.hwndFrom = list();
  n.hdr.code = code;
  SendMessageA(GETFORMHANDLE(kWindow), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

inline void set_selection(int row) {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row - 1),
               reinterpret_cast<LPARAM>(&item));
}

// What the list view does on a click below its last row: no row is
// selected any more.
inline void clear_selection() {
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

inline unsigned test_seed() {
  if (const char* s = std::getenv("VARDELLO_SEED")) return static_cast<unsigned>(std::atoi(s));
  return static_cast<unsigned>(GetTickCount());
}

class Browse : public ::testing::Test {
 protected:
  void SetUp() override { settings().date_format = "dd/mm/yyyy"; }
};

}  // namespace vardello::ui::test
