// The table file: structure decoding, field encodings, blank records, header
// upkeep and the errors of the format.
#include <gtest/gtest.h>

#include <cmath>

#include "common/date.h"
#include "storage/dbf1.h"
#include "storage/dbf_fields.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// Raw bytes of a record of the open table, read from the file.
std::string file_record(const std::string& path, const TableBuilder& b, int n) {
  const std::string bytes = read_file(path);
  const std::size_t hl =
      b.header_length >= 0 ? static_cast<std::size_t>(b.header_length) : 32 * b.fields.size() + 34;
  const std::size_t rl = static_cast<std::size_t>(b.record_length());
  return bytes.substr(hl + rl * static_cast<std::size_t>(n - 1), rl);
}

class DbfTest : public ::testing::Test {
 protected:
  StorageDir dir;
  ErrorRecorder errors;
};

// ---- structure

TEST_F(DbfTest, VersionBytesOpenAndAreRewrittenFromTheTableState) {
  struct Case {
    std::uint8_t read;
    std::uint8_t flags;
    bool opens;
    std::uint8_t written;
  } cases[] = {
      {0x03, 0, true, 0x03}, {0x07, 0, true, 0x03}, {0x83, 0, true, 0x83}, {0x87, 0, true, 0x83},
      {0xF5, 0, true, 0xF5}, {0xE5, 0, true, 0xE5}, {0x30, 0, true, 0x30}, {0x32, 0, true, 0x30},
      {0x31, 0, true, 0x30}, {0x30, 2, true, 0x30}, {0x04, 0, false, 0},   {0x00, 0, false, 0},
      {0xFF, 0, false, 0},   {0x8B, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << int{c.read});
    TableBuilder b;
    b.version = c.read;
    b.table_flags = c.flags | 0x01;  // structural-index bit is kept
    b.fields = {{"NAME", 'C', 4}};
    b.records = {b.record({"abcd"})};
    b.write("t.dbf");
    errors.clear();
    errors.always(ErrorAnswer::use_default);
    ASSERT_EQ(use("t"), c.opens);
    if (!c.opens) {
      ASSERT_EQ(errors.errors.size(), 1u);
      EXPECT_EQ(errors.last().gencode, EG_CORRUPTION);
      EXPECT_EQ(errors.last().subcode, subcode::driver::kCorrupt);
      EXPECT_EQ(errors.last().filename, "t.dbf");
      EXPECT_TRUE(errors.last().can_retry);
      EXPECT_TRUE(errors.last().can_default);
      EXPECT_FALSE(USED());
      continue;
    }
    ASSERT_TRUE(DBAPPEND());
    DBCLOSEAREA();
    const std::string bytes = read_file("t.dbf");
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), c.written);
    // Flags: structural index as read; bit 1 only for an extended table with
    // memo kind 2.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), 0x01 | (c.flags & 2));
  }
}

TEST_F(DbfTest, EncipheredTablesAreRefused) {
  for (std::uint8_t v : {0x06, 0x86, 0xF6, 0xE6}) {
    TableBuilder b;
    b.version = v;
    b.fields = {{"NAME", 'C', 4}};
    b.write("t.dbf");
    errors.clear();
    errors.always(ErrorAnswer::use_default);
    EXPECT_FALSE(use("t"));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_CORRUPTION);
    EXPECT_FALSE(USED());
  }
}

TEST_F(DbfTest, FieldNamesAreNormalisedAndFieldsLaidOutWithoutGaps) {
  TableBuilder b;
  b.fields = {
      {" \tdate", 'D', 8}, {"name  ", 'C', 4}, {"LONGNAME_XYZ", 'N', 5, 1}, {"flag", 'L', 7}};
  b.records = {b.record({"20240105", "ab", "  1.5", "T"})};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  ASSERT_EQ(FCOUNT(), 4);
  const auto& f = current_area()->fields();
  EXPECT_EQ(f[0].name, "DATE");
  EXPECT_EQ(f[1].name, "NAME");
  EXPECT_EQ(f[2].name, "LONGNAME_X");  // byte 10 counts as the end
  EXPECT_EQ(f[3].name, "FLAG");
  EXPECT_EQ(f[0].offset, 1);
  EXPECT_EQ(f[1].offset, 9);
  EXPECT_EQ(f[2].offset, 13);
  EXPECT_EQ(f[3].offset, 18);
  EXPECT_EQ(f[3].length, 1);  // "L" is one byte whatever the descriptor says
  EXPECT_EQ(FIELDPOS("  longname_x "), 3);
  EXPECT_EQ(FIELDGET(1).as_date(), ymd(2024, 1, 5));
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(DbfTest, DescriptorsWithoutTerminatorAllCount) {
  TableBuilder b;
  b.fields = {{"A", 'C', 2}, {"B", 'C', 3}};
  b.terminator = false;
  b.header_length = 32 + 64;
  b.records = {b.record({"xy", "abc"})};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  EXPECT_EQ(FCOUNT(), 2);
  EXPECT_EQ(RECCOUNT(), 1u);
  EXPECT_EQ(FIELDGET(2).as_character(), "abc");
}

// Proves R12: damaged table structures are refused with the storage's errors.
TEST_F(DbfTest, CorruptStructuresAreRefusedWithTheirErrors) {
  struct Case {
    const char* what;
    std::function<void(TableBuilder&)> change;
  } cases[] = {
      {"empty name", [](TableBuilder& b) { b.fields[0].name = "  "; }},
      {"unknown type", [](TableBuilder& b) { b.fields[0].type = 'X'; }},
      {"B not 8 long",
       [](TableBuilder& b) {
         b.fields[0] = {"B", 'B', 4};
       }},
      {"T of 6",
       [](TableBuilder& b) {
         b.fields[0] = {"T", 'T', 6};
       }},
      {"+ of 8",
       [](TableBuilder& b) {
         b.fields[0] = {"P", '+', 8};
       }},
      {"Q in a standard table",
       [](TableBuilder& b) {
         b.fields[0] = {"Q", 'Q', 8};
       }},
      {"0 in a standard table",
       [](TableBuilder& b) {
         b.fields[0] = {"_NULLFLAGS", '0', 1, 0, 1};
       }},
      {"0 without system bit",
       [](TableBuilder& b) {
         b.version = 0x30;
         b.fields.push_back({"_NullFlags", '0', 1, 0, 0});
       }},
      {"record too long",
       [](TableBuilder& b) {
         b.fields = {{"A", 'C', 255, 255}, {"B", 'C', 1}};
       }},
      {"no fields", [](TableBuilder& b) { b.fields.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder b;
    b.fields = {{"A", 'C', 2}};
    c.change(b);
    b.write("t.dbf");
    errors.clear();
    errors.always(ErrorAnswer::use_default);
    EXPECT_FALSE(use("t"));
    ASSERT_EQ(errors.errors.size(), 1u);
    const Error& e = errors.last();
    EXPECT_EQ(e.gencode, EG_CORRUPTION);
    EXPECT_EQ(e.subcode, subcode::driver::kCorrupt);
    EXPECT_EQ(e.subsystem, "DBF");
    EXPECT_EQ(e.description, "Corruption detected");
    EXPECT_EQ(e.filename, "t.dbf");
    EXPECT_EQ(e.oscode, 0);
    EXPECT_TRUE(e.can_default);
    EXPECT_FALSE(USED());
    EXPECT_EQ(current_area_number(), 1);
  }
}

TEST_F(DbfTest, ShortHeaderIsAReadErrorThatCanBeRetried) {
  write_file("t.dbf", std::string(20, '\x03'));
  int attempts = 0;
  errors.answer = [&](Error& e) {
    ++attempts;
    if (e.tries == 1) {
      // Repair the file; the retry reads the header again.
      TableBuilder b;
      b.fields = {{"A", 'C', 2}};
      b.records = {b.record({"ok"})};
      b.write("t.dbf");
      return ErrorAnswer::retry;
    }
    return ErrorAnswer::use_default;
  };
  ASSERT_TRUE(use("t"));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].gencode, EG_READ);
  EXPECT_EQ(errors.errors[0].subcode, subcode::driver::kRead);
  EXPECT_TRUE(errors.errors[0].can_retry);
  EXPECT_TRUE(errors.errors[0].can_default);
  EXPECT_EQ(FIELDGET(1).as_character(), "ok");
}

TEST_F(DbfTest, ShortDescriptorAreaWithoutOsErrorIsCorruption) {
  TableBuilder b;
  b.fields = {{"A", 'C', 2}};
  b.header_length = 32 * 20;  // promises 19 descriptor slots
  std::string bytes = b.bytes();
  bytes.resize(32 + 40);  // but the file ends inside the second one
  write_file("t.dbf", bytes);
  errors.always(ErrorAnswer::use_default);
  EXPECT_FALSE(use("t"));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_CORRUPTION);
  EXPECT_TRUE(errors.last().can_retry);
}

