// Work areas and the user-level functions: open, areas and aliases, the record
// pointer, the phantom record, appends, field access by name, locks, errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/date.h"
#include "common/settings.h"
#include "storage/dbf1.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

// Runs the xBase-style functions against small DBF tables that the tests write to disk themselves,
// then checks return values, recorded errors and, where it matters, the raw bytes of the file. The
// functions take no table argument: they act on the current work area, so selecting an area,
// opening a table and moving the pointer decide what a later call sees. A changed or appended
// record can sit in a buffer, and moving off it, committing, unlocking or closing is what brings
// it to the file. Errors pass through a handler whose answer (retry, default or break) steers the
// failing call, so error counts also show how often an operation was tried. Settings and the
// current area are shared state, which is why some tests restore or reselect them.
Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// The register table with `n` records dated 1..n January 2024, REFERENCE
// "R<i>".
TableBuilder register_with(int n) {
  // Starts from the builder's empty table, so register_with(0) gives the bare structure and larger
  // tables can be filled by the caller's own loop.
  TableBuilder b = register_table();
  for (int i = 1; i <= n; ++i) {
    // Eight digits and the terminator fill the buffer exactly: i = 3 gives "20240103". Day numbers
    // above 31 would not be dates and a three-digit one would be cut short, so tests with many
    // records build their rows with a fixed date.
    char date[9];
    std::snprintf(date, sizeof date, "202401%02d", i);
    b.records.push_back(b.record({date, "R" + std::to_string(i), "In Bound"}));
  }
  return b;
}

// The pointer's full state. The flags can't be derived from the number: record 1 can be a plain
// position, the result of running off the front, or the phantom record of an empty table.
struct Position {
  RecordNumber recno;
  bool bof, eof;
};

// Takes a snapshot of the current area, so a test can move once and compare the three parts
// afterwards.
Position where() { return {RECNO(), BOF(), EOF_()}; }

// Each test gets a fresh fixture. Members are destroyed in reverse order, so the error recorder
// goes before the directory.
class WorkAreaTest : public ::testing::Test {
 protected:
  StorageDir dir;
  // Collects the errors raised and answers them by the policy a test sets. clear() drops the
  // collected errors but leaves the policy in force, so a retry_then() set once applies again to
  // the next failing call.
  ErrorRecorder errors;
};

// ---- opening

TEST_F(WorkAreaTest, OpenPositionsOnTheFirstRecordAndDerivesTheAlias) {
  register_with(3).write("zqvmailer.dbf");
  // Only the file is named here: the driver falls back to default_driver(), the extension is added
  // and the alias becomes the file name in upper case.
  ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
  EXPECT_EQ(ALIAS(), "ZQVMAILER");
  EXPECT_EQ(SELECT(C("ZQVMAILER")), 1);
  // Alias lookup ignores case and trailing spaces. An unknown alias gives 0 and raises no error,
  // unlike selecting it with DBSELECTAREA.
  EXPECT_EQ(SELECT(C("zqvmailer ")), 1);
  EXPECT_EQ(SELECT(C("NOSUCH")), 0);
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(BOF());
  EXPECT_FALSE(EOF_());
  EXPECT_EQ(RECCOUNT(), 3u);
  EXPECT_EQ(LASTREC(), 3u);
  EXPECT_EQ(FIELD_GET("SENDDATE").as_date(), ymd(2024, 1, 1));
  EXPECT_EQ(current_area()->driver_name(), default_driver());
}

// The phantom record is numbered RECCOUNT + 1, here 0 + 1 = 1. Its number therefore equals that of
// a real first record, and only the flags tell them apart.
TEST_F(WorkAreaTest, EmptyTableStandsOnThePhantomRecord) {
  register_table().write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECCOUNT(), 0u);
  EXPECT_TRUE(FIELD_GET("SENDDATE").as_date().empty());
  // A blank character field still has its full width, 30 spaces for REFERENCE, rather than being
  // an empty string.
  EXPECT_EQ(FIELD_GET("REFERENCE").as_character(), std::string(30, ' '));
  EXPECT_FALSE(DELETED());
}

TEST_F(WorkAreaTest, OpenErrorCanBeRetriedAndDefaulted) {
  // Two retries and then the default make three failed attempts, which is also what e.tries
  // reports on the last error.
  errors.retry_then(2, ErrorAnswer::use_default);
  // A number other than 1 shows that a failed open leaves the chosen area selected and empty.
  select_area_number(4);
  EXPECT_FALSE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
  ASSERT_EQ(errors.errors.size(), 3u);  // the first try and two retries
  const Error& e = errors.last();
  EXPECT_EQ(e.gencode, EG_OPEN);
  EXPECT_EQ(e.subcode, subcode::driver::kOpenTable);
  EXPECT_EQ(e.subsystem, default_driver());
  EXPECT_EQ(e.description, "Open error");
  EXPECT_EQ(e.filename, "zqvmailer.dbf");
  // The code for a missing file is 2. A missing directory gives 3 further down, so the two causes
  // stay distinguishable.
  EXPECT_EQ(e.oscode, 2);
  EXPECT_EQ(e.severity, 2);
  EXPECT_TRUE(e.can_retry);
  EXPECT_TRUE(e.can_default);
  EXPECT_EQ(e.tries, 3);
  EXPECT_EQ(current_area_number(), 4);
  EXPECT_FALSE(USED());
  // Path not found.
  errors.clear();
  EXPECT_FALSE(use("nodir/zqvmailer"));
  EXPECT_EQ(errors.last().oscode, 3);
}

TEST_F(WorkAreaTest, RetryAfterTheFileAppearsOpensIt) {
  // The handler creates the table while the first open is still waiting for its answer. The retry
  // then finds the file, so the handler runs once and the caller sees a plain success.
  errors.answer = [](Error& e) {
    if (e.tries == 1) register_with(1).write("zqvmailer.dbf");
    return ErrorAnswer::retry;
  };
  EXPECT_TRUE(use("zqvmailer"));
  EXPECT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(RECCOUNT(), 1u);
}

