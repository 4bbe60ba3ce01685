/*
 * Feeds a browse from a table's work area: a visit selects the table, the caller moves the record
 * pointer, then asks for the cells and colours of the record it stands on. The movement and query
 * calls act on whatever work area is current, so they count on a live visit. begin_page() finds
 * the fields for a page and cell_text() reads by those positions. open() and follow() look up the
 * alias themselves.
 */
#include "app/table_rows.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/value.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"

namespace vardello::app {
namespace {

// Selects the table for its life and afterwards puts back the table's
// record pointer and (through its AreaSwitch) the work area that was current.
class TableVisit final : public ui::RowSource::Visit {
 public:
  // The record number is read in the body, after in_area_ has switched, so it belongs to this
  // table.
  explicit TableVisit(int area) : area_(area), in_area_(area) {
    saved_record_ = storage::RECNO();
  }
  ~TableVisit() override {
    // Selected again because code run during the visit may have left another area current.
    // in_area_ is destroyed after this body, so the earlier area comes back last.
    storage::select_area_number(area_);
    if (storage::current_area() != nullptr) storage::DBGOTO(Value::integer(saved_record_));
  }

 private:
  int area_;
  storage::AreaSwitch in_area_;
  std::uint32_t saved_record_ = 0;
};

std::string numeric_text(const Numeric& n) {
  char buffer[64];
  if (n.is_integer) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n.integer));
  } else {
    // A negative count would make printf fall back to six decimals; the clamp turns it into none.
    // 3.5 with 2 decimals gives "3.50".
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(n.decimals, 0, 15), n.real);
  }
  return buffer;
}

}  // namespace

TableRows::TableRows(std::string alias, std::vector<Column> columns)
    : alias_(std::move(alias)), columns_(std::move(columns)) {
  for (const Column& c : columns_) {
    any_back_ = any_back_ || static_cast<bool>(c.back);
    any_fore_ = any_fore_ || static_cast<bool>(c.fore);
  }
}

std::unique_ptr<ui::RowSource::Visit> TableRows::visit() {
  const int area = storage::area_of_alias(alias_);
  if (area == 0) return nullptr;
  return std::make_unique<TableVisit>(area);
}

bool TableRows::open() { return storage::area_of_alias(alias_) != 0; }

std::int64_t TableRows::record() { return storage::RECNO(); }
std::int64_t TableRows::record_count() { return storage::RECCOUNT(); }
std::int64_t TableRows::key_position() { return storage::ORDKEYNO(); }
std::int64_t TableRows::key_count() { return storage::ORDKEYCOUNT(); }
void TableRows::go_to(std::int64_t record) { storage::DBGOTO(Value::integer(record)); }
void TableRows::skip(std::int64_t rows) { storage::DBSKIP(Value::integer(rows)); }
void TableRows::go_top() { storage::DBGOTOP(); }
void TableRows::go_bottom() { storage::DBGOBOTTOM(); }
bool TableRows::end_of_rows() { return storage::EOF_(); }
bool TableRows::outside_order() {
  // Without a controlling index no record counts as outside; with one, a nil key marks it.
  return storage::INDEXORD() != 0 && storage::ORDKEYVAL().is_nil();
}
bool TableRows::deleted() { return storage::DELETED(); }

void TableRows::begin_page() {
  // The table and its fields stay the same while a page is filled.
  const storage::WorkArea* area = storage::current_area();
  places_.clear();
  for (const Column& c : columns_) {
    FieldPlace place;
    place.position = area != nullptr ? area->field_position(c.field) : 0;
    // Positions count from 1, so 0 must be ruled out before the index is formed; the same test
    // covers a null area.
    place.memo = place.position > 0 &&
                 area->fields()[static_cast<std::size_t>(place.position - 1)].type == 'M';
    places_.push_back(place);
  }
}

void TableRows::cell_text(std::size_t column, std::string& out) {
  const Column& c = columns_[column];
  // A column without a place yet, as before the first begin_page(), gets position 0 and so the
  // by-name read.
  const FieldPlace place = column < places_.size() ? places_[column] : FieldPlace{};
  if (place.memo) {
    out = "<Memo>";
    return;
  }
  // A name that is no field of the table (or "ALIAS->NAME") goes through the
  // by-name read, which reports an unknown name as an error.
  const Value v =
      place.position > 0 ? storage::FIELDGET(place.position) : storage::FIELD_GET(c.field);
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
      // masked keeps the masked text alive while the view text points at it.
      if (!c.mask.empty()) text = masked = _BROWSECHARMASKDISPLAY(v.as_character(), c.mask);
      out.assign(rtrimmed(text));
      return;
    }
    default:
      out = "Nil";
      return;
  }
}

std::optional<Colour> TableRows::back_colour(std::size_t column) {
  if (!columns_[column].back) return std::nullopt;
  return columns_[column].back();
}

std::optional<Colour> TableRows::fore_colour(std::size_t column) {
  if (!columns_[column].fore) return std::nullopt;
  return columns_[column].fore();
}

// The mask sets the length: longer text is cut, shorter text is filled with blanks. A literal uses
// up the position it stands on, so "ab12" through "!A-99" gives "Ab-2 ".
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

void TableRows::follow(std::int64_t record) {
  const int area = storage::area_of_alias(alias_);
  if (area == 0) return;
  // go_to() acts on the current area, so the switch comes first; its end restores the area, not
  // the record.
  storage::AreaSwitch in_area(area);
  go_to(record);
}

}  // namespace vardello::app
