#include "tool/selection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/error.h"
#include "common/text.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/dbf1.h"

namespace vardello::tool {
namespace {

using namespace vardello::storage;

// Installs a handler for the storage errors of one step and puts the previous
// one back afterwards. The handler may hand an error on to the previous one.
class ScopedHandler {
 public:
  using Handler = std::function<ErrorAnswer(Error& e, const ErrorHandler& previous)>;
  explicit ScopedHandler(Handler handler) : handler_(std::move(handler)) {
    previous_ = set_error_handler([this](Error& e) { return handler_(e, previous_); });
  }
  ~ScopedHandler() { set_error_handler(std::move(previous_)); }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  Handler handler_;
  ErrorHandler previous_;
};

// The index cannot answer for a date: first_of_date orders as a rebuild would.
struct IndexUnusable {};

Date parse_date_option(const std::string& option, const std::string& text) {
  const std::optional<Date> date = Date::from_iso(text);
  if (!date || date->empty()) {
    throw usage_error(option + " \"" + text + "\" is not a date of the form YYYY-MM-DD");
  }
  return *date;
}

// A date field's value as a date; a null (extended tables) is no date.
Date date_of(const Value& value) { return value.is_date() ? value.as_date() : Date(); }

// Every record, one at a time through the work area.
void scan_records(const DateRange& range, int date_position, const std::function<bool()>& keep,
                  std::vector<Hit>& hits) {
  for (DBGOTOP(); !EOF_(); DBSKIP(Value::integer(1))) {
    const Date date = date_of(FIELDGET(date_position));
    if (range.contains(date) && keep()) hits.push_back({date, RECNO()});
  }
}

// Every record dated in `range` (limited), read in blocks with the date field
// alone decoded; `visit` gets each one's number and date.
void scan_dates(int date_position, const DateRange& range,
                const std::function<void(RecordNumber, Date)>& visit) {
  auto* area = dynamic_cast<DbfArea*>(current_area());
  if (area == nullptr) throw ToolError("the table is not open with the table driver");
  const FieldInfo& f = area->fields()[static_cast<std::size_t>(date_position - 1)];
  // Eight digits in a date field spell the date they read as (or none, for
  // an impossible one), and such dates sort as their digits do: a field whose
  // digits lie outside the range's holds no date of the range and needs no
  // decoding. Any other bytes are decoded as a field read decodes them.
  const std::string low = range.from.empty() ? "00000000" : range.from.to_dtos();
  const std::string high = range.to.empty() ? "99999999" : range.to.to_dtos();
  std::function<bool(const std::uint8_t*)> outside;
  if (f.type == 'D' && f.length == 8) {
    outside = [&](const std::uint8_t* p) {
      for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
      }
      return std::memcmp(p, low.data(), 8) < 0 || std::memcmp(p, high.data(), 8) > 0;
    };
  }
  const bool read = area->ScanField(
      date_position,
      [&](RecordNumber n, const Value& value) {
        const Date date = date_of(value);
        if (range.contains(date)) visit(n, date);
      },
      outside);
  if (!read) throw ToolError("the table cannot be read");
}

// The records dated in the range, from their dates alone; then the work area
// visits only those for `keep`.
void scan_range(const DateRange& range, int date_position, const std::function<bool()>& keep,
                std::vector<Hit>& hits) {
  std::vector<Hit> dated;
  scan_dates(date_position, range, [&](RecordNumber n, Date date) { dated.push_back({date, n}); });
  for (const Hit& hit : dated) {
    DBGOTO(Value::integer(hit.record));
    if (keep()) hits.push_back(hit);
  }
}

}  // namespace

bool take_range_option(const Args& args, std::size_t& i, RangeOptions& options) {
  const std::string& option = args[i];
  if (option != "--from" && option != "--to" && option != "--type") return false;
  if (i + 1 == args.size()) {
    throw usage_error(option + (option == "--type" ? " needs \"In Bound\" or \"Out Bound\""
                                                   : " needs a date YYYY-MM-DD"));
  }
  const std::string& value = args[++i];
  if (option == "--from") {
    options.range.from = parse_date_option(option, value);
  } else if (option == "--to") {
    options.range.to = parse_date_option(option, value);
  } else {
    options.type.clear();
    for (const char* direction : reg::kDirections) {
      if (equal_ignoring_case(value, direction)) options.type = direction;
    }
    if (options.type.empty()) {
      throw usage_error("--type takes \"In Bound\" or \"Out Bound\", not \"" + value + "\"");
    }
  }
  return true;
}