TEST_F(DbfTest, OsErrorsWhileReadingTheStructureAreReadErrors) {
  register_table().write("zqvmailer.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  for (int n : {1, 2}) {  // the header read, the descriptor read
    SCOPED_TRACE(n);
    errors.clear();
    errors.always(ErrorAnswer::use_default);
    fs.fail_next(FileOp::read, n, 5);
    EXPECT_FALSE(use("zqvmailer"));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_READ);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kRead);
    EXPECT_EQ(errors.last().oscode, 5);
    EXPECT_EQ(errors.last().filename, "zqvmailer.dbf");
    EXPECT_TRUE(errors.last().can_retry);
  }
}

// ---- record count, end-of-file mark, header

TEST_F(DbfTest, EmptyTablesWithAndWithoutEofMark) {
  for (bool mark : {false, true}) {
    TableBuilder b = register_table();
    b.eof_mark = mark;
    b.write("t.dbf");
    ASSERT_TRUE(use("t"));
    EXPECT_EQ(RECCOUNT(), 0u);
    EXPECT_EQ(RECNO(), 1u);
    EXPECT_TRUE(EOF_());
    EXPECT_TRUE(BOF());
    DBCLOSEAREA();
  }
}

// Proves R1: the count comes from the file size, not the header, so a record
// written counts whether or not the header was updated.
TEST_F(DbfTest, RecordCountComesFromTheFileSizeAndTheHeaderIsRewrittenOnClose) {
  TableBuilder b = register_table();
  for (int i = 0; i < 10; ++i)
    b.records.push_back(b.record({"20240105", "ref" + std::to_string(i)}));
  b.header_count = 12;
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_EQ(RECCOUNT(), 10u);
  ASSERT_TRUE(DBAPPEND());
  DBCLOSEAREA();
  const std::string bytes = read_file("zqvmailer.dbf");
  const auto* h = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(get_le32(h + 4), 11u);
  EXPECT_EQ(get_le16(h + 8), 32 * 8 + 34);
  EXPECT_EQ(get_le16(h + 10), b.record_length());
  EXPECT_EQ(bytes.size(), 32u * 8 + 34 + 11u * b.record_length() + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // Today's date, year counted from 1900.
  int y, m, d;
  Date::today().to_ymd(y, m, d);
  EXPECT_EQ(h[1], y - 1900);
  EXPECT_EQ(h[2], m);
  EXPECT_EQ(h[3], d);
  // Reserved bytes and the code page mark are kept.
  EXPECT_EQ(h[29], 0x03);
}

// Proves R2: a record cut short is not counted and the next header write cuts it off.
TEST_F(DbfTest, PartialRecordIsNotCountedAndIsCutOffByTheNextHeaderWrite) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105", "one"}), b.record({"20240106", "two"})};
  b.eof_mark = false;
  std::string bytes = b.bytes() + "partial";
  write_file("zqvmailer.dbf", bytes);
  ASSERT_TRUE(use("zqvmailer"));
  EXPECT_EQ(RECCOUNT(), 2u);
  // Changing a record does not write the header: the partial record stays.
  DBGOTO(N(1));
  FIELD_PUT("REFERENCE", C("uno"));
  DBCOMMIT();
  EXPECT_EQ(read_file("zqvmailer.dbf").size(), bytes.size());
  ASSERT_TRUE(DBAPPEND());
  DBCOMMIT();
  const std::string after = read_file("zqvmailer.dbf");
  EXPECT_EQ(after.size(), 32u * 8 + 34 + 3u * b.record_length() + 1);
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_EQ(file_record("zqvmailer.dbf", b, 1).substr(9, 3), "uno");
}

