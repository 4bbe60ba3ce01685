// Key upkeep under failing file operations: a record change is written back
// and committed (DBCOMMIT: an exclusive index writes its changed pages there)
// while one file operation of the write-back (the record, the index pages
// read and written, the index headers, the commits) fails. The failure is raised, and once
// the disk works again the next write-back of the same session completes the
// change: both indexes then hold exactly one entry per record, with its key,
// in the session and after the table is opened again. The handler may answer
// break or default, or leave by an exception of its own as the tool's does:
// the index files' bookkeeping must match what reached the disk either way.
// A failed commit of an index is tried again by the next commit, and in
// shared mode an update made again after a failed write-back does not add a
// key twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "register/order_stage.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

// Records before the change: both orders have several leaves, and a new key
// lands in a full one.
constexpr int kRecords = 160;

Date date_of(int record) { return Date::from_ymd(2024, 1 + record % 12, 1 + record % 28); }

void start_session() {
  TableBuilder b = register_table();
  for (int n = 1; n <= kRecords; ++n)
    b.records.push_back(b.record({date_of(n).to_dtos(), "R" + std::to_string(n), "In Bound"}));
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
  reg::order_stage();
}

NtxArea& ntx_area() { return *dynamic_cast<NtxArea*>(current_area()); }

// What the error handler does with an error.
enum class HandlerKind { break_off, use_default, leave };

// Thrown by a handler of kind `leave`, as the tool's handler throws its own
// error through the storage.
struct HandlerLeft {};

const char* handler_name(HandlerKind kind) {
  switch (kind) {
    case HandlerKind::break_off:
      return "break";
    case HandlerKind::use_default:
      return "default";
    case HandlerKind::leave:
      return "throw";
  }
  return "?";
}

// Records every error, then answers it as `kind` says.
void answer_as(ErrorRecorder& errors, HandlerKind kind) {
  errors.answer = [kind](Error&) -> ErrorAnswer {
    if (kind == HandlerKind::leave) throw HandlerLeft{};
    return kind == HandlerKind::use_default ? ErrorAnswer::use_default : ErrorAnswer::break_off;
  };
}

// Runs `step`, which may be left by the handler's exception.
template <typename Step>
void run_step(Step step) {
  try {
    step();
  } catch (const HandlerLeft&) {
  }
}

// Fails the first operation of kind `op` on `path` (at `offset`, when given)
// from now on, with `code`.
void fail_first(FaultFileSystem& faults, FileOp op, const std::string& path, int code,
                std::optional<std::uint64_t> offset = std::nullopt) {
  faults.observer = [&faults, op, path, code, offset,
                     armed = false](const FileOpRecord& r) mutable {
    if (armed || r.op != op || r.path != path || (offset && r.offset != *offset)) return;
    armed = true;
    faults.fail_at(r.number, code);
  };
}

// Both indexes against the table: the tree rules and one entry per record
// holding its key. "" when sound.
std::string index_problem() {
  std::string problem, summary;
  if (ntx_area().VerifyOrders(problem, summary)) return "";
  return problem;
}

struct Change {
  const char* name;
  RecordNumber record;  // the record changed
  Date date;            // its new SENDDATE
};

// Makes the change in the record buffer; the write-back is left to the next
// move.
void make(const Change& c) {
  if (c.record > kRecords) {
    ASSERT_TRUE(DBAPPEND());
  } else {
    DBGOTO(N(c.record));
  }
  FIELD_PUT("SENDDATE", Value::date(c.date));
  FIELD_PUT("REFERENCE", C(c.name));
}

const Change kChanges[] = {
    {"appended", kRecords + 1, Date::from_ymd(2024, 6, 15)},
    {"appended, empty date", kRecords + 1, Date()},
    {"date moved to another leaf", 7, Date::from_ymd(2023, 1, 1)},
    {"date moved within its leaf", 90, Date::from_ymd(2024, 7, 20)},
};

struct Failure {
  const char* name;
  int code;
  bool partial;
};

const Failure kFailures[] = {
    {"refused", 112, false},
    {"torn", 112, true},
};

// The write-back of a change: the record, its keys, and the index pages,
// which an exclusive index writes at the commit.
void write_back() { DBCOMMIT(); }

// The file operations of the write-back of `c`, counted without faults.
std::uint64_t write_back_operations(const Change& c) {
  // Destroyed in reverse: the tables are closed while the file system that
  // holds their files is still there.
  ErrorRecorder errors;
  FaultFileSystem faults;
  ScopedFileSystem use(faults);
  StorageDir dir;
  start_session();
  make(c);
  const std::uint64_t before = faults.operations();
  write_back();
  EXPECT_TRUE(errors.errors.empty());
  return faults.operations() - before;
}

class NtxKeyFaultsByHandler : public ::testing::TestWithParam<HandlerKind> {};

