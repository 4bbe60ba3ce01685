// The browse's page: filling it from the table, the value read and
// assignment, the refresh, the keyboard navigation and the scroll bar
// arithmetic.
//
// Every operation that touches the table runs inside a TableSession, so the
// current work area and the table's record pointer are the application's
// again when it returns. The list's horizontal scroll offset is read before a
// refill and put back after it, so a page scrolled to the right stays there.
//
// The table layer has no record filters, so the refresh and the value
// assignment have no filter to test records against.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/callstack.h"
#include "common/settings.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/browse/internal.h"
#include "ui/browse/listview.h"
#include "ui/window.h"

namespace vardello::ui {

using namespace browse_native;
using browse_detail::list_of;
using browse_detail::row_of;
using browse_detail::table_open;
using browse_detail::TableSession;

namespace browse_detail {

TableSession::TableSession(const std::string& alias)
    : area_(storage::area_of_alias(alias)), in_area_(area_) {
  if (area_ != 0) saved_record_ = storage::RECNO();
}

TableSession::~TableSession() {
  if (area_ == 0) return;
  storage::select_area_number(area_);
  if (storage::current_area() != nullptr) storage::DBGOTO(Value::integer(saved_record_));
}

bool table_open(const BrowseData& data) { return storage::area_of_alias(data.alias) != 0; }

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

std::string numeric_text(const Numeric& n) {
  char buffer[64];
  if (n.is_integer) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n.integer));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(n.decimals, 0, 15), n.real);
  }
  return buffer;
}

// Where a column's value comes from, found once per fill: the field's
// position in the browse's area (0 for a name that is no field of it, such
// as "ALIAS->NAME") and whether it is a memo. The area and its fields stay
// the same while a page is filled.
struct ColumnSource {
  int position = 0;
  bool memo = false;
};

ColumnSource column_source(const storage::WorkArea* area, const std::string& field) {
  ColumnSource source;
  source.position = area != nullptr ? area->field_position(field) : 0;
  source.memo = source.position > 0 &&
                area->fields()[static_cast<std::size_t>(source.position - 1)].type == 'M';
  return source;
}

// Puts the text of one cell in `out`: the field of the current record by the
// type of its value. `out` keeps its storage from row to row.
void cell_text(std::string& out, const std::string& field, const ColumnSource& source,
               const std::string& mask, CallSite where = CallSite()) {
  ProcFrame::note(where);
  if (source.memo) {
    out = "<Memo>";
    return;
  }
  // A name that is no field of the area (or "ALIAS->NAME") goes through the
  // by-name read, which reports an unknown name as an error.
  const Value v =
      source.position > 0 ? storage::FIELDGET(source.position) : storage::FIELD_GET(field);
  switch (v.type()) {
    case Value::Type::numeric:
      out = numeric_text(v.as_numeric());
      return;
    case Value::Type::date:
      out = v.as_date().to_text();
      return;
    case Value::Type::logical:
      out = v.as_logical() ? ".T." : ".F.";
      return;
    case Value::Type::character: {
      // Without its trailing blanks.
      std::string_view text = v.as_character();
      std::string masked;
      if (!mask.empty()) text = masked = _BROWSECHARMASKDISPLAY(v.as_character(), mask);
      out.assign(rtrimmed(text));
      return;
    }
    default:
      out = "Nil";
      return;
  }
}

// One colour per column from the callbacks, with the table on the row's
// record; -1 where a column has none.
std::vector<std::int64_t> row_colours(const std::vector<Action>& callbacks, std::size_t columns) {
  std::vector<std::int64_t> out(columns, -1);
  // Only a list with one entry per field is used.
  if (callbacks.size() != columns) return out;
  for (std::size_t c = 0; c < columns; ++c) {
    if (callbacks[c]) out[c] = native_colour(callbacks[c]());
  }
  return out;
}

BrowseData& data_of(int index) { return *browse_data(index); }

// The browse's table is selected by the caller (a TableSession).
//
// At the end of the table: at end of file, or on the blank record past the
// last one, where a backward skip over an empty table leaves the pointer
// without the end-of-file flag.
bool at_end() { return storage::EOF_() || storage::RECNO() > storage::RECCOUNT(); }