// Which records an open counts. A torn append leaves, when the disk kept a
// later sector of the record and lost the first, a last record that starts
// with the old end-of-file mark or a zero byte, then zero bytes up to the end
// of that sector: it is not counted, whatever the header's count says (a
// header may reach the disk before its record). A record with any other
// bytes there is somebody's record and is counted, whatever its deletion
// flag (a writer may leave 0x00 there), also when the header does not count
// it. A header marked "bulk append under way" counts the records: those
// after its count belong to an append that never finished. In exclusive and
// shared mode alike; the next append takes the place of what is not
// counted, and the header it writes counts it.
// Proves R2: a record torn by a power cut is not counted; a record somebody
// wrote always is.
TEST_F(DbfTest, AnOpenCountsTheRecordsSomebodyFinishedWriting) {
  // The register's record 5 starts 50 bytes before a sector's end.
  const std::string lost_start = std::string(1, '\x1A') + std::string(49, '\0');
  struct Case {
    const char* name;
    std::string last_start;  // the first bytes of record 5 ("" keeps it)
    char last_flag;
    char earlier_flag;                  // of record 4
    std::uint32_t header_count;         // 0xFFFFFFFF: 5
    bool bulk_mark;
    RecordNumber count;
  } cases[] = {
      {"live", "", ' ', ' ', 0xFFFFFFFF, false, 5},
      {"deleted", "", '*', ' ', 0xFFFFFFFF, false, 5},
      {"enciphered, deleted", "", 'D', ' ', 0xFFFFFFFF, false, 5},
      {"enciphered, live", "", 'E', ' ', 0xFFFFFFFF, false, 5},
      {"zero flag and texts, counted by the header", "", '\0', ' ', 0xFFFFFFFF, false, 5},
      {"zero flag and texts, past the header's count", "", '\0', ' ', 4, false, 5},
      {"end-of-file mark as flag, and texts", "", '\x1A', ' ', 4, false, 5},
      {"letter as flag", "", 'R', ' ', 0xFFFFFFFF, false, 5},
      {"first sector lost, past the header's count", lost_start, '\x1A', ' ', 4, false, 4},
      {"first sector lost, counted by the header", lost_start, '\x1A', ' ', 0xFFFFFFFF, false, 4},
      {"first sector lost, zero bytes", std::string(50, '\0'), '\0', ' ', 4, false, 4},
      {"zero bytes but one in the first sector", std::string(49, '\0') + "x", '\0', ' ', 4, false, 5},
      {"earlier record with a zero flag", "", ' ', '\0', 0xFFFFFFFF, false, 5},
      {"bulk append under way after record 2", "", ' ', ' ', 2, true, 2},
      {"bulk append under way, header counts more", "", ' ', ' ', 9, true, 5},
      {"bulk append under way, torn last record", lost_start, '\x1A', ' ', 7, true, 4},
  };
  for (const Case& c : cases) {
    for (const bool shared : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (shared ? ", shared" : ""));
      TableBuilder b = register_table();
      for (const char* date : {"20240105", "20240106", "20240107", "20240108", "20240109"})
        b.records.push_back(b.record({date, std::string("record of ") + date}));
      b.records[3][0] = c.earlier_flag;
      b.records[4][0] = c.last_flag;
      b.records[4].replace(0, c.last_start.size(), c.last_start);
      b.header_count = c.header_count;
      b.eof_mark = false;
      std::string bytes = b.bytes();
      ASSERT_EQ((290 + 4 * 171) % 512, 462);
      if (c.bulk_mark) bytes[dbf::kHdrTransaction] = static_cast<char>(dbf::kTransactionOpen);
      write_file("t.dbf", bytes);
      ASSERT_TRUE(use("t", "DBF", shared));
      EXPECT_EQ(RECCOUNT(), c.count);
      DBGOTO(N(5));
      EXPECT_EQ(EOF_(), c.count < 5);
      ASSERT_TRUE(DBAPPEND());
      FIELD_PUT("REFERENCE", C("appended"));
      DBCLOSEAREA();
      // The append takes the place of what is not counted; the header
      // counts it, without the mark when the file could be cut.
      const std::string after = read_file("t.dbf");
      // (A shared table is never cut: it keeps its records past the count.)
      const RecordNumber records = shared ? std::max<RecordNumber>(5, c.count + 1) : c.count + 1;
      EXPECT_EQ(after.size(), 32u * 8 + 34 + records * b.record_length() + (shared ? 0 : 1));
      EXPECT_EQ(file_record("t.dbf", b, static_cast<int>(c.count) + 1).substr(9, 8), "appended");
      EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(after.data()) + 4), c.count + 1);
      if (!shared) {
        EXPECT_EQ(after[dbf::kHdrTransaction] & dbf::kTransactionOpen, 0);
      }
    }
  }
}

TEST_F(DbfTest, ChangingRecordsNeverWritesTheHeader) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105", "one"})};
  b.write("zqvmailer.dbf");
  const std::string header = read_file("zqvmailer.dbf").substr(0, 32);
  ASSERT_TRUE(use("zqvmailer"));
  FIELD_PUT("REFERENCE", C("changed"));
  DBCLOSEAREA();
  EXPECT_EQ(read_file("zqvmailer.dbf").substr(0, 32), header);
}

// ---- field encodings

// Proves R9: a short text is padded with blanks, a long one keeps its first bytes.
TEST_F(DbfTest, CharacterFieldsArePaddedAndCut) {
  TableBuilder b = register_table();
  b.records = {b.record({})};
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  FIELD_PUT("TYPE", C("In Bound"));
  FIELD_PUT("DESCRIPT", C(std::string(60, 'x') + "0123456789"));
  FIELD_PUT("ASSIGNTO", C(std::string(25, 'y')));
  EXPECT_EQ(FIELD_GET("TYPE").as_character(), "In Bound ");
  EXPECT_EQ(FIELD_GET("DESCRIPT").as_character(), std::string(60, 'x'));
  EXPECT_EQ(FIELD_GET("ASSIGNTO").as_character(), std::string(20, 'y'));
  DBCLOSEAREA();
  EXPECT_TRUE(errors.errors.empty());
  const std::string r = file_record("zqvmailer.dbf", b, 1);
  EXPECT_EQ(r.substr(1 + 8 + 30, 9), "In Bound ");
  EXPECT_EQ(r.substr(1 + 8 + 30 + 9 + 8 + 15 + 20, 60), std::string(60, 'x'));
}