TEST_F(WorkAreaTest, ArgumentErrorsOfDbUseArea) {
  register_with(1).write("zqvmailer.dbf");
  // The arguments are checked before the file is touched: the table exists, yet an unknown driver
  // name fails under the DBCMD subsystem and not as an open error.
  EXPECT_FALSE(DBUSEAREA(L(false), C("NOSUCH"), C("zqvmailer")));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().subsystem, "DBCMD");
  EXPECT_EQ(errors.last().gencode, EG_ARG);
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kArgDriver);
  EXPECT_EQ(errors.last().operation, "DBUSEAREA");
  EXPECT_FALSE(DBUSEAREA(L(false), NIL(), NIL()));
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kArgFile);
  EXPECT_FALSE(USED());
  // Driver names are compared in upper case.
  EXPECT_TRUE(DBUSEAREA(L(false), C("dbf"), C("zqvmailer")));
  EXPECT_EQ(current_area()->driver_name(), "DBF");
}

TEST_F(WorkAreaTest, IllegalAndDuplicateAliases) {
  register_with(1).write("zqvmailer.dbf");
  register_with(1).write("1table.dbf");
  register_with(1).write("my-table.dbf");
  // With the default answer a refused open gives up after one error and returns false, which keeps
  // the counts below at exactly one.
  errors.always(ErrorAnswer::use_default);
  struct Refused {
    const char* file;
    const char* alias;
  } refused[] = {{"1table", "1TABLE"}, {"my-table", "MY-TABLE"}};
  // No alias is passed, so the one derived from the file name is tested: a leading digit and a
  // hyphen are both illegal. The error's operation holds the derived alias, already in upper case.
  for (const auto& [name, alias] : refused) {
    errors.clear();
    EXPECT_FALSE(use(name)) << name;
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().subsystem, "DBCMD");
    EXPECT_EQ(errors.last().gencode, EG_BADALIAS);
    EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kBadAlias);
    EXPECT_EQ(errors.last().description, "Illegal characters in alias");
    EXPECT_EQ(errors.last().operation, alias);
    EXPECT_TRUE(errors.last().can_default);
    EXPECT_FALSE(USED());
  }
  // An explicit legal alias opens such a file.
  EXPECT_TRUE(use("my-table", "DBF", false, false, "mine"));
  EXPECT_EQ(ALIAS(), "MINE");
  // The same alias in another area.
  errors.clear();
  select_area_number(2);
  // The trailing space doesn't make the alias different, so it clashes with MINE in area 1. The
  // error reports the text as it was passed, space included.
  EXPECT_FALSE(use("zqvmailer", "DBF", false, false, "MINE "));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_DUPALIAS);
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kDupAlias);
  EXPECT_EQ(errors.last().operation, "MINE ");
  EXPECT_FALSE(USED());
  // The file is free again: it opens under its own alias.
  EXPECT_TRUE(use("zqvmailer"));
  EXPECT_EQ(ALIAS(), "ZQVMAILER");
}

TEST_F(WorkAreaTest, AliasLegality) {
  register_with(1).write("t.dbf");
  // Letters in either case, digits after the first character and a leading underscore are legal,
  // and trailing spaces are dropped. A space inside the name, a hyphen or a letter outside ASCII
  // makes it illegal.
  struct Case {
    const char* alias;
    bool legal;
  } cases[] = {{"_X", true},   {"A1_b", true}, {"ABC  ", true}, {"9A", false},
               {"A B", false}, {"A-B", false}, {"ÄB", false}};
  errors.always(ErrorAnswer::use_default);
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(use("t", "DBF", false, false, c.alias), c.legal) << c.alias;
    // Runs after refused opens too, so the next case starts with an empty area.
    DBCLOSEAREA();
  }
}

TEST_F(WorkAreaTest, OpeningInAnAreaClosesItsTableFirst) {
  register_with(2).write("zqvmailer.dbf");
  register_with(5).write("other.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // This append is still pending when the next open replaces the table. The count of 3 at the end,
  // 2 written plus 1 appended, proves that it was not lost.
  ASSERT_TRUE(DBAPPEND());
  ASSERT_TRUE(use("other"));  // the pending append is written by the close
  EXPECT_EQ(RECCOUNT(), 5u);
  EXPECT_EQ(SELECT(C("ZQVMAILER")), 0);
  // The first argument asks for an unused area. Area 1 holds "other", so the table goes to area 2
  // and area 1 stays open.
  ASSERT_TRUE(DBUSEAREA(L(true), NIL(), C("zqvmailer")));
  EXPECT_EQ(current_area_number(), 2);
  EXPECT_EQ(RECCOUNT(), 3u);
}

TEST_F(WorkAreaTest, SelectingAreasByNumberLetterAndAlias) {
  register_with(1).write("zqvmailer.dbf");
  // Putting the table in area 3 leaves area 1 free, which is where the out-of-range cases below
  // end up.
  select_area_number(3);
  ASSERT_TRUE(use("zqvmailer"));
  DBSELECTAREA(C("zqvmailer"));
  EXPECT_EQ(current_area_number(), 3);
  // Numbers from 1 to 65534 select directly, and letters count from A = 1, so "k" is 11; spaces
  // around a letter are ignored and digits in a string are read as a number. Zero, negative
  // numbers and 65535 land in area 1, which has no table here. So does "M", which is not taken as
  // the thirteenth letter.
  struct Case {
    Value name;
    int area;
  } cases[] = {
      {N(7), 7},     {C("B"), 2}, {C("k"), 11},        {C("  c "), 3},
      {C("12"), 12}, {N(0), 1},   {N(65535), 1},       {C("M"), 1},
      {N(-3), 1},    {C("0"), 1}, {C("ZQVMAILER"), 3}, {N(65534), 65534},
  };
  for (const Case& c : cases) {
    // Each case starts from area 5, which no case expects, so a call that did nothing would be
    // noticed.
    select_area_number(5);
    DBSELECTAREA(c.name);
    EXPECT_EQ(current_area_number(), c.area)
        << (c.name.is_character() ? c.name.as_character()
                                  : std::to_string(c.name.as_numeric().integer));
  }
  EXPECT_EQ(SELECT(), 65534);
  EXPECT_TRUE(errors.errors.empty());
  // An unknown alias: "Alias does not exist", retry repeats the lookup.
  select_area_number(5);
  // One retry and then break gives two errors. The failed lookup must leave area 5 selected.
  errors.retry_then(1, ErrorAnswer::break_off);
  DBSELECTAREA(C("NOSUCH"));
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.last().subsystem, "BASE");
  EXPECT_EQ(errors.last().gencode, EG_NOALIAS);
  EXPECT_EQ(errors.last().subcode, subcode::base::kNoAlias);
  EXPECT_EQ(errors.last().operation, "NOSUCH");
  EXPECT_TRUE(errors.last().can_retry);
  EXPECT_EQ(current_area_number(), 5);
}

