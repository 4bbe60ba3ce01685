// Code pages: the header marks, the conversion of every code page a table
// can be marked with to and from UTF-8, and the double-byte characters that
// are never cut or matched in half.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/codepage.h"

namespace vardello::codepage {
namespace {

TEST(CodePageTest, MarksNameTheirCodePagesBothWays) {
  struct Case {
    std::uint8_t mark;
    int code_page;
  } cases[] = {
      {0x03, 1252}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254}, {0x7D, 1255},
      {0x7E, 1256}, {0xCC, 1257}, {0x13, 932},  {0x4D, 936},  {0x4E, 949},  {0x4F, 950},
      {0x7C, 874},  {0x01, 437},  {0x02, 850},  {0x64, 852},  {0x65, 866},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_mark(c.mark), c.code_page) << int(c.mark);
    EXPECT_EQ(mark_of(c.code_page), c.mark) << c.code_page;
    EXPECT_TRUE(is_supported(c.code_page)) << c.code_page;
  }
  // Second marks of a code page read as it; a new table gets the first.
  EXPECT_EQ(from_mark(0x57), 1252);
  EXPECT_EQ(from_mark(0x7B), 932);
  EXPECT_EQ(from_mark(0x26), 866);
  // No code page: the unmarked table, and marks of no table.
  EXPECT_EQ(from_mark(0x00), 0);
  EXPECT_EQ(from_mark(0xFF), 0);
  EXPECT_EQ(mark_of(65001), 0);  // UTF-8 is no table's code page
  EXPECT_FALSE(is_supported(65001));
  EXPECT_FALSE(is_supported(0));
}

// A letter of each code page, as its bytes and in UTF-8, both ways.
TEST(CodePageTest, ConvertsEveryCodePageToAndFromUtf8) {
  struct Case {
    int code_page;
    std::string bytes, utf8;
  } cases[] = {
      {1252, "J\xFCrgen \x80 \x8A\x9F", "J\xC3\xBCrgen \xE2\x82\xAC \xC5\xA0\xC5\xB8"},
      {1251, "\xCF\xE8\xF1\xFC\xEC\xEE", "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE"},  // Письмо
      {1251, "\x81\x8D\x8F\x90\xA8\xB8", "\xD0\x83\xD0\x8C\xD0\x8F\xD1\x92\xD0\x81\xD1\x91"},  // ЃЌЏђЁё
      {1250, "Urz\xB9" "d \xA3\xF3\x64\x9F", "Urz\xC4\x85" "d \xC5\x81\xC3\xB3\x64\xC5\xBA"},  // Urząd Łódź
      {1250, "\x8D\x8F\x9D", "\xC5\xA4\xC5\xB9\xC5\xA5"},  // Ť Ź ť
      {1253, "\xC1\xE8\xE7\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"},  // Αθηνα
      {1254, "\xDD\xFE", "\xC4\xB0\xC5\x9F"},                                    // İş
      {1257, "\xD0", "\xC5\xA0"},                                                // Š
      {932, "\x83\x5E\x90\xC5", "\xE3\x82\xBF\xE7\xA8\x8E"},                    // タ税
      {932, "\xB1", "\xEF\xBD\xB1"},                                             // half-width ｱ
      {936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},                    // 中文
      {949, "\xC7\xD1", "\xED\x95\x9C"},                                         // 한
      {950, "\xA4\xA4", "\xE4\xB8\xAD"},                                         // 中
      {866, "\x8F", "\xD0\x9F"},                                                 // П
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8(c.code_page, c.bytes), c.utf8) << c.code_page << " " << c.utf8;
    EXPECT_EQ(from_utf8(c.code_page, c.utf8), c.bytes) << c.code_page << " " << c.utf8;
  }
}

