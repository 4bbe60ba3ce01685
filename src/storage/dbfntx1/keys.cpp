/*
 * Turns values into fixed-length key bytes whose plain byte order is the order of the values, and
 * turns such bytes back into values. An order's type, length and decimals come first, from a
 * sample value; encoding and decoding must then use the same ones. Encoding picks its form by the
 * type of the value, decoding by the type of the key, so the two have to agree. DESCEND works on
 * the value before it is encoded. Output buffers belong to the caller and must hold the full key
 * length.
 */
#include "storage/dbfntx1/keys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "common/settings.h"
#include "common/text.h"
#include "storage/dbfntx1/ntx_format.h"

namespace vardello::storage::ntx {
namespace {

// Digits of a negative number are mirrored around the middle of the digit
// range so that larger magnitudes sort lower: '0' <-> ',' ... '9' <-> '#'.
constexpr int kDigitMirror = 92;

// For length 5, -12 is laid out as "00-12", the sign becomes '0', and mirroring gives ",,,+*". The
// mirrored digits all lie below '0', so negative numbers sort before positive ones. A number too
// long for the key, or without a text form, becomes all '*'.
void encode_numeric(const Numeric& n, const KeyInfo& info, std::uint8_t* out) {
  const std::size_t len = static_cast<std::size_t>(info.length);
  const std::string text = format_number(n, info.decimals);
  if (text.empty() || text.size() > len) {
    std::memset(out, '*', len);
    return;
  }
  const std::size_t pad = len - text.size();
  std::memset(out, '0', pad);
  std::memcpy(out + pad, text.data(), text.size());
  if (out[pad] != '-') return;
  out[pad] = '0';
  for (std::size_t i = 0; i < len; ++i)
    if (out[i] >= '0' && out[i] <= '9') out[i] = static_cast<std::uint8_t>(kDigitMirror - out[i]);
}

void encode_date_text(const std::string& dtos, const KeyInfo& info, std::uint8_t* out) {
  const std::size_t len = static_cast<std::size_t>(info.length);
  const std::size_t n = dtos.size() < len ? dtos.size() : len;
  std::memcpy(out, dtos.data(), n);
  if (n < len) std::memset(out + n, 0, len - n);
}

Value decode_numeric(const std::uint8_t* key, const KeyInfo& info) {
  std::string text(reinterpret_cast<const char*>(key), static_cast<std::size_t>(info.length));
  // An encoded negative number starts with ',' because its first byte was a padding zero or the
  // replaced sign.
  if (!text.empty() && text[0] == ',') {
    // The decimal point maps to itself (92 - 46 = 46), so every byte can be mirrored. ",,,+*"
    // becomes "00012", then "-0012", which reads as -12.
    for (char& c : text) c = static_cast<char>(kDigitMirror - static_cast<unsigned char>(c));
    text[0] = '-';
  }
  if (info.decimals == 0)
    return Value::integer(std::strtoll(text.c_str(), nullptr, 10), info.length);
  const int width = info.length - info.decimals - 1;
  return Value::real(std::strtod(text.c_str(), nullptr), width > 0 ? width : 1, info.decimals);
}

}  // namespace

int key_info_from_value(const Value& value, KeyInfo& out) {
  switch (value.type()) {
    case Value::Type::numeric: {
      const Numeric& n = value.as_numeric();
      const int decimals = n.decimals > 0 ? n.decimals : 0;
      // The width counts only the places before the point: width 5 with 2 decimals gives 5 + 2 + 1
      // = 8 bytes. decode_numeric undoes this sum.
      const int length = n.width + (decimals > 0 ? decimals + 1 : 0);
      if (n.width < 1 || length > static_cast<int>(kMaxKeyLen)) return EG_DATAWIDTH;
      out = KeyInfo{'N', length, decimals};
      return 0;
    }
    case Value::Type::date:
      out = KeyInfo{'D', 8, 0};
      return 0;
    case Value::Type::logical:
      out = KeyInfo{'L', 1, 0};
      return 0;
    case Value::Type::character: {
      const std::size_t size = value.as_character().size();
      if (size == 0) return EG_DATAWIDTH;
      // A long text is cut to the longest key, whereas a number that long is refused, since
      // cutting digits would change its value.
      out = KeyInfo{'C', static_cast<int>(size < kMaxKeyLen ? size : kMaxKeyLen), 0};
      return 0;
    }
    default:
      return EG_DATATYPE;
  }
}

std::string format_number(const Numeric& n, int decimals) {
  char buf[512];
  if (n.is_integer) {
    int used = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.integer));
    if (decimals > 0 && used > 0 && used + 1 + decimals < static_cast<int>(sizeof buf)) {
      buf[used++] = '.';
      std::memset(buf + used, '0', static_cast<std::size_t>(decimals));
      buf[used + decimals] = '\0';
    }
    return buf;
  }
  // The bound keeps the digits before the point to about 301, leaving room in the buffer for some
  // 200 decimals. The empty result makes encode_numeric write '*'.
  if (!std::isfinite(n.real) || std::fabs(n.real) > 1e300) return std::string();
  std::snprintf(buf, sizeof buf, "%.*f", decimals, n.real);
  std::string text = buf;
  // A value that rounds to zero carries no sign.
  if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