// ---- the record pointer

TEST_F(WorkAreaTest, GoToOutsideTheTableStandsOnThePhantomRecord) {
  register_with(3).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // Zero, a negative number, one past the end and a value wider than 32 bits all end on record 4,
  // which is RECCOUNT + 1 for three records.
  for (std::int64_t n : {0LL, -5LL, 4LL, 1LL << 40}) {
    // Standing on a real record first makes sure the flags come from the move under test and not
    // from the previous round.
    DBGOTO(N(3));
    DBGOTO(N(n));
    EXPECT_EQ(RECNO(), 4u) << n;
    EXPECT_TRUE(EOF_());
    EXPECT_TRUE(BOF());
    EXPECT_FALSE(FOUND());
    EXPECT_TRUE(FIELD_GET("SENDDATE").as_date().empty());
  }
  // Fractions are cut off, not rounded: 2.7 goes to record 2.
  DBGOTO(Value::real(2.7));
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_TRUE(errors.errors.empty());
  DBGOTO(NIL());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().subsystem, "DBCMD");
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kArgGoTo);
  // Wrong arguments are refused at two levels. NIL is stopped by the command layer (DBCMD), while
  // a string reaches the table driver and comes back as a data type error from DBF.
  DBGOTO(C("2"));
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.last().subsystem, "DBF");
  EXPECT_EQ(errors.last().gencode, EG_DATATYPE);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kDataType);
  EXPECT_FALSE(errors.last().can_default);
}

TEST_F(WorkAreaTest, SkipsInNaturalOrder) {
  register_with(3).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // Running off the front stays on record 1 and sets BOF; running off the end goes to record 4 and
  // sets EOF. Reaching record 1 exactly, as 3 - 2 does, leaves BOF false, because BOF tells of an
  // attempt to go further back. A skip of 0 keeps both flags that the jump to record 4 set.
  struct Case {
    const char* what;
    std::function<void()> setup;
    long skip;
    Position expected;
  } cases[] = {
      {"forward", [] { DBGOTOP(); }, 1, {2, false, false}},
      {"past the last", [] { DBGOBOTTOM(); }, 1, {4, false, true}},
      {"back from eof", [] { DBGOTO(N(4)); }, -1, {3, false, false}},
      {"before the first", [] { DBGOTOP(); }, -1, {1, true, false}},
      {"far back", [] { DBGOTO(N(3)); }, -10, {1, true, false}},
      {"far forward", [] { DBGOTO(N(2)); }, 10, {4, false, true}},
      {"long far forward", [] { DBGOTO(N(2)); }, 0x7FFFFFFFL, {4, false, true}},
      {"zero keeps flags", [] { DBGOTO(N(4)); }, 0, {4, true, true}},
      {"back exactly to 1", [] { DBGOTO(N(3)); }, -2, {1, false, false}},
  };
  for (const Case& c : cases) {
    c.setup();
    DBSKIP(N(c.skip));
    const Position p = where();
    EXPECT_EQ(p.recno, c.expected.recno) << c.what;
    EXPECT_EQ(p.bof, c.expected.bof) << c.what;
    EXPECT_EQ(p.eof, c.expected.eof) << c.what;
  }
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 3u);
  DBSKIP();  // default 1
  EXPECT_TRUE(EOF_());
}

TEST_F(WorkAreaTest, ExtremeSkipCountsWithAndWithoutSetDeleted) {
  register_with(3).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // settings() outlives the test, so the destructor puts the flag back even when a failed ASSERT
  // leaves the function early.
  struct Restore {
    ~Restore() { settings().deleted = false; }
  } restore;
  // Values at which simple arithmetic breaks: 2 + INT64_MAX overflows, INT64_MIN has no positive
  // counterpart, and 1 << 32 cut to 32 bits would be a skip of 0 that stays on record 2.
  struct Case {
    std::int64_t skip;
    Position expected;
  } cases[] = {
      {INT64_MIN, {1, true, false}},
      {INT64_MAX, {4, false, true}},
      {1LL << 32, {4, false, true}},  // wider than a 32-bit long
      {-(1LL << 32), {1, true, false}},
  };
  // No record is deleted, so both settings must give the same positions. With hiding on, the skip
  // still has to stop at the table's edge, since counting off that many steps would not finish.
  for (bool hide_deleted : {false, true}) {
    settings().deleted = hide_deleted;
    for (const Case& c : cases) {
      DBGOTO(N(2));
      DBSKIP(N(c.skip));
      const Position p = where();
      EXPECT_EQ(p.recno, c.expected.recno) << c.skip << " deleted " << hide_deleted;
      EXPECT_EQ(p.bof, c.expected.bof) << c.skip << " deleted " << hide_deleted;
      EXPECT_EQ(p.eof, c.expected.eof) << c.skip << " deleted " << hide_deleted;
    }
  }
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, SkipsOnAnEmptyTable) {
  register_table().write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // On an empty table the number can't change, so only the flags show the direction: back gives
  // BOF alone, forward gives EOF alone, and going to the bottom sets both.
  DBSKIP(N(-1));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_TRUE(BOF());
  EXPECT_FALSE(EOF_());
  DBSKIP(N(1));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(BOF());
  EXPECT_TRUE(EOF_());
  DBGOBOTTOM();
  EXPECT_TRUE(BOF());
  EXPECT_TRUE(EOF_());
}