TEST_F(DbfTest, DateFieldsDecodeOnlyValidDates) {
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"        ", Date()},
      {"00000000", Date()},
      {"20230229", Date()},
      {"2024-1-5", Date()},
      {"20240229", ymd(2024, 2, 29)},
      {"20240105", ymd(2024, 1, 5)},
      {"99991231", ymd(9999, 12, 31)},
      {"2024010a", Date()},
  };
  TableBuilder b;
  b.fields = {{"D", 'D', 8}};
  for (const Case& c : cases) b.records.push_back(b.record({c.text}));
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    DBGOTO(N(static_cast<std::int64_t>(i) + 1));
    const Value v = FIELDGET(1);
    ASSERT_TRUE(v.is_date());
    EXPECT_EQ(v.as_date(), cases[i].expected) << cases[i].text;
  }
  // Writing: digits, blanks for the empty date.
  DBGOTO(N(1));
  FIELDPUT(1, Value::date(ymd(2024, 1, 5)));
  DBGOTO(N(2));
  FIELDPUT(1, Value::date(Date()));
  DBCLOSEAREA();
  EXPECT_EQ(file_record("t.dbf", b, 1).substr(1), "20240105");
  EXPECT_EQ(file_record("t.dbf", b, 2).substr(1), "        ");
}

TEST_F(DbfTest, NumericFieldsReadAndWrite) {
  TableBuilder b;
  b.fields = {{"N", 'N', 5}, {"M", 'N', 8, 2}, {"F", 'F', 10, 0}};
  b.records = {b.record({"  -12", "  -12.50", "   1.5E+03"}), b.record({"", "", ""}),
               b.record({"\t+7x9", "3.14159 ", "12e+2"})};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  Value v = FIELDGET(1);
  ASSERT_TRUE(v.is_numeric());
  EXPECT_TRUE(v.as_numeric().is_integer);
  EXPECT_EQ(v.as_numeric().integer, -12);
  EXPECT_EQ(v.as_numeric().width, 5);
  v = FIELDGET(2);
  EXPECT_FALSE(v.as_numeric().is_integer);
  EXPECT_DOUBLE_EQ(v.as_numeric().real, -12.5);
  EXPECT_EQ(v.as_numeric().width, 5);  // 8 - 2 - 1 integer positions
  EXPECT_EQ(v.as_numeric().decimals, 2);
  EXPECT_DOUBLE_EQ(FIELDGET(3).as_numeric().as_double(), 1500.0);
  DBSKIP();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(FIELDGET(i).as_numeric().as_double(), 0.0);
  DBSKIP();
  EXPECT_EQ(FIELDGET(1).as_numeric().integer, 7);  // stops at the first other byte
  EXPECT_DOUBLE_EQ(FIELDGET(2).as_numeric().as_double(), 3.14159);
  EXPECT_DOUBLE_EQ(FIELDGET(3).as_numeric().as_double(), 1200.0);

  // Writing: right-aligned, rounded to the decimals.
  DBGOTO(N(1));
  FIELDPUT(1, N(-3));
  FIELDPUT(2, Value::real(2.346, 10, 3));
  FIELDPUT(3, Value::real(-0.4, 10, 1));
  EXPECT_TRUE(errors.errors.empty());
  DBCOMMIT();
  EXPECT_EQ(file_record("t.dbf", b, 1).substr(1),
            std::string("   -3") + "    2.35" + std::string(9, ' ') + "0");
}

TEST_F(DbfTest, FloatExponentsScaleTheValueBothWays) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"   1.5E+03", 1500.0},    {"   1.5E-03", 0.0015},
      {"   2.5e-400", 0.0},      {"  -2.5e-400", 0.0},  // too small for a double: zero
      {"   1.0E+400", HUGE_VAL}, {"  -1.0E+400", -HUGE_VAL},
  };
  TableBuilder b;
  b.fields = {{"F", 'F', 11}};
  for (const Case& c : cases) b.records.push_back(b.record({c.text}));
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    DBGOTO(N(static_cast<std::int64_t>(i) + 1));
    EXPECT_DOUBLE_EQ(FIELDGET(1).as_numeric().as_double(), cases[i].expected) << cases[i].text;
  }
}

// Proves R13 (the storage's own rule): a number too wide fills the field with
// asterisks and raises "Data width error".
TEST_F(DbfTest, TooWideNumbersFillTheFieldWithAsterisks) {
  TableBuilder b;
  b.fields = {{"N", 'N', 5}, {"M", 'N', 6, 2}};
  b.records = {b.record({"    1", "  1.00"})};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  errors.always(ErrorAnswer::use_default);
  EXPECT_TRUE(FIELDPUT(1, N(123456)).is_numeric());  // default: counts as done
  ASSERT_EQ(errors.errors.size(), 1u);
  const Error& e = errors.last();
  EXPECT_EQ(e.gencode, EG_DATAWIDTH);
  EXPECT_EQ(e.subcode, subcode::driver::kDataWidth);
  EXPECT_EQ(e.operation, "N");
  EXPECT_EQ(e.filename, "");
  EXPECT_TRUE(e.can_default);
  EXPECT_FALSE(e.can_retry);
  // The integer part of 123.4 needs 3 of the 6 - 2 - 1 = 3 positions: fits.
  FIELDPUT(2, Value::real(123.4, 10, 1));
  EXPECT_EQ(errors.errors.size(), 1u);
  FIELDPUT(2, Value::real(-123.4, 10, 1));
  EXPECT_EQ(errors.errors.size(), 2u);
  DBCOMMIT();
  EXPECT_EQ(file_record("t.dbf", b, 1).substr(1), std::string(11, '*'));
  // Break: the assignment fails and FIELDPUT gives NIL.
  errors.always(ErrorAnswer::break_off);
  EXPECT_TRUE(FIELDPUT(1, N(999999)).is_nil());
}

TEST_F(DbfTest, LogicalFields) {
  TableBuilder b;
  b.fields = {{"L", 'L', 1}};
  for (const char* t : {" ", "F", "?", "y", "T", "t", "Y", "n"}) b.records.push_back(b.record({t}));
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  const bool expected[] = {false, false, false, true, true, true, true, false};
  for (int i = 0; i < 8; ++i) {
    DBGOTO(N(i + 1));
    EXPECT_EQ(FIELDGET(1).as_logical(), expected[i]) << i;
  }
  FIELDPUT(1, L(true));
  DBSKIP(N(-1));
  FIELDPUT(1, L(false));
  DBCLOSEAREA();
  EXPECT_EQ(file_record("t.dbf", b, 8).substr(1), "T");
  EXPECT_EQ(file_record("t.dbf", b, 7).substr(1), "F");
}

