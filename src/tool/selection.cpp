#include "tool/selection.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/register.h"
#include "common/error.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/ntx_area.h"
#include "tool/ansi_text.h"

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

// The date index cannot answer: the search reads the table instead.
struct IndexUnusable {};

Date parse_date_option(const std::string& option, const std::string& text) {
  const std::optional<Date> date = Date::from_iso(text);
  if (!date || date->empty()) {
    throw usage_error(option + " \"" + text + "\" is not a date of the form YYYY-MM-DD");
  }
  return *date;
}

// Opens theorder2.ntx beside `table` as the controlling order and checks that
// it is the register's ascending date index and that it has the last record.
void open_date_index(const std::string& table, int date_position) {
  if (!file_system().exists(beside(table, app::kNewestFirstIndexFile))) throw IndexUnusable();
  const std::string bag = beside(table, app::kOldestFirstIndexFile);
  if (!file_system().exists(bag)) throw IndexUnusable();
  if (!ORDLISTADD(Value::character(bag))) throw IndexUnusable();
  auto* area = dynamic_cast<NtxArea*>(current_area());
  const ntx::IndexTag* tag = area != nullptr ? area->controlling_tag() : nullptr;
  if (tag == nullptr || tag->key.type != 'D' || tag->expr.field != date_position ||
      !tag->expr.bare_field() || tag->descending || !tag->for_text.empty() || tag->custom) {
    throw IndexUnusable();
  }
  // Records appended while the index files were not kept up to date (by
  // another program, or by `generate`) come last: the last record tells.
  const RecordNumber count = RECCOUNT();
  if (count > 0) {
    DBGOTO(Value::integer(count));
    if (ORDKEYVAL().is_nil()) throw IndexUnusable();
  }
}

// Walks theorder2 from the first key not below range.from to the last not
// above range.to.
void walk_date_index(const DateRange& range, int date_position, const std::function<bool()>& keep,
                     std::vector<Hit>& hits) {
  // The empty date's key (blanks) sorts before every date, year 0 included.
  const Date first = range.from.empty() ? Date::from_ymd(0, 1, 1) : range.from;
  DBSEEK(Value::date(first), Value::logical(true));
  Date previous = first;
  for (; !EOF_(); DBSKIP(Value::integer(1))) {
    // The entry must hold the record's date, in ascending order: an index
    // that missed a change of the date is not followed any further.
    const Date date = FIELDGET(date_position).as_date();
    const Value key = ORDKEYVAL();
    if (date.empty() || date < previous || !key.is_date() || key.as_date() != date) {
      throw IndexUnusable();
    }
    if (!range.to.empty() && date > range.to) break;
    previous = date;
    if (keep()) hits.push_back({date, RECNO()});
  }
}

void scan_table(const DateRange& range, int date_position, const std::function<bool()>& keep,
                std::vector<Hit>& hits) {
  for (DBGOTOP(); !EOF_(); DBSKIP(Value::integer(1))) {
    const Date date = FIELDGET(date_position).as_date();
    if (range.contains(date) && keep()) hits.push_back({date, RECNO()});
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
    for (const char* direction : app::kDirections) {
      if (fold_ansi(value) == fold_ansi(direction)) options.type = direction;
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
    : folded_(fold_ansi(type)) {
  if (!type.empty()) position_ = required_field(table, app::kType);
}

bool DirectionTest::operator()() const {
  if (position_ == 0) return true;
  const Value value = FIELDGET(position_);
  return value.is_character() && fold_ansi(rtrim(value.as_character())) == folded_;
}

std::vector<Hit> select_records(const std::string& table, const DateRange& range,
                                const std::function<bool()>& keep, bool allow_index,
                                Access* access) {
  const int date_position = required_field(table, app::kSendDate, 'D');
  std::vector<Hit> hits;
  if (allow_index && range.limited()) {
    try {
      // An index file that does not open, or a damaged page in it, is no
      // reason to give up: the table still answers.
      ScopedHandler index_errors([](Error& e, const ErrorHandler& previous) -> ErrorAnswer {
        if (e.subsystem == "DBFNTX") throw IndexUnusable();
        return previous ? previous(e) : ErrorAnswer::break_off;
      });
      open_date_index(table, date_position);
      walk_date_index(range, date_position, keep, hits);
      ORDLISTCLEAR();
      if (access != nullptr) *access = Access::index;
      return hits;
    } catch (const IndexUnusable&) {
      hits.clear();
      ORDLISTCLEAR();
    }
  }
  scan_table(range, date_position, keep, hits);
  if (access != nullptr) *access = Access::scan;
  return hits;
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