TEST_F(WorkAreaTest, SetDeletedHidesDeletedRecords) {
  TableBuilder b = register_with(0);
  // Records 1, 3, 4 and 6 carry the DBF deletion mark '*', which leaves 2 and 5 visible. Both ends
  // and a pair in the middle are hidden, so the moves have to pass over single and neighbouring
  // deleted records.
  for (int i = 1; i <= 6; ++i)
    b.records.push_back(b.record({"20240101", "R" + std::to_string(i)},
                                 i == 1 || i == 3 || i == 4 || i == 6 ? '*' : ' '));
  b.write("zqvmailer.dbf");
  struct Restore {
    ~Restore() { settings().deleted = false; }
  } restore;
  // Has to be set before the open, because opening already looks for the first visible record.
  settings().deleted = true;
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_EQ(RECNO(), 2u);  // the first visible record
  DBSKIP();
  EXPECT_EQ(RECNO(), 5u);
  DBSKIP();
  EXPECT_TRUE(EOF_());
  EXPECT_FALSE(BOF());
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 5u);
  // From 5 the first step reaches 2 and the second finds nothing visible before it, so the pointer
  // stays on 2 with BOF set, not on the hidden record 1.
  DBSKIP(N(-2));
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_TRUE(BOF());
  EXPECT_FALSE(EOF_());
  settings().deleted = false;
  DBGOTOP();
  EXPECT_EQ(RECNO(), 1u);
}

TEST_F(WorkAreaTest, RecordsAreReadLazilyAndOnlyOnce) {
  register_with(3).write("zqvmailer.dbf");
  // Declared before the object that puts it to use, so it outlives that scope.
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    ASSERT_TRUE(use("zqvmailer", "DBF", shared));
    // Taken after the open, whose own reads must not be counted.
    const std::uint64_t before = fs.operations(FileOp::read);
    DBGOTO(N(2));
    DBSKIP();
    DBGOTO(N(2));
    EXPECT_EQ(fs.operations(FileOp::read), before);  // moving reads nothing
    EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "R2");
    EXPECT_EQ(fs.operations(FileOp::read), before + 1);
    FIELD_GET("TYPE");
    FIELD_GET("SENDDATE");
    DELETED();
    EXPECT_EQ(fs.operations(FileOp::read), before + 1);
    // In shared mode this drops the buffered record, so the reads add up to three: record 2,
    // record 2 again and record 3.
    DBSKIP(N(0));  // the record is read again on the next access
    FIELD_GET("TYPE");
    DBSKIP();
    EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "R3");
    // Shared: every record read goes to the file. Exclusive: nobody else can
    // change it, and the first read brought the following records along.
    EXPECT_EQ(fs.operations(FileOp::read), shared ? before + 3 : before + 1);
    DBCLOSEAREA();
  }
}

TEST_F(WorkAreaTest, ReadAheadFollowsWritesAndBackwardScans) {
  TableBuilder b = register_with(0);
  for (int i = 1; i <= 2000; ++i)
    b.records.push_back(b.record({"20240101", "R" + std::to_string(i)}));
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  DBGOTO(N(1000));
  // The change is pending until the pointer leaves record 1000. Data read ahead around that record
  // must not bring the old text back when the scan returns.
  FIELD_PUT("REFERENCE", C("changed"));
  DBGOTO(N(1001));
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "R1001");
  DBSKIP(N(-1));
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "changed");
  // BOF turns true only when a skip tries to pass record 1, so record 1 is still checked before
  // the loop ends and the pointer is left on it.
  for (DBGOBOTTOM(); !BOF(); DBSKIP(N(-1)))
    ASSERT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()),
              RECNO() == 1000 ? "changed" : "R" + std::to_string(RECNO()));
  EXPECT_EQ(RECNO(), 1u);
}

