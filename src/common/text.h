// Small text helpers shared by every layer: case, blanks and file names.
//
// Texts are bytes in the table's code page. Case folding touches the ASCII
// letters only; every other byte (digits, punctuation, bytes 0x80 and above)
// passes unchanged, so the result does not depend on a locale.
#pragma once

#include <string>
#include <string_view>

namespace vardello {

// `text` with 'a'..'z' made 'A'..'Z'.
std::string upper(std::string_view text);

// `text` without the blanks (' ') at its start and its end. (Trailing blanks
// alone: rtrim in common/value.h.)
std::string trim(std::string_view text);
// The same part of `text`, without a copy.
std::string_view trimmed(std::string_view text);

// True when `a` and `b` have the same length and differ at most in the case
// of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A file name cut in three: the folder (up to and including the last '/',
// '\\' or ':'), the base name, and the extension (from the base name's last
// '.' on, the dot included; "" when the base name has none). The three
// parts joined give the name again.
struct FileNameParts {
  std::string_view folder;
  std::string_view base;
  std::string_view extension;
};
FileNameParts split_file_name(std::string_view path);

}  // namespace vardello
