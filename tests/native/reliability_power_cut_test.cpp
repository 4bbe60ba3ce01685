// Power cuts during a working session of the register. The session runs on
// the power-cutting file system (support/power_cut_fs.h): it opens the table
// as the program does (exclusively, both indexes rebuilt by the order stage),
// then adds and amends records through the entry form's save (save_entry),
// each followed by the register view's moves. The power is cut at every file
// operation of the session in turn; after each cut the machine restarts and
//   - the table opens;
//   - every record whose save had returned is there byte for byte, and no
//     other record changed (the one being saved at the cut is either as
//     before or as saved; a torn write may leave its first bytes new);
//   - a torn record at the end is not counted;
//   - the program's start (both indexes rebuilt) succeeds and the indexes
//     pass the index check.
// A second walk cuts at every write and tears it at a random byte, seeded
// through VARDELLO_SEED; a third tears every write by 512-byte sectors, each
// kept or lost on its own as a disk may do, three times with different
// draws. Before the walks: the test file system itself, and the save on its
// own (what it writes, and that it returns committed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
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
#include "storage/dbfntx1/ntx_area.h"
#include "storage/workarea.h"
#include "support/error_handlers.h"
#include "support/power_cut_fs.h"

namespace vardello {
namespace {

using reliability::base_table;
using reliability::Cut;
using reliability::CutWalk;
using reliability::entry_values;
using reliability::kHeaderLength;
using reliability::kRecordLength;
using reliability::make_record;
using reliability::open_register;
using reliability::record_image;
using reliability::RegisterRecord;
using reliability::Save;
using reliability::SessionShape;
using storage::test::CutMode;
using storage::test::FileOp;
using storage::test::FileOpRecord;
using storage::test::PowerCutFileSystem;
using storage::test::ScopedFileSystem;
using test::ErrorTrap;

// The session: 60 records, then 40 saves, about two adds to one amend.
constexpr SessionShape kSession{60, 40, 29, 3};
constexpr std::uint32_t kBaseRecords = kSession.base_records;
constexpr int kSaves = kSession.saves;

// How far a session got before the power went.
struct Progress {
  int returned = 0;      // saves that returned with the power on
  bool started = false;  // a save was under way at the cut (save `returned`)
  std::vector<std::string> errors_before_cut;
};

// The session: the program's start, then the saves, each followed by what the
// register view does with the saved record (goes there, fills its page in
// order 1), then the program's end. Stops where the power goes.
Progress run_session(PowerCutFileSystem& disk, std::uint64_t seed, const std::vector<Save>& saves) {
  Progress progress;
  ErrorTrap trap(&disk);
  {
    ScopedFileSystem use(disk);
    open_register();
    if (!disk.power_off()) reg::order_stage();
    for (const Save& s : saves) {
      if (disk.power_off()) break;
      progress.started = true;
      const RegisterRecord r = make_record(seed, s.id, s.version);
      const storage::RecordNumber saved =
          reg::save_entry(entry_values(r), s.amend, Value::integer(s.id));
      if (disk.power_off()) break;
      progress.started = false;
      ++progress.returned;
      if (saved != s.id) {
        progress.errors_before_cut.push_back("save of record " + std::to_string(s.id) +
                                             " returned record " + std::to_string(saved));
      }
      storage::DBGOTO(Value::integer(saved));
      storage::DBSKIP(Value::integer(-3));
      storage::DBSKIP(Value::integer(6));
    }
    storage::close_all_areas();
  }
  for (const std::string& e : trap.errors()) progress.errors_before_cut.push_back(e);
  return progress;
}

// True when `got` is `before` with its first bytes replaced by those of
// `after` (none or all of them included).
bool prefix_of_new(const std::string& got, const std::string& before, const std::string& after) {
  std::size_t i = 0;
  while (i < got.size() && got[i] == after[i]) ++i;
  return got.compare(i, std::string::npos, before, i, std::string::npos) == 0;
}

// True when every disk sector's part of `got`, a record at offset `at` of
// its file, is that part of `before` or of `after`.
bool sectors_of_either(const std::string& got, const std::string& before, const std::string& after,
                       std::size_t at) {
  constexpr std::size_t kSector = PowerCutFileSystem::kSectorSize;
  for (std::size_t from = 0; from < got.size();) {
    const std::size_t to = std::min(got.size(), (at + from) / kSector * kSector + kSector - at);
    if (got.compare(from, to - from, before, from, to - from) != 0 &&
        got.compare(from, to - from, after, from, to - from) != 0)
      return false;
    from = to;
  }
  return true;
}

// True when a write torn by sectors kept a sector after one it lost.
bool later_sector_kept(const std::vector<bool>& kept) {
  bool lost = false;
  for (const bool k : kept) {
    if (k && lost) return true;
    lost = lost || !k;
  }
  return false;
}

struct WalkTotals {
  int runs = 0;
  int lost = 0;  // saved records not on the disk byte for byte after a cut
  int failures = 0;
  int torn_tails = 0;      // cuts that left part of a record after the last one
  int torn_records = 0;    // cuts that left a record being amended half new
  int later_kept = 0;      // writes torn by sectors that kept a sector after a lost one
  int flagless_tails = 0;  // of the torn tails, those of record length without a deletion flag
};

// What the disk must hold after a cut that `progress` describes; checks it,
// then starts the program on it. Adds a line to `failures` per fault found.
void check_after_cut(PowerCutFileSystem& disk, std::uint64_t seed, const std::vector<Save>& saves,
                     const Progress& progress, CutMode mode, const std::string& run,
                     WalkTotals& totals, std::vector<std::string>& failures) {
  auto fail = [&](const std::string& what) {
    ++totals.failures;
    if (failures.size() < 20) failures.push_back(run + ": " + what);
  };
  for (const std::string& e : progress.errors_before_cut) fail("error before the cut: " + e);

  // The model: the image of every record as of the saves that returned, and
  // the one under way at the cut.
  std::vector<std::string> expected;
  for (std::uint32_t id = 1; id <= kBaseRecords; ++id)
    expected.push_back(record_image(make_record(seed, id, 0)));
  for (int i = 0; i < progress.returned; ++i) {
    const Save& s = saves[static_cast<std::size_t>(i)];
    const std::string image = record_image(make_record(seed, s.id, s.version));
    if (s.amend) {
      expected[s.id - 1] = image;
    } else {
      expected.push_back(image);
    }
  }
  std::optional<Save> under_way;
  if (progress.started) under_way = saves[static_cast<std::size_t>(progress.returned)];

  disk.restart();
  const std::optional<std::string> table = disk.on_disk(reg::kRegisterFile);
  if (!table) {
    fail("the table is gone");
    totals.lost += progress.returned;
    return;
  }

  ErrorTrap trap;
  ScopedFileSystem use(disk);
  open_register();
  if (!storage::USED()) {
    fail("the table does not open");
    totals.lost += progress.returned;
    storage::close_all_areas();
    return;
  }
  const std::uint32_t count = storage::RECCOUNT();
  const std::uint32_t saved_count = static_cast<std::uint32_t>(expected.size());
  const bool may_add = under_way && !under_way->amend;
  if (count < saved_count || count > saved_count + (may_add ? 1 : 0)) {
    fail("the table counts " + std::to_string(count) + " records, saved " +
         std::to_string(saved_count) + (may_add ? " (+1 under way)" : ""));
  }
  // A partial record at the end of the file is not counted: one shorter than
  // a record, or one whose first sector a torn write lost (no deletion flag).
  const std::size_t whole = kHeaderLength + static_cast<std::size_t>(count) * kRecordLength;
  if (table->size() > whole + 1) {
    ++totals.torn_tails;
    if (table->size() >= whole + kRecordLength) {
      if ((*table)[whole] == ' ' || (*table)[whole] == '*') {
        fail("a whole record beyond the count");
      } else {
        ++totals.flagless_tails;
      }
    }
  }

  for (std::uint32_t id = 1; id <= count && id <= saved_count + 1; ++id) {
    const std::size_t at = kHeaderLength + static_cast<std::size_t>(id - 1) * kRecordLength;
    const std::string got = table->size() >= at + kRecordLength ? table->substr(at, kRecordLength)
                                                                : std::string("(short)");
    if (id > saved_count) {
      if (!may_add) {
        fail("record " + std::to_string(id) + " was never saved");
        continue;
      }
      // The record being added at the cut is counted only when whole.
      const std::string added = record_image(make_record(seed, under_way->id, 0));
      if (got != added) fail("record " + std::to_string(id) + " under way is not as saved");
      continue;
    }
    const std::string& want = expected[id - 1];
    if (got == want) continue;
    if (under_way && under_way->amend && under_way->id == id) {
      const std::string after = record_image(make_record(seed, id, under_way->version));
      if (got == after) continue;
      if ((mode == CutMode::tear && prefix_of_new(got, want, after)) ||
          (mode == CutMode::tear_sectors && sectors_of_either(got, want, after, at))) {
        ++totals.torn_records;
        continue;
      }
      fail("record " + std::to_string(id) + " under way is neither before nor after");
      continue;
    }
    ++totals.lost;
    fail("record " + std::to_string(id) + " is not as saved");
  }
  if (count < saved_count) totals.lost += static_cast<int>(saved_count - count);

  // The program's start on what the cut left: both indexes rebuilt, sound,
  // one key per record.
  reg::order_stage();
  auto* area = dynamic_cast<storage::NtxArea*>(storage::current_area());
  std::string problem, summary;
  if (area == nullptr || area->index_count() != 2) {
    fail("the start did not open both indexes");
  } else if (!area->VerifyOrders(problem, summary)) {
    fail("index check: " + problem);
  }
  storage::close_all_areas();
  for (const std::string& e : trap.errors()) fail("error after the restart: " + e);
}

class PowerCut : public reliability::PowerCutWalk<WalkTotals> {
 protected:
  PowerCut() : PowerCutWalk("PowerCut", kSession) {}

