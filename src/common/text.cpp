// Small text helpers: case, blanks and file names.
#include "common/text.h"

namespace vardello {
namespace {

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_char(c);
  return out;
}

// The result points into the caller's characters and is valid only as long as they are. A text of
// blanks alone gives an empty view, since the first loop stops at the end.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return std::string(trimmed(text)); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  }
  return true;
}

FileNameParts split_file_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  const std::size_t base_at = separator == std::string_view::npos ? 0 : separator + 1;
  const std::string_view name = path.substr(base_at);
  // The dot is looked for after the last separator only, so "a.b/c" has no extension.
  const std::size_t dot = name.find_last_of('.');
  const std::size_t extension_at = dot == std::string_view::npos ? name.size() : dot;
  // For "C:\data\stock.dbf" base_at is 8 and extension_at 5, which gives "C:\data\", "stock" and
  // ".dbf".
  return {path.substr(0, base_at), name.substr(0, extension_at), name.substr(extension_at)};
}

}  // namespace vardello
