// The browse's page: filling it from the table, the value read and
// assignment, the refresh, the keyboard navigation and the scroll bar
// arithmetic.
//
// Every operation that moves among the rows runs inside a visit of the row
// source, so whatever the application had current (its work area and the
// table's record pointer) is the application's again when it returns. The list's horizontal scroll offset is read before a
// refill and put back after it, so a page scrolled to the right stays there.
//
// The row sources have no record filters, so the refresh and the value
// assignment have no filter to test records against.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>

#include "common/callstack.h"
#include "common/settings.h"
#include "ui/browse.h"
#include "ui/browse/internal.h"
#include "ui/browse/listview.h"
#include "ui/window.h"

namespace vardello::ui {

using namespace browse_native;
using browse_detail::list_of;
using browse_detail::row_of;
using browse_detail::table_open;

namespace browse_detail {

bool table_open(const BrowseData& data) { return data.source && data.source->open(); }

HWND list_of(int index) { return control_at(index).handle; }

int row_of(const BrowseData& data, std::int64_t record) {
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    if (data.rows[i] == record) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace browse_detail

namespace {

// Keeps the list's horizontal scroll offset across a refill.
class HorizontalOffset {
 public:
  explicit HorizontalOffset(HWND list) : list_(list), left_(LISTVIEW_HORIZONTALOFFSET(list)) {}
  // Scrolls back to the saved offset, whatever the refill did to it.
  void restore() const {
    const int now = LISTVIEW_HORIZONTALOFFSET(list_);
    if (now != left_) LISTVIEW_SCROLL(list_, now - left_, 0);
  }

 private:
  HWND list_;
  int left_;
};

// One colour per column from the source, on its current row.
template <class Colour_of>
BrowseData::RowColours row_colours(std::size_t columns, Colour_of colour_of) {
  BrowseData::RowColours out(columns);
  for (std::size_t c = 0; c < columns; ++c) out[c] = colour_of(c);
  return out;
}

BrowseData& data_of(int index) { return *browse_data(index); }

// The source is visited by the caller.
//
// At the end of the rows: past either end, or on the blank row past the
// last one, where a backward skip over no rows leaves the source without
// the end-of-file flag.
bool at_end(RowSource& rows) {
  return rows.end_of_rows() || rows.record() > rows.record_count();
}

void skip(RowSource& rows, std::int64_t n, CallSite where = CallSite()) {
  ProcFrame::note(where);
  rows.skip(n);
}

// Shows no rows, as a fill does that starts at the end of the table: the
// page of a table that is not open, at its end, or positioned after its last
// record.
void empty_page(int index) {
  BrowseData& d = data_of(index);
  LISTVIEWRESET(list_of(index));
  d.rows.clear();
  d.end_of_table = true;
}

// Notes what the thumb is measured by: the current row's position among
// the order's keys and the key count, or its record number and the record
// count when the order has no keys (or there is none).
void note_page_start(BrowseData& d, RowSource& rows) {
  if (const std::int64_t keys = rows.key_count(); keys > 0) {
    d.top_position = rows.key_position();
    d.scroll_count = keys;
  } else {
    d.top_position = rows.record();
    d.scroll_count = rows.record_count();
  }
}

// Selects `row` of the page as it is and moves the thumb with it.
void select_within_page(int index, int row) {
  LISTVIEW_SETCURSEL(list_of(index), row);
  browse_detail::move_thumb(index, browse_detail::SelectionMove::within_page);
}

// Every refill of the page: inside a visit of the source, `position` puts
// its current row on the row the page is to start from, or returns false to
// leave the page as it is; the page is filled from there; what the
// application had current and the horizontal offset are put back; the row
// that `row` chooses on the new page is selected and the thumb follows it.
// Returns whether the page was filled.
template <class Position, class Row>
bool refill(int index, Position position, Row row) {
  BrowseData& d = data_of(index);
  const HorizontalOffset offset(list_of(index));
  {
    const auto visit = d.source->visit();
    if (!visit || !position(*d.source)) return false;
    _BROWSEUPDATE(index);
  }
  offset.restore();
  LISTVIEW_SETCURSEL(list_of(index), row(d));
  browse_detail::move_thumb(index, browse_detail::SelectionMove::refill);
  return true;
}

// A refill of the page starting `offset` records away from `record`.
template <class Row>
void refill_from(int index, std::int64_t record, std::int64_t offset, Row row) {
  refill(
      index,
      [record, offset](RowSource& rows) {
        rows.go_to(record);
        if (offset != 0) skip(rows, offset);
        return true;
      },
      row);
}

int first_row(const BrowseData&) { return 1; }
int last_row(const BrowseData& d) { return static_cast<int>(d.rows.size()); }

}  // namespace

namespace browse_detail {

// The thumb stands for the selected row (the first row when none is
// selected): the key position of the page's first row, noted by the fill,
// plus the rows above the selected one: each row stands one key after the
// row above it. (Were deleted records hidden, a deleted record skipped
// between two rows would not be counted; this program shows them.)
void move_thumb(int index, SelectionMove move) {
  BrowseData& d = data_of(index);
  if (d.scroll_bar == nullptr) return;
  const std::int64_t count = d.scroll_count;
  const std::int64_t position = d.top_position + std::max(browse_selected_row(index), 1) - 1;
  // A bar already showing the range and position is not set again: each
  // setting repaints the bar, and most refills of a large table leave the
  // thumb where it is.
  const auto show = [&](int max, int at) {
    int now_min = 0, now_max = 0;
    GetScrollRange(d.scroll_bar, SB_CTL, &now_min, &now_max);
    if (now_min == 1 && now_max == max &&
        GETSCROLLPOS(d.scroll_bar) == std::clamp(at, 1, std::max(max, 1))) {
      return;
    }
    SETSCROLLRANGE(d.scroll_bar, 1, max);
    SETSCROLLPOS(d.scroll_bar, at);
  };
  if (count < 100) {
    // An empty table still needs a range the bar accepts.
    show(static_cast<int>(std::max<std::int64_t>(count, 1)), static_cast<int>(position));
  } else if (move == SelectionMove::refill) {
    show(100, static_cast<int>(position * 100 / count));
  }
}

}  // namespace browse_detail

// ---- values and helpers

BrowseData* browse_data(int index) {
  if (index < 1 || index > control_count()) return nullptr;
  const ControlRecord& c = control_at(index);
  if (c.deleted || c.kind != "BROWSE") return nullptr;
  return c.extension_as<BrowseData>();
}

int browse_rows_per_page(int index) { return std::max(1, LISTVIEWGETCOUNTPERPAGE(list_of(index))); }

int browse_selected_row(int index) {
  const int s = LISTVIEW_GETFIRSTITEM(list_of(index));
  const BrowseData* d = browse_data(index);
  return d != nullptr && s >= 1 && s <= static_cast<int>(d->rows.size()) ? s : 0;
}

// ---- the page

void _BROWSEUPDATE(int index) {
  ProcFrame procedure("_BROWSEUPDATE");
  BrowseData& d = data_of(index);
  RowSource& source = *d.source;
  HWND list = list_of(index);
  // Redrawn once, when the page is complete. Redrawing is off before the old
  // rows go too: a list that may redraw lays out its header and scroll bars
  // again and invalidates itself when it is emptied.
  list_message(list, WM_SETREDRAW, FALSE, 0);
  empty_page(index);
  if (d.scroll_bar != nullptr) note_page_start(d, source);
  const int n = browse_rows_per_page(index);
  const std::size_t columns = source.column_count();
  source.begin_page();
  const bool back_colours = source.has_back_colours();
  const bool fore_colours = source.has_fore_colours();
  std::vector<std::string> texts(columns);
  std::vector<std::uint32_t> rows;
  std::vector<BrowseData::RowColours> backs, fores;
  bool reached_end = false;
  for (int r = 1; r <= n; ++r) {
    // Rows already at their end show no row rather than the blank one.
    if (at_end(source)) {
      reached_end = true;
      break;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      ProcFrame::note(CallSite());
      source.cell_text(c, texts[c]);
    }
    if (back_colours) {
      backs.push_back(row_colours(columns, [&](std::size_t c) { return source.back_colour(c); }));
    }
    if (fore_colours) {
      fores.push_back(row_colours(columns, [&](std::size_t c) { return source.fore_colour(c); }));
    }
    ADDLISTVIEWITEMS(list, texts);
    rows.push_back(static_cast<std::uint32_t>(source.record()));
    skip(source, 1);
    if (at_end(source)) {
      reached_end = true;
      source.go_bottom();
      break;
    }
  }
  d.end_of_table = reached_end;
  d.rows = std::move(rows);
  if (back_colours) {
    d.row_back = std::move(backs);
  } else {
    d.row_back.reset();
  }
  if (fore_colours) {
    d.row_fore = std::move(fores);
  } else {
    d.row_fore.reset();
  }
  list_message(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

Value _BROWSEGETVALUE(int index) {
  const BrowseData* d = browse_data(index);
  if (d == nullptr || !table_open(*d)) return Value::integer(0);
  const int s = browse_selected_row(index);
  return Value::integer(s == 0 ? 0 : d->rows[static_cast<std::size_t>(s - 1)]);
}

void _BROWSEREFRESH(int index) {
  ProcFrame procedure("_BROWSEREFRESH");
  BrowseData& d = data_of(index);
  std::int64_t v = _BROWSEGETVALUE(index).as_numeric().integer;
  // A page that has become shorter (a column widened until the list needed
  // its horizontal scroll bar) keeps the selected record on its last row.
  const int page = LISTVIEWGETCOUNTPERPAGE(list_of(index));
  const int s = page >= 1 ? std::min(browse_selected_row(index), page) : browse_selected_row(index);
  if (!table_open(d)) {
    empty_page(index);
    return;
  }
  const auto start_page = [&](RowSource& rows) {
    // No row selected: the page starts at the source's own current row.
    if (v <= 0) v = rows.record();
    rows.go_to(v);
    if (s == 0 || s == 1) {
      // A row the page cannot start from: to the top.
      if (rows.outside_order()) rows.go_top();
      if (settings().deleted && rows.deleted()) rows.go_top();
    }
    if (at_end(rows)) {
      empty_page(index);
      return false;
    }
    // Record v lands on row s again.
    if (s != 0) skip(rows, 1 - s);
    return true;
  };
  refill(index, start_page, [&](const BrowseData& refilled) { return row_of(refilled, v); });
}

void _BROWSESETVALUE(int index, std::int64_t record) {
  ProcFrame procedure("_BROWSESETVALUE");
  if (record <= 0) return;
  const EventInfo& event = state().event;
  if (event.event_type == "BROWSE_ONCHANGE" && event.source == "C" && event.index == index) {
    fatal("BROWSE: Value property can't be changed inside ONCHANGE event. Program Terminated");
  }
  BrowseData& d = data_of(index);
  if (!table_open(d)) return;
  // The middle row; a page of one row has no middle below its first row.
  const int k = std::max(browse_rows_per_page(index) / 2, 1);
  bool past_last = false;
  const auto start_page = [&](RowSource& rows) {
    const std::int64_t count = rows.record_count();
    if (record > count + 1) return false;
    if (record == count + 1) {
      past_last = true;
      return false;
    }
    rows.go_to(record);
    if (at_end(rows)) return false;
    skip(rows, 1 - k);
    control_at(index).value = Value::integer(record);
    return true;
  };
  if (!refill(index, start_page,
              [&](const BrowseData& refilled) { return row_of(refilled, record); })) {
    if (!past_last) return;
    // The position after the last record: no rows, and the change action.
    control_at(index).value = Value::integer(record);
    empty_page(index);
  }
  // The change action learns from the event that a value assignment started
  // it; assigning the browse again from there is refused above.
  const std::string previous_type = state().event.event_type;
  state().event.event_type = "BROWSE_ONCHANGE";
  _BROWSEONCHANGE(index);
  state().event.event_type = previous_type;
}

// ---- navigation

void _BROWSEUP(int index) {
  ProcFrame procedure("_BROWSEUP");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  const int s = browse_selected_row(index);
  if (s == 1) {
    refill_from(index, d.rows.front(), -1, first_row);
  } else {
    select_within_page(index, s == 0 ? 1 : s - 1);
  }
  _BROWSEONCHANGE(index);
}

void _BROWSEDOWN(int index) {
  ProcFrame procedure("_BROWSEDOWN");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  const int n = browse_rows_per_page(index);
  const int s = browse_selected_row(index);
  if (s >= n) {
    // The last row of the last page: nothing moves, nothing runs.
    if (d.end_of_table) return;
    refill_from(index, d.rows.front(), 1, last_row);
  } else if (s < last_row(d)) {
    select_within_page(index, s + 1);
  }
  // On the last row of a short page the selection stays where it is.
  _BROWSEONCHANGE(index);
}

void _BROWSEPRIOR(int index) {
  ProcFrame procedure("_BROWSEPRIOR");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  const int n = browse_rows_per_page(index);
  if (browse_selected_row(index) == 1) {
    refill_from(index, d.rows.front(), 1 - n, first_row);
  } else {
    select_within_page(index, 1);
  }
  _BROWSEONCHANGE(index);
}

void _BROWSENEXT(int index) {
  ProcFrame procedure("_BROWSENEXT");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  const int n = browse_rows_per_page(index);
  if (browse_selected_row(index) >= n) {
    if (d.end_of_table) return;
    // The old last row becomes the first.
    refill_from(index, d.rows.back(), 0, last_row);
  } else {
    select_within_page(index, last_row(d));
  }
  _BROWSEONCHANGE(index);
}

void _BROWSEHOME(int index) {
  ProcFrame procedure("_BROWSEHOME");
  if (!table_open(data_of(index))) return;
  refill(
      index,
      [](RowSource& rows) {
        rows.go_top();
        return true;
      },
      first_row);
  _BROWSEONCHANGE(index);
}

void _BROWSEEND(int index) {
  ProcFrame procedure("_BROWSEEND");
  if (!table_open(data_of(index))) return;
  const int n = browse_rows_per_page(index);
  std::int64_t last = 0;
  refill(
      index,
      [&](RowSource& rows) {
        rows.go_bottom();
        last = rows.record();
        skip(rows, 1 - n);
        return true;
      },
      [&](const BrowseData& refilled) { return row_of(refilled, last); });
  _BROWSEONCHANGE(index);
}

// ---- scroll bar

void browse_thumb_jump(int index, int position) {
  ProcFrame procedure("_BROWSETHUMBJUMP");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.scroll_bar == nullptr) return;
  std::int64_t target = 0;
  {
    const auto visit = d.source->visit();
    if (!visit) return;
    RowSource& rows = *d.source;
    ProcFrame::note(CallSite());
    std::int64_t count = rows.key_count();
    if (count == 0) count = rows.record_count();
    // No rows: nowhere to jump to.
    if (count == 0) return;
    const std::int64_t range_max = std::max(1, GETSCROLLRANGEMAX(d.scroll_bar));
    const std::int64_t t = position * count / range_max;
    if (2 * t > count) {
      rows.go_bottom();
      skip(rows, -(count - t));
    } else {
      rows.go_top();
      skip(rows, t - 1);
    }
    if (at_end(rows)) skip(rows, -1);
    target = rows.record();
    // The bar is painted with the page that the value assignment below
    // invalidates. Painted at once, a themed bar costs a thumb jump under
    // Wine several times what the whole refill does.
    SETSCROLLPOSLATER(d.scroll_bar, position);
  }
  _BROWSESETVALUE(index, target);
}

// ---- change

void _BROWSEONCHANGE(int index) {
  _BROWSESYNC(index);
  Action change = control_at(index).change_action;
  _DOCONTROLEVENTPROCEDURE(change, index);
}

void _BROWSESYNC(int index) {
  if (!state().browse_sync) return;
  const BrowseData* d = browse_data(index);
  if (d == nullptr) return;
  const std::int64_t record = _BROWSEGETVALUE(index).as_numeric().integer;
  if (record == 0) return;
  d->source->follow(record);
}

}  // namespace vardello::ui
