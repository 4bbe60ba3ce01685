// An import (vardello-tool import, run in this process on a disk in memory)
// is all or nothing:
//   - ImportFaults: every file operation of an import fails in turn, as a
//     refusal with "disk full", as a write cut short, and as a disk gone for
//     good. The import then reports the failure and leaves the table and
//     both index files byte for byte as they were; when it succeeds all the
//     same (a step repeated), its files are those of a clean import.
//   - ImportPowerCut: the power is cut at every operation of an import, then
//     every write is torn by 512-byte sectors, each kept or lost on its own
//     (three draws). After the restart the table counts the records it had
//     plus none or all of the import's, each byte for byte, and the
//     program's start on it succeeds with sound indexes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "power_cut_session.h"
#include "register/order_stage.h"
#include "register/register.h"
#include "reliability_support.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/workarea.h"
#include "support/error_handlers.h"
#include "support/fault_fs.h"
#include "support/memory_fs.h"
#include "support/power_cut_fs.h"
#include "support/seed.h"
#include "tool/csv.h"
#include "tool/tool.h"

namespace vardello {
namespace {

using reliability::kHeaderLength;
using reliability::kRecordLength;
using reliability::make_record;
using reliability::record_image;
using storage::test::CutMode;
using storage::test::FaultFileSystem;
using storage::test::FileOp;
using storage::test::MemoryFileSystem;
using storage::test::PowerCutFileSystem;
using storage::test::ScopedFileSystem;
using test::ToolErrors;

constexpr std::uint32_t kBaseRecords = 100;
// More than two blocks of collected appends (a block is about 1 MiB, 6,132
// register records).
constexpr std::uint32_t kImported = 13000;

const char* const kFiles[] = {reg::kRegisterFile, reg::kNewestFirstIndexFile,
                              reg::kOldestFirstIndexFile};

// Standard output of the tool's commands goes to the null device for the
// runs of a walk, so their lines do not drown the test's own.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

struct Files {
  std::string table, newest, oldest;
  bool operator==(const Files&) const = default;
};

class ImportWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = test::test_seed("ImportWalk", 2027);
    csv_ = (std::filesystem::temp_directory_path() /
            ("vardello-import-walk-" + std::to_string(::getpid()) + ".csv"))
               .string();
    std::ofstream out(csv_, std::ios::binary);
    out << tool::csv_line({"SENDDATE", "REFERENCE", "TYPE", "SENDWAYS", "ITEMS", "FROM",
                           "DESCRIPT", "ASSIGNTO"});
    for (std::uint32_t id = kBaseRecords + 1; id <= kBaseRecords + kImported; ++id) {
      const reliability::RegisterRecord r = make_record(seed_, id, 0);
      std::vector<std::string> fields;
      fields.push_back(r.date.empty() ? "" : iso_date(r.date));
      for (const std::string& t : r.texts) fields.push_back(t);
      out << tool::csv_line(fields);
    }
    ASSERT_TRUE(out.good());
    before_ = register_with_indexes();
  }
  void TearDown() override { std::filesystem::remove(csv_); }

  static std::string iso_date(Date d) {
    const std::string s = d.to_dtos();
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
  }

  // The register of kBaseRecords records with both indexes as the program's
  // start builds them.
  Files register_with_indexes() {
    PowerCutFileSystem disk;
    disk.put(reg::kRegisterFile, reliability::base_table(seed_, kBaseRecords));
    {
      ScopedFileSystem use(disk);
      reliability::open_register();
      reg::order_stage();
      storage::close_all_areas();
    }
    // The start does not commit the indexes it builds: they are taken as
    // the files hold them after its close.
    return {disk.current(kFiles[0]).value_or(""), disk.current(kFiles[1]).value_or(""),
            disk.current(kFiles[2]).value_or("")};
  }

  // Runs the import on the file system in use; the failure's message, or
  // nothing when it succeeded.
  std::optional<std::string> import() {
    ToolErrors handler;
    QuietStdout quiet;
    try {
      tool::cmd_import({reg::kRegisterFile, csv_});
      // As the tool's main does after every command.
      storage::close_all_areas();
      return std::nullopt;
    } catch (const tool::ToolError& e) {
      // As the tool's main does after a failure: the tables closed as well
      // as they still can be.
      const ErrorHandler loud = set_error_handler([](Error& err) {
        return err.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off;
      });
      storage::close_all_areas();
      set_error_handler(loud);
      return std::string(e.what());
    }
  }

  // Record `n` of `table` (its bytes, or "(short)").
  static std::string record_of(const std::string& table, std::uint32_t n) {
    const std::size_t at = kHeaderLength + static_cast<std::size_t>(n - 1) * kRecordLength;
    return table.size() >= at + kRecordLength ? table.substr(at, kRecordLength) : "(short)";
  }

