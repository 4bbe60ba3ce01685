// The pieces of the PostgreSQL script: the target name a user may give, quoted
// identifiers, COPY escaping, the column type of every field type, and the
// COPY text of field values read from their bytes. The script against a real
// server is tool_postgres_test.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/dbf_fields.h"
#include "tool/postgres_script.h"
#include "tool/tool.h"

namespace vardello::tool {
namespace {

using storage::FieldInfo;

// Builds the description of one table column for the cases below. Tests that check types or values
// keep the default name, and those that check names or messages pass their own.
FieldInfo field(char type, std::uint16_t length, std::uint16_t decimals = 0,
                const std::string& name = "F") {
  FieldInfo f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  // Must agree with decoded(), which copies the value to byte 1 of its record, behind one leading
  // byte.
  f.offset = 1;
  return f;
}

TEST(PostgresName, PlainIdentifiersOptionallyQualifiedAreFoldedToLowerCase) {
  // PostgreSQL keeps at most 63 bytes of an identifier, so this is the longest name that survives
  // whole. The limit holds for schema and table separately: 63 + "." + 63 is accepted, while 64 in
  // either part is refused below.
  const std::string longest(63, 'n');
  const struct {
    std::string given, schema, table;
  } accepted[] = {
      {"register", "", "register"},
      {"Register", "", "register"},
      {"Office.Mail_2026", "office", "mail_2026"},
      {"_x", "", "_x"},
      {"s_1._t9", "s_1", "_t9"},
      {longest, "", longest},
      {longest + "." + longest, longest, longest},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.given);
    const std::optional<PostgresName> name = parse_postgres_name(c.given);
    // Has to stop the test here, since the next lines dereference the optional.
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->schema, c.schema);
    EXPECT_EQ(name->table, c.table);
  }
  // The name with a NUL is built with an explicit length of 3. From the bare literal the string
  // would end at the NUL and become "a", which is a valid name.
  const std::string refused[] = {
      "",
      ".",
      "a.",
      ".a",
      "a.b.c",
      "1abc",
      "a-b",
      "a b",
      "a;b",
      "\"a\"",
      "a\"",
      "caf\xc3\xa9",
      std::string(64, 'n'),
      "a.b;--",
      "reg\nister",
      "x$",
      "a..b",
      "'a'",
      std::string("a\0b", 3),
      "public." + std::string(64, 't'),
  };
  for (const std::string& given : refused) {
    SCOPED_TRACE(given);
    EXPECT_FALSE(parse_postgres_name(given).has_value());
  }
}

TEST(PostgresName, IdentifiersAreQuotedWithInnerQuotesDoubled) {
  EXPECT_EQ(quote_identifier("from"), "\"from\"");
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_identifier("\""), "\"\"\"\"");
  // An empty schema leaves out both the qualifier and its dot, so no empty quoted identifier is
  // written.
  EXPECT_EQ(quoted_name({"", "register"}), "\"register\"");
  EXPECT_EQ(quoted_name({"office", "mail"}), "\"office\".\"mail\"");
}

TEST(PostgresCopy, ValuesAreEscapedForTheTextFormat) {
  // In COPY's text format a tab separates columns, a newline ends the row and a backslash starts
  // an escape. Doubling the backslash also keeps a value of \N from being read as null and a line
  // of \. from being read as the end of the data. Quotes and semicolons have no meaning there and
  // stay as they are.
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"one\ntwo", "one\\ntwo"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      {"back\\slash\\", "back\\\\slash\\\\"},
      {"\\.", "\\\\."},
      {"\n\\.\n", "\\n\\\\.\\n"},
      {"\\N", "\\\\N"},
      {"'); DROP TABLE x; --", "'); DROP TABLE x; --"},
      {"say \"hi\"", "say \"hi\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts non-empty to show that the function appends and keeps what the row already holds.
    std::string out = "x";
    append_copy_text(out, c.text);
    EXPECT_EQ(out, "x" + c.escaped);
  }
}

TEST(PostgresColumns, EveryFieldTypeHasItsColumnType) {
  const struct {
    FieldInfo f;
    const char* type;
  } cases[] = {
      {field('C', 30), "text"},
      {field('Q', 10), "bytea"},
      {field('D', 8), "date"},
      {field('L', 1), "boolean"},
      {field('N', 8, 2), "numeric(8, 2)"},
      {field('N', 10), "numeric(10, 0)"},
      {field('F', 20, 5), "numeric(20, 5)"},
      {field('I', 1), "smallint"},
      {field('I', 2), "smallint"},
      {field('I', 4), "integer"},
      {field('I', 8), "bigint"},
      {field('I', 4, 2), "numeric(19, 2)"},
      {field('2', 2), "smallint"},
      {field('4', 4), "integer"},
      {field('8', 8, 3), "double precision"},
      {field('B', 8), "double precision"},
      {field('Y', 8, 4), "numeric(19, 4)"},
      {field('T', 8), "timestamp"},
      {field('T', 4), "time"},
      {field('@', 8), "timestamp"},
      {field('=', 8), "timestamp"},
      {field('+', 4), "bigint"},
      {field('^', 8), "numeric(20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.f.type) + std::to_string(c.f.length));
    const std::vector<PostgresColumn> columns = postgres_columns({c.f});
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].type, c.type);
  }
}

