// Code pages: the mark byte a table's header carries (offset 29) and the
// Windows code page it names, and the conversion of texts in a code page to
// and from UTF-8.
//
// The conversion is table-driven. The tables are made at a code page's first
// use from the platform's own converter (MultiByteToWideChar on Windows, iconv
// natively), one character at a time, so both platforms agree: a byte that a
// single-byte code page leaves undefined (0x81, 0x8D, 0x8F, 0x90 and 0x9D of
// Windows-1252) stands for the control character of the same number, as
// Windows maps it, and comes back to the same byte. A double-byte code page
// (932, 936, 949, 950) has lead bytes; a character is a lead byte and the byte
// after it, and no text is ever cut or matched between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardello::codepage {

inline constexpr int kWindowsLatin1 = 1252;

// The Windows code page that mark `mark` names; 0 for 0x00 and for a mark
// that names none.
int from_mark(std::uint8_t mark);

// The mark that names code page `code_page`; 0x00 when none does.
std::uint8_t mark_of(int code_page);

// True when the texts of `code_page` can be converted here (it has a mark and
// the platform knows it).
bool is_supported(int code_page);

// True when `code_page` has double-byte characters, and when `byte` starts
// one.
bool is_double_byte(int code_page);
bool is_lead_byte(int code_page, unsigned char byte);

// The system's ANSI code page on Windows; 0 elsewhere.
int system_code_page();

// `bytes` of `code_page` in UTF-8. A lead byte without a valid second byte
// becomes U+FFFD. When `keep_controls` is false, every control character
// other than tab, line feed and carriage return becomes U+FFFD too (for pages
// and terminals).
std::string to_utf8(int code_page, std::string_view bytes, bool keep_controls = true);

// The code points of `bytes` of `code_page`, one per character.
std::u32string to_utf32(int code_page, std::string_view bytes);

// Why a UTF-8 text has no bytes in a code page.
struct Unencodable {
  bool invalid_utf8 = false;  // not UTF-8 at all
  char32_t missing = 0;       // else the first character the code page lacks
};

// The bytes of UTF-8 text `utf8` in `code_page`; nullopt, with the reason in
// `why` when given, when it is not valid UTF-8 or holds a character the code
// page lacks.
std::optional<std::string> from_utf8(int code_page, std::string_view utf8,
                                     Unencodable* why = nullptr);

// The length of the longest start of `bytes` that is at most `limit` bytes
// and ends on a whole character: `limit` itself in a single-byte code page,
// one less where a double-byte character would be cut in half.
std::size_t whole_character_length(int code_page, std::string_view bytes, std::size_t limit);

// ---- Unicode texts

// True when `text` is valid UTF-8 (overlong forms and surrogates refused).
bool is_valid_utf8(std::string_view text);

// The code points of valid UTF-8 `text` (U+FFFD for a malformed byte).
std::u32string utf8_to_utf32(std::string_view text);
std::string utf32_to_utf8(std::u32string_view text);

// The number of characters of a UTF-8 text (bytes that do not continue a
// sequence).
std::size_t utf8_length(std::string_view text);

// The lower case of `c` for matching without regard to case: Latin (with its
// extended letters), Greek, Cyrillic, Armenian and the full-width Latin
// letters; any other character unchanged.
char32_t fold_case(char32_t c);
std::u32string fold_case(std::u32string text);
std::string fold_case_utf8(std::string_view utf8);

// `bytes` of `code_page` with every character folded as above, where the code
// page has the folded character (all of them in Windows-1252).
std::string fold_case_bytes(int code_page, std::string_view bytes);

// "U+0416" for a message.
std::string code_point_name(char32_t c);

}  // namespace vardello::codepage