  std::uint64_t seed_ = 0;
  std::string csv_;
  Files before_;
};

// ---- failures of single operations

struct Fault {
  const char* name;
  int code;
  bool partial;  // a read or write moves half of its bytes first
  bool sticky;   // every later operation of the same kind fails too
};

class ImportFaults : public ImportWalk {
 protected:
  // What is wrong with `table` as an open counts it: "" when it counts the
  // records it had before the import, or those and all of the import's,
  // each as written.
  std::string none_or_all(const std::string& table) {
    MemoryFileSystem memory;
    memory.put(kFiles[0], table);
    ScopedFileSystem use(memory);
    ToolErrors handler;
    std::string problem;
    try {
      reliability::open_register();
      const std::uint32_t count = storage::RECCOUNT();
      if (count != kBaseRecords && count != kBaseRecords + kImported)
        problem = "the table counts " + std::to_string(count) + " records";
      for (std::uint32_t id = 1; id <= count && problem.empty(); ++id)
        if (record_of(table, id) != record_image(make_record(seed_, id, 0)))
          problem = "record " + std::to_string(id) + " is not as written";
    } catch (const tool::ToolError& e) {
      problem = std::string("the table does not open: ") + e.what();
    }
    storage::close_all_areas();
    return problem;
  }

  // The import on a disk in memory holding `before_`, with `arm` choosing
  // the failure; the files it leaves.
  Files run(const std::function<void(FaultFileSystem&)>& arm, std::optional<std::string>& failure,
            std::uint64_t* operations = nullptr) {
    MemoryFileSystem memory(std::uint64_t{1} << 32);
    memory.put(kFiles[0], before_.table);
    memory.put(kFiles[1], before_.newest);
    memory.put(kFiles[2], before_.oldest);
    FaultFileSystem faults(memory);
    faults.set_commit_to_disk(false);
    if (std::getenv("VARDELLO_IMPORT_TRACE") != nullptr)
      faults.observer = [](const storage::test::FileOpRecord& r) {
        std::fprintf(stderr, "op %llu %s %s %llu %llu\n",
                     static_cast<unsigned long long>(r.number),
                     storage::test::file_op_name(r.op), r.path.c_str(),
                     static_cast<unsigned long long>(r.offset),
                     static_cast<unsigned long long>(r.size));
      };
    arm(faults);
    {
      ScopedFileSystem use(faults);
      failure = import();
    }
    if (operations != nullptr) *operations = faults.operations();
    return {memory.contents(kFiles[0]).value_or(""), memory.contents(kFiles[1]).value_or(""),
            memory.contents(kFiles[2]).value_or("")};
  }
};

TEST_F(ImportFaults, EveryFailedOperationLeavesTheRegisterAsItWas) {
  std::optional<std::string> failure;
  std::uint64_t operations = 0;
  const Files clean = run([](FaultFileSystem&) {}, failure, &operations);
  ASSERT_FALSE(failure) << *failure;
  ASSERT_EQ(clean.table.size(),
            kHeaderLength + std::size_t{kBaseRecords + kImported} * kRecordLength + 1);

  const Fault faults[] = {
      {"refused, disk full", 112, false, false},
      {"cut short", 112, true, false},
      {"disk gone", 31, false, true},
  };
  int failed = 0, succeeded = 0;
  std::vector<std::string> problems;
  for (const Fault& fault : faults) {
    for (std::uint64_t n = 1; n <= operations; ++n) {
      const Files after = run(
          [&](FaultFileSystem& fs) { fs.fail_at(n, fault.code, fault.partial, fault.sticky); },
          failure);
      const std::string run_name = std::string(fault.name) + " at operation " + std::to_string(n);
      if (failure) {
        ++failed;
        // A disk gone for good cannot take the old bytes back either: then
        // the table's mark of an unfinished append keeps the import out, or
        // the records were on the disk before their header was written.
        const std::string problem = after == before_ ? ""
                                    : fault.sticky   ? none_or_all(after.table)
                                                     : "the files changed";
        if (!problem.empty() && problems.size() < 20)
          problems.push_back(run_name + ": the import failed (" + *failure + ") and " + problem);
      } else {
        ++succeeded;
        if (!(after == clean) && problems.size() < 20)
          problems.push_back(run_name + ": the import succeeded with other files than a clean one");
      }
    }
  }
  std::fprintf(stderr, "import of %u records: %llu file operations; %d runs failed, %d succeeded\n",
               kImported, static_cast<unsigned long long>(operations), failed, succeeded);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_GT(failed, 0);
}

// ---- power cuts