// Records far apart (the rows of a page in an index order) are read one at a
// time, each its own bytes; a scan from any of them, forwards or backwards,
// still gets its records a block at a time, and what was written is read
// back whichever way the record is reached again.
TEST_F(WorkAreaTest, ScatteredRecordsAreReadAloneAndScansFromThemReadAhead) {
  TableBuilder b = register_with(0);
  for (int i = 1; i <= 3000; ++i)
    b.records.push_back(b.record({"20240101", "R" + std::to_string(i)}));
  b.write("zqvmailer.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  std::vector<std::uint64_t> sizes;
  // Notes the size of each read from the table itself, which shows a block read from a
  // single-record read; a count alone could not.
  fs.observer = [&](const FileOpRecord& op) {
    if (op.op == FileOp::read && op.path.find("zqvmailer") != std::string::npos)
      sizes.push_back(op.size);
  };
  ASSERT_TRUE(use("zqvmailer"));
  const auto reference = [] { return rtrim(FIELD_GET("REFERENCE").as_character()); };
  DBGOTO(N(1));
  ASSERT_EQ(reference(), "R1");  // the first read brings a block
  sizes.clear();
  const std::uint64_t record_length = b.record_length();
  // The jumps are far apart in both directions, so each must cost one read of exactly one record.
  // Record 40 counts too, although it lies near record 1, where the first block was read.
  for (int n : {2900, 1500, 2200, 40, 2999}) {
    DBGOTO(N(n));
    EXPECT_EQ(reference(), "R" + std::to_string(n));
  }
  EXPECT_EQ(sizes, std::vector<std::uint64_t>(5, record_length));
  DBGOTO(N(1500));
  FIELD_PUT("REFERENCE", C("changed"));
  DBGOTO(N(2200));
  EXPECT_EQ(reference(), "R2200");
  // Dropping the sizes here leaves out the reads made by the jumps, so the scan's own reads stand
  // alone.
  sizes.clear();
  // A scan forwards from the record read alone: one block for the lot.
  for (int n = 2201; n <= 2300; ++n) {
    DBSKIP();
    ASSERT_EQ(reference(), "R" + std::to_string(n));
  }
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_GT(sizes.front(), 100 * record_length);
  // Backwards from a scattered record, and back to the one written.
  DBGOTO(N(1600));
  EXPECT_EQ(reference(), "R1600");
  sizes.clear();
  // These hundred records end at 1500, the one changed above. They must come from a single read
  // that already holds the new text.
  for (int n = 1599; n >= 1500; --n) {
    DBSKIP(N(-1));
    ASSERT_EQ(reference(), n == 1500 ? "changed" : "R" + std::to_string(n));
  }
  EXPECT_EQ(sizes.size(), 1u);
  DBCLOSEAREA();
}

// ---- the phantom record and appends

TEST_F(WorkAreaTest, AssigningOnThePhantomRecordChangesNothing) {
  register_with(2).write("zqvmailer.dbf");
  const std::string before = read_file("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  DBGOTO(N(3));
  FIELD_PUT("REFERENCE", C("ghost"));
  EXPECT_EQ(FIELD_GET("REFERENCE").as_character(), std::string(30, ' '));
  EXPECT_TRUE(errors.errors.empty());
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(FIELD_GET("REFERENCE").as_character(), std::string(30, ' '));
  DBCLOSEAREA();
  const std::string after = read_file("zqvmailer.dbf");
  // Leaves out the first 32 bytes, whose record count changes with the append, and the last byte,
  // the end-of-file mark that the new record replaces. What remains, the field descriptions and
  // both old records, must be identical.
  EXPECT_EQ(after.substr(32, before.size() - 33), before.substr(32, before.size() - 33));
}

TEST_F(WorkAreaTest, AppendStaysInTheBufferUntilTheRecordIsWritten) {
  TableBuilder b = register_with(10);
  b.write("zqvmailer.dbf");
  const std::size_t size10 = read_file("zqvmailer.dbf").size();
  ASSERT_TRUE(use("zqvmailer"));
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 11u);
  // The appended record counts at once, although the file has not grown yet.
  EXPECT_EQ(RECCOUNT(), 11u);
  EXPECT_FALSE(EOF_());
  EXPECT_FALSE(BOF());
  EXPECT_TRUE(FIELD_GET("SENDDATE").as_date().empty());
  EXPECT_EQ(FIELD_GET("ASSIGNTO").as_character(), std::string(20, ' '));
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 3, 1)));
  FIELD_PUT("REFERENCE", C("new"));
  EXPECT_EQ(read_file("zqvmailer.dbf").size(), size10);
  DBSKIP(N(-1));  // leaving the record writes it
  // The record is written over the old end-of-file mark, hence the - 1. The new mark follows only
  // at the close, where the size becomes the old size plus one whole record.
  EXPECT_EQ(read_file("zqvmailer.dbf").size(), size10 - 1 + b.record_length());
  DBGOTO(N(11));
  EXPECT_EQ(FIELD_GET("SENDDATE").as_date(), ymd(2024, 3, 1));
  DBCLOSEAREA();
  const std::string bytes = read_file("zqvmailer.dbf");
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 11u);
  EXPECT_EQ(bytes.size(), size10 + b.record_length());
  EXPECT_EQ(bytes.back(), '\x1A');
  // The last record begins one record length before the final mark. Its first twelve bytes are the
  // deletion flag (a space), eight date digits and the start of REFERENCE.
  EXPECT_EQ(bytes.substr(bytes.size() - 1 - b.record_length(), 12), " 20240301new");
}

TEST_F(WorkAreaTest, CommitWritesRecordHeaderAndEofMark) {
  TableBuilder b = register_with(1);
  b.write("zqvmailer.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("zqvmailer"));
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT("REFERENCE", C("x"));
  DBCOMMIT();
  // The commit has to bring the pending record, the header count and the end mark to the file, all
  // with one commit to disk.
  EXPECT_EQ(fs.operations(FileOp::commit), 1u);
  const std::string bytes = read_file("zqvmailer.dbf");
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 2u);
  EXPECT_EQ(bytes.back(), '\x1A');
  DBCOMMIT();  // nothing written since: no second commit to disk
  EXPECT_EQ(fs.operations(FileOp::commit), 1u);
}

TEST_F(WorkAreaTest, AppendedRecordsReachTheFileWhenTheProcessEnds) {
  register_with(2).write("zqvmailer.dbf");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Failures in the child leave through _exit with status 3, so it never returns into the test
  // framework. The normal path needs std::exit, which runs the exit handlers and static
  // destructors that _exit skips; it does not destroy the fixture, so the child leaves the
  // directory to the parent.
  if (pid == 0) {
    // The child opens, appends and ends without closing anything.
    set_error_handler(nullptr);
    if (!use("zqvmailer") || !DBAPPEND()) _exit(3);
    FIELD_PUT("REFERENCE", C("at exit"));
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_EQ(RECCOUNT(), 3u);
  DBGOTO(N(3));
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "at exit");
  const std::string bytes = read_file("zqvmailer.dbf");
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 3u);
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(WorkAreaTest, NetErrIsClearedByOpenAndAppend) {
  register_with(1).write("zqvmailer.dbf");
  // Setting the flag returns its previous value, so false comes back here although the flag is now
  // true.
  EXPECT_FALSE(NETERR(L(true)));
  EXPECT_TRUE(NETERR());
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_FALSE(NETERR());
  NETERR(L(true));
  ASSERT_TRUE(DBAPPEND());
  EXPECT_FALSE(NETERR());
}

