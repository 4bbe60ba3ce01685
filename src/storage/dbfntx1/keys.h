// Key values of NTX orders: their byte form, the way keys compare, decoding a
// stored key back into a value, DESCEND, and the names of index files and
// tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/value.h"

namespace vardello::storage::ntx {

// Type, length and decimals of the keys of one order.
struct KeyInfo {
  char type = 'C';  // 'C', 'N', 'D', 'T', 'L'; 'U' cannot be indexed
  int length = 1;   // key_len, 1 to 256
  int decimals = 0;
};

// A date and time of day, for timestamp keys ('T').
struct Timestamp {
  Date date;
  std::int32_t millis = 0;  // milliseconds since midnight
};

// The key type, length and decimals that a key value gives a new order.
// Returns 0 on success, else the general code of the refusal: EG_DATATYPE for
// a value that cannot be indexed, EG_DATAWIDTH for an empty character value
// (or a key too long for a page).
int key_info_from_value(const Value& value, KeyInfo& out);

// Writes the key_len bytes of `value` to `out`. A character value is cut or
// padded with blanks; a date is YYYYMMDD (blanks when empty); a number is
// right-aligned digits with the sign folded into the digits so that byte order
// is numeric order; a logical is "T" or "F". Any other value gives zero bytes.
void encode_key(const Value& value, const KeyInfo& info, std::uint8_t* out);
void encode_timestamp_key(const Timestamp& ts, const KeyInfo& info, std::uint8_t* out);

// The comparison length of a search value: a character value shorter than the
// key compares over its own length, so a seek finds keys that start with it.
std::size_t search_length(const Value& value, const KeyInfo& info);

// The value a stored key stands for ('T' keys decode to their date).
Value decode_key(const std::uint8_t* key, const KeyInfo& info);
Timestamp decode_timestamp_key(const std::uint8_t* key);

// -1, 0 or 1: a against b over the shorter length as unsigned bytes; on a tie
// a longer `a` is higher, and with `exact` a shorter `a` is lower.
inline int compare_keys(const std::uint8_t* a, std::size_t len_a, const std::uint8_t* b,
                        std::size_t len_b, bool exact) {
  const std::size_t n = len_a < len_b ? len_a : len_b;
  std::size_t i = 0;
  // Eight bytes at a time as big-endian numbers, which order like the bytes.
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = get_be64(a + i), y = get_be64(b + i);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (len_a > len_b) return 1;
  if (exact && len_a < len_b) return -1;
  return 0;
}

// DESCEND: a date becomes the integer 5231808 minus its day number, a number
// its negative, a logical its negation, each byte b of a text 256 - b; NIL for
// anything else.
Value descend(const Value& value);
inline constexpr std::int64_t kDescendDateBase = 5231808;

// The number written as a numeric key of `width` bytes (before the sign
// folding); nullopt-like empty string when it does not fit.
std::string format_number(const Numeric& n, int decimals);

// "theorder" -> "theorder.ntx": ".ntx" is added when the base name has no
// extension.
std::string index_file_name(std::string_view name);
// Base name without directory and extension, upper case, at most 10
// characters, trailing blanks removed: "dir/theorder.ntx" -> "THEORDER".
std::string tag_name_from_file(std::string_view path);
// An explicit tag name in the same form (upper case, trimmed, 10 characters).
std::string normalize_tag_name(std::string_view name);
// Tag names compare case-insensitively on at most 10 characters.
bool tag_names_equal(std::string_view a, std::string_view b);

}  // namespace vardello::storage::ntx
