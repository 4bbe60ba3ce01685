// The records that find, export and report work on: a date range and a
// direction from the command line, and the records of the open register that
// match them. The answer is always the table's own: the date of every record
// is read from the table (in large blocks, the date field alone), so a record
// is never left out because an index file missed a change of its date (index
// files may lag behind the table after a kill or a power cut between the
// table's write and theirs, or after another program's change).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/date.h"
#include "storage/workarea.h"
#include "tool/tool.h"

namespace vardello::tool {

// Dates from `from` to `to`, both included; an empty end leaves that side
// open.
struct DateRange {
  Date from, to;

  bool limited() const { return !from.empty() || !to.empty(); }
  // An unlimited range holds every record, those without a date included; a
  // limited one never holds the empty date.
  bool contains(Date d) const {
    if (!limited()) return true;
    return !d.empty() && (from.empty() || d >= from) && (to.empty() || d <= to);
  }
};

// The options --from DATE, --to DATE and --type "In Bound"|"Out Bound".
struct RangeOptions {
  DateRange range;
  std::string type;  // as the register writes it; "" for both directions
};

// When args[i] is one of those options, takes it and its value (leaving `i`
// on the value) and returns true. Throws a usage error for a missing value,
// a date that is not a real YYYY-MM-DD date, or an unknown direction.
bool take_range_option(const Args& args, std::size_t& i, RangeOptions& options);
// Throws a usage error when --from is after --to.
void check_range(const RangeOptions& options);

// Opens `table` read-only for a command that only reads it. A table that is
// missing, or that another program (the running register) holds, is bad
// input: the ToolError carries exit code 2.
void open_table_to_read(const std::string& table);

// Position of the field `name` in the current table; throws (exit code 1)
// when the table has no such field, or when `type` is not 0 and the field has
// another type.
int required_field(const std::string& table, const char* name, char type = 0);

// True when the current record's TYPE is the chosen direction (trailing
// blanks and case ignored); always true when none is chosen.
class DirectionTest {
 public:
  DirectionTest(const std::string& table, const std::string& type);
  bool operator()() const;

 private:
  int position_ = 0;
  std::string type_;  // "" for both directions
};

struct Hit {
  Date date;
  storage::RecordNumber record = 0;
};

// How select_records reads the table: the date field of every record in
// large blocks, then only the records in the range (the commands' way); or
// every record through the work area, one at a time (the plain way, kept as
// the reference that tests and benchmarks compare with).
enum class Access { dates, records };

// The records of the current table whose SENDDATE lies in `range` and for
// which `keep` (called with the work area on the record) is true, in no
// particular order; the same whatever state the index files are in, which
// are not read. `access` chooses how the table is read.
std::vector<Hit> select_records(const std::string& table, const DateRange& range,
                                const std::function<bool()>& keep, Access access = Access::dates);

// A selection as the commands make it (select_records); benchmarks put
// another one in to compare with.
using Selector = std::function<std::vector<Hit>(const std::string& table, const DateRange& range,
                                                const std::function<bool()>& keep)>;

// The record that the ascending date order puts first among those dated
// `date`, for the current table with theorder2.ntx as order 2 (its focus is
// left on order 2): the index's first entry of that date when the index holds
// exactly the records of that date, else the lowest record number, which is
// where the index rebuilt puts it (an index behind the table, or one that
// cannot be read). With `indexed` false (no order open, as when the index
// files could not be opened) the lowest record number. 0 when no record has
// that date.
storage::RecordNumber first_of_date(Date date, bool indexed = true);

// Runs `use` and gives true, or gives false when the index layer raised an
// error in it (a damaged or partly written index file), which then reaches
// no other handler; `use` is left where the error came. Other errors and
// exceptions go on as they came.
bool without_index_errors(const std::function<void()>& use);

// Record-number order; newest date first, records without a date last; or
// oldest first, records without a date first. Equal dates keep record-number
// order.
enum class HitOrder { record, newest_first, oldest_first };
void sort_hits(std::vector<Hit>& hits, HitOrder order);

}  // namespace vardello::tool