INSTANTIATE_TEST_SUITE_P(Handlers, NtxKeyFaultsByHandler,
                         ::testing::Values(HandlerKind::break_off, HandlerKind::use_default,
                                           HandlerKind::leave),
                         [](const ::testing::TestParamInfo<HandlerKind>& kind) {
                           return std::string(handler_name(kind.param));
                         });

// Proves R8: a failed write-back is completed by the next one, whatever the handler.
TEST_P(NtxKeyFaultsByHandler, FailedWriteBackIsCompletedByTheNextOne) {
  for (const Change& change : kChanges) {
    const std::uint64_t operations = write_back_operations(change);
    ASSERT_GT(operations, 2u) << change.name;
    for (std::uint64_t k = 1; k <= operations; ++k) {
      for (const Failure& failure : kFailures) {
        SCOPED_TRACE(std::string(change.name) + ", operation " + std::to_string(k) + " of " +
                     std::to_string(operations) + " " + failure.name);
        ErrorRecorder errors;
        FaultFileSystem faults;
        ScopedFileSystem use(faults);
        StorageDir dir;
        std::string failed_op;
        faults.on_trip = [&](const FileOpRecord& r) {
          failed_op = std::string(file_op_name(r.op)) + " of " + r.path;
        };
        start_session();
        make(change);
        answer_as(errors, GetParam());
        faults.fail_at(faults.operations() + k, failure.code, failure.partial);
        run_step(write_back);
        ASSERT_FALSE(errors.errors.empty()) << failed_op << " failed without an error";
        SCOPED_TRACE("failed: " + failed_op);
        faults.heal();
        errors.clear();
        errors.answer = nullptr;

        // The same session goes on: the next write-back finishes the change.
        DBCOMMIT();
        EXPECT_TRUE(errors.errors.empty());
        EXPECT_EQ(FIELD_GET("SENDDATE").as_date(), change.date);
        EXPECT_EQ(index_problem(), "");
        ORDSETFOCUS(N(2));
        EXPECT_EQ(ORDKEYCOUNT(), RECCOUNT());

        // And the files say the same to the next session.
        DBCLOSEAREA();
        EXPECT_TRUE(errors.errors.empty());
        ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
        ORDLISTADD(C("theorder"));
        ORDLISTADD(C("theorder2"));
        EXPECT_EQ(index_problem(), "");
        DBGOTO(N(change.record));
        EXPECT_EQ(FIELD_GET("SENDDATE").as_date(), change.date);
        EXPECT_TRUE(errors.errors.empty());
      }
    }
  }
}

// Whether a byte of `file` can be locked through a fresh open of it, as
// another user of the shared table would lock it.
bool lockable(const std::string& file, std::uint64_t offset) {
  std::unique_ptr<File> probe;
  if (platform_file_system().open(file, OpenMode::read_write, ShareMode::shared, probe))
    return false;
  return !probe->lock(offset, 1, false);
}

// Shared mode: the index commits its file before it gives its lock back. A
// failed commit ends the operation with its error and leaves no lock behind:
// the table and the index can be used by the next user.
// Proves R8: a failed commit of a shared index leaves no lock behind.
TEST(NtxKeyFaultsTest, FailedCommitOfASharedIndexGivesItsLocksBack) {
  constexpr std::uint64_t kIndexLock = 1000000000;   // the index's lock byte
  constexpr std::uint64_t kHeaderLock = 1000000000;  // the table's header and append lock
  const Date moved = Date::from_ymd(2030, 3, 3);
  struct Case {
    const char* name;
    bool append;
  } cases[] = {{"amended and committed", false}, {"appended", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorRecorder errors;
    FaultFileSystem faults;
    ScopedFileSystem use(faults);
    StorageDir dir;
    TableBuilder b = register_table();
    for (int n = 1; n <= 20; ++n) b.records.push_back(b.record({date_of(n).to_dtos()}));
    b.write("zqvmailer.dbf");
    ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), L(true), L(false)));
    DBCREATEINDEX(C("theorder2"), C("senddate"));
    ASSERT_TRUE(errors.errors.empty());
    faults.fail_next(FileOp::commit, 1, 31);
    if (c.append) {
      EXPECT_FALSE(DBAPPEND());
    } else {
      DBGOTO(N(5));
      ASSERT_TRUE(RLOCK());
      FIELD_PUT("SENDDATE", Value::date(moved));
      DBCOMMIT();
    }
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_WRITE);
    EXPECT_EQ(errors.last().filename, "theorder2.ntx");
    EXPECT_EQ(errors.last().oscode, 31);
    faults.heal();
    ASSERT_TRUE(lockable("theorder2.ntx", kIndexLock));
    ASSERT_TRUE(lockable("zqvmailer.dbf", kHeaderLock));

    // Another user opens the table and its index and finds the change.
    ASSERT_TRUE(DBUSEAREA(L(true), NIL(), C("zqvmailer"), C("OTHER"), L(true), L(false)));
    ASSERT_TRUE(ORDLISTADD(C("theorder2")));
    if (c.append) {
      EXPECT_EQ(RECCOUNT(), 21u);
    } else {
      EXPECT_TRUE(DBSEEK(Value::date(moved)));
      EXPECT_EQ(RECNO(), 5u);
    }
    DBCLOSEAREA();

    // The first user's record is still to be finished: its next write-back
    // does so without updating the index twice.
    DBSELECTAREA(N(1));
    DBCOMMIT();
    EXPECT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(index_problem(), "");
  }
}