// Every byte of a single-byte code page comes back from UTF-8 as itself, the
// bytes it leaves undefined included: they are the controls of their numbers,
// as Windows maps them, so that distinct texts stay distinct.
TEST(CodePageTest, EveryByteOfASingleByteCodePageComesBack) {
  for (int code_page : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 874, 437, 850, 866}) {
    for (int b = 1; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      EXPECT_EQ(from_utf8(code_page, to_utf8(code_page, one)), one) << code_page << " " << b;
    }
  }
  EXPECT_EQ(to_utf8(1252, "\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(to_utf8(1251, "\x98"), "\xC2\x98");  // the one byte 1251 leaves undefined
  EXPECT_EQ(to_utf8(1252, "\x81", false), "\xEF\xBF\xBD");
}

TEST(CodePageTest, RefusesWhatACodePageLacksAndWhatIsNotUtf8) {
  Unencodable why;
  EXPECT_EQ(from_utf8(1252, "\xD0\x96", &why), std::nullopt);  // Ж
  EXPECT_FALSE(why.invalid_utf8);
  EXPECT_EQ(why.missing, U'\u0416');
  EXPECT_EQ(from_utf8(1251, "\xC5\x81", &why), std::nullopt);  // Ł
  EXPECT_EQ(why.missing, U'\u0141');
  EXPECT_EQ(from_utf8(932, "\xD0\xAF\xD1\x8F", &why), "\x84\x60\x84\x91");  // Яя: 932 has them
  for (const char* bad : {"M\xFCller", "\xC0\xAF", "\xED\xA0\x80", "\xC3", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(from_utf8(1252, bad, &why), std::nullopt) << bad;
    EXPECT_TRUE(why.invalid_utf8) << bad;
  }
}

TEST(CodePageTest, DoubleByteCharactersAreNeverCutInHalf) {
  EXPECT_TRUE(is_double_byte(932));
  EXPECT_TRUE(is_lead_byte(932, 0x90));
  EXPECT_TRUE(is_lead_byte(932, 0x83));
  EXPECT_FALSE(is_lead_byte(932, 0x5E));  // a trail byte here, a letter alone
  EXPECT_FALSE(is_lead_byte(932, 0xB1));  // half-width katakana: one byte
  EXPECT_FALSE(is_double_byte(1252));
  EXPECT_FALSE(is_double_byte(1251));

  // "ab" then 税 (90 C5) then ｱ: cut at 3 bytes would leave 0x90 alone.
  const std::string text = "ab\x90\xC5\xB1";
  struct Case {
    std::size_t limit, length;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {9, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(whole_character_length(932, text, c.limit), c.length) << c.limit;
  }
  // A trail byte that is also a lead byte: 0x90 0x90 is one character.
  EXPECT_EQ(whole_character_length(932, "\x90\x90\x90\x90", 3), 2u);
  // A single-byte code page cuts exactly at the limit.
  EXPECT_EQ(whole_character_length(1252, "ab\x90\xC5\xB1", 3), 3u);
  EXPECT_EQ(whole_character_length(1251, "\xCF\xE8\xF1", 2), 2u);

  // Characters, not bytes: ア is 83 41, its trail byte that of "A", yet it
  // is one character; a lone lead byte at the end is no character.
  EXPECT_EQ(to_utf32(932, "\x83\x41"), std::u32string(1, U'\u30A2'));
  EXPECT_EQ(to_utf32(932, "a\x83"), (std::u32string{U'a', 0xFFFD}));
}

TEST(CodePageTest, FoldsCaseInEveryAlphabet) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Riverside BANK", "riverside bank"},
      {"\xC3\x89T\xC3\x89 \xC3\x9E \xC3\x97", "\xC3\xA9t\xC3\xA9 \xC3\xBE \xC3\x97"},  // ÉTÉ Þ ×
      {"\xD0\xA7\xD0\xAF\xD0\x81\xD0\x8F", "\xD1\x87\xD1\x8F\xD1\x91\xD1\x9F"},      // ЧЯЁЏ
      {"\xC5\x81\xC4\x84\xC5\xBB\xC5\xB9", "\xC5\x82\xC4\x85\xC5\xBC\xC5\xBA"},      // ŁĄŻŹ
      {"\xC5\xA0\xC5\x92\xC5\xB8", "\xC5\xA1\xC5\x93\xC3\xBF"},                      // ŠŒŸ
      {"\xCE\x91\xCE\xA3\xCF\x82", "\xCE\xB1\xCF\x83\xCF\x83"},                      // ΑΣς
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                              // Ａ
      {"\xE7\xA8\x8E \xCE\xB1 [@`{", "\xE7\xA8\x8E \xCE\xB1 [@`{"},                 // unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(fold_case_utf8(c.in), c.out) << c.in;
  // "я" and "џ" stay apart (in 1252's bytes they were one letter apart).
  EXPECT_NE(fold_case(U'\u044F'), fold_case(U'\u045F'));
}

}  // namespace
}  // namespace vardello::codepage