  // The operations of a clean session, as a summary line and, with
  // VARDELLO_POWER_CUT_TRACE set, one line each.
  std::vector<FileOpRecord> trace() override {
    Progress progress;
    const std::vector<FileOpRecord> ops =
        clean_run([&](PowerCutFileSystem& disk) { progress = run_session(disk, seed_, saves_); });
    EXPECT_EQ(progress.returned, kSaves);
    for (const std::string& e : progress.errors_before_cut) ADD_FAILURE() << e;
    std::string kinds;
    for (std::size_t k = 0; k < storage::test::kFileOpCount; ++k) {
      const auto op = static_cast<FileOp>(k);
      const auto count =
          std::count_if(ops.begin(), ops.end(), [op](const FileOpRecord& r) { return r.op == op; });
      if (count == 0) continue;
      kinds += (kinds.empty() ? "" : ", ") + std::string(storage::test::file_op_name(op)) + " " +
               std::to_string(count);
    }
    int amends = 0;
    for (const Save& s : saves_) amends += s.amend ? 1 : 0;
    std::printf("session: %u records, %d adds and %d amends, %zu file operations (%s)\n",
                kBaseRecords, kSaves - amends, amends, ops.size(), kinds.c_str());
    if (std::getenv("VARDELLO_POWER_CUT_TRACE") != nullptr) {
      for (const FileOpRecord& r : ops) {
        std::printf("op %llu %s %s %llu %llu\n", static_cast<unsigned long long>(r.number),
                    storage::test::file_op_name(r.op), r.path.c_str(),
                    static_cast<unsigned long long>(r.offset),
                    static_cast<unsigned long long>(r.size));
      }
    }
    return ops;
  }

