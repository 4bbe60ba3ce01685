// The tool's CSV reader and writer, and the bytes of a new register table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "register/register_table.h"
#include "support/seed.h"
#include "tool/csv.h"

namespace vardello::tool {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows read_all(std::string_view text, std::vector<long>* lines = nullptr) {
  CsvReader reader(text);
  Rows rows;
  std::vector<std::string> fields;
  while (reader.next(fields)) {
    rows.push_back(fields);
    if (lines) lines->push_back(reader.record_line());
  }
  return rows;
}

TEST(CsvReaderTest, Rfc4180Records) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"", {}},
      {"a,b\r\n", {{"a", "b"}}},
      {"a,b", {{"a", "b"}}},
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {",\n", {{"", ""}}},
      {"\"\"\n", {{""}}},
      {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\r\n", {{"x,y", "say \"hi\""}}},
      {"\"two\r\nlines\",z\n", {{"two\r\nlines", "z"}}},
      {"\"\",\"\"\n", {{"", ""}}},
      {" lead , trail \n", {{" lead ", " trail "}}},
      {"\xE9t\xE9,\x80\n", {{"\xE9t\xE9", "\x80"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.text), c.rows) << c.text;
}

// Files as spreadsheet programs save them: a byte-order mark before the
// first (quoted) field, blank lines after the last record.
TEST(CsvReaderTest, SpreadsheetFilesReadAsTheirRecords) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"\xEF\xBB\xBF\"SENDDATE\",\"TYPE\"\r\n1,2\r\n", {{"SENDDATE", "TYPE"}, {"1", "2"}}},
      {"\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBBx\n", {{"\xEF\xBBx"}}},                  // not a whole mark: data
      {"a\n\xEF\xBB\xBF\n", {{"a"}, {"\xEF\xBB\xBF"}}},  // only at the start
      {"a,b\r\n1,2\r\n\r\n\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a\n\n", {{"a"}}},
      {"a\n\r\n\n\r", {{"a"}}},
      {"\n\n", {}},
      {"a\n\n\nb\n\n", {{"a"}, {""}, {""}, {"b"}}},  // blank lines inside stay records
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.text), c.rows) << c.text;
  std::vector<long> lines;
  read_all("a\n\r\n\rb\n\n", &lines);
  EXPECT_EQ(lines, (std::vector<long>{1, 2, 3, 4}));
  // What the writer writes reads back so: a record of one empty field is no
  // blank line, a first field starting with the mark's bytes no mark.
  const Rows rows = {{"\xEF\xBB\xBFx"}, {""}, {""}};
  std::string text;
  for (const auto& row : rows) text += csv_line(row);
  EXPECT_EQ(read_all(text), rows) << text;
}