TEST_F(DbfTest, WrongKindsOfValuesAreDataTypeErrors) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105", "ref"})};
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  errors.always(ErrorAnswer::use_default);
  struct Case {
    int field;
    Value value;
  } cases[] = {{1, Value()}, {1, C("20240105")}, {2, Value()}, {2, N(5)}, {3, L(true)}};
  for (const Case& c : cases) {
    errors.clear();
    // Default: counts as done, FIELDPUT gives the value back.
    EXPECT_EQ(FIELDPUT(c.field, c.value).type(), c.value.type());
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_DATATYPE);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kDataType);
    EXPECT_EQ(errors.last().operation, current_area()->fields()[c.field - 1].name);
    EXPECT_TRUE(errors.last().can_default);
  }
  // Nothing was stored.
  EXPECT_EQ(FIELDGET(1).as_date(), ymd(2024, 1, 5));
  EXPECT_EQ(rtrim(FIELDGET(2).as_character()), "ref");
}

TEST_F(DbfTest, MemoFieldsAreRefusedByTheTableDriver) {
  TableBuilder b;
  b.version = 0x83;
  b.fields = {{"NAME", 'C', 3}, {"NOTES", 'M', 10}};
  b.records = {b.record({"abc", "         1"})};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  EXPECT_EQ(FIELDGET(1).as_character(), "abc");
  EXPECT_TRUE(FIELDGET(2).is_nil());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_DATATYPE);
  EXPECT_EQ(errors.last().operation, "NOTES");
  EXPECT_FALSE(errors.last().can_default);
  errors.always(ErrorAnswer::use_default);
  FIELDPUT(2, C("text"));
  EXPECT_EQ(errors.errors.size(), 2u);
  EXPECT_TRUE(errors.last().can_default);
}

TEST_F(DbfTest, BinaryFieldTypesRoundTrip) {
  TableBuilder b;
  b.fields = {{"I1", 'I', 1},    {"I2", 'I', 2}, {"I3", 'I', 3},   {"I4", 'I', 0},  {"I8", 'I', 8},
              {"ID", 'I', 4, 2}, {"S2", '2', 9}, {"B", 'B', 8, 3}, {"DBL", '8', 8}, {"D3", 'D', 3},
              {"D4", 'D', 4},    {"V3", 'V', 3}, {"V4", 'V', 4},   {"TS", '@', 8},  {"T4", 'T', 4}};
  b.records = {std::string(static_cast<std::size_t>(b.record_length()), '\0')};
  b.records[0][0] = ' ';
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  const auto& f = current_area()->fields();
  EXPECT_EQ(f[3].length, 4);  // "I" of length 0 counts as 4
  EXPECT_EQ(f[6].length, 2);  // "2" is two bytes
  struct Case {
    const char* name;
    Value in;
    double expected;
  } numbers[] = {
      {"I1", N(-128), -128},
      {"I2", N(32767), 32767},
      {"I3", N(-8388608), -8388608},
      {"I4", N(-5), -5},
      {"I8", N(1LL << 40), 1LL << 40},
      {"ID", Value::real(12.34), 12.34},
      {"S2", N(-2), -2},
      {"B", Value::real(2.5), 2.5},
      {"DBL", Value::real(-1e10), -1e10},
      {"V4", N(-70000), -70000},
      {"T4", N(3600000), 3600000},
  };
  for (const Case& c : numbers) {
    FIELD_PUT(c.name, c.in);
    const Value v = FIELD_GET(c.name);
    ASSERT_TRUE(v.is_numeric()) << c.name;
    EXPECT_DOUBLE_EQ(v.as_numeric().as_double(), c.expected) << c.name;
  }
  for (const char* name : {"D3", "D4", "V3"}) {
    FIELD_PUT(name, Value::date(ymd(2024, 2, 29)));
    EXPECT_EQ(FIELD_GET(name).as_date(), ymd(2024, 2, 29)) << name;
  }
  // A date goes into a date-and-time field as its midnight.
  FIELD_PUT("TS", Value::date(ymd(2024, 2, 29)));
  EXPECT_EQ(FIELD_GET("TS").as_numeric().integer, ymd(2024, 2, 29).julian() * dbf::kMillisPerDay);
  EXPECT_TRUE(errors.errors.empty());
  // Out of range for the width: "Data width error".
  errors.always(ErrorAnswer::use_default);
  for (const char* name : {"I1", "I2", "I3", "V4"}) {
    errors.clear();
    FIELD_PUT(name, N(1LL << 33));
    ASSERT_EQ(errors.errors.size(), 1u) << name;
    EXPECT_EQ(errors.last().gencode, EG_DATAWIDTH) << name;
  }
  DBCLOSEAREA();
  // The stored bytes: little-endian integers, big-endian "V" dates.
  const std::string r = file_record("t.dbf", b, 1);
  EXPECT_EQ(static_cast<std::uint8_t>(r[1]), 0x80);
  const int v3 = 1 + 1 + 2 + 3 + 4 + 8 + 4 + 2 + 8 + 8 + 3 + 4;  // offset of V3
  const int packed = 2024 * 512 + 2 * 32 + 29;
  EXPECT_EQ(static_cast<std::uint8_t>(r[v3]), (packed >> 16) & 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(r[v3 + 2]), packed & 0xFF);
}