void go_to(std::int64_t record) { storage::DBGOTO(Value::integer(record)); }
void skip(std::int64_t n, CallSite where = CallSite()) {
  ProcFrame::note(where);
  storage::DBSKIP(Value::integer(n));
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

// Notes what the thumb is measured by: the current record's position among
// the controlling order's keys and the key count, or its record number and
// the record count when the order has no keys (or there is none).
void note_page_start(BrowseData& d) {
  if (const std::int64_t keys = storage::ORDKEYCOUNT(); keys > 0) {
    d.top_position = storage::ORDKEYNO();
    d.scroll_count = keys;
  } else {
    d.top_position = storage::RECNO();
    d.scroll_count = storage::RECCOUNT();
  }
}

// Selects `row` of the page as it is and moves the thumb with it.
void select_within_page(int index, int row) {
  LISTVIEW_SETCURSEL(list_of(index), row);
  browse_detail::move_thumb(index, browse_detail::SelectionMove::within_page);
}

// Every refill of the page: with the browse's table selected, `position`
// puts its pointer on the record the page is to start from, or returns false
// to leave the page as it is; the page is filled from there; the table's
// pointer, the current area and the horizontal offset are put back; the row
// that `row` chooses on the new page is selected and the thumb follows it.
// Returns whether the page was filled.
template <class Position, class Row>
bool refill(int index, Position position, Row row) {
  BrowseData& d = data_of(index);
  const HorizontalOffset offset(list_of(index));
  {
    TableSession table(d.alias);
    if (!table.open() || !position()) return false;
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
      [record, offset] {
        go_to(record);
        if (offset != 0) skip(offset);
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

Value colour_value(const Colour& colour) {
  return Value::array(
      {Value::integer(colour.red), Value::integer(colour.green), Value::integer(colour.blue)});
}

std::int64_t native_colour(const Value& value) {
  if (value.is_numeric()) return static_cast<std::int64_t>(value.as_numeric().as_double());
  if (!value.is_array() || value.as_array().size() != 3) return -1;
  const auto& a = value.as_array();
  std::int64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    if (!a[static_cast<std::size_t>(i)].is_numeric()) return -1;
    parts[i] = static_cast<std::int64_t>(a[static_cast<std::size_t>(i)].as_numeric().as_double());
  }
  return parts[0] + parts[1] * 256 + parts[2] * 65536;
}

BrowseData* browse_data(int index) {
  if (index < 1 || index > control_count()) return nullptr;
  const ControlRecord& c = control_at(index);
  if (c.deleted || c.kind != "BROWSE") return nullptr;
  return c.extension_as<BrowseData>();
}

std::string _BROWSECHARMASKDISPLAY(const std::string& text, const std::string& mask) {
  std::string out;
  out.reserve(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char m = mask[i];
    const char ch = i < text.size() ? text[i] : ' ';
    if (m == '!') {
      out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    } else if (m == 'A' || m == '9') {
      out += ch;
    } else {
      out += m;
    }
  }
  return out;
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
  if (storage::current_area() == nullptr) return;
  BrowseData& d = data_of(index);
  HWND list = list_of(index);
  // Redrawn once, when the page is complete. Redrawing is off before the old
  // rows go too: a list that may redraw lays out its header and scroll bars
  // again and invalidates itself when it is emptied.
  list_message(list, WM_SETREDRAW, FALSE, 0);
  empty_page(index);
  if (d.scroll_bar != nullptr) note_page_start(d);
  const int n = browse_rows_per_page(index);
  const std::size_t columns = d.fields.size();
  std::vector<ColumnSource> sources;
  sources.reserve(columns);
  for (const std::string& field : d.fields) {
    sources.push_back(column_source(storage::current_area(), field));
  }
  std::vector<std::string> texts(columns);
  std::vector<std::uint32_t> rows;
  std::vector<std::vector<std::int64_t>> backs, fores;
  bool reached_end = false;
  for (int r = 1; r <= n; ++r) {
    // A table already at its end shows no row rather than its blank record.
    if (at_end()) {
      reached_end = true;
      break;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      cell_text(texts[c], d.fields[c], sources[c],
                c < d.input_masks.size() ? d.input_masks[c] : "");
    }
    if (!d.back_colours.empty()) backs.push_back(row_colours(d.back_colours, columns));
    if (!d.fore_colours.empty()) fores.push_back(row_colours(d.fore_colours, columns));
    ADDLISTVIEWITEMS(list, texts);
    rows.push_back(storage::RECNO());
    skip(1);
    if (at_end()) {
      reached_end = true;
      storage::DBGOBOTTOM();
      break;
    }
  }
  d.end_of_table = reached_end;
  d.rows = std::move(rows);
  if (d.back_colours.empty()) {
    d.row_back.reset();
  } else {
    d.row_back = std::move(backs);
  }
  if (d.fore_colours.empty()) {
    d.row_fore.reset();
  } else {
    d.row_fore = std::move(fores);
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
  const auto start_page = [&] {
    // No row selected: the page starts at the table's own record.
    if (v <= 0) v = storage::RECNO();
    go_to(v);
    if (s == 0 || s == 1) {
      // A record the page cannot start from: to the top.
      if (storage::INDEXORD() != 0 && storage::ORDKEYVAL().is_nil()) storage::DBGOTOP();
      if (settings().deleted && storage::DELETED()) storage::DBGOTOP();
    }
    if (at_end()) {
      empty_page(index);
      return false;
    }
    // Record v lands on row s again.
    if (s != 0) skip(1 - s);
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
  const auto start_page = [&] {
    const std::int64_t count = storage::RECCOUNT();
    if (record > count + 1) return false;
    if (record == count + 1) {
      past_last = true;
      return false;
    }
    go_to(record);
    if (at_end()) return false;
    skip(1 - k);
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
      [] {
        storage::DBGOTOP();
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
      [&] {
        storage::DBGOBOTTOM();
        last = storage::RECNO();
        skip(1 - n);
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
    TableSession table(d.alias);
    std::int64_t count = storage::ORDKEYCOUNT();
    if (count == 0) count = storage::RECCOUNT();
    // An empty table has nowhere to jump to.
    if (count == 0) return;
    const std::int64_t range_max = std::max(1, GETSCROLLRANGEMAX(d.scroll_bar));
    const std::int64_t t = position * count / range_max;
    if (2 * t > count) {
      storage::DBGOBOTTOM();
      skip(-(count - t));
    } else {
      storage::DBGOTOP();
      skip(t - 1);
    }
    if (at_end()) skip(-1);
    target = storage::RECNO();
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
  const int area = storage::area_of_alias(d->alias);
  const std::int64_t record = _BROWSEGETVALUE(index).as_numeric().integer;
  if (area == 0 || record == 0) return;
  storage::AreaSwitch in_area(area);
  go_to(record);
}

}  // namespace vardello::ui
