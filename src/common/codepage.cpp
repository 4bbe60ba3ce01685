/*
 * Converts text between the code pages of table files and Unicode, and folds case for comparing.
 * The first use of a code page asks the platform's decoder for its characters and builds a table
 * for both directions, which is kept for later calls. Conversions from bytes walk that table
 * through for_each_character(); from_utf8() goes back through its reverse map. The functions that
 * only handle UTF-8 and UTF-32 need no table, and fold_case_bytes() joins both halves by decoding,
 * folding and encoding one character at a time.
 */
#include "common/codepage.h"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/codepage_platform.h"

namespace vardello::codepage {
namespace {

// The marks of the table header and their code pages. Where several marks
// name one code page, the first is the one a new table gets.
struct MarkEntry {
  std::uint8_t mark;
  int code_page;
};
// The list also limits which code pages can be used: table() builds nothing for a code page that
// has no mark here.
constexpr MarkEntry kMarks[] = {
    // Windows ANSI code pages
    {0x03, 1252}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254}, {0x7D, 1255},
    {0x7E, 1256}, {0xCC, 1257}, {0x7C, 874}, {0x13, 932}, {0x4D, 936}, {0x4E, 949},
    {0x4F, 950}, {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x7B, 932}, {0x7A, 936},
    {0x79, 949}, {0x78, 950}, {0x50, 874},
    // MS-DOS (OEM) code pages
    {0x01, 437}, {0x02, 850}, {0x64, 852}, {0x65, 866}, {0x66, 865}, {0x67, 861},
    {0x6A, 737}, {0x6B, 857}, {0x24, 860}, {0x1C, 863},
    {0x08, 865}, {0x09, 437}, {0x0A, 850}, {0x0B, 437}, {0x0D, 437}, {0x0E, 850},
    {0x0F, 437}, {0x10, 850}, {0x11, 437}, {0x12, 850}, {0x14, 850}, {0x15, 437},
    {0x16, 850}, {0x17, 865}, {0x18, 437}, {0x19, 437}, {0x1A, 850}, {0x1B, 437},
    {0x1D, 850}, {0x1F, 852}, {0x22, 852}, {0x23, 852}, {0x25, 850}, {0x26, 866},
    {0x37, 850}, {0x40, 852},
};

constexpr char32_t kReplacement = 0xFFFD;

// The conversion tables of one code page, made from the platform's converter.
struct Table {
  // While this is false the table has no lead bytes and an empty reverse map, so from_utf8() fails
  // on the first character it meets.
  bool usable = false;
  bool double_byte = false;
  std::array<bool, 256> lead{};
  std::array<char32_t, 256> single{};    // the character of each byte that is not a lead byte
  // Empty for a single-byte code page, otherwise 65536 entries, so a lead byte and any trail byte
  // index it without a range check.
  std::vector<char32_t> pairs;           // of lead << 8 | trail; 0 for no character
  std::unordered_map<char32_t, std::uint16_t> bytes;  // a character's bytes, back
};

void build(int code_page, Table& t) {
  platform::Decoder decoder(code_page);
  if (!decoder.usable()) return;
  t.usable = true;
  // Each byte is decoded alone to sort it: one that yields a character is single, one that the
  // decoder calls incomplete needs a trail byte and so is a lead byte.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    char32_t c = 0;
    switch (decoder.decode(&byte, 1, c)) {
      case platform::Decoded::one:
        t.single[byte] = c;
        break;
      case platform::Decoded::incomplete:
        t.lead[byte] = true;
        t.double_byte = true;
        break;
      case platform::Decoded::invalid:
        // A byte the code page leaves undefined stands for the character of
        // the same number, as Windows maps it, so that it is kept.
        t.single[byte] = byte;
        break;
    }
  }
  if (t.double_byte) {
    t.pairs.assign(65536, 0);
    for (int lead = 0; lead < 256; ++lead) {
      if (!t.lead[static_cast<std::size_t>(lead)]) continue;
      for (int trail = 0; trail < 256; ++trail) {
        const unsigned char two[2] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail)};
        char32_t c = 0;
        if (decoder.decode(two, 2, c) == platform::Decoded::one) {
          // The index is the two bytes read as one number, lead byte high: 0x81 followed by 0x40
          // lands at 0x8140. Pairs that do not decode keep their 0.
          t.pairs[static_cast<std::size_t>(lead << 8 | trail)] = c;
        }
      }
    }
  }
  // Back from characters: a single byte before a pair, the lower bytes first
  // where several stand for one character.
  for (int b = 255; b >= 0; --b) {
    // Counting down lets a lower byte overwrite the entry of a higher one. Lead bytes are left out
    // because they stand for no character alone.
    if (!t.lead[static_cast<std::size_t>(b)]) t.bytes[t.single[static_cast<std::size_t>(b)]] = static_cast<std::uint16_t>(b);
  }
  for (std::size_t i = t.pairs.size(); i-- > 0;) {
    const char32_t c = t.pairs[i];
    if (c != 0 && t.bytes.find(c) == t.bytes.end()) t.bytes[c] = static_cast<std::uint16_t>(i);
  }
}