TEST_F(DbfTest, DateAndTimeFieldsKeepEveryMillisecond) {
  TableBuilder b;
  b.version = 0x30;
  b.fields = {{"T8", 'T', 8}, {"AT", '@', 8}, {"CHANGED", '=', 8}};
  const std::int32_t day = ymd(2026, 12, 15).julian();
  const std::uint32_t afternoon = ((13 * 60 + 45) * 60 + 30) * 1000;
  std::string record(static_cast<std::size_t>(b.record_length()), '\0');
  record[0] = ' ';
  auto* p = reinterpret_cast<std::uint8_t*>(record.data());
  for (int i = 0; i < 3; ++i) dbf::put_datetime(p + 1 + 8 * i, {day, afternoon + 7u * i});
  b.records = {record, record};
  // Record 2: milliseconds that are no time of day in the stamp.
  put_le32(reinterpret_cast<std::uint8_t*>(b.records[1].data()) + 17 + dbf::kStampMillis,
           static_cast<std::uint32_t>(dbf::kMillisPerDay));
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));

  // Read: day * 86400000 + milliseconds, nothing cut off.
  EXPECT_EQ(FIELD_GET("T8").as_numeric().integer, day * dbf::kMillisPerDay + afternoon);
  EXPECT_EQ(FIELD_GET("AT").as_numeric().integer, day * dbf::kMillisPerDay + afternoon + 7);
  EXPECT_EQ(FIELD_GET("CHANGED").as_numeric().integer, day * dbf::kMillisPerDay + afternoon + 14);
  EXPECT_TRUE(errors.errors.empty());

  struct Case {
    Value in;
    std::int32_t day;
    std::uint32_t millis;
  } cases[] = {
      {N(day * dbf::kMillisPerDay + 86399999), day, 86399999},  // the day's last millisecond
      {N(0), 0, 0},                                             // the blank
      {N(1), 0, 1},
      {N(-1), -1, 86399999},  // before day 0: the day before, counted from its midnight
      {N(std::int64_t{INT32_MAX} * dbf::kMillisPerDay), INT32_MAX, 0},
      {N(std::int64_t{INT32_MIN} * dbf::kMillisPerDay), INT32_MIN, 0},
      {Value::real(day * 86400000.0 + 1.6), day, 2},  // rounded to the millisecond
      {Value::date(ymd(1900, 1, 1)), ymd(1900, 1, 1).julian(), 0},
  };
  for (const Case& c : cases) {
    for (const char* name : {"T8", "AT"}) {
      SCOPED_TRACE(testing::Message() << name << " day " << c.day << " ms " << c.millis);
      FIELD_PUT(name, c.in);
      const dbf::DateTime expected{c.day, c.millis};
      EXPECT_EQ(FIELD_GET(name).as_numeric().integer, expected.total_millis());
      DBCOMMIT();
      const std::string r = file_record("t.dbf", b, 1);
      const dbf::DateTime stored =
          dbf::get_datetime(reinterpret_cast<const std::uint8_t*>(r.data()) +
                            current_area()->fields()[name[0] == 'T' ? 0 : 1].offset);
      EXPECT_EQ(stored.day, c.day);
      EXPECT_EQ(stored.millis, c.millis);
    }
  }
  EXPECT_TRUE(errors.errors.empty());

  // A day beyond 32 bits: "Data width error"; text: "Data type error".
  errors.always(ErrorAnswer::use_default);
  for (const Value& v : {N((std::int64_t{INT32_MAX} + 1) * dbf::kMillisPerDay), C("2026")}) {
    errors.clear();
    FIELD_PUT("AT", v);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, v.is_numeric() ? EG_DATAWIDTH : EG_DATATYPE);
  }
  // A stamp whose milliseconds are no time of day is refused, not carried
  // into the next day.
  errors.always(ErrorAnswer::break_off);
  DBGOTO(N(2));
  errors.clear();
  EXPECT_TRUE(FIELD_GET("CHANGED").is_nil());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_DATATYPE);
  EXPECT_EQ(errors.last().operation, "CHANGED");
}

TEST_F(DbfTest, RefusedWritesOfStampedAndCurrencyFields) {
  TableBuilder b;
  b.version = 0x30;
  b.fields = {{"Y", 'Y', 8, 4}, {"STAMP", '=', 8}, {"VER", '^', 8}, {"ID", '+', 4}};
  b.records = {std::string(static_cast<std::size_t>(b.record_length()), '\0')};
  b.records[0][0] = ' ';
  put_le64(reinterpret_cast<std::uint8_t*>(b.records[0].data()) + 1, 123456);
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  EXPECT_DOUBLE_EQ(FIELD_GET("Y").as_numeric().as_double(), 12.3456);
  errors.always(ErrorAnswer::use_default);
  for (const char* name : {"Y", "STAMP", "VER", "ID"}) {
    errors.clear();
    FIELD_PUT(name, N(1));
    ASSERT_EQ(errors.errors.size(), 1u) << name;
    EXPECT_EQ(errors.last().gencode, EG_DATATYPE) << name;
  }
}

TEST_F(DbfTest, ExtendedTablesStampRowsAndKeepNullAndLengthBits) {
  TableBuilder b;
  b.version = 0x31;
  b.fields = {{"ID", '+', 4},
              {"NAME", 'V', 10, 0, 0x02},
              {"CODE", 'Q', 4},
              {"STAMP", '=', 8},
              {"VER", '^', 8},
              {"AMOUNT", 'N', 6, 0, 0x02},
              {"_NullFlags", '0', 1, 0, 0x01}};
  b.write("t.dbf");
  {
    // Auto-increment: next value 7, step 3 in the descriptor of ID.
    std::string bytes = read_file("t.dbf");
    auto* d = reinterpret_cast<std::uint8_t*>(bytes.data()) + 32;
    put_le32(d + 19, 7);
    d[23] = 3;
    write_file("t.dbf", bytes);
  }
  ASSERT_TRUE(use("t"));
  EXPECT_EQ(FCOUNT(), 6);  // the system field is not a field
  // The phantom record: nullable fields read NIL, "V" as empty text.
  EXPECT_TRUE(FIELD_GET("NAME").is_nil());
  EXPECT_EQ(FIELD_GET("CODE").as_character(), "");
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(FIELD_GET("ID").as_numeric().integer, 7);
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(FIELD_GET("ID").as_numeric().integer, 10);
  FIELD_PUT("NAME", C("abc"));
  FIELD_PUT("CODE", C("wxyz"));
  FIELD_PUT("AMOUNT", N(42));
  EXPECT_EQ(FIELD_GET("NAME").as_character(), "abc");
  EXPECT_EQ(FIELD_GET("CODE").as_character(), "wxyz");
  EXPECT_EQ(FIELD_GET("AMOUNT").as_numeric().integer, 42);
  DBGOTO(N(1));
  EXPECT_TRUE(FIELD_GET("AMOUNT").is_nil());
  DBGOTO(N(2));
  dbf::DateTime stamp;
  ASSERT_TRUE(dbf::DateTime::from_total_millis(FIELD_GET("STAMP").as_numeric().integer, stamp));
  EXPECT_EQ(stamp.day, Date::today().julian());
  EXPECT_EQ(FIELD_GET("VER").as_numeric().integer, 1);  // written once
  EXPECT_TRUE(errors.errors.empty());
  DBCLOSEAREA();
  const std::string bytes = read_file("t.dbf");
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x31);
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 32 + 19), 13u);
}