// ---- fields by name

TEST_F(WorkAreaTest, FieldAccessByNameAndPosition) {
  register_with(2).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // Field names are matched without regard to case or surrounding spaces. Positions count from 1,
  // which leaves 0 free to mean not found.
  EXPECT_EQ(FIELDPOS(" reference "), 2);
  EXPECT_EQ(FIELDPOS("NOSUCH"), 0);
  EXPECT_EQ(rtrim(FIELDGET(2).as_character()), "R1");
  EXPECT_TRUE(FIELDGET(0).is_nil());
  EXPECT_TRUE(FIELDGET(9).is_nil());
  EXPECT_TRUE(FIELDPUT(9, C("x")).is_nil());
  // The result is the value as assigned, not padded to the field width; reading the field back
  // gives the padded text, hence the rtrim.
  EXPECT_EQ(FIELDPUT(2, C("Q")).as_character(), "Q");
  EXPECT_EQ(rtrim(FIELD_GET("reference").as_character()), "Q");
  EXPECT_EQ(rtrim(FIELD_GET("ZQVMAILER->REFERENCE").as_character()), "Q");
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, UnknownNamesRaiseVariableDoesNotExist) {
  register_with(1).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  errors.retry_then(2, ErrorAnswer::break_off);
  EXPECT_TRUE(FIELD_GET("NOSUCH").is_nil());
  ASSERT_EQ(errors.errors.size(), 3u);  // retry repeats the lookup
  const Error& e = errors.last();
  EXPECT_EQ(e.subsystem, "BASE");
  EXPECT_EQ(e.gencode, EG_NOVAR);
  EXPECT_EQ(e.subcode, subcode::base::kNoVar);
  EXPECT_EQ(e.description, "Variable does not exist");
  EXPECT_EQ(e.operation, "NOSUCH");
  EXPECT_TRUE(e.can_retry);
  EXPECT_FALSE(e.can_default);

  errors.clear();
  FIELD_PUT("NOSUCH", C("x"));
  ASSERT_EQ(errors.errors.size(), 3u);
  EXPECT_EQ(errors.last().gencode, EG_NOVAR);

  // A failed PutValue (here a wrong kind of value answered with break) is
  // reported the same way.
  errors.clear();
  errors.always(ErrorAnswer::break_off);
  // One assignment gives two errors: the driver refuses the type, and after the break the name
  // layer reports the failure as a missing variable.
  FIELD_PUT("SENDDATE", C("x"));
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.errors[0].gencode, EG_DATATYPE);
  EXPECT_EQ(errors.errors[1].gencode, EG_NOVAR);
  EXPECT_EQ(errors.errors[1].operation, "SENDDATE");

  // A retry that finds the field (the table opened by the handler) succeeds.
  DBCLOSEAREA();
  errors.clear();
  // The handler opens the table while the assignment waits. The retry looks up the name again and
  // now finds it, so one error is recorded and the value is stored.
  errors.answer = [](Error&) {
    use("zqvmailer");
    return ErrorAnswer::retry;
  };
  FIELD_PUT("REFERENCE", C("late"));
  EXPECT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "late");
}

TEST_F(WorkAreaTest, QualifiedNamesSelectTheAliasAreaAndComeBack) {
  register_with(1).write("zqvmailer.dbf");
  register_with(2).write("other.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  select_area_number(2);
  ASSERT_TRUE(use("other"));
  // Area 2 stands on its second record, so reading "R2" through the alias shows that the other
  // area's own position is used, not that of area 1.
  DBGOTO(N(2));
  select_area_number(1);
  EXPECT_EQ(rtrim(FIELD_GET("other->REFERENCE").as_character()), "R2");
  // Spaces around the alias, the arrow and the field name are ignored. The write goes to area 2,
  // and afterwards area 1 is current again with its own TYPE unchanged.
  FIELD_PUT(" OTHER -> TYPE", C("Out Bound"));
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_EQ(rtrim(FIELD_GET("TYPE").as_character()), "In Bound");
  EXPECT_EQ(rtrim(FIELD_GET("OTHER->TYPE").as_character()), "Out Bound");
  EXPECT_TRUE(errors.errors.empty());
  // "M->" names a memory variable, of which there are none.
  FIELD_GET("M->TYPE");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_NOVAR);
  EXPECT_EQ(errors.last().operation, "TYPE");
  errors.clear();
  // An unknown alias is reported by the alias alone, while the memory variable case above names
  // only the field part.
  FIELD_GET("NOSUCH->TYPE");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_NOALIAS);
  EXPECT_EQ(errors.last().subcode, subcode::base::kNoAlias);
  EXPECT_EQ(errors.last().operation, "NOSUCH");
  EXPECT_EQ(current_area_number(), 1);
}

// ---- functions without a table