  void cut_run(const Cut& cut, WalkTotals& totals, std::vector<std::string>& failures) override {
    PowerCutFileSystem disk;
    load(disk, cut);
    const Progress progress = run_session(disk, seed_, saves_);
    if (cut.mode == CutMode::tear_sectors && disk.power_off() &&
        later_sector_kept(disk.kept_sectors()))
      ++totals.later_kept;
    ++totals.runs;
    check_after_cut(disk, seed_, saves_, progress, cut.mode, describe(cut, disk), totals, failures);
  }

  void report(const CutWalk& walk, const WalkTotals& totals) override {
    std::printf(
        "%s: %d runs, %d records lost, %d failed checks; %d left a partial record at the end, "
        "%d a record half amended\n",
        walk.name, totals.runs, totals.lost, totals.failures, totals.torn_tails,
        totals.torn_records);
    if (totals.later_kept > 0) {
      std::printf(
          "%s: %d writes kept a sector after one they lost; %d left a new record without its "
          "first sector\n",
          walk.name, totals.later_kept, totals.flagless_tails);
    }
    EXPECT_EQ(totals.lost, 0);
    EXPECT_EQ(totals.failures, 0);
  }
};

// The test file system itself: a commit is what survives, a restart brings
// it back, the share modes hold, a torn write keeps a prefix.
// The harness of R4: a power cut keeps what was committed, and tears as a disk does.
TEST(PowerCutFileSystem, KeepsWhatWasCommitted) {
  PowerCutFileSystem disk;
  disk.put("t.dbf", "abcdef");
  std::unique_ptr<storage::File> f;
  ASSERT_FALSE(disk.open("t.dbf", storage::OpenMode::read_write, storage::ShareMode::exclusive, f));
  std::unique_ptr<storage::File> second;
  EXPECT_EQ(
      disk.open("t.dbf", storage::OpenMode::read_only, storage::ShareMode::shared, second).code,
      32);
  std::size_t done = 0;
  ASSERT_FALSE(f->write_at(6, "gh", 2, done));
  ASSERT_FALSE(f->commit());
  ASSERT_FALSE(f->write_at(0, "XY", 2, done));
  ASSERT_FALSE(f->truncate(4));
  EXPECT_EQ(disk.current("t.dbf"), "XYcd");
  EXPECT_EQ(disk.on_disk("t.dbf"), "abcdefgh");
  std::unique_ptr<storage::File> n;
  ASSERT_FALSE(disk.create("new.ntx", storage::ShareMode::exclusive, false, n));
  ASSERT_FALSE(n->write_at(0, "page", 4, done));
  disk.restart();
  EXPECT_EQ(disk.current("t.dbf"), "abcdefgh");
  EXPECT_EQ(disk.current("new.ntx"), "");  // its name was kept, its bytes not
  // Handles from before the restart only fail; new ones work.
  EXPECT_EQ(f->write_at(0, "Z", 1, done).code, PowerCutFileSystem::kPowerOffCode);
  ASSERT_FALSE(
      disk.open("t.dbf", storage::OpenMode::read_write, storage::ShareMode::exclusive, second));

  // The cut at the 4th operation from the restart (the open was the 1st): a
  // write, torn.
  disk.cut_at(4, CutMode::tear, 7);
  ASSERT_FALSE(second->write_at(8, "ij", 2, done));     // 2
  ASSERT_FALSE(second->commit());                       // 3
  EXPECT_EQ(second->write_at(0, "0123", 4, done).code,  // 4: the cut
            PowerCutFileSystem::kPowerOffCode);
  EXPECT_TRUE(disk.power_off());
  EXPECT_EQ(disk.cut_operation().op, FileOp::write);
  EXPECT_EQ(second->commit().code, PowerCutFileSystem::kPowerOffCode);
  const std::size_t kept = disk.torn_bytes();
  EXPECT_LT(kept, 4u);
  disk.restart();
  EXPECT_EQ(disk.current("t.dbf"),
            std::string("0123").substr(0, kept) + std::string("abcdefghij").substr(kept));
}

// Tearing by sectors: each 512-byte sector of the file that the write
// touches holds its new bytes or its old ones, whichever way the draw went
// for it; a sector kept past the old end makes the file reach to it, zero
// bytes in between; a write that starts past the end of the file on the disk
// lands nowhere. Over 64 draws a later sector is kept with an earlier one
// lost, and the other way round.
TEST(PowerCutFileSystem, TearsBySectorsInAnyOrder) {
  constexpr std::size_t kSector = PowerCutFileSystem::kSectorSize;
  const std::string old(1000, 'o');
  const std::string fresh(1400, 'n');  // at 300: sectors 0 to 3, the last two past the old end
  bool later_kept = false, earlier_kept = false;
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PowerCutFileSystem disk;
    disk.put("t.dbf", old);
    std::unique_ptr<storage::File> f;
    ASSERT_FALSE(
        disk.open("t.dbf", storage::OpenMode::read_write, storage::ShareMode::exclusive, f));
    disk.cut_at(2, CutMode::tear_sectors, seed);
    std::size_t done = 0;
    EXPECT_EQ(f->write_at(300, fresh.data(), fresh.size(), done).code,
              PowerCutFileSystem::kPowerOffCode);
    const std::vector<bool> kept = disk.kept_sectors();
    ASSERT_EQ(kept.size(), 4u);
    std::string want = old;
    std::size_t kept_bytes = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i]) continue;
      const std::size_t from = std::max<std::size_t>(300, i * kSector);
      const std::size_t to = std::min<std::size_t>(1700, (i + 1) * kSector);
      if (want.size() < to) want.resize(to, '\0');
      want.replace(from, to - from, to - from, 'n');
      kept_bytes += to - from;
    }
    EXPECT_EQ(disk.torn_bytes(), kept_bytes);
    later_kept = later_kept || later_sector_kept(kept);
    earlier_kept = earlier_kept || (kept[0] && !kept[3]);
    disk.restart();
    EXPECT_EQ(disk.current("t.dbf"), want);
  }
  EXPECT_TRUE(later_kept);
  EXPECT_TRUE(earlier_kept);

  PowerCutFileSystem disk;
  disk.put("t.dbf", old);
  std::unique_ptr<storage::File> f;
  ASSERT_FALSE(disk.open("t.dbf", storage::OpenMode::read_write, storage::ShareMode::exclusive, f));
  disk.cut_at(2, CutMode::tear_sectors, 1);
  std::size_t done = 0;
  EXPECT_EQ(f->write_at(1200, fresh.data(), 100, done).code, PowerCutFileSystem::kPowerOffCode);
  EXPECT_TRUE(disk.kept_sectors().empty());
  disk.restart();
  EXPECT_EQ(disk.current("t.dbf"), old);
}