TEST(PostgresColumns, NamesInLowerCaseAndTheFieldsThatCannotGoAreNamed) {
  const std::vector<PostgresColumn> columns = postgres_columns(
      {field('C', 4, 0, "FROM"), field('D', 8, 0, "CAF\xc9"), field('N', 5, 0, "N_2")});
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].name, "from");
  EXPECT_EQ(columns[1].name, "caf\xc3\xa9");  // Windows-1252 E acute, lower case, UTF-8
  EXPECT_EQ(columns[2].name, "n_2");

  // One bad field refuses the whole list, even after a good one, as NAME before NOTES shows. An
  // unprintable type is reported in hex and a control character in a name as "?". The last pair
  // differs in the table, E acute in upper and lower case, but both fold to the same column name.
  const struct {
    std::vector<FieldInfo> fields;
    const char* message;
  } refused[] = {
      {{field('C', 4, 0, "NAME"), field('M', 10, 0, "NOTES")},
       "NOTES has type M (memo), which the tool does not publish to PostgreSQL"},
      {{field('\x1a', 8, 0, "WIDE")}, "WIDE has type 0x1A (Unicode text)"},
      {{field('V', 3, 0, "VAR")}, "VAR has type V (variable)"},
      {{field('G', 10, 0, "PICTURE")}, "PICTURE has type G (memo)"},
      {{field('C', 4, 0, "A\nB")}, "field \"A?B\" has a control character in its name"},
      {{field('C', 4, 0, "CAF\xc9"), field('C', 4, 0, "CAF\xe9")},
       "is the name of two fields once in lower case"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    try {
      postgres_columns(c.fields);
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << "not refused";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The value field `f` holds in `bytes`, read as the table reads it.
Value decoded(const FieldInfo& f, const std::string& bytes) {
  const storage::dbf::RecordLayout layout;
  const storage::dbf::FieldCodec codec;
  // One leading byte, then the field. In a dBASE record that byte is the deletion flag, and a
  // space marks the record as not deleted.
  std::vector<std::uint8_t> record(1u + f.length, ' ');
  EXPECT_EQ(bytes.size(), f.length);
  std::memcpy(record.data() + 1, bytes.data(), bytes.size());
  Value out;
  // A non-fatal check, because GoogleTest's fatal assertions work only in functions that return
  // void.
  EXPECT_TRUE(storage::dbf::decode_field(layout, f, codec, record.data(), out));
  return out;
}

// Day is a Julian day number and millis counts from midnight, so 86399999 is the last millisecond
// of a day.
std::string datetime_bytes(std::int32_t day, std::uint32_t millis) {
  std::string out(8, '\0');
  storage::dbf::put_datetime(reinterpret_cast<std::uint8_t*>(out.data()), {day, millis});
  return out;
}

std::string double_bytes(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);  // little-endian machines only, as the tests run
  return out;
}

TEST(PostgresValues, FieldBytesBecomeCopyTexts) {
  const std::int32_t day_2024_02_29 = Date::from_ymd(2024, 2, 29).julian();
  // Year 0 is 1 BC in astronomical counting and a leap year, so its 29 February exists and is
  // printed as 0001-02-29 BC.
  const std::int32_t day_year_0 = Date::from_ymd(0, 2, 29).julian();
  const std::optional<std::string> null;
  // Expected texts are not yet escaped for COPY: the tab and backslash of the third case come back
  // unchanged. Character fields lose trailing spaces only, and a blank one is an empty text,
  // whereas a blank date is null. The four-byte T value is 0x2710, or 10000 milliseconds, hence
  // 00:00:10.
  const struct {
    FieldInfo f;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {field('C', 10), "Caf\xe9 \x80 1  ", "Caf\xc3\xa9 \xe2\x82\xac 1"},
      {field('C', 4), "    ", ""},
      {field('C', 6), "\\.\t\r\n ", "\\.\t\r\n"},
      {field('D', 8), "20240229", "2024-02-29"},
      {field('D', 8), "        ", null},
      {field('D', 8), "00000229", "0001-02-29 BC"},
      {field('L', 1), "T", "t"},
      {field('L', 1), "?", "f"},
      {field('N', 8, 2), "  -12.50", "-12.50"},
      {field('N', 5), "   42", "42"},
      {field('I', 4), std::string("\xff\xff\xff\xff", 4), "-1"},
      {field('8', 8), double_bytes(0.1), "0.1"},
      {field('8', 8), double_bytes(std::numeric_limits<double>::infinity()), "Infinity"},
      {field('8', 8), double_bytes(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {field('8', 8), double_bytes(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {field('T', 8), datetime_bytes(day_2024_02_29, 86399999), "2024-02-29 23:59:59.999"},
      {field('@', 8), datetime_bytes(day_year_0, 1000), "0001-02-29 00:00:01 BC"},
      {field('T', 8), datetime_bytes(0, 0), null},
      {field('T', 4), std::string("\x10\x27\0\0", 4), "00:00:10"},
      {field('Q', 3), std::string("a\0\xff", 3), "\\x6100ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.f.type) + " " + c.bytes);
    EXPECT_EQ(postgres_value(c.f, decoded(c.f, c.bytes)), c.text);
  }
  EXPECT_EQ(postgres_value(field('C', 4), Value()), null);  // a null of an extended table
}

TEST(PostgresValues, ValuesPostgresCannotHoldAreRefusedByFieldName) {
  // Day 0 with time 0 is null in the test above, but day 0 with 5000 milliseconds has a time that
  // a timestamp cannot express without a date, so it is refused.
  const struct {
    FieldInfo f;
    std::string bytes;
    const char* message;
  } cases[] = {
      {field('C', 5, 0, "FROM"), std::string("ab\0cd", 5),
       "FROM holds a NUL byte, which a PostgreSQL text cannot hold"},
      {field('T', 8, 0, "WHEN"), datetime_bytes(0, 5000),
       "WHEN holds a time of day without a date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      postgres_value(c.f, decoded(c.f, c.bytes));
      ADD_FAILURE() << "not refused";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vardello::tool
