// The tool's date ranges after power cuts. A session of the register (the
// table opened as the program opens it, both indexes rebuilt by the order
// stage, then adds and amends through the entry form's save) runs on the
// power-cutting file system (support/power_cut_fs.h), and the power is cut at
// every one of its file operations in turn, then at every write torn. A cut
// between the table's commit and the index files' commits leaves an amended
// date in the table that the index files do not have. After each cut the
// machine restarts and, on the files exactly as the cut left them (no
// rebuild), the tool's export of every day of the session's dates and of a
// few longer ranges must be the export of the whole table filtered by date:
// the same records, byte for byte, in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/error.h"
#include "power_cut_session.h"
#include "power_cut_walk.h"
#include "register/order_stage.h"
#include "register/record_save.h"
#include "register/register.h"
#include "reliability_support.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "support/error_handlers.h"
#include "support/power_cut_fs.h"
#include "tool/selection.h"
#include "tool/tool.h"

namespace vardello {
namespace {

using reliability::Cut;
using reliability::CutWalk;
using reliability::make_record;
using reliability::Save;
using storage::test::FileOpRecord;
using storage::test::PowerCutFileSystem;
using storage::test::ScopedFileSystem;
using test::QuietErrors;
using test::ToolErrors;

// The session: 50 records, then 24 saves, half of them amends (make_record
// gives each version a date of its own, mostly another one), half adds.
constexpr reliability::SessionShape kSession{50, 24, 31, 2};

// Storage errors in the session leave the operation at once, as under the
// tool's handler; those after the cut are expected and not looked at.
// The program's start and the saves, until the power goes.
void run_session(PowerCutFileSystem& disk, std::uint64_t seed, const std::vector<Save>& saves) {
  QuietErrors quiet;
  ScopedFileSystem use(disk);
  reliability::open_register();
  if (!disk.power_off()) reg::order_stage();
  for (const Save& s : saves) {
    if (disk.power_off()) break;
    reg::save_entry(reliability::entry_values(make_record(seed, s.id, s.version)), s.amend,
                    Value::integer(s.id));
  }
  storage::close_all_areas();
}

// What the tool's export writes for `options`, in record-number order.
std::string export_of(const tool::RangeOptions& options) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) throw std::runtime_error("no temporary file");
  std::string text;
  try {
    tool::export_range(reg::kRegisterFile, options, 0, out);
    storage::close_all_areas();
  } catch (const std::exception& e) {
    storage::close_all_areas();
    std::fclose(out);
    return std::string("(failed: ") + e.what() + ")";
  }
  std::fflush(out);
  std::rewind(out);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  return text;
}

// The lines of a whole export (after its header) whose date lies in `range`.
std::string filtered(const std::string& whole, const tool::DateRange& range) {
  const std::size_t header_end = whole.find("\r\n");
  if (header_end == std::string::npos) return whole;
  std::string out = whole.substr(0, header_end + 2);
  for (std::size_t at = header_end + 2; at < whole.size();) {
    std::size_t end = whole.find("\r\n", at);
    end = end == std::string::npos ? whole.size() : end + 2;
    const std::string line = whole.substr(at, end - at);
    // SENDDATE comes first: YYYY-MM-DD, or nothing before the comma.
    const std::optional<Date> date =
        line.size() >= 10 && line[10] == ',' ? Date::from_iso(line.substr(0, 10)) : Date();
    if (date && range.contains(*date)) out += line;
    at = end;
  }
  return out;
}

struct WalkTotals {
  int runs = 0;
  int ranges = 0;
  int differing = 0;  // ranged exports that were not the whole export filtered
  int stale = 0;      // cuts after which the index files missed a date of the table
};

// Proves R14 (the PowerCutRanges tests): after every cut, every ranged export is
// the table's answer.
class PowerCutRanges : public reliability::PowerCutWalk<WalkTotals> {
 protected:
  PowerCutRanges() : PowerCutWalk("PowerCutRanges", kSession) {}

