// Texts in the register table's code page, Windows ANSI (Windows-1252): the
// tool's searches fold their case, and the pages and terminal tables it prints
// show them in UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vardello::tool {

// Lower case of every letter that has one in Windows-1252 (A-Z, the accented
// capitals 0xC0-0xDE except the multiplication sign, and the four capitals
// among 0x80-0x9F); every other byte unchanged.
std::string fold_ansi(std::string_view text);

// The text in UTF-8, as Windows converts it: the five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the
// control characters U+0081, U+008D, U+008F, U+0090 and U+009D. When
// `keep_controls` is false, every control character other than tab, line feed
// and carriage return (those five included) becomes U+FFFD instead.
std::string ansi_to_utf8(std::string_view text, bool keep_controls = true);

// The Windows-1252 bytes of a UTF-8 text; nullopt when `text` is not valid
// UTF-8 or holds a character that Windows-1252 lacks.
std::optional<std::string> utf8_to_ansi(std::string_view text);

// A search text typed by the user, in the table's code page: a valid UTF-8
// text with characters beyond ASCII (a terminal's form) is converted when
// every character exists in Windows-1252; any other text is taken as
// Windows-1252 bytes already (a Windows command line's form).
std::string search_text_to_ansi(std::string_view text);

// The number of characters of a UTF-8 text (bytes that do not continue a
// sequence).
std::size_t utf8_length(std::string_view text);

}  // namespace vardello::tool
