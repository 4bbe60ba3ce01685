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

#include "common/callstack.h"
#include "common/settings.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/browse/internal.h"
#include "ui/browse/listview.h"
#include "ui/windows.h"

namespace vardello::ui {

using namespace browse_native;
using browse_detail::list_of;
using browse_detail::row_of;
using browse_detail::table_open;
using browse_detail::TableSession;

namespace browse_detail {

TableSession::TableSession(const std::string& alias) {
  saved_area_ = storage::current_area_number();
  area_ = storage::area_of_alias(alias);
  if (area_ == 0) return;
  storage::select_area_number(area_);
  saved_record_ = storage::RECNO();
}

TableSession::~TableSession() {
  if (area_ == 0) return;
  storage::select_area_number(area_);
  if (storage::current_area() != nullptr) storage::DBGOTO(Value::integer(saved_record_));
  storage::select_area_number(saved_area_);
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

// The text of one cell: the field of the current record by the type of its
// value.
std::string cell_text(const std::string& field, const std::string& mask) {
  const storage::WorkArea* area = storage::current_area();
  const int position = area != nullptr ? area->field_position(field) : 0;
  if (position > 0 && area->fields()[static_cast<std::size_t>(position - 1)].type == 'M') {
    return "<Memo>";
  }
  // A name that is no field of the area (or "ALIAS->NAME") goes through the
  // by-name read, which reports an unknown name as an error.
  const Value v = position > 0 ? storage::FIELDGET(position) : storage::FIELD_GET(field);
  switch (v.type()) {
    case Value::Type::numeric:
      return numeric_text(v.as_numeric());
    case Value::Type::date:
      return v.as_date().to_text();
    case Value::Type::logical:
      return v.as_logical() ? ".T." : ".F.";
    case Value::Type::character:
      return rtrim(mask.empty() ? v.as_character()
                                : _BROWSECHARMASKDISPLAY(v.as_character(), mask));
    default:
      return "Nil";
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

// Selects row `row` (1-based; outside the rows selects nothing new) and
// remembers it as the row the thumb stands for.
void select_row(int index, int row) {
  LISTVIEW_SETCURSEL(list_of(index), row);
  data_of(index).thumb_row = browse_selected_row(index);
}

// The browse's table is selected by the caller (a TableSession).
//
// At the end of the table: at end of file, or on the blank record past the
// last one, where a backward skip over an empty table leaves the pointer
// without the end-of-file flag.
bool at_end() { return storage::EOF_() || storage::RECNO() > storage::RECCOUNT(); }

void go_to(std::int64_t record) { storage::DBGOTO(Value::integer(record)); }
void skip(std::int64_t n) { storage::DBSKIP(Value::integer(n)); }

}  // namespace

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
  PROC_FRAME("_BROWSEUPDATE");
  if (storage::current_area() == nullptr) return;
  BrowseData& d = data_of(index);
  HWND list = list_of(index);
  d.end_of_table = false;
  LISTVIEWRESET(list);
  const int n = browse_rows_per_page(index);
  const std::size_t columns = d.fields.size();
  std::vector<std::uint32_t> rows;
  std::vector<std::vector<std::int64_t>> backs, fores;
  // Redrawn once, when the page is complete.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  for (int r = 1; r <= n; ++r) {
    // A table already at its end shows no row rather than its blank record.
    if (at_end()) {
      d.end_of_table = true;
      break;
    }
    std::vector<std::string> texts;
    texts.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      PROC_LINE();
      texts.push_back(cell_text(d.fields[c], c < d.input_masks.size() ? d.input_masks[c] : ""));
    }
    if (!d.back_colours.empty()) backs.push_back(row_colours(d.back_colours, columns));
    if (!d.fore_colours.empty()) fores.push_back(row_colours(d.fore_colours, columns));
    ADDLISTVIEWITEMS(list, texts);
    rows.push_back(storage::RECNO());
    PROC_LINE();
    skip(1);
    if (at_end()) {
      d.end_of_table = true;
      storage::DBGOBOTTOM();
      break;
    }
  }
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
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

Value _BROWSEGETVALUE(int index) {
  const BrowseData* d = browse_data(index);
  if (d == nullptr || !table_open(*d)) return Value::integer(0);
  const int s = browse_selected_row(index);
  return Value::integer(s == 0 ? 0 : d->rows[static_cast<std::size_t>(s - 1)]);
}

void _BROWSEREFRESH(int index) {
  PROC_FRAME("_BROWSEREFRESH");
  BrowseData& d = data_of(index);
  HWND list = list_of(index);
  std::int64_t v = _BROWSEGETVALUE(index).as_numeric().integer;
  const HorizontalOffset offset(list);
  // A page that has become shorter (a column widened until the list needed
  // its horizontal scroll bar) keeps the selected record on its last row.
  const int page = LISTVIEWGETCOUNTPERPAGE(list);
  const int s = page >= 1 ? std::min(browse_selected_row(index), page) : browse_selected_row(index);
  if (!table_open(d)) {
    LISTVIEWRESET(list);
    d.rows.clear();
    return;
  }
  {
    TableSession table(d.alias);
    if (v <= 0) v = table.saved_record();
    go_to(v);
    if (s == 0 || s == 1) {
      // A record the page cannot start from: to the top.
      if (storage::INDEXORD() != 0 && storage::ORDKEYVAL().is_nil()) storage::DBGOTOP();
      if (settings().deleted && storage::DELETED()) storage::DBGOTOP();
    }
    if (at_end()) {
      LISTVIEWRESET(list);
      d.rows.clear();
      d.end_of_table = true;
      return;
    }
    PROC_LINE();
    _BROWSEVSCROLLUPDATE(index);
    if (s != 0) skip(1 - s);
    _BROWSEUPDATE(index);
  }
  offset.restore();
  select_row(index, row_of(d, v));
}

void _BROWSESETVALUE(int index, std::int64_t record, int row) {
  PROC_FRAME("_BROWSESETVALUE");
  if (record <= 0) return;
  const EventInfo& event = state().event;
  if (event.event_type == "BROWSE_ONCHANGE" && event.source == "C" && event.index == index) {
    fatal("BROWSE: Value property can't be changed inside ONCHANGE event. Program Terminated");
  }
  BrowseData& d = data_of(index);
  if (!table_open(d)) return;
  HWND list = list_of(index);
  const bool row_given = row != 0;
  int k = row_given ? row : browse_rows_per_page(index) / 2;
  // A page of one row has no middle below its first row.
  k = std::max(k, 1);
  const HorizontalOffset offset(list);
  {
    TableSession table(d.alias);
    const std::int64_t count = storage::RECCOUNT();
    if (record > count + 1) return;
    if (record == count + 1) {
      control_at(index).value = Value::integer(record);
      LISTVIEWRESET(list);
      d.rows.clear();
    } else {
      go_to(record);
      if (at_end()) return;
      PROC_LINE();
      if (!row_given) _BROWSEVSCROLLUPDATE(index);
      skip(1 - k);
      control_at(index).value = Value::integer(record);
      _BROWSEUPDATE(index);
    }
  }
  if (!d.rows.empty()) {
    offset.restore();
    select_row(index, row_of(d, record));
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
  PROC_FRAME("_BROWSEUP");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  HWND list = list_of(index);
  const int s = browse_selected_row(index);
  if (s == 1) {
    const HorizontalOffset offset(list);
    {
      TableSession table(d.alias);
      go_to(d.rows.front());
      skip(-1);
      _BROWSEVSCROLLUPDATE(index);
      _BROWSEUPDATE(index);
    }
    offset.restore();
    select_row(index, 1);
  } else if (s == 0) {
    select_row(index, 1);
  } else {
    select_row(index, s - 1);
    _BROWSEVSCROLLFASTUPDATE(index, -1);
  }
  _BROWSEONCHANGE(index);
}

void _BROWSEDOWN(int index) {
  PROC_FRAME("_BROWSEDOWN");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  HWND list = list_of(index);
  const int n = browse_rows_per_page(index);
  const int s = browse_selected_row(index);
  const int count = static_cast<int>(d.rows.size());
  if (s >= n) {
    // The last row of the last page: nothing moves, nothing runs.
    if (d.end_of_table) return;
    const HorizontalOffset offset(list);
    {
      TableSession table(d.alias);
      go_to(d.rows.front());
      skip(1);
      _BROWSEUPDATE(index);
      // The thumb shows the row that will be selected.
      go_to(d.rows.back());
      _BROWSEVSCROLLUPDATE(index);
    }
    offset.restore();
    select_row(index, static_cast<int>(d.rows.size()));
  } else if (s == 0) {
    select_row(index, 1);
  } else if (s < count) {
    select_row(index, s + 1);
    _BROWSEVSCROLLFASTUPDATE(index, 1);
  }
  // On the last row of a short page the selection stays where it is.
  _BROWSEONCHANGE(index);
}

void _BROWSEPRIOR(int index) {
  PROC_FRAME("_BROWSEPRIOR");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  HWND list = list_of(index);
  const int n = browse_rows_per_page(index);
  const int s = browse_selected_row(index);
  if (s == 1) {
    const HorizontalOffset offset(list);
    {
      TableSession table(d.alias);
      go_to(d.rows.front());
      skip(1 - n);
      _BROWSEVSCROLLUPDATE(index);
      _BROWSEUPDATE(index);
    }
    offset.restore();
  } else if (s > 1) {
    _BROWSEVSCROLLFASTUPDATE(index, 1 - s);
  }
  select_row(index, 1);
  _BROWSEONCHANGE(index);
}

void _BROWSENEXT(int index) {
  PROC_FRAME("_BROWSENEXT");
  BrowseData& d = data_of(index);
  if (!table_open(d) || d.rows.empty()) return;
  HWND list = list_of(index);
  const int n = browse_rows_per_page(index);
  const int s = browse_selected_row(index);
  const int count = static_cast<int>(d.rows.size());
  if (s >= n) {
    if (d.end_of_table) return;
    const HorizontalOffset offset(list);
    {
      TableSession table(d.alias);
      // The old last row becomes the first.
      go_to(d.rows.back());
      _BROWSEUPDATE(index);
      go_to(d.rows.back());
      _BROWSEVSCROLLUPDATE(index);
    }
    offset.restore();
    select_row(index, static_cast<int>(d.rows.size()));
  } else {
    select_row(index, count);
    if (s > 0) _BROWSEVSCROLLFASTUPDATE(index, count - s);
  }
  _BROWSEONCHANGE(index);
}

void _BROWSEHOME(int index) {
  PROC_FRAME("_BROWSEHOME");
  BrowseData& d = data_of(index);
  if (!table_open(d)) return;
  HWND list = list_of(index);
  const HorizontalOffset offset(list);
  {
    TableSession table(d.alias);
    storage::DBGOTOP();
    _BROWSEVSCROLLUPDATE(index);
    _BROWSEUPDATE(index);
  }
  offset.restore();
  select_row(index, 1);
  _BROWSEONCHANGE(index);
}

void _BROWSEEND(int index) {
  PROC_FRAME("_BROWSEEND");
  BrowseData& d = data_of(index);
  if (!table_open(d)) return;
  HWND list = list_of(index);
  const int n = browse_rows_per_page(index);
  const HorizontalOffset offset(list);
  std::int64_t last = 0;
  {
    TableSession table(d.alias);
    storage::DBGOBOTTOM();
    last = storage::RECNO();
    _BROWSEVSCROLLUPDATE(index);
    skip(1 - n);
    _BROWSEUPDATE(index);
  }
  offset.restore();
  select_row(index, row_of(d, last));
  _BROWSEONCHANGE(index);
}

// ---- scroll bar

void _BROWSEVSCROLLUPDATE(int index) {
  BrowseData& d = data_of(index);
  if (d.scroll_bar == nullptr) return;
  std::int64_t position = 0, count = 0;
  if (const std::int64_t keys = storage::ORDKEYCOUNT(); keys > 0) {
    position = storage::ORDKEYNO();
    count = keys;
  } else {
    position = storage::RECNO();
    count = storage::RECCOUNT();
  }
  d.scroll_count = count;
  if (count < 100) {
    // An empty table still needs a range the bar accepts.
    SETSCROLLRANGE(d.scroll_bar, 1, static_cast<int>(std::max<std::int64_t>(count, 1)));
    SETSCROLLPOS(d.scroll_bar, static_cast<int>(position));
  } else {
    SETSCROLLRANGE(d.scroll_bar, 1, 100);
    SETSCROLLPOS(d.scroll_bar, static_cast<int>(position * 100 / count));
  }
}

void _BROWSEVSCROLLFASTUPDATE(int index, int delta) {
  BrowseData& d = data_of(index);
  if (d.scroll_bar == nullptr || d.scroll_count == 0 || d.scroll_count >= 100) return;
  const int position = GETSCROLLPOS(d.scroll_bar) + delta;
  SETSCROLLRANGE(d.scroll_bar, 1, static_cast<int>(d.scroll_count));
  SETSCROLLPOS(d.scroll_bar, position);
}

void browse_thumb_jump(int index, int position) {
  PROC_FRAME("_BROWSETHUMBJUMP");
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
    SETSCROLLPOS(d.scroll_bar, position);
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
  const int saved = storage::current_area_number();
  storage::select_area_number(area);
  go_to(record);
  storage::select_area_number(saved);
}

}  // namespace vardello::ui
