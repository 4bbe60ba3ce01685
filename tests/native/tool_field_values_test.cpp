// The texts of field values in the tool: every type the tool writes goes from
// its text to the field's bytes and back to the same text; the types it does
// not carry are refused by name and type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/dbf_fields.h"
#include "tool/field_values.h"
#include "tool/tool.h"

namespace vardello::tool {
namespace {

using storage::FieldInfo;

FieldInfo field(char type, std::uint16_t length, std::uint16_t decimals = 0) {
  FieldInfo f;
  f.name = "F";
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  f.offset = 1;
  return f;
}

// The text after a trip through the field's bytes: parsed, encoded, decoded
// and shown again.
std::string through_bytes(const FieldInfo& f, const std::string& text) {
  const storage::dbf::RecordLayout layout;
  const storage::dbf::FieldCodec codec;
  std::vector<std::uint8_t> record(1u + f.length, 0);
  const Value in = parse_field(f, text, "arg");
  EXPECT_EQ(storage::dbf::encode_field(layout, f, codec, in, record.data()),
            storage::dbf::Encoded::stored);
  Value out;
  EXPECT_TRUE(storage::dbf::decode_field(layout, f, codec, record.data(), out));
  return field_text(f, out);
}

TEST(FieldValuesTest, TextsComeBackFromTheFieldBytes) {
  struct Case {
    FieldInfo f;
    std::string text;
  } cases[] = {
      {field('T', 8), "2026-12-15 13:45:30"},
      {field('T', 8), "2024-02-29 23:59:59.999"},
      {field('T', 8), "0000-01-01 00:00:00.001"},
      {field('T', 8), "9999-12-31 23:59:59"},
      {field('T', 8), ""},
      {field('T', 8), "12:00:00.500"},  // day 0
      {field('@', 8), "1900-01-01 00:00:00"},
      {field('T', 4), "00:00:00"},
      {field('T', 4), "23:59:59.999"},
      {field('I', 4), "-2147483648"},
      {field('I', 8), "9223372036854775807"},
      {field('I', 4, 2), "-12.34"},
      {field('2', 2), "32767"},
      {field('B', 8, 2), "0.1"},
      {field('8', 8), "1.7976931348623157e+308"},
      {field('B', 8), "-2.5e-300"},
      {field('Q', 6), "ab  \x01z"},
      {field('C', 5), "ab"},
      {field('D', 8), "2024-02-29"},
      {field('D', 4), "1999-12-31"},
      {field('N', 7, 2), "-12.50"},
      {field('L', 1), "T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(through_bytes(c.f, c.text), c.text) << c.f.type << int{c.f.length};
  }
  // Other spellings of the same values.
  EXPECT_EQ(through_bytes(field('T', 8), "2026-12-15T13:45:30.000"), "2026-12-15 13:45:30");
  EXPECT_EQ(through_bytes(field('@', 8), "2026-12-15"), "2026-12-15 00:00:00");
  EXPECT_EQ(through_bytes(field('I', 4, 2), "7"), "7.00");
}

// Numbers with more digits than a double keeps: their texts and their field
// bytes come back unchanged both ways, through the tool and through a plain
// read and write of the field (as a record copied by the program).
TEST(FieldValuesTest, NumbersKeepEveryDigit) {
  struct Case {
    FieldInfo f;
    std::string text;
  } cases[] = {
      {field('N', 20, 4), "123456789012345.1234"},
      {field('N', 20, 4), "-12345678901234.9999"},
      {field('N', 18), "999999999999999999"},
      {field('N', 19), "9999999999999999998"},
      {field('N', 20), "99999999999999999999"},
      {field('N', 20), "-9999999999999999999"},
      {field('F', 21, 10), "1234567890.0987654321"},
      {field('I', 8, 2), "90071992547409.93"},  // 2^53 + 1 hundredths
      {field('I', 8, 4), "-922337203685477.5808"},
      {field('I', 8, 2), "0.01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(through_bytes(c.f, c.text), c.text) << c.f.type << int{c.f.length};
  }
  // The bytes another writer left, read and written back as they are.
  const storage::dbf::RecordLayout layout;
  const storage::dbf::FieldCodec codec;
  const std::pair<std::string, std::uint16_t> fields[] = {{" 123456789012345.1234", 4},
                                                          {" 99999999999999999999", 0},
                                                          {"  -9223372036854775809", 0},
                                                          {" 12345678901234567.89", 2}};
  for (const auto& [bytes, decimals] : fields) {
    const FieldInfo g = field('N', static_cast<std::uint16_t>(bytes.size()), decimals);
    std::vector<std::uint8_t> record(1, ' ');
    record.insert(record.end(), bytes.begin(), bytes.end());
    Value v;
    ASSERT_TRUE(storage::dbf::decode_field(layout, g, codec, record.data(), v));
    std::vector<std::uint8_t> copy(record.size(), 0);
    ASSERT_EQ(storage::dbf::encode_field(layout, g, codec, v, copy.data()),
              storage::dbf::Encoded::stored);
    EXPECT_EQ(std::string(copy.begin() + 1, copy.end()), bytes);
    const Value parsed = parse_field(g, field_text(g, v), "x");
    std::fill(copy.begin(), copy.end(), 0);
    ASSERT_EQ(storage::dbf::encode_field(layout, g, codec, parsed, copy.data()),
              storage::dbf::Encoded::stored);
    EXPECT_EQ(std::string(copy.begin() + 1, copy.end()), bytes);
  }
  // An I field with decimals at 2^53 + 1 units: the raw integer comes back.
  {
    const FieldInfo f = field('I', 8, 2);
    std::vector<std::uint8_t> record(9, 0);
    const std::uint64_t raw = (std::uint64_t{1} << 53) + 1;
    for (int i = 0; i < 8; ++i) record[1 + i] = static_cast<std::uint8_t>(raw >> (8 * i));
    Value v;
    ASSERT_TRUE(storage::dbf::decode_field(layout, f, codec, record.data(), v));
    EXPECT_EQ(field_text(f, v), "90071992547409.93");
    std::vector<std::uint8_t> copy(9, 0);
    ASSERT_EQ(storage::dbf::encode_field(layout, f, codec, parse_field(f, field_text(f, v), "x"),
                                         copy.data()),
              storage::dbf::Encoded::stored);
    EXPECT_EQ(copy, record);
  }
  // A number too wide for its field is still refused, digit for digit.
  std::vector<std::uint8_t> record(21, 0);
  EXPECT_EQ(storage::dbf::encode_field(
                storage::dbf::RecordLayout{}, field('N', 20, 0), storage::dbf::FieldCodec{},
                parse_field(field('N', 20, 0), "100000000000000000000", "x"), record.data()),
            storage::dbf::Encoded::too_wide);
}

TEST(FieldValuesTest, TextsThatNoValueOfTheFieldHasAreRefused) {
  struct Case {
    FieldInfo f;
    std::string text, message;
  } cases[] = {
      {field('T', 8), "2026-12-15 13:45", "is not a date and time"},
      {field('T', 8), "2026-12-15 24:00:00", "is not a date and time"},
      {field('T', 8), "2026-02-30 10:00:00", "is not a date and time"},
      {field('@', 8), "2026-12-15 10:00:00.5", "is not a date and time"},
      {field('T', 4), "2026-12-15 10:00:00", "is not a time"},
      {field('I', 1), "128", "is not a number that the field's 1 bytes hold"},
      {field('I', 2), "-32769", "is not a number that the field's 2 bytes hold"},
      {field('I', 8), "9223372036854775808", "is not a number"},
      {field('I', 4, 2), "1.234", "with 2 decimals"},
      {field('I', 4), "1e3", "is not a number"},
      {field('B', 8), "1,5", "is not a number"},
      {field('Q', 2), "abc", "is 3 bytes long; the field holds 2 bytes"},
      {field('+', 4), "7", "F has type + (auto-increment), whose values the table hands out"},
      {field('=', 8), "2026-12-15", "F has type = (time of the last change)"},
      {field('^', 8), "1", "F has type ^ (row version)"},
      {field('Y', 8, 4), "1.5", "F has type Y (currency), which the table takes no values for"},
      {field('V', 4), "1", "F has type V (variable); the tool does not write it"},
      {field('M', 10), "", "F has type M (memo), which the tool does not write"},
      {field(0x1B, 8), "", "F has type 0x1B (Unicode text), which the tool does not write"},
  };
  for (const Case& c : cases) {
    try {
      parse_field(c.f, c.text, "in.csv line 3");
      ADD_FAILURE() << c.f.type << " took \"" << c.text << "\"";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find("in.csv line 3: F"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // An empty column of a field the table fills in: nothing to write.
  for (char type : {'+', '=', '^', 'Y'}) {
    EXPECT_TRUE(parse_field(field(type, type == '+' ? 4 : 8), "", "x").is_nil()) << type;
  }
  // Values with no text of their own.
  const std::int64_t day = storage::dbf::kMillisPerDay;
  for (const auto& [f, value] :
       std::vector<std::pair<FieldInfo, Value>>{{field('@', 8), Value::integer(-day)},
                                                {field('T', 8), Value::integer(6000000 * day)},
                                                {field('T', 4), Value::integer(day)},
                                                {field('M', 10), Value::character("x")}}) {
    EXPECT_THROW(field_text(f, value), ToolError) << f.type;
  }
}

}  // namespace
}  // namespace vardello::tool