TEST_F(WorkAreaTest, FunctionsWithoutATable) {
  EXPECT_FALSE(USED());
  EXPECT_FALSE(FOUND());
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  // No table gives record 0, whereas an empty table gives 1. The other queries likewise answer
  // with neutral values and raise nothing.
  EXPECT_EQ(RECNO(), 0u);
  EXPECT_EQ(RECCOUNT(), 0u);
  EXPECT_EQ(FCOUNT(), 0);
  EXPECT_FALSE(DELETED());
  EXPECT_EQ(ALIAS(), "");
  EXPECT_EQ(FIELDPOS("A"), 0);
  EXPECT_TRUE(FIELDGET(1).is_nil());
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(DBFILTER(), "");
  EXPECT_TRUE(errors.errors.empty());

  // Moving, changing, locking and order calls need a table and raise an error carrying their own
  // name, with neither retry nor default offered. DBCREATEINDEX is the exception in the name: it
  // reports as ORDCREATE.
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"DBGOTO", [] { DBGOTO(N(1)); }},
      {"DBGOTOP", [] { DBGOTOP(); }},
      {"DBGOBOTTOM", [] { DBGOBOTTOM(); }},
      {"DBSKIP", [] { DBSKIP(); }},
      {"DBSEEK", [] { DBSEEK(N(1)); }},
      {"DBAPPEND", [] { DBAPPEND(); }},
      {"DBDELETE", [] { DBDELETE(); }},
      {"DBCOMMIT", [] { DBCOMMIT(); }},
      {"RLOCK", [] { RLOCK(); }},
      {"ORDLISTADD", [] { ORDLISTADD(C("x")); }},
      {"ORDLISTCLEAR", [] { ORDLISTCLEAR(); }},
      {"ORDSETFOCUS", [] { ORDSETFOCUS(N(1)); }},
      {"ORDKEYNO", [] { ORDKEYNO(); }},
      {"ORDKEYCOUNT", [] { ORDKEYCOUNT(); }},
      {"ORDKEYVAL", [] { ORDKEYVAL(); }},
      {"ORDCREATE", [] { DBCREATEINDEX(C("x"), C("a")); }},
  };
  for (const Case& c : cases) {
    errors.clear();
    c.call();
    ASSERT_EQ(errors.errors.size(), 1u) << c.name;
    EXPECT_EQ(errors.last().subsystem, "DBCMD") << c.name;
    EXPECT_EQ(errors.last().gencode, EG_NOTABLE) << c.name;
    EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kNoTable) << c.name;
    EXPECT_EQ(errors.last().description, "Workarea not in use") << c.name;
    EXPECT_EQ(errors.last().operation, c.name);
    EXPECT_FALSE(errors.last().can_retry);
    EXPECT_FALSE(errors.last().can_default);
  }
}

TEST_F(WorkAreaTest, SeekAndOrderArgumentErrors) {
  register_with(1).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_FALSE(DBSEEK(NIL()));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_ARG);
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kArgSeek);
  errors.clear();
  EXPECT_FALSE(ORDLISTADD(N(1)));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().subcode, subcode::dbcmd::kArgBag);
  errors.clear();
  // The first call passes empty strings for its first two arguments, the second a number as its
  // third. Both are refused as arguments before the driver is asked for an order.
  ORDCREATE(C(""), C(""), C("senddate"));
  ORDCREATE(C("x"), NIL(), N(1));
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.errors[0].subcode, subcode::dbcmd::kArgCreate);
  EXPECT_EQ(errors.errors[1].subcode, subcode::dbcmd::kArgCreate);
  // The plain table driver has no orders.
  errors.clear();
  EXPECT_FALSE(DBSEEK(N(1)));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_UNSUPPORTED);
  EXPECT_EQ(errors.last().subsystem, "DBF");
}

// ---- modes and locks

TEST_F(WorkAreaTest, ReadOnlyTablesRefuseChanges) {
  register_with(1).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer", "DBF", false, true));
  FIELD_PUT("REFERENCE", C("x"));
  // The refused write is reported first and the failed assignment second. DBAPPEND involves no
  // field name, so it gives one error.
  ASSERT_EQ(errors.errors.size(), 2u);  // then "Variable does not exist"
  EXPECT_EQ(errors.errors[0].gencode, EG_READONLY);
  EXPECT_EQ(errors.errors[0].subcode, subcode::driver::kReadOnly);
  EXPECT_EQ(errors.errors[0].description, "Write not allowed");
  errors.clear();
  EXPECT_FALSE(DBAPPEND());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_READONLY);
  EXPECT_EQ(RECCOUNT(), 1u);
}

TEST_F(WorkAreaTest, ExclusiveOpenKeepsEveryOtherOpenOut) {
  register_with(1).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  errors.always(ErrorAnswer::use_default);
  for (bool shared : {false, true}) {
    errors.clear();
    DBSELECTAREA(N(2));
    // Another alias is needed, as the default one is taken by area 1 and would fail as a
    // duplicate. The exclusive open refuses a shared request as well as an exclusive one.
    EXPECT_FALSE(use("zqvmailer", "DBF", shared, false, "SECOND"));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_OPEN);
    EXPECT_EQ(errors.last().oscode, 32);
  }
}

// Whatever mode it asks for, a second process gets the code a Windows system
// gives (32, sharing violation) for a table the first holds exclusively, so
// the log and the tool name it the same way on every platform.
TEST_F(WorkAreaTest, SecondProcessGetsSharingViolation) {
  register_with(1).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  struct Mode {
    const char* name;
    bool shared, read_only;
  } modes[] = {{"exclusive", false, false}, {"shared", true, false}, {"read-only", false, true}};
  for (const Mode& m : modes) {
    // The child inherits a copy of the open work area, so it selects area 2 and uses a new alias
    // to make an open of its own.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int oscode = -1;
      set_error_handler([&](Error& e) {
        oscode = e.oscode;
        return ErrorAnswer::use_default;
      });
      DBSELECTAREA(N(2));
      const bool opened = use("zqvmailer", "DBF", m.shared, m.read_only, "SECOND");
      // The exit status carries the result back: the error code, or 100 if the open succeeded.
      // _exit skips the exit handlers, which would otherwise act on the inherited copy of the
      // parent's table.
      _exit(opened ? 100 : oscode);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << m.name;
    EXPECT_EQ(WEXITSTATUS(status), 32) << m.name;
  }
}

