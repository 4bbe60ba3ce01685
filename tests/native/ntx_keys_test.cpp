// Key bytes of every key type, decoding, comparison, DESCEND, the page
// geometry formula, file and tag names, and the header rules of an open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "common/bytes.h"
#include "ntx_support.h"
#include "storage/dbfntx1/keys.h"
#include "storage/dbfntx1/ntx_format.h"

namespace vardello::storage::ntx {
namespace {

// Prefills the buffer with '?', so a byte that encode_key leaves unwritten shows up as a mismatch.
// This is how the padding of keys longer than their value gets checked.
std::string encode(const Value& v, KeyInfo info) {
  std::string out(static_cast<std::size_t>(info.length), '?');
  encode_key(v, info, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// The width counts the places before the point: width 5 with 2 decimals makes a key of 5 + 1 + 2 =
// 8 bytes, the length the 'N', 8, 2 cases use.
Value num(double v, int width, int decimals) { return Value::real(v, width, decimals); }

TEST(NtxKeys, NumericKeysFoldTheSignIntoTheDigits) {
  // A negative number is written as its zero-padded absolute value, then each character c becomes
  // 92 - c: '0' turns into ',', '1' into '+', '9' into '#', and '.' maps to itself. So -12.5 goes
  // from 00012.50 to ,,,+*.', in 8 bytes. A value too wide for the key, such as eleven digits in
  // ten places, fills it with asterisks.
  const KeyInfo n10{'N', 10, 0};
  struct Case {
    Value value;
    KeyInfo info;
    std::string bytes;
  } cases[] = {
      {Value::integer(2775880), n10, "0002775880"},
      {Value::integer(5231808), n10, "0005231808"},
      {Value::integer(0), n10, "0000000000"},
      {Value::integer(-1), n10, ",,,,,,,,,+"},
      {Value::integer(-2), n10, ",,,,,,,,,*"},
      {Value::integer(-10), n10, ",,,,,,,,+,"},
      {num(-12.5, 5, 2), KeyInfo{'N', 8, 2}, ",,,+*.',"},
      {num(3.14159, 5, 2), KeyInfo{'N', 8, 2}, "00003.14"},
      {Value::integer(12345678901LL, 11), n10, "**********"},
      {Value::integer(-999999999), n10, ",#########"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.value, c.info), c.bytes);
}

// The values ascend, so comparing neighbours is enough to prove the whole order. -9999.99 gives
// ,####.## and -1000 gives ,+,,,.,, and '#' sorts below '+', so the larger magnitude comes first.
// Every negative key starts below '0' because ',' does.
TEST(NtxKeys, NumericKeysSortLikeTheirValues) {
  const KeyInfo info{'N', 8, 2};
  const double values[] = {-9999.99, -1000, -12.5, -12.25, -1, -0.01, 0, 0.01, 1, 12.5, 99999.99};
  for (std::size_t i = 0; i + 1 < std::size(values); ++i) {
    const std::string a = encode(num(values[i], 5, 2), info);
    const std::string b = encode(num(values[i + 1], 5, 2), info);
    EXPECT_LT(a, b) << values[i] << " vs " << values[i + 1];
    // Decoding gives the value back.
    EXPECT_DOUBLE_EQ(decode_key(test::u8(a), info).as_numeric().as_double(), values[i]);
  }
}

TEST(NtxKeys, DatesLogicalsAndTexts) {
  const Date d = Date::from_ymd(2024, 1, 5);
  EXPECT_EQ(encode(Value::date(d), {'D', 8, 0}), "20240105");
  // An empty date is eight spaces, which sort before any digit, so empty dates come first in an
  // ascending index.
  EXPECT_EQ(encode(Value::date(Date()), {'D', 8, 0}), "        ");
  // The explicit length keeps the trailing zero bytes in the expected string. Dates and logicals
  // are padded with zero bytes, character keys with spaces, and a key shorter than its value is
  // cut on the right.
  EXPECT_EQ(encode(Value::date(d), {'D', 10, 0}), std::string("20240105\0\0", 10));
  EXPECT_EQ(encode(Value::date(d), {'D', 6, 0}), "202401");
  EXPECT_EQ(encode(Value::logical(true), {'L', 3, 0}), std::string("T\0\0", 3));
  EXPECT_EQ(encode(Value::logical(false), {'L', 1, 0}), "F");
  EXPECT_EQ(encode(Value::character("abc"), {'C', 5, 0}), "abc  ");
  EXPECT_EQ(encode(Value::character("abcdefg"), {'C', 5, 0}), "abcde");
  EXPECT_EQ(encode(Value(), {'C', 3, 0}), std::string(3, '\0'));

  EXPECT_EQ(decode_key(test::u8("20240105"), {'D', 8, 0}).as_date(), d);
  EXPECT_TRUE(decode_key(test::u8("        "), {'D', 8, 0}).as_date().empty());
  EXPECT_TRUE(decode_key(test::u8("T"), {'L', 1, 0}).as_logical());
  EXPECT_EQ(decode_key(test::u8("ab  "), {'C', 4, 0}).as_character(), "ab  ");
  // The decoded width is the key length, 10, and not the seven digits of the number.
  const Value n = decode_key(test::u8("0002775880"), {'N', 10, 0});
  EXPECT_EQ(n.as_numeric().integer, 2775880);
  EXPECT_EQ(n.as_numeric().width, 10);
  EXPECT_EQ(decode_key(test::u8(",,,,,,,,+,"), {'N', 10, 0}).as_numeric().integer, -10);
}

TEST(NtxKeys, TimestampKeys) {
  // 13:04:05.006 as milliseconds since midnight, 47045006. The 17-byte key is eight date digits,
  // six for the time and three for the milliseconds.
  const Timestamp ts{Date::from_ymd(2024, 1, 5), ((13 * 60 + 4) * 60 + 5) * 1000 + 6};
  std::string out(17, '?');
  encode_timestamp_key(ts, {'T', 17, 0}, reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_EQ(out, "20240105130405006");
  const Timestamp back = decode_timestamp_key(test::u8(out));
  EXPECT_EQ(back.date, ts.date);
  EXPECT_EQ(back.millis, ts.millis);
  std::string as_date(8, '?');
  // A 'D' key made from a timestamp keeps the date part and drops the time.
  encode_timestamp_key(ts, {'D', 8, 0}, reinterpret_cast<std::uint8_t*>(as_date.data()));
  EXPECT_EQ(as_date, "20240105");
}

// Only a text shorter than the key narrows the search; a longer one is clipped to the key length,
// and a date uses its full 8 bytes even when empty.
TEST(NtxKeys, SearchLengthOfAPartialText) {
  const KeyInfo c{'C', 10, 0};
  EXPECT_EQ(search_length(Value::character("ab"), c), 2u);
  EXPECT_EQ(search_length(Value::character(std::string(12, 'x')), c), 10u);
  EXPECT_EQ(search_length(Value::date(Date()), {'D', 8, 0}), 8u);
}

TEST(NtxKeys, Comparison) {
  auto cmp = [](const char* a, const char* b, bool exact) {
    return compare_keys(test::u8(a), std::strlen(a), test::u8(b), std::strlen(b), exact);
  };
  EXPECT_EQ(cmp("abc", "abd", false), -1);
  EXPECT_EQ(cmp("abd", "abc", true), 1);
  // The leniency is one-sided: only a shorter first argument counts as equal. With the arguments
  // swapped, as two lines below, the longer first key is greater even when exact is false.
  EXPECT_EQ(cmp("ab", "abc", false), 0);  // a partial key equals keys that start with it
  EXPECT_EQ(cmp("ab", "abc", true), -1);
  EXPECT_EQ(cmp("abc", "ab", false), 1);
  EXPECT_EQ(cmp("", "abc", false), 0);
  EXPECT_EQ(cmp("\xff", "\x01", false), 1);  // unsigned bytes
  // Keys of every length up to 20, differing at every place or not at all,
  // against a byte-by-byte comparison.
  std::mt19937 rng(23);
  // b starts as a prefix of a, filled up with 'a', and about half the time gets one byte
  // overwritten. Long common runs are therefore frequent, and differences fall at varied
  // positions. The fixed seed repeats the same keys on each run.
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len_a = rng() % 21, len_b = rng() % 21;
    std::string a, b;
    for (std::size_t i = 0; i < len_a; ++i) a += static_cast<char>(rng() % 3 == 0 ? 0x80 : 'a');
    b = a.substr(0, std::min(len_a, len_b));
    b.resize(len_b, 'a');
    if (!b.empty() && rng() % 2 == 0) b[rng() % b.size()] = static_cast<char>(rng() % 256);
    const bool exact = rng() % 2 == 0;
    // The expected result: the first differing unsigned byte decides; failing that, a longer a is
    // greater, and a shorter a is less only when exact is set.
    int want = 0;
    for (std::size_t i = 0; i < std::min(len_a, len_b) && want == 0; ++i) {
      const unsigned char x = static_cast<unsigned char>(a[i]),
                          y = static_cast<unsigned char>(b[i]);
      if (x != y) want = x < y ? -1 : 1;
    }
    if (want == 0 && len_a > len_b) want = 1;
    if (want == 0 && exact && len_a < len_b) want = -1;
    ASSERT_EQ(compare_keys(test::u8(a), a.size(), test::u8(b), b.size(), exact), want)
        << a.size() << " " << b.size() << " " << exact;
  }
}

TEST(NtxKeys, DescendOfEveryType) {
  // A date becomes 5231808 minus its Julian day: 5231808 - 2455928 = 2775880 for 2012-01-01. Later
  // dates give smaller numbers, and an empty date, counted as day 0, gives the largest.
  const Value d = descend(Value::date(Date::from_ymd(2012, 1, 1)));
  EXPECT_EQ(d.as_numeric().integer, 5231808 - 2455928);
  EXPECT_EQ(d.as_numeric().width, 10);
  EXPECT_EQ(descend(Value::date(Date())).as_numeric().integer, 5231808);
  EXPECT_EQ(descend(Value::integer(5)).as_numeric().integer, -5);
  EXPECT_FALSE(descend(Value::logical(true)).as_logical());
  // Each byte is negated modulo 256, so 0x01 and 0xff trade places while 0x00 stays 0x00.
  EXPECT_EQ(descend(Value::character(std::string("\x01\x00\xff", 3))).as_character(),
            std::string("\xff\x00\x01", 3));
  EXPECT_TRUE(descend(Value()).is_nil());

  KeyInfo info;
  // A descended date is a number, so its key is 'N' with 10 bytes rather than 'D' with 8.
  ASSERT_EQ(key_info_from_value(descend(Value::date(Date())), info), 0);
  EXPECT_EQ(info.type, 'N');
  EXPECT_EQ(info.length, 10);
  ASSERT_EQ(key_info_from_value(Value::date(Date()), info), 0);
  EXPECT_EQ(info.type, 'D');
  EXPECT_EQ(info.length, 8);
  ASSERT_EQ(key_info_from_value(Value::real(0, 5, 2), info), 0);
  EXPECT_EQ(info.length, 8);
  // An empty text gives no key width and NIL no key type, so each returns its own error code. An
  // overlong text is no error: its length is capped at 256.
  EXPECT_EQ(key_info_from_value(Value::character(""), info), EG_DATAWIDTH);
  EXPECT_EQ(key_info_from_value(Value(), info), EG_DATATYPE);
  EXPECT_EQ(key_info_from_value(Value::character(std::string(300, 'x')), info), 0);
  EXPECT_EQ(info.length, 256);
}

// A page of 1024 bytes holds a 2-byte count, max_keys + 1 offsets of 2 bytes and as many items of
// key length + 8. For 8-byte keys, 54 needs 112 + 55 * 16 = 992 bytes. 55 would still fit with
// 1010 but is odd, and 56 would need 1028.
TEST(NtxKeys, PageGeometry) {
  EXPECT_EQ(max_keys_for(10), 50);
  EXPECT_EQ(max_keys_for(8), 54);
  EXPECT_EQ(max_keys_for(256), 2);
  for (int len = 1; len <= 256; ++len) {
    const int m = max_keys_for(len);
    EXPECT_TRUE(page_layout_fits(m, static_cast<std::size_t>(len) + 8)) << len;
    if (m > 2) {
      EXPECT_EQ(m % 2, 0) << len;
    }
  }
}

TEST(NtxKeys, FileAndTagNames) {
  EXPECT_EQ(index_file_name("theorder"), "theorder.ntx");
  EXPECT_EQ(index_file_name("theorder.idx"), "theorder.idx");
  // The dot in the directory name must not be taken for an extension.
  EXPECT_EQ(index_file_name("dir.d/theorder"), "dir.d/theorder.ntx");
  EXPECT_EQ(tag_name_from_file("theorder.ntx"), "THEORDER");
  EXPECT_EQ(tag_name_from_file("sub/theorder2.ntx"), "THEORDER2");
  // Tag names are cut to ten characters, and comparison applies the same cut: two long names
  // agreeing in the first ten are equal, while theorder and theorder2 differ within them.
  EXPECT_EQ(tag_name_from_file("averyveryverylongname.ntx"), "AVERYVERYV");
  EXPECT_EQ(normalize_tag_name("  mytag  "), "MYTAG");
  EXPECT_TRUE(tag_names_equal("theorder", "THEORDER"));
  EXPECT_TRUE(tag_names_equal("averyveryverylong", "AVERYVERYV"));
  EXPECT_FALSE(tag_names_equal("theorder", "theorder2"));
}

// ---- header rules of an open

std::string header_with(std::uint16_t flags, int key_len = 8, int max_keys = 54,
                        const char* key_text = "senddate", std::uint32_t root = 1024) {
  // Two blocks of 1024 bytes: the header, then the root page. The zero fill also supplies the
  // leaf's key count of 0 and the terminator after the key text, which is copied without one.
  std::string h(2048, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(h.data());
  put_le16(p + kHdrFlags, flags);
  put_le32(p + kHdrRoot, root);
  // Eight bytes precede the key in each item: the child page and the record number, four each.
  put_le16(p + kHdrItemLen, static_cast<std::uint16_t>(key_len + 8));
  put_le16(p + kHdrKeyLen, static_cast<std::uint16_t>(key_len));
  put_le16(p + kHdrMaxKeys, static_cast<std::uint16_t>(max_keys));
  put_le16(p + kHdrHalfKeys, static_cast<std::uint16_t>(max_keys / 2));
  std::memcpy(p + kHdrKeyText, key_text, std::strlen(key_text));
  // An empty root leaf with a fresh offsets table.
  for (int i = 0; i <= max_keys; ++i)
    put_le16(p + 1024 + 2 + 2 * i,
             static_cast<std::uint16_t>(2 * max_keys + 4 + i * (key_len + 8)));
  return h;
}

// Apart from the short all-zero file, each refused header changes one argument of the accepted
// 0x0006 one, so a wrong result points at a single rule. With 200 keys of 8 bytes a page would
// need 404 + 201 * 16 = 3620 bytes.
TEST(NtxKeys, HeaderValidation) {
  struct Case {
    std::string bytes;
    bool accepted;
  } cases[] = {
      {header_with(0x0006), true},
      {header_with(0x0003), true},
      {header_with(0x0002), false},
      {header_with(0x0004), false},
      {header_with(0x0106), true},
      {header_with(0x0806), false},
      {header_with(0x4006), false},
      {header_with(0x8006), false},  // a multi-tag container
      {header_with(0x0006, 8, 54, "\x01senddate"), false},
      {header_with(0x0006, 8, 54, ""), false},
      {header_with(0x0006, 0), false},
      {header_with(0x0006, 257), false},
      {header_with(0x0006, 8, 200), false},  // pages would not fit in a block
      {header_with(0x0006, 8, 1), false},
      {header_with(0x0006, 8, 54, "senddate", 0), false},
      {std::string(1024, '\0'), false},
  };
  for (const Case& c : cases) {
    // Every case gets its own copy of the bytes and a new IndexFile, so no state carries over from
    // one header to the next.
    auto bytes = std::make_shared<std::string>(c.bytes);
    IndexFile file("x.ntx", std::make_unique<test::MemFile>(bytes), false, false, RaiseFunction());
    EXPECT_EQ(file.ReadHeader(), c.accepted) << get_le16(test::u8(c.bytes));
  }
}

}  // namespace
}  // namespace vardello::storage::ntx