TEST_F(DbfTest, UnicodeCharacterFields) {
  TableBuilder b;
  b.fields = {{"U", 0x1A, 8}, {"W", 0x1B, 8}};
  b.records = {std::string(static_cast<std::size_t>(b.record_length()), '\0')};
  b.records[0][0] = ' ';
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  FIELD_PUT("U", C("ab\x80"));  // the euro sign of Windows-1252
  FIELD_PUT("W", C("xy"));
  EXPECT_EQ(FIELD_GET("U").as_character(), "ab\x80 ");
  EXPECT_EQ(FIELD_GET("W").as_character(), "xy");
  DBCLOSEAREA();
  const std::string r = file_record("t.dbf", b, 1);
  EXPECT_EQ(r.substr(5, 2), std::string("\xAC\x20", 2));  // U+20AC little-endian
  EXPECT_EQ(r.substr(7, 2), std::string(" \0", 2));
}

TEST_F(DbfTest, BlankRecordsPerFieldType) {
  TableBuilder b;
  b.fields = {{"C", 'C', 2},  {"N", 'N', 3}, {"L", 'L', 1}, {"D", 'D', 8},
              {"D4", 'D', 4}, {"I", 'I', 2}, {"U", 0x1A, 4}};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(FIELD_GET("C").as_character(), "  ");
  EXPECT_EQ(FIELD_GET("N").as_numeric().as_double(), 0.0);
  EXPECT_FALSE(FIELD_GET("L").as_logical());
  EXPECT_TRUE(FIELD_GET("D").as_date().empty());
  EXPECT_TRUE(FIELD_GET("D4").as_date().empty());
  DBCLOSEAREA();
  EXPECT_EQ(file_record("t.dbf", b, 1), std::string(" "
                                                    "  "
                                                    "   "
                                                    " "
                                                    "        "
                                                    "\0\0\0\0"
                                                    "\0\0"
                                                    " \0 \0",
                                                    25));
}

TEST_F(DbfTest, EncipheredRecordFlagsReadAsDeletedAndLive) {
  TableBuilder b;
  b.fields = {{"A", 'C', 1}};
  // Another flag reads as live too.
  b.records = {b.record({"1"}, 'D'), b.record({"2"}, 'E'), b.record({"3"}, 'x'),
               b.record({"4"}, '*')};
  b.write("t.dbf");
  ASSERT_TRUE(use("t"));
  ASSERT_EQ(RECCOUNT(), 4u);
  const bool expected[] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) {
    DBGOTO(N(i + 1));
    EXPECT_EQ(DELETED(), expected[i]) << i;
  }
}

TEST_F(DbfTest, DeleteAndRecallWriteTheFlag) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105"}), b.record({"20240106"})};
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  DBDELETE();
  EXPECT_TRUE(DELETED());
  DBSKIP();
  EXPECT_FALSE(DELETED());
  DBGOTO(N(3));
  DBDELETE();  // nothing on the phantom record
  EXPECT_FALSE(DELETED());
  DBCLOSEAREA();
  EXPECT_EQ(file_record("zqvmailer.dbf", b, 1)[0], '*');
  EXPECT_EQ(file_record("zqvmailer.dbf", b, 2)[0], ' ');
}

// ---- read and write failures

TEST_F(DbfTest, FailedRecordReadLeavesTheBufferInvalid) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105", "one"})};
  b.write("zqvmailer.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("zqvmailer"));
  fs.fail_next(FileOp::read, 1, 0, /*partial=*/true);  // short, no OS error
  EXPECT_TRUE(FIELD_GET("REFERENCE").is_nil());
  ASSERT_GE(errors.errors.size(), 1u);
  const Error& e = errors.errors[0];
  EXPECT_EQ(e.gencode, EG_READ);
  EXPECT_EQ(e.subcode, subcode::driver::kRead);
  EXPECT_EQ(e.filename, "zqvmailer.dbf");
  EXPECT_FALSE(e.can_retry);
  EXPECT_FALSE(e.can_default);
  // The next read tries the file again.
  errors.clear();
  EXPECT_EQ(rtrim(FIELD_GET("REFERENCE").as_character()), "one");
  EXPECT_TRUE(errors.errors.empty());
}

// Proves R7: a record a failure left pending is written by what comes next.
TEST_F(DbfTest, FailedWriteKeepsTheRecordHotAndTheNextMoveWritesIt) {
  TableBuilder b = register_table();
  b.records = {b.record({"20240105", "one"}), b.record({"20240106", "two"})};
  b.write("zqvmailer.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("zqvmailer"));
  FIELD_PUT("REFERENCE", C("changed"));
  fs.fail_next(FileOp::write, 1, 112);
  DBSKIP();
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_WRITE);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kWrite);
  EXPECT_EQ(errors.last().oscode, 112);
  EXPECT_FALSE(errors.last().can_retry);
  EXPECT_FALSE(errors.last().can_default);
  EXPECT_EQ(RECNO(), 1u);  // the pointer did not move
  EXPECT_TRUE(current_area()->record_changed());
  DBSKIP();
  EXPECT_EQ(RECNO(), 2u);
  DBCLOSEAREA();
  EXPECT_EQ(file_record("zqvmailer.dbf", b, 1).substr(9, 7), "changed");
}

TEST_F(DbfTest, RowVersionCountsOnlyWritesThatHappened) {
  TableBuilder b;
  b.version = 0x30;
  b.fields = {{"NAME", 'C', 4}, {"VER", '^', 8}};
  b.records = {std::string(" abcd") + std::string(8, '\0')};
  b.write("t.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("t"));
  FIELD_PUT("NAME", C("wxyz"));
  fs.fail_next(FileOp::write, 1, 112);
  DBSKIP();  // the write fails: the record stays hot
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_WRITE);
  DBSKIP();  // written now, once
  DBGOTO(N(1));
  EXPECT_EQ(FIELD_GET("NAME").as_character(), "wxyz");
  EXPECT_EQ(FIELD_GET("VER").as_numeric().integer, 1);
  DBCLOSEALL();  // while the faulty file system still wraps the table's file
}