// A failed commit of an index stays failed: the next DBCOMMIT commits that
// index again, instead of reporting success with only the other one
// committed.
// Proves R8: a commit of an index that failed stays due.
TEST(NtxKeyFaultsTest, FailedCommitOfAnIndexIsMadeByTheNextCommit) {
  for (const char* failing : {"theorder.ntx", "theorder2.ntx"}) {
    SCOPED_TRACE(failing);
    ErrorRecorder errors;
    FaultFileSystem faults;
    ScopedFileSystem use(faults);
    StorageDir dir;
    start_session();
    make(kChanges[2]);
    fail_first(faults, FileOp::commit, failing, 21);
    DBCOMMIT();
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_WRITE);
    EXPECT_EQ(errors.last().filename, failing);
    faults.heal();
    errors.clear();

    std::vector<std::string> committed;
    faults.observer = [&](const FileOpRecord& r) {
      if (r.op == FileOp::commit) committed.push_back(r.path);
    };
    DBCOMMIT();
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_NE(std::find(committed.begin(), committed.end(), failing), committed.end())
        << "the next DBCOMMIT did not commit " << failing;
    EXPECT_EQ(index_problem(), "");
  }
}

// Shared mode: an update whose index pages reached the file, but whose index
// header write failed, was dropped from the cache; the next write-back makes
// it again and finds it made in the file already. The index then holds one
// entry per record (not two for an appended one, and no "Corruption
// detected" for an amended one whose old entry is gone), and every lock is
// given back, whatever the handler did.
// Proves R8: in shared mode an update made again gives no second entry.
TEST_P(NtxKeyFaultsByHandler, SharedUpdateMadeAgainAfterAFailedHeaderWrite) {
  constexpr std::uint64_t kIndexLock = 1000000000;   // the index's lock byte
  constexpr std::uint64_t kHeaderLock = 1000000000;  // the table's header and append lock
  constexpr int kShared = 300;
  const Date moved = Date::from_ymd(2030, 3, 3);
  struct Case {
    const char* name;
    bool append;
  } cases[] = {{"appended", true}, {"amended", false}};
  for (const Case& c : cases) {
    for (const bool partial : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (partial ? ", header write cut short" : ""));
      ErrorRecorder errors;
      FaultFileSystem faults;
      ScopedFileSystem use(faults);
      StorageDir dir;
      TableBuilder b = register_table();
      for (int n = 1; n <= kShared; ++n) b.records.push_back(b.record({date_of(n).to_dtos()}));
      b.write("zqvmailer.dbf");
      ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), L(true), L(false)));
      DBCREATEINDEX(C("theorder2"), C("senddate"));
      ASSERT_TRUE(errors.errors.empty());

      answer_as(errors, GetParam());
      bool header_failed = false;
      faults.observer = [&](const FileOpRecord& r) {
        if (header_failed || r.op != FileOp::write || r.path != "theorder2.ntx" || r.offset != 0)
          return;
        header_failed = true;
        faults.fail_at(r.number, 112, partial);
      };
      if (c.append) {
        run_step([] { DBAPPEND(); });
      } else {
        DBGOTO(N(5));
        ASSERT_TRUE(RLOCK());
        FIELD_PUT("SENDDATE", Value::date(moved));
        run_step([] { DBCOMMIT(); });
      }
      ASSERT_TRUE(header_failed);
      ASSERT_EQ(errors.errors.size(), 1u);
      EXPECT_EQ(errors.last().gencode, EG_WRITE);
      EXPECT_EQ(errors.last().filename, "theorder2.ntx");
      faults.heal();
      errors.clear();
      errors.answer = nullptr;

      DBCOMMIT();
      EXPECT_TRUE(errors.errors.empty());
      EXPECT_EQ(RECCOUNT(), kShared + (c.append ? 1u : 0u));
      EXPECT_EQ(ORDKEYCOUNT(), RECCOUNT());
      EXPECT_EQ(index_problem(), "");
      if (!c.append) {
        EXPECT_TRUE(DBSEEK(Value::date(moved)));
        EXPECT_EQ(RECNO(), 5u);
      }
      // The record lock is the user's to give back; the others are not held.
      EXPECT_TRUE(lockable("theorder2.ntx", kIndexLock));
      EXPECT_TRUE(lockable("zqvmailer.dbf", kHeaderLock));
      DBUNLOCK();
      EXPECT_TRUE(errors.errors.empty());
    }
  }
}

}  // namespace
}  // namespace vardello::storage::test