// A field longer than the limit is refused at its first byte too many, from
// a file as from memory, quoted or not, and names its line and column.
TEST(CsvReaderTest, FieldsBeyondTheLimitAreRefusedWhileRead) {
  for (const std::string& field : {std::string(11, 'x'), "\"" + std::string(11, 'y') + "\""}) {
    const std::string text = "a,b\nok,\"ten \n ten.\"\n1," + field + "\n";
    CsvReader reader(text);
    reader.limit_field_size(10, "ten bytes");
    std::vector<std::string> fields;
    ASSERT_TRUE(reader.next(fields));
    ASSERT_TRUE(reader.next(fields));
    EXPECT_EQ(fields[1], "ten \n ten.");
    try {
      reader.next(fields);
      ADD_FAILURE() << "accepted " << field;
    } catch (const CsvError& e) {
      EXPECT_EQ(e.line(), 4);
      EXPECT_STREQ(e.what(), "line 4: field 2 is longer than ten bytes");
    }
  }
  // A field of 64 MiB without an end is refused after the limit, not held:
  // the reader stops within its first buffer.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string chunk(1 << 20, 'z');
  std::fputs("a\n", f);
  for (int i = 0; i < 64; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
  std::rewind(f);
  CsvReader reader(f);
  reader.limit_field_size(100, "100 bytes");
  std::vector<std::string> fields;
  ASSERT_TRUE(reader.next(fields));
  EXPECT_THROW(reader.next(fields), CsvError);
  EXPECT_LT(std::ftell(f), 1L << 20);
  std::fclose(f);
}

TEST(CsvReaderTest, RecordLinesCountQuotedLineBreaks) {
  std::vector<long> lines;
  read_all("h\n\"a\nb\nc\"\nnext\r\nlast", &lines);
  EXPECT_EQ(lines, (std::vector<long>{1, 2, 5, 6}));
}

TEST(CsvReaderTest, MalformedRecordsNameTheirLine) {
  struct Case {
    const char* text;
    long line;
  } cases[] = {
      {"ok\n\"never closed,\n\n", 2},
      {"ok\nab\"c\n", 2},
      {"ok\nok\n\"quoted\"tail\n", 3},
  };
  for (const Case& c : cases) {
    try {
      read_all(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const CsvError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
    }
  }
}

TEST(CsvReaderTest, FileInputMatchesMemoryInputAcrossBufferRefills) {
  // Long enough to cross the reader's 64 KB buffer several times, with quoted
  // fields that straddle buffer boundaries.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\"row " + std::to_string(i) + ",\n\"\"x\"\"\",plain\r\n";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  CsvReader reader(f);
  std::vector<std::string> fields;
  Rows from_file;
  while (reader.next(fields)) from_file.push_back(fields);
  std::fclose(f);
  EXPECT_EQ(from_file, read_all(text));
  ASSERT_EQ(from_file.size(), 20000u);
  EXPECT_EQ(from_file[19999][0], "row 19999,\n\"x\"");
}

// Writer and reader against each other on random fields made of the bytes
// that matter to the format.
TEST(CsvRoundTripTest, RandomFieldsSurvive) {
  const auto seed =
      static_cast<unsigned>(test::test_seed("CSV round trip", std::random_device{}()));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const std::string alphabet("ab ,\"\r\n\x1A\xFF\0", 10);
  for (int round = 0; round < 500; ++round) {
    Rows rows(1 + rng() % 5);
    const std::size_t width = 1 + rng() % 4;
    for (auto& row : rows) {
      row.resize(width);
      for (auto& field : row) {
        const std::size_t len = rng() % 6;
        for (std::size_t i = 0; i < len; ++i) field += alphabet[rng() % alphabet.size()];
      }
    }
    std::string text;
    for (const auto& row : rows) text += csv_line(row);
    ASSERT_EQ(read_all(text), rows) << text;
  }
}

// The empty table's bytes against the layout written out here, field by field
// and offset by offset: an oracle of its own, independent of register.h and
// of the writer it checks.
TEST(RegisterTableTest, EmptyTableBytes) {
  const std::string b = reg::empty_register_table(2024, 1, 5);
  ASSERT_EQ(b.size(), 32u * 9 + 2 + 1);
  auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  EXPECT_EQ(u8(0), 0x03);
  EXPECT_EQ(u8(1), 124);
  EXPECT_EQ(u8(2), 1);
  EXPECT_EQ(u8(3), 5);
  EXPECT_EQ(b.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(u8(8) | u8(9) << 8, 32 * 8 + 34);
  EXPECT_EQ(u8(10) | u8(11) << 8, 1 + 8 + 30 + 9 + 8 + 15 + 20 + 60 + 20);
  EXPECT_EQ(u8(29), 0x03);
  const char* names[] = {"SENDDATE", "REFERENCE", "TYPE",     "SENDWAYS",
                         "ITEMS",    "FROM",      "DESCRIPT", "ASSIGNTO"};
  const char types[] = "DCCCCCCC";
  const int lengths[] = {8, 30, 9, 8, 15, 20, 60, 20};
  for (int i = 0; i < 8; ++i) {
    const std::size_t d = 32 + 32 * static_cast<std::size_t>(i);
    EXPECT_EQ(b.substr(d, 11),
              std::string(names[i]) + std::string(11 - std::strlen(names[i]), '\0'));
    EXPECT_EQ(b[d + 11], types[i]);
    EXPECT_EQ(u8(d + 16), lengths[i]);
    EXPECT_EQ(u8(d + 17), 0);
  }
  EXPECT_EQ(u8(32 * 9), 0x0D);
  EXPECT_EQ(u8(32 * 9 + 1), 0x00);
  EXPECT_EQ(u8(32 * 9 + 2), 0x1A);
}

}  // namespace
}  // namespace vardello::tool