const Table& table(int code_page) {
  static std::mutex mutex;
  static std::unordered_map<int, std::unique_ptr<Table>> tables;
  // The lock covers the build as well, so two threads cannot build the same table. Callers read
  // the result after the lock is gone, which works because a table does not change once built and,
  // being held by pointer, does not move when the map grows.
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<Table>& t = tables[code_page];
  if (!t) {
    t = std::make_unique<Table>();
    // An unlisted code page still gets an entry, an unusable one, so later calls find it at once.
    if (mark_of(code_page) != 0) build(code_page, *t);
  }
  return *t;
}

// The two control ranges of Unicode, with DEL (0x7F) joined to the second.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The lead byte tells the length and each following byte carries six bits: U+00E9 becomes 0xC3
// 0xA9. The value is not checked, so surrogates would be encoded too.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `at`, moving past it; nullopt for a malformed
// sequence (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  int extra;
  char32_t c;
  if (b0 < 0x80) {
    ++at;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards only values beyond U+10FFFF,
    // so these fall through to the failure, as does a stray continuation byte.
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // The sequence needs extra + 1 bytes; fewer left means it is cut off.
  if (text.size() - at <= static_cast<std::size_t>(extra)) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kLowest[] = {0, 0x80, 0x800, 0x10000};
  // kLowest is indexed by the number of continuation bytes: 0xE0 0x80 0x80 yields 0, below 0x800,
  // and is refused as overlong. Since `at` moves only after this test, a caller that goes on after
  // a failure must step forward itself.
  if (c < kLowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += static_cast<std::size_t>(extra) + 1;
  return c;
}

// Calls `use` with each character of `bytes` in `t`.
template <typename Use>
void for_each_character(const Table& t, std::string_view bytes, Use use) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!t.lead[b]) {
      use(t.single[b]);
      ++i;
      continue;
    }
    const char32_t c = i + 1 < bytes.size()
                           ? t.pairs[static_cast<std::size_t>(b << 8 | static_cast<unsigned char>(bytes[i + 1]))]
                           : 0;
    use(c != 0 ? c : kReplacement);
    // After a failed pair only the lead byte is passed over, so the byte behind it is read again
    // on its own and not lost.
    i += c != 0 ? 2 : 1;
  }
}

}  // namespace

int from_mark(std::uint8_t mark) {
  for (const MarkEntry& e : kMarks) {
    if (e.mark == mark) return e.code_page;
  }
  return 0;
}

// The search runs in list order, so 437 gives 0x01 and not 0x09. 0 means that the code page has no
// mark.
std::uint8_t mark_of(int code_page) {
  for (const MarkEntry& e : kMarks) {
    if (e.code_page == code_page) return e.mark;
  }
  return 0;
}

bool is_supported(int code_page) { return table(code_page).usable; }

bool is_double_byte(int code_page) { return table(code_page).double_byte; }

bool is_lead_byte(int code_page, unsigned char byte) { return table(code_page).lead[byte]; }

int system_code_page() { return platform::system_code_page(); }

std::string to_utf8(int code_page, std::string_view bytes, bool keep_controls) {
  const Table& t = table(code_page);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for_each_character(t, bytes, [&](char32_t c) {
    // Tab, line feed and carriage return pass in either case; other controls become U+FFFD unless
    // the caller keeps them.
    const bool plain = keep_controls || !is_control(c) || c == '\t' || c == '\n' || c == '\r';
    append_utf8(out, plain ? c : kReplacement);
  });
  return out;
}

std::u32string to_utf32(int code_page, std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for_each_character(table(code_page), bytes, [&](char32_t c) { out += c; });
  return out;
}