TEST_F(DbfTest, FormatNumericField) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
    bool fits;
  } cases[] = {
      {0, 5, 0, "    0", true},       {-12, 5, 0, "  -12", true},
      {12345, 5, 0, "12345", true},   {123456, 5, 0, "*****", false},
      {-1234, 5, 0, "-1234", true},   {-12345, 5, 0, "*****", false},
      {1.005, 6, 1, "   1.0", true},  {99.99, 5, 1, "100.0", true},
      {999.96, 5, 1, "*****", false}, {-0.001, 6, 2, "  0.00", true},
      {NAN, 4, 0, "****", false},     {1e300, 8, 0, "********", false},
  };
  for (const Case& c : cases) {
    char out[32] = {};
    EXPECT_EQ(format_numeric_field(c.value, c.width, c.decimals, out), c.fits) << c.value;
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.width)), c.text) << c.value;
  }
}

}  // namespace
}  // namespace vardello::storage::test

namespace vardello::storage::test {
namespace {

// Appends collected in memory (SetAppendBuffering) leave the file with the
// bytes that appending record by record leaves, whatever comes between the
// appends: reading an appended record back, amending it, a commit, a move
// into the table, switching the buffering off and on.
TEST_F(DbfTest, BufferedAppendsWriteTheBytesOfSingleAppends) {
  enum class Step { append, read_back, amend_back, commit, go_top, switch_off_on };
  struct Case {
    const char* name;
    int appends;  // between two of the steps
    std::vector<Step> steps;
  } cases[] = {
      {"appends only, beyond one block", 12000, {}},
      {"an appended record read back", 700, {Step::read_back}},
      {"an appended record amended", 700, {Step::amend_back, Step::read_back}},
      {"commits between appends", 3000, {Step::commit, Step::commit}},
      {"moves into the table", 500, {Step::go_top, Step::read_back, Step::go_top}},
      {"buffering switched off and on", 900, {Step::switch_off_on, Step::amend_back}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes[2];
    for (int buffered = 0; buffered < 2; ++buffered) {
      TableBuilder b;
      b.fields = {{"NAME", 'C', 12}, {"N", 'N', 7}, {"D", 'D', 8}};
      b.records = {b.record({"first", "1", "20240105"})};
      b.write("t.dbf");
      ASSERT_TRUE(use("t"));
      auto* area = dynamic_cast<DbfArea*>(current_area());
      ASSERT_NE(area, nullptr);
      ASSERT_TRUE(area->SetAppendBuffering(buffered == 1));
      int n = 0;
      auto append = [&] {
        for (int i = 0; i < c.appends; ++i, ++n) {
          ASSERT_TRUE(DBAPPEND());
          FIELD_PUT("NAME", C("rec" + std::to_string(n)));
          FIELD_PUT("N", N(n));
          FIELD_PUT("D", Value::date(Date::from_julian(2451545 + n % 700)));
        }
      };
      append();
      for (Step step : c.steps) {
        const RecordNumber earlier = RECCOUNT() - static_cast<RecordNumber>(c.appends / 2);
        switch (step) {
          case Step::append:
            break;
          case Step::read_back:
            DBGOTO(N(earlier));
            EXPECT_EQ(FIELD_GET("N").as_numeric().integer, static_cast<int>(earlier) - 2);
            break;
          case Step::amend_back:
            DBGOTO(N(earlier));
            FIELD_PUT("NAME", C("amended"));
            break;
          case Step::commit:
            DBCOMMIT();
            break;
          case Step::go_top:
            DBGOTOP();
            EXPECT_EQ(rtrim(FIELD_GET("NAME").as_character()), "first");
            break;
          case Step::switch_off_on:
            ASSERT_TRUE(area->SetAppendBuffering(false));
            ASSERT_TRUE(area->SetAppendBuffering(true));
            break;
        }
        append();
      }
      DBCLOSEAREA();
      bytes[buffered] = read_file("t.dbf");
    }
    EXPECT_EQ(bytes[0].size(), bytes[1].size());
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the files differ";
    EXPECT_TRUE(errors.errors.empty());
  }
}

// A collected block that cannot be written is raised as a write error of
// the table by the operation that writes it, here the close.
TEST_F(DbfTest, BufferedAppendsThatCannotBeWrittenRaiseAWriteError) {
  TableBuilder b;
  b.fields = {{"NAME", 'C', 12}};
  b.write("t.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("t"));
  auto* area = dynamic_cast<DbfArea*>(current_area());
  ASSERT_TRUE(area->SetAppendBuffering(true));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELD_PUT("NAME", C("x"));
  }
  ASSERT_TRUE(DBAPPEND());
  // The first write from here is the block of eleven records.
  fs.fail_next(FileOp::write, 1, 112);
  errors.always(ErrorAnswer::use_default);
  DBCLOSEAREA();
  ASSERT_FALSE(errors.errors.empty());
  EXPECT_EQ(errors.errors.front().gencode, EG_WRITE);
  EXPECT_EQ(errors.errors.front().filename, "t.dbf");
}

// A collected block whose write fails stays collected and is written, with
// what was appended after it, by the next write: no block reaches the file
// past a gap, which would leave records of zero bytes counted.
// Proves R16.
TEST_F(DbfTest, BufferedAppendsThatCannotBeWrittenStayCollected) {
  TableBuilder b;
  b.fields = {{"NAME", 'C', 200}};
  b.write("t.dbf");
  FaultFileSystem fs;
  ScopedFileSystem use_faults(fs);
  ASSERT_TRUE(use("t"));
  auto* area = dynamic_cast<DbfArea*>(current_area());
  ASSERT_TRUE(area->SetAppendBuffering(true));
  errors.always(ErrorAnswer::use_default);
  // The first write from here is the first block (about 5,200 records).
  fs.fail_next(FileOp::write, 1, 112);
  const int records = 12000;
  for (int i = 1; i <= records; ++i) {
    // The append whose write-back met the failure fails; the next one writes
    // the record it left hot.
    if (!DBAPPEND()) {
      ASSERT_TRUE(DBAPPEND());
    }
    FIELD_PUT("NAME", C("rec" + std::to_string(i)));
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors.front().gencode, EG_WRITE);
  errors.clear();
  DBCLOSEAREA();
  EXPECT_TRUE(errors.errors.empty());
  ASSERT_TRUE(use("t"));
  ASSERT_EQ(RECCOUNT(), static_cast<RecordNumber>(records));
  for (int i = 1; i <= records; ++i) {
    DBGOTO(N(i));
    ASSERT_EQ(rtrim(FIELD_GET("NAME").as_character()), "rec" + std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace vardello::storage::test