// The entry form's save: what it writes, byte for byte, and that the table
// and both index files are on the disk when it returns.
// Proves R3: the save writes the form byte for byte and commits all three files.
TEST(SaveEntry, WritesTheFormAndCommitsTableAndIndexes) {
  auto field = [](std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
  };
  struct Case {
    const char* what;
    reg::EntryValues values;
    storage::RecordNumber amend;  // 0: add
    std::string image;            // the record's bytes afterwards
  };
  reg::EntryValues blanks;
  blanks.senddate = Value::date(Date::from_ymd(2026, 12, 15));
  blanks.reference = "  A12  ";
  blanks.type = "Out Bound";
  blanks.sendways = "Fax";
  blanks.items = "Registered Mail";
  blanks.from = " City Bank ";
  blanks.descript = std::string(70, 'x') + "  ";
  blanks.assignto = "Ann   ";
  reg::EntryValues empty;
  empty.senddate = Value::date(Date());
  const std::vector<Case> cases = {
      {"add: trailing blanks of typed texts go, leading ones stay, a long text is cut", blanks, 0,
       " 20261215" + field("  A12", 30) + field("Out Bound", 9) + field("Fax", 8) +
           field("Registered Mail", 15) + field(" City Bank", 20) + std::string(60, 'x') +
           field("Ann", 20)},
      {"amend record 2 to empty texts and no date", empty, 2, std::string(1 + 8 + 162, ' ')},
      {"amend the record just added", empty, kBaseRecords + 1, std::string(171, ' ')},
  };
  const std::uint64_t seed = 5;
  PowerCutFileSystem disk;
  disk.put(reg::kRegisterFile, base_table(seed, kBaseRecords));
  ErrorTrap trap;
  ScopedFileSystem use(disk);
  open_register();
  reg::order_stage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const storage::RecordNumber saved =
        reg::save_entry(c.values, c.amend != 0, Value::integer(c.amend));
    const storage::RecordNumber expected = c.amend != 0 ? c.amend : kBaseRecords + 1;
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(storage::RECNO(), expected);
    EXPECT_EQ(storage::RECCOUNT(), kBaseRecords + 1);
    for (const char* file :
         {reg::kRegisterFile, reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
      ASSERT_TRUE(disk.current(file).has_value()) << file;
      EXPECT_TRUE(disk.on_disk(file) == disk.current(file)) << file << " not committed";
    }
    const std::string table = disk.on_disk(reg::kRegisterFile).value_or("");
    const std::size_t at = kHeaderLength + static_cast<std::size_t>(expected - 1) * kRecordLength;
    ASSERT_GE(table.size(), at + kRecordLength);
    EXPECT_EQ(table.substr(at, kRecordLength), c.image);
    EXPECT_EQ(table.size(), kHeaderLength + (kBaseRecords + 1) * kRecordLength + 1u);
  }
  storage::close_all_areas();
  for (const std::string& e : trap.errors()) ADD_FAILURE() << e;
}

// Proves R4 and R5: a power cut at any file operation loses no saved record,
// and the rebuilt indexes pass the check.
TEST_F(PowerCut, EveryOperationOfASession) { run_walk(reliability::kEveryOperation); }

// Proves R2 and R4: a torn write leaves an uncounted partial record or an
// amended record with its first bytes new, and nothing saved is lost.
TEST_F(PowerCut, EveryWriteTorn) { run_walk(reliability::kEveryWriteTorn); }

// Proves R2 and R4 for writes torn by sectors.
// Every write torn by disk sectors in any order, three draws each: a new
// record whose first sector was lost and a later one kept (the file then
// reaching past the old end-of-file mark) is not counted, and an amended
// record holds each sector old or new.
TEST_F(PowerCut, EveryWriteTornBySectors) {
  const WalkTotals totals = run_walk(reliability::kEveryWriteTornBySectors);
  // The walk meets the tearing that only sectors give.
  EXPECT_GT(totals.later_kept, 0);
  EXPECT_GT(totals.flagless_tails, 0);
}

}  // namespace
}  // namespace vardello
