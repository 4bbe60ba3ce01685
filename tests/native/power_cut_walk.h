// The walks of power cuts through a working session of the register
// (power_cut_session.h): which operations of a clean session the power is
// cut at, how, and how many draws of the tear each cut gets. A test fixture
// derived from PowerCutWalk runs the session and checks what each cut left
// in its own way (trace, cut_run, report); the start table, the cuts, their
// draws, their names and the walk through them are the same for every test.
//
//   void cut_run(const Cut& cut, Totals& totals, std::vector<std::string>& failures) override {
//     PowerCutFileSystem disk;
//     load(disk, cut);
//     ... the session ...
//     disk.restart();  // then the checks
//   }
//   TEST_F(MyCuts, EveryWriteTorn) { run_walk(kEveryWriteTorn); }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "power_cut_session.h"
#include "register/register.h"
#include "reliability_support.h"
#include "support/error_handlers.h"
#include "support/power_cut_fs.h"
#include "support/seed.h"

namespace vardello::reliability {

// A walk: the cuts it makes and the name its figures are printed under.
struct CutWalk {
  const char* name;
  bool writes_only;  // every write; otherwise every operation and once past
                     // the last (the session's end, everything saved)
  storage::test::CutMode mode;
  std::uint64_t draws;  // the whole walk again with another draw of each tear
};

inline constexpr CutWalk kEveryOperation{"power cut at every operation", false,
                                         storage::test::CutMode::drop, 1};
inline constexpr CutWalk kEveryWriteTorn{"power cut tearing every write", true,
                                         storage::test::CutMode::tear, 1};
inline constexpr CutWalk kEveryWriteTornBySectors{"power cut tearing every write by sectors", true,
                                                  storage::test::CutMode::tear_sectors, 3};

// One cut of a walk: the power goes at operation `at` (the first is 1), in
// draw `draw` of the walk.
struct Cut {
  std::uint64_t at = 0;
  storage::test::CutMode mode = storage::test::CutMode::drop;
  std::uint64_t draw = 0;
};

// The cuts of `walk` through a session whose clean run made `ops`, draw by
// draw, each in the order of the operations.
inline std::vector<Cut> cuts_of(const CutWalk& walk,
                                const std::vector<storage::test::FileOpRecord>& ops) {
  std::vector<Cut> cuts;
  for (std::uint64_t draw = 0; draw < walk.draws; ++draw) {
    if (walk.writes_only) {
      for (const storage::test::FileOpRecord& op : ops)
        if (op.op == storage::test::FileOp::write) cuts.push_back({op.number, walk.mode, draw});
    } else {
      for (std::uint64_t n = 1; n <= ops.size() + 1; ++n) cuts.push_back({n, walk.mode, draw});
    }
  }
  return cuts;
}

// The cut as a failure names it; once the power is off, with the operation
// it met and what a torn write kept.
inline std::string describe(const Cut& cut, const storage::test::PowerCutFileSystem& disk) {
  using storage::test::CutMode;
  std::string run =
      (cut.mode == CutMode::drop ? "cut at " : "torn cut at ") + std::to_string(cut.at);
  if (cut.mode == CutMode::tear_sectors) run += ", draw " + std::to_string(cut.draw + 1);
  if (!disk.power_off()) return run;
  const storage::test::FileOpRecord& op = disk.cut_operation();
  std::string kept;
  for (const bool k : disk.kept_sectors()) kept += k ? 'K' : '-';
  return run + " (" + storage::test::file_op_name(op.op) + " " + op.path + " at " +
         std::to_string(op.offset) + ", " + std::to_string(op.size) + " bytes" +
         (cut.mode == CutMode::tear ? ", " + std::to_string(disk.torn_bytes()) + " kept" : "") +
         (cut.mode == CutMode::tear_sectors && !kept.empty() ? ", sectors " + kept : "") + ")";
}

// A test of power cuts through a session of `shape`, drawn from the seed
// named `seed_name`: the session's saves and the table it starts from, and
// the walks. `Totals` counts what the runs of a walk found (`runs` among it).
template <typename Totals>
class PowerCutWalk : public ::testing::Test {
 protected:
  PowerCutWalk(const char* seed_name, SessionShape shape) : seed_name_(seed_name), shape_(shape) {}

  void SetUp() override {
    seed_ = test::test_seed(seed_name_, 2026);
    saves_ = draw_saves(seed_, shape_);
    test::QuietErrors quiet;
    table_ = base_table(seed_, shape_.base_records);
    ASSERT_EQ(table_.size(), kHeaderLength + shape_.base_records * kRecordLength + 1u);
  }

  // The operations of a clean session, in order.
  virtual std::vector<storage::test::FileOpRecord> trace() = 0;
  // One session with the power cut as `cut` says, then the checks: adds to
  // `totals`, and a line to `failures` per fault found (the first 20).
  virtual void cut_run(const Cut& cut, Totals& totals, std::vector<std::string>& failures) = 0;
  // Prints the figures of `walk` and checks them.
  virtual void report(const CutWalk& walk, const Totals& totals) = 0;

  // Every cut of `walk` through the session, then its figures and the faults
  // its runs found; returns the figures for checks of the walk's own.
  Totals run_walk(const CutWalk& walk) {
    const std::vector<storage::test::FileOpRecord> ops = trace();
    EXPECT_FALSE(ops.empty());
    Totals totals;
    std::vector<std::string> failures;
    for (const Cut& cut : cuts_of(walk, ops)) cut_run(cut, totals, failures);
    EXPECT_GT(totals.runs, 0);
    report(walk, totals);
    for (const std::string& f : failures) ADD_FAILURE() << f;
    return totals;
  }

  // The start table on `disk`, and the power armed to go as `cut` says (a
  // torn write drawn from the seed, the cut and its draw).
  void load(storage::test::PowerCutFileSystem& disk, const Cut& cut) const {
    disk.put(reg::kRegisterFile, table_);
    disk.cut_at(cut.at, cut.mode, seed_ * 1000003ULL + cut.at + cut.draw * 0x9E3779B97F4A7C15ULL);
  }

  // The operations `session` makes from the start table with the power on.
  std::vector<storage::test::FileOpRecord> clean_run(
      const std::function<void(storage::test::PowerCutFileSystem&)>& session) const {
    storage::test::PowerCutFileSystem disk;
    disk.put(reg::kRegisterFile, table_);
    std::vector<storage::test::FileOpRecord> ops;
    disk.observer = [&](const storage::test::FileOpRecord& r) { ops.push_back(r); };
    session(disk);
    return ops;
  }

  const char* seed_name_;
  SessionShape shape_;
  std::uint64_t seed_ = 0;
  std::vector<Save> saves_;
  std::string table_;
};

}  // namespace vardello::reliability