// All or nothing: the first character that cannot be written ends the conversion without a partial
// result. `why` may be null and is set only on failure, telling malformed input (true, 0) from a
// character the code page lacks (false, the character).
std::optional<std::string> from_utf8(int code_page, std::string_view utf8, Unencodable* why) {
  const Table& t = table(code_page);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> c = decode_utf8(utf8, at);
    if (!c) {
      if (why != nullptr) *why = {true, 0};
      return std::nullopt;
    }
    const auto found = t.bytes.find(*c);
    if (found == t.bytes.end()) {
      if (why != nullptr) *why = {false, *c};
      return std::nullopt;
    }
    // A value above 0xFF is a pair and is written lead byte first.
    if (found->second > 0xFF) out += static_cast<char>(found->second >> 8);
    out += static_cast<char>(found->second & 0xFF);
  }
  return out;
}

std::size_t whole_character_length(int code_page, std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  const Table& t = table(code_page);
  if (!t.double_byte) return limit;
  // Characters are counted from the start because a trail byte may have the value of a lead byte,
  // so looking at the cut alone would not tell. With two pairs and a limit of 3 the result is 2.
  std::size_t at = 0;
  while (at < limit) {
    const std::size_t length = t.lead[static_cast<unsigned char>(bytes[at])] ? 2 : 1;
    if (at + length > limit) break;
    at += length;
  }
  return at;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!decode_utf8(text, at)) return false;
  }
  return true;
}

std::u32string utf8_to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = decode_utf8(text, at);
    if (c) {
      out += *c;
    } else {
      out += kReplacement;
      // One byte is passed over for each failure, so a three-byte sequence cut after two bytes
      // gives two replacement characters.
      ++at;
    }
  }
  return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Counts the bytes that are not continuation bytes, which equals the number of characters only for
// well-formed text.
std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

char32_t fold_case(char32_t c) {
  // Blocks where capitals are followed by their small letters, pair by pair.
  struct Pairs {
    char32_t first, last;
    bool upper_even;  // the capital at an even code point
  };
  static constexpr Pairs kPairs[] = {
      {0x0100, 0x0137, true},  {0x0139, 0x0148, false}, {0x014A, 0x0177, true},
      {0x0179, 0x017E, false}, {0x01CD, 0x01DC, false}, {0x01DE, 0x01EF, true},
      {0x01F8, 0x021F, true},  {0x0222, 0x0233, true},  {0x0460, 0x0481, true},
      {0x048A, 0x04BF, true},  {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},
      {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true},
  };
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x0178) return 0xFF;
  // Must come before the pair table, whose first block contains U+0130 and would turn it into
  // U+0131.
  if (c == 0x0130) return 'i';
  for (const Pairs& p : kPairs) {
    if (c >= p.first && c <= p.last) {
      // In the block from 0x0139 capitals are odd: 0x0139 is odd and upper_even is false, so it
      // counts as a capital and gives 0x013A, while 0x013A stays.
      const bool upper = ((c & 1) == 0) == p.upper_even;
      return upper ? c + 1 : c;
    }
  }
  if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return c + 0x20;  // Greek
  // Already a small letter, but folded on so that it matches capital sigma, which gives 0x03C3 as
  // well.
  if (c == 0x03C2) return 0x03C3;                                    // final sigma
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 0x3F;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Cyrillic
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0531 && c <= 0x0556) return c + 0x30;  // Armenian
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
  return c;
}

// One character gives one character, so the length and all positions stay the same.
std::u32string fold_case(std::u32string text) {
  for (char32_t& c : text) c = fold_case(c);
  return text;
}

// Malformed bytes come back as U+FFFD, so the result suits comparing, not storing in place of the
// text.
std::string fold_case_utf8(std::string_view utf8) {
  return utf32_to_utf8(fold_case(utf8_to_utf32(utf8)));
}

std::string fold_case_bytes(int code_page, std::string_view bytes) {
  const Table& t = table(code_page);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = t.lead[b] && i + 1 < bytes.size() ? 2 : 1;
    const std::string_view one = bytes.substr(i, length);
    std::u32string c = to_utf32(code_page, one);
    // Exactly one character must come out; a pair that does not decode can give two, and its bytes
    // are then copied as they are. The same happens when the code page lacks the folded character.
    // In 1252, 0xC9 gives U+00C9, then U+00E9, then 0xE9.
    const auto folded = c.size() == 1 ? t.bytes.find(fold_case(c[0])) : t.bytes.end();
    if (folded == t.bytes.end()) {
      out += one;
    } else {
      if (folded->second > 0xFF) out += static_cast<char>(folded->second >> 8);
      out += static_cast<char>(folded->second & 0xFF);
    }
    i += length;
  }
  return out;
}

// At least four hex digits, more where needed: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600".
// Even eight digits fit the buffer.
std::string code_point_name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace vardello::codepage