void encode_key(const Value& value, const KeyInfo& info, std::uint8_t* out) {
  const std::size_t len = static_cast<std::size_t>(info.length);
  switch (value.type()) {
    case Value::Type::character: {
      const std::string& text = value.as_character();
      const std::size_t n = text.size() < len ? text.size() : len;
      std::memcpy(out, text.data(), n);
      std::memset(out + n, ' ', len - n);
      return;
    }
    case Value::Type::numeric:
      encode_numeric(value.as_numeric(), info, out);
      return;
    case Value::Type::date:
      encode_date_text(value.as_date().to_dtos(), info, out);
      return;
    case Value::Type::logical:
      out[0] = value.as_logical() ? 'T' : 'F';
      std::memset(out + 1, 0, len - 1);
      return;
    default:
      std::memset(out, 0, len);
      return;
  }
}

void encode_timestamp_key(const Timestamp& ts, const KeyInfo& info, std::uint8_t* out) {
  if (info.type != 'T') {
    encode_date_text(ts.date.to_dtos(), info, out);
    return;
  }
  std::string text = ts.date.to_dtos();
  char buf[16];
  // A negative time counts as midnight and a time past the day's end wraps. 45296789 gives
  // "123456789" (12:34:56.789); the fixed widths keep byte order chronological.
  const std::int32_t ms = ts.millis < 0 ? 0 : ts.millis % 86400000;
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  text += buf;
  encode_date_text(text, info, out);
}

std::size_t search_length(const Value& value, const KeyInfo& info) {
  const std::size_t len = static_cast<std::size_t>(info.length);
  // A longer text gets the full key length, because encode_key cuts it there too.
  if (value.is_character() && value.as_character().size() < len) return value.as_character().size();
  return len;
}

Value decode_key(const std::uint8_t* key, const KeyInfo& info) {
  const std::size_t len = static_cast<std::size_t>(info.length);
  switch (info.type) {
    case 'C':
      return Value::character(std::string(reinterpret_cast<const char*>(key), len));
    case 'N':
      return decode_numeric(key, info);
    case 'D':
    case 'T': {
      std::string text(8, ' ');
      std::memcpy(text.data(), key, len < 8 ? len : 8);
      return Value::date(Date::from_dtos(text));
    }
    case 'L':
      return Value::logical(key[0] == 'T');
    default:
      return Value();
  }
}

// Reads 17 bytes without checking a length, so the key must be at least that long. If a time part
// holds a non-digit, the time stays at midnight and the date is kept.
Timestamp decode_timestamp_key(const std::uint8_t* key) {
  Timestamp ts;
  ts.date = Date::from_dtos(std::string_view(reinterpret_cast<const char*>(key), 8));
  auto num = [&](int pos, int count) {
    int v = 0;
    for (int i = pos; i < pos + count; ++i) {
      if (key[i] < '0' || key[i] > '9') return -1;
      v = v * 10 + (key[i] - '0');
    }
    return v;
  };
  const int h = num(8, 2), m = num(10, 2), s = num(12, 2), f = num(14, 3);
  if (h >= 0 && m >= 0 && s >= 0 && f >= 0) ts.millis = ((h * 60 + m) * 60 + s) * 1000 + f;
  return ts;
}

Value descend(const Value& value) {
  switch (value.type()) {
    case Value::Type::date: {
      const std::int64_t v = kDescendDateBase - value.as_date().julian();
      // Later dates give smaller numbers: day 2451545 gives 2780263, the next day 2780262. Width
      // 10 holds nine digits and a sign, and is the key length that KeyReader's fast path for
      // descending dates expects.
      return Value::integer(v, v < -999999999 || v > 999999999 ? 20 : 10);
    }
    case Value::Type::numeric: {
      Numeric n = value.as_numeric();
      // The smallest 64-bit integer has no positive counterpart, and negating it would overflow,
      // so it goes on as a real.
      if (n.is_integer && n.integer == std::numeric_limits<std::int64_t>::min()) {
        n.is_integer = false;
        n.real = -static_cast<double>(n.integer);
      } else if (n.is_integer) {
        n.integer = -n.integer;
      } else {
        n.real = -n.real;
      }
      return Value::number(n);
    }
    case Value::Type::logical:
      return Value::logical(!value.as_logical());
    case Value::Type::character: {
      std::string text = value.as_character();
      // 'A' (65) becomes 191 and 'B' (66) becomes 190, which reverses their order. The mask keeps
      // a zero byte at 0, so applying this twice restores the text.
      for (char& c : text) c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
      return Value::character(std::move(text));
    }
    default:
      return Value();
  }
}

std::string index_file_name(std::string_view name) {
  std::string out(name);
  if (settings().default_extensions && split_file_name(name).extension.empty()) out += ".ntx";
  return out;
}

std::string normalize_tag_name(std::string_view name) {
  // Leading blanks are skipped before the cut, so they don't use up any of the 10 characters. A
  // name of blanks alone ends up empty.
  std::size_t begin = 0;
  while (begin < name.size() && name[begin] == ' ') ++begin;
  return rtrim(upper(name.substr(begin, 10)));
}

std::string tag_name_from_file(std::string_view path) {
  return rtrim(upper(split_file_name(path).base.substr(0, 10)));
}

// Both sides are cut, so a longer name still matches the tag name that was shortened from it.
bool tag_names_equal(std::string_view a, std::string_view b) {
  return equal_ignoring_case(a.substr(0, 10), b.substr(0, 10));
}

}  // namespace vardello::storage::ntx