  // Every day from the earliest date make_record gives to the latest, then
  // a few longer ranges, open at either end too.
  static std::vector<tool::DateRange> ranges() {
    std::vector<tool::DateRange> out;
    const Date first = Date::from_ymd(2024, 1, 1);
    for (int day = 0; day < 40; ++day) {
      const Date d = Date::from_julian(first.julian() + day);
      out.push_back({d, d});
    }
    out.push_back({Date::from_ymd(2024, 1, 10), Date::from_ymd(2024, 1, 20)});
    out.push_back({Date(), Date::from_ymd(2024, 1, 5)});
    out.push_back({Date::from_ymd(2024, 1, 30), Date()});
    return out;
  }

  std::vector<FileOpRecord> trace() override {
    return clean_run([this](PowerCutFileSystem& disk) { run_session(disk, seed_, saves_); });
  }

  void cut_run(const Cut& cut, WalkTotals& totals, std::vector<std::string>& failures) override {
    PowerCutFileSystem disk;
    load(disk, cut);
    run_session(disk, seed_, saves_);
    const std::string run = describe(cut, disk);
    disk.restart();
    ++totals.runs;

    ToolErrors handler;
    ScopedFileSystem use(disk);
    const std::string whole = export_of({});
    if (whole.rfind("SENDDATE,", 0) != 0) {
      ++totals.differing;
      failures.push_back(run + ": the whole export failed: " + whole.substr(0, 200));
      return;
    }
    if (index_behind()) ++totals.stale;
    for (const tool::DateRange& range : ranges()) {
      ++totals.ranges;
      tool::RangeOptions options;
      options.range = range;
      const std::string got = export_of(options);
      const std::string want = filtered(whole, range);
      if (got != want) {
        ++totals.differing;
        if (failures.size() < 20) {
          failures.push_back(run + ": from " + range.from.to_iso() + " to " + range.to.to_iso() +
                             " the export has " + std::to_string(line_count(got)) +
                             " lines, the table " + std::to_string(line_count(want)));
        }
      }
    }
  }

  static std::size_t line_count(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
  }

  // True when theorder2.ntx as the cut left it holds a key that is not its
  // record's date, or misses a record: the state this test is about.
  static bool index_behind() {
    storage::DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterFile),
                       Value::character("RANGECHECK"), Value(), Value::logical(true));
    bool behind = false;
    try {
      if (!storage::ORDLISTADD(Value::character(reg::kOldestFirstIndexFile))) {
        behind = true;
      } else {
        std::uint32_t keys = 0;
        for (storage::DBGOTOP(); !storage::EOF_(); storage::DBSKIP(Value::integer(1))) {
          ++keys;
          const Value key = storage::ORDKEYVAL();
          const Value date = storage::FIELDGET(1);
          if (!key.is_date() || key.as_date() != date.as_date()) behind = true;
        }
        behind = behind || keys != storage::RECCOUNT();
      }
    } catch (const std::exception&) {
      behind = true;
    }
    storage::close_all_areas();
    return behind;
  }

  void report(const CutWalk& walk, const WalkTotals& totals) override {
    std::printf(
        "ranges after a %s: %d runs, %d ranged exports, %d not the table's answer; after %d of "
        "the cuts the date index was behind the table\n",
        walk.name, totals.runs, totals.ranges, totals.differing, totals.stale);
    EXPECT_EQ(totals.differing, 0);
  }
};

TEST_F(PowerCutRanges, EveryOperationOfASession) {
  const WalkTotals totals = run_walk(reliability::kEveryOperation);
  // The walk must meet the state it is about, or it shows nothing.
  EXPECT_GT(totals.stale, 0);
}

TEST_F(PowerCutRanges, EveryWriteTorn) { run_walk(reliability::kEveryWriteTorn); }

}  // namespace
}  // namespace vardello