class ImportPowerCut : public ImportWalk {
 protected:
  struct Totals {
    int runs = 0, none = 0, all = 0, invented = 0, lost = 0, failures = 0;
  };

  // One import with the power cut at operation `n` (0: never), then the
  // checks on what the disk holds after the restart.
  void cut_run(std::uint64_t n, CutMode mode, std::uint64_t draw, Totals& totals,
               std::vector<std::string>& problems, std::uint64_t* operations = nullptr) {
    PowerCutFileSystem disk;
    disk.put(kFiles[0], before_.table);
    disk.put(kFiles[1], before_.newest);
    disk.put(kFiles[2], before_.oldest);
    if (n != 0) disk.cut_at(n, mode, seed_ * 7919 + n * 31 + draw);
    {
      ScopedFileSystem use(disk);
      static_cast<void>(import());
    }
    if (operations != nullptr) *operations = disk.operations();
    ++totals.runs;
    const std::string run_name = (mode == CutMode::drop ? "cut at " : "sectors torn at ") +
                                 std::to_string(n) + ", draw " + std::to_string(draw);
    auto problem = [&](const std::string& what) {
      ++totals.failures;
      if (problems.size() < 20) problems.push_back(run_name + ": " + what);
    };

    disk.restart();
    const std::string table = disk.on_disk(kFiles[0]).value_or("");
    ToolErrors handler;
    ScopedFileSystem use(disk);
    std::uint32_t count = 0;
    try {
      reliability::open_register();
      count = storage::RECCOUNT();
    } catch (const tool::ToolError& e) {
      problem(std::string("the table does not open: ") + e.what());
      storage::close_all_areas();
      return;
    }
    if (count == kBaseRecords) {
      ++totals.none;
    } else if (count == kBaseRecords + kImported) {
      ++totals.all;
    } else {
      problem("the table counts " + std::to_string(count) + " records");
    }
    for (std::uint32_t id = 1; id <= count; ++id) {
      if (record_of(table, id) == record_image(make_record(seed_, id, 0))) continue;
      if (id <= kBaseRecords) {
        ++totals.lost;
        problem("record " + std::to_string(id) + " is not as it was");
      } else {
        ++totals.invented;
        if (totals.invented < 3) problem("record " + std::to_string(id) + " was never written");
      }
    }
    // The program's start on what the cut left.
    try {
      reg::order_stage();
      auto* area = dynamic_cast<storage::NtxArea*>(storage::current_area());
      std::string what, summary;
      if (area == nullptr || area->index_count() != 2)
        problem("the start did not open both indexes");
      else if (!area->VerifyOrders(what, summary))
        problem("index check: " + what);
      storage::close_all_areas();
    } catch (const tool::ToolError& e) {
      problem(std::string("the program's start failed: ") + e.what());
      storage::close_all_areas();
    }
  }

  void report(const char* walk, const Totals& t, const std::vector<std::string>& problems) {
    std::fprintf(stderr,
                 "%s: %d runs, the import none %d, all %d; %d records invented, %d lost, %d "
                 "failed checks\n",
                 walk, t.runs, t.none, t.all, t.invented, t.lost, t.failures);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_EQ(t.invented, 0);
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.failures, 0);
  }
};

TEST_F(ImportPowerCut, AtEveryOperationTheImportIsThereWholeOrNotAtAll) {
  Totals totals;
  std::vector<std::string> problems;
  std::uint64_t operations = 0;
  cut_run(0, CutMode::drop, 0, totals, problems, &operations);
  ASSERT_EQ(totals.all, 1) << "the import without a cut did not add every record";
  for (std::uint64_t n = 1; n <= operations + 1; ++n) cut_run(n, CutMode::drop, 0, totals, problems);
  report("power cut at every operation of an import", totals, problems);
  EXPECT_GT(totals.none, 0);
}

TEST_F(ImportPowerCut, WritesTornBySectorsLeaveNoneOrAllOfTheImport) {
  // The writes of a clean import: the cuts that tear.
  std::vector<std::uint64_t> writes;
  {
    PowerCutFileSystem disk;
    disk.put(kFiles[0], before_.table);
    disk.put(kFiles[1], before_.newest);
    disk.put(kFiles[2], before_.oldest);
    disk.observer = [&](const storage::test::FileOpRecord& r) {
      if (r.op == FileOp::write) writes.push_back(r.number);
    };
    ScopedFileSystem use(disk);
    ASSERT_FALSE(import());
  }
  Totals totals;
  std::vector<std::string> problems;
  for (std::uint64_t draw = 0; draw < 3; ++draw)
    for (const std::uint64_t n : writes) cut_run(n, CutMode::tear_sectors, draw, totals, problems);
  report("writes of an import torn by sectors", totals, problems);
}

}  // namespace
}  // namespace vardello
