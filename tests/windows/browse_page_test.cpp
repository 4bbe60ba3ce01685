// The data-bound browse's page on real windows (ui/browse/page.cpp): the
// first fill, the six navigation keys against a model of the page
// (randomized, seed printed), the scroll bar range and thumb, the thumb jump,
// value assignment, refresh, the horizontal offset kept over refills, and
// cell texts by type and the colour callbacks. Throughout, the application's
// current area and record pointer must stay where the application left them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "browse_support.h"

namespace vardello::ui::test {
namespace {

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

// ---- the horizontal offset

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
  o.rows = table_rows("TYPED", {{"NAME"}, {"AMOUNT"}, {"PAID"}, {"DUE"}, {"NAME", "!!!-A9x"}});
  o.headers = {"Name", "Amount", "Paid", "Due", "Masked"};
  o.widths = {80, 60, 40, 80, 80};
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
  EXPECT_EQ(app::_BROWSECHARMASKDISPLAY("ab", "!!!"), "AB ");
}

TEST_F(Browse, ColourCallbacksRunOnTheRowsRecordAndPaintTheirCells) {
  // Three items after today, then today's, then older ones: today's row is
  // the fourth, not the selected first.
  // One day for the items, the colour rule and the check alike, so that a
  // run across midnight sees the same rule throughout.
  const Date today = Date::today();
  std::vector<Item> list_items = items(40);
  for (int i = 0; i < 3; ++i) {
    list_items[static_cast<std::size_t>(i)].date = Date::from_julian(today.julian() + 1 + i);
  }
  list_items[6].date = today;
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
  app::TableRows::Column date{reg::kSendDate}, type{reg::kType};
  date.back = [&] {
    check_place();
    const Value d = storage::FIELD_GET(reg::kSendDate);
    return d.as_date() == today ? green : grey;
  };
  type.back = [&] {
    check_place();
    const std::string direction = rtrim(storage::FIELD_GET(reg::kType).as_character());
    return text_equals(direction, "O") ? yellow : blue;
  };
  o.rows = table_rows(reg.alias(), {date, {reg::kReference}, type});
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
      EXPECT_EQ(entry[0], item.date == today ? green : grey);
      EXPECT_EQ(entry[1], std::nullopt);
      EXPECT_EQ(entry[2], item.type == "Out Bound" ? yellow : blue);
    }
    // On the screen: a row that is not selected shows the callbacks'
    // colours; a column without one is white.
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list());
    auto pixel = [&](int row, int column) { return cell_pixel(dc, row, column); };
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

}  // namespace
}  // namespace vardello::ui::test