TEST_F(WorkAreaTest, SharedModeNeedsLocksAndWritesAppendsAtOnce) {
  TableBuilder b = register_with(2);
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "ONE"));
  DBSELECTAREA(N(2));
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "TWO"));

  // A change without a lock.
  FIELD_PUT("REFERENCE", C("x"));
  // Only the first error matters here; a failed assignment can add a second one, as the read-only
  // test shows.
  ASSERT_GE(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].gencode, EG_UNLOCKED);
  EXPECT_EQ(errors.errors[0].subcode, subcode::driver::kUnlocked);
  EXPECT_EQ(errors.errors[0].description, "Lock required");
  errors.clear();

  // With the record lock it works; the other area cannot lock that record.
  ASSERT_TRUE(RLOCK());
  FIELD_PUT("REFERENCE", C("two"));
  DBSELECTAREA(N(1));
  // A lock held elsewhere is an ordinary false result and raises no error, as the empty error list
  // at the end confirms. Locks go by record, so record 2 is still free.
  EXPECT_FALSE(RLOCK());
  EXPECT_TRUE(DBRLOCK(N(2)));
  DBSELECTAREA(N(2));
  // The order matters to the other area: since the record is written before its lock is released,
  // whoever gets the lock next reads "two".
  DBUNLOCK();  // writes the record first
  DBSELECTAREA(N(1));
  ASSERT_TRUE(RLOCK());
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "two");

  // An append is written with its header at once and seen by the other area.
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 3u);
  const std::string bytes = read_file("zqvmailer.dbf");
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 3u);
  // Shared mode writes no end-of-file mark: the record replaced the old one.
  EXPECT_EQ(bytes.size(), 32u * 8 + 34 + 3u * b.record_length());
  DBSELECTAREA(N(2));
  EXPECT_EQ(RECCOUNT(), 3u);
  // Area ONE still holds record 3; area TWO appends record 4.
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 4u);
  DBSELECTAREA(N(1));
  EXPECT_EQ(RECCOUNT(), 4u);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, SharedSkipCountsTheRecordsAgainBeforeLandingPastTheEnd) {
  register_with(2).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "ONE"));
  DBGOTO(N(2));
  DBSELECTAREA(N(2));
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "TWO"));
  ASSERT_TRUE(DBAPPEND());  // written at once: the table has 3 records now
  DBSELECTAREA(N(1));
  // Five records on from record 2 is beyond every record, the new one too.
  DBSKIP(N(5));
  // Area ONE opened with two records, and an old count would land it on 3, which is now a real
  // record. Counting again gives 3 + 1 = 4.
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECCOUNT(), 3u);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, RecordRemovedByAnotherProcessReadsBlankAtEof) {
  TableBuilder b = register_with(3);
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer", "DBF", true));
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "R1");
  DBGOTO(N(3));
  // Another process cuts the table to one record.
  std::filesystem::resize_file("zqvmailer.dbf", 32 * 8 + 34 + b.record_length());
  EXPECT_EQ(RECCOUNT(), 1u);  // counted again from the file size
  // Counting again doesn't move the pointer or touch its flags. Only the field access tries to
  // read record 3, finds it gone, and then gives blanks and sets EOF.
  EXPECT_FALSE(EOF_());
  EXPECT_EQ(FIELD_GET("REFERENCE").as_character(), std::string(30, ' '));
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, AppendLockFailure) {
  register_with(2).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "ONE"));
  DBSELECTAREA(N(2));
  ASSERT_TRUE(use("zqvmailer", "DBF", true, false, "TWO"));
  // A record can be locked before it exists. Area ONE must lock its new record 3 and fails there,
  // after it has taken the lock for appending.
  ASSERT_TRUE(DBRLOCK(N(3)));  // the number the next append would take
  DBSELECTAREA(N(1));
  errors.always(ErrorAnswer::use_default);
  EXPECT_FALSE(DBAPPEND());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_APPENDLOCK);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kAppendLock);
  EXPECT_EQ(errors.last().description, "Append lock failed");
  EXPECT_TRUE(errors.last().can_default);
  // A failed append leaves both the position and the count as they were.
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_EQ(RECCOUNT(), 2u);
  // The append lock itself was given back: the other area appends.
  DBSELECTAREA(N(2));
  EXPECT_TRUE(DBAPPEND());
}

TEST_F(WorkAreaTest, ExclusiveModeGrantsEveryLock) {
  register_with(2).write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  // No other open can exist beside an exclusive one, so locking and unlocking succeed without
  // conflict and code written for shared tables runs unchanged.
  EXPECT_TRUE(RLOCK());
  EXPECT_TRUE(DBRLOCK(N(2)));
  DBRUNLOCK(N(2));
  DBUNLOCK();
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreaTest, CloseAllClosesEveryArea) {
  register_with(1).write("a.dbf");
  register_with(1).write("b.dbf");
  ASSERT_TRUE(use("a"));
  ASSERT_TRUE(DBUSEAREA(L(true), C("DBF"), C("b")));
  // Left pending on purpose: the final count of 2 shows that closing all areas writes buffered
  // appends as a single close does.
  ASSERT_TRUE(DBAPPEND());
  DBCLOSEALL();
  EXPECT_EQ(area_at(1), nullptr);
  EXPECT_EQ(area_at(2), nullptr);
  EXPECT_EQ(SELECT(C("A")), 1);  // a letter, not the alias
  EXPECT_EQ(SELECT(C("B ")), 2);
  ASSERT_TRUE(use("b"));
  EXPECT_EQ(RECCOUNT(), 2u);
}

}  // namespace
}  // namespace vardello::storage::test