void check_range(const RangeOptions& options) {
  const DateRange& r = options.range;
  if (!r.from.empty() && !r.to.empty() && r.from > r.to) {
    throw usage_error("--from " + r.from.to_iso() + " is after --to " + r.to.to_iso());
  }
}

void open_table_to_read(const std::string& table) {
  ScopedHandler refuse([](Error& e, const ErrorHandler&) -> ErrorAnswer {
    std::string message = error_message(e);
    if (e.gencode != EG_OPEN) throw ToolError(message);
    if (e.oscode == 2 || e.oscode == 3) message += ": there is no such table";
    if (e.oscode == 32) message += "; close the register and try again";
    throw ToolError(message, 2);
  });
  open_table(table, true);
}

int required_field(const std::string& table, const char* name, char type) {
  const int position = FIELDPOS(name);
  if (position == 0) throw ToolError(table + " has no field " + name);
  const FieldInfo& f = current_area()->fields()[static_cast<std::size_t>(position - 1)];
  if (type != 0 && f.type != type) {
    throw ToolError(table + ": field " + name + " has type " + std::string(1, f.type) + ", not " +
                    std::string(1, type));
  }
  return position;
}

DirectionTest::DirectionTest(const std::string& table, const std::string& type)
    : type_(type) {
  if (!type.empty()) position_ = required_field(table, reg::kType);
}

bool DirectionTest::operator()() const {
  if (position_ == 0) return true;
  const Value value = FIELDGET(position_);
  return value.is_character() && equal_ignoring_case(rtrim(value.as_character()), type_);
}

std::vector<Hit> select_records(const std::string& table, const DateRange& range,
                                const std::function<bool()>& keep, Access access) {
  const int date_position = required_field(table, reg::kSendDate, 'D');
  std::vector<Hit> hits;
  // Without a range every record is visited anyway: one pass does it.
  if (access == Access::dates && range.limited()) {
    scan_range(range, date_position, keep, hits);
  } else {
    scan_records(range, date_position, keep, hits);
  }
  return hits;
}

bool without_index_errors(const std::function<void()>& use) {
  try {
    ScopedHandler index_errors([](Error& e, const ErrorHandler& previous) -> ErrorAnswer {
      if (e.subsystem == "DBFNTX") throw IndexUnusable();
      return previous ? previous(e) : ErrorAnswer::break_off;
    });
    use();
    return true;
  } catch (const IndexUnusable&) {
    return false;
  }
}

RecordNumber first_of_date(Date date, bool indexed) {
  const int date_position = FIELDPOS(reg::kSendDate);
  if (date_position == 0) throw ToolError("the table has no field " + std::string(reg::kSendDate));
  std::vector<RecordNumber> dated;  // ascending
  scan_dates(date_position, DateRange{date, date},
             [&](RecordNumber n, Date) { dated.push_back(n); });
  if (dated.empty()) return 0;
  if (!indexed) return dated.front();
  RecordNumber answer = dated.front();
  // A damaged index is no reason to give up: the table still answers.
  without_index_errors([&] {
    ORDSETFOCUS(Value::integer(2));
    std::vector<RecordNumber> entries;  // in the index's order
    if (DBSEEK(Value::date(date))) {
      for (; !EOF_(); DBSKIP(Value::integer(1))) {
        const Value key = ORDKEYVAL();
        if (!key.is_date() || key.as_date() != date) break;
        entries.push_back(RECNO());
        if (entries.size() > dated.size()) break;  // more entries than records
      }
    }
    const RecordNumber first = entries.empty() ? 0 : entries.front();
    std::sort(entries.begin(), entries.end());
    if (entries == dated) answer = first;
  });
  return answer;
}

void sort_hits(std::vector<Hit>& hits, HitOrder order) {
  // Day numbers with the empty date (0) moved to the end or the front.
  auto newest = [](const Hit& h) { return h.date.empty() ? INT32_MIN : h.date.julian(); };
  switch (order) {
    case HitOrder::record:
      std::sort(hits.begin(), hits.end(),
                [](const Hit& a, const Hit& b) { return a.record < b.record; });
      break;
    case HitOrder::newest_first:
      std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        const auto ka = newest(a), kb = newest(b);
        return ka != kb ? ka > kb : a.record < b.record;
      });
      break;
    case HitOrder::oldest_first:
      std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        const auto ka = a.date.julian(), kb = b.date.julian();
        return ka != kb ? ka < kb : a.record < b.record;
      });
      break;
  }
}

}  // namespace vardello::tool
