// Field codecs of the "DBF" driver. Every field type's bytes in the record
// (effective lengths in effective_length; all integers little-endian unless
// said otherwise):
//
//   type          length     bytes
//   C             len+256*dec  text, blank-padded on the right
//   D             8          YYYYMMDD as ASCII digits; blanks = the empty date
//   D             3 / 4      day number, unsigned 24-bit / signed 32-bit
//   N, F          len        number as ASCII text, right-aligned; F may end in
//                            an exponent ("E+12")
//   L             1          "T"/"t"/"Y"/"y" true, any other byte false
//   I, 2, 4, Y    1..8       signed integer; with d decimals the value * 10^d
//   8, B          8          IEEE double
//   T             4          milliseconds since midnight
//   T, @, =       8          day number (signed 32-bit), then milliseconds
//                            since midnight (u32); "=" is the time of the last
//                            change. Read and written as the Numeric
//                            day * 86400000 + milliseconds (DateTime in
//                            dbf_fields.h), so no millisecond is lost
//   ^             8          row version, counted up by every record write
//   +             4          auto-increment value, handed out at append
//   V (standard)  3          date, big-endian year * 512 + month * 32 + day
//   V (standard)  4          signed 32-bit integer
//   V, Q          len        extended tables: text / bytes; with the field's
//                            length bit set, the used length is in the last byte
//   0x1A, 0x1B    even       UTF-16 text, 0x1A blank-padded, 0x1B with the used
//                            length in its last unit
//   M, G, P, W, 0x1C, longer V: a reference into a memo file (not read here)
//
// Null and length bits (extended tables) live in the record's _NullFlags
// bytes, bit 0 of the first byte first.
#include "storage/dbf_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "common/codepage.h"
#include "common/bytes.h"
#include "common/date.h"

namespace vardello::storage {
namespace {

// Day number and milliseconds since midnight of the local clock.
void local_stamp(std::int32_t& day, std::int32_t& ms) {
  day = Date::today().julian();
  const std::string t = local_time_text();  // "hh:mm:ss"
  int h = 0, m = 0, s = 0;
  std::sscanf(t.c_str(), "%d:%d:%d", &h, &m, &s);
  ms = ((h * 60 + m) * 60 + s) * 1000;
}

std::int64_t get_signed(const std::uint8_t* p, int len) {
  std::uint64_t v = 0;
  for (int i = len - 1; i >= 0; --i) v = v << 8 | p[i];
  if (len < 8 && (p[len - 1] & 0x80)) v |= ~std::uint64_t{0} << (8 * len);
  return static_cast<std::int64_t>(v);
}

void put_signed(std::uint8_t* p, int len, std::int64_t value) {
  auto v = static_cast<std::uint64_t>(value);
  for (int i = 0; i < len; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

bool fits_signed(std::int64_t v, int len) {
  if (len >= 8) return true;
  const std::int64_t limit = std::int64_t{1} << (8 * len - 1);
  return v >= -limit && v < limit;
}

double power10(int d) { return std::pow(10.0, d); }

// Display width of a binary integer field of `len` bytes.
int integer_width(int len) {
  switch (len) {
    case 1:
      return 4;
    case 2:
      return 6;
    case 3:
      return 8;
    case 4:
      return 11;
    default:
      return 20;
  }
}

// The decimal text of raw / 10^decimals, every digit kept.
std::string scaled_text(std::int64_t raw, int decimals) {
  const bool negative = raw < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
  std::string digits = std::to_string(magnitude);
  const auto d = static_cast<std::size_t>(decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  digits.insert(digits.size() - d, 1, '.');
  return (negative ? "-" : "") + digits;
}

Value scaled_integer(std::int64_t raw, int len, int decimals) {
  if (decimals <= 0) return Value::integer(raw, integer_width(len));
  // Up to 15 digits a double keeps them; beyond, the number carries its text.
  if (raw > -1000000000000000 && raw < 1000000000000000)
    return Value::real(static_cast<double>(raw) / power10(decimals), integer_width(len), decimals);
  return Value::number(numeric_of_text(scaled_text(raw, decimals), integer_width(len), decimals));
}

// The value of a numeric text with `decimals` decimals as an integer scaled
// by 10^decimals; false when it does not fit 64 bits.
bool scaled_value(const std::string& text, std::int64_t& out) {
  std::string digits;
  for (char c : text)
    if (c != '.') digits += c;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// The eight bytes YYYYMMDD of a date field (blanks for the empty date,
// "00000000" before year 0), without going through text formatting.
void write_dtos(Date date, std::uint8_t* p) {
  if (date.empty()) {
    std::memset(p, ' ', 8);
    return;
  }
  int y, m, d;
  date.to_ymd(y, m, d);
  if (y < 0) {
    std::memset(p, '0', 8);
    return;
  }
  y %= 10000;
  const int digits[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10,
                         m / 10,   m % 10,       d / 10,      d % 10};
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>('0' + digits[i]);
}

// ---- Windows-1252 <-> UTF-16 for the Unicode character fields

std::uint16_t unit_from_ansi(unsigned char c) {
  const std::u32string units =
      codepage::to_utf32(codepage::kWindowsLatin1, std::string_view(reinterpret_cast<const char*>(&c), 1));
  return static_cast<std::uint16_t>(units[0]);
}

char ansi_from_unit(std::uint16_t u) {
  std::string utf8;
  if (u < 0xD800 || u > 0xDFFF) utf8 = codepage::utf32_to_utf8(std::u32string(1, u));
  const std::optional<std::string> byte = codepage::from_utf8(codepage::kWindowsLatin1, utf8);
  return byte && byte->size() == 1 ? (*byte)[0] : '?';
}

// ---- numeric text of "N" and "F" fields

// A double keeps every decimal number of up to 15 significant digits.
constexpr int kDoubleDigits = 15;

int significant_digits(std::string_view text) {
  int count = 0;
  bool leading = true;
  for (char c : text) {
    if (c < '0' || c > '9' || (leading && c == '0')) continue;
    leading = false;
    ++count;
  }
  return count;
}

// "%.*f" of `value`, without the sign of a value that rounds to zero; empty
// when it is not finite or beyond 1e300.
std::string fixed_text(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value) || std::fabs(value) >= 1e300 || decimals >= 60) return "";
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (n <= 0) return "";
  if (buf[0] == '-') {
    bool zero = true;
    for (int i = 1; i < n && zero; ++i) zero = buf[i] == '0' || buf[i] == '.';
    if (zero) std::memmove(buf, buf + 1, static_cast<std::size_t>(n--));
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

// A plain decimal text with `decimals` decimals, halves rounded away from
// zero, leading zeros dropped, no sign on zero.
std::string rounded_decimal(const std::string& text, int decimals) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t start = negative || (!text.empty() && text[0] == '+') ? 1 : 0;
  const std::size_t point = text.find('.', start);
  std::string whole = text.substr(start, point == std::string::npos ? point : point - start);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto d = static_cast<std::size_t>(decimals);
  const bool up = fraction.size() > d && fraction[d] >= '5';
  fraction.resize(d, '0');
  std::string all = whole + fraction;
  if (up) {
    std::size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    if (i == 0) {
      all.insert(0, 1, '1');
    } else {
      ++all[i - 1];
    }
  }
  whole = all.substr(0, all.size() - d);
  fraction = all.substr(all.size() - d);
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  const bool zero = all.find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + whole + (d > 0 ? "." + fraction : "");
}

Value parse_numeric(const std::uint8_t* p, int len, int decimals, bool with_exponent) {
  int i = 0;
  while (i < len && dbf::is_blank_space(p[i])) ++i;
  const int start = i;
  if (i < len && (p[i] == '+' || p[i] == '-')) ++i;
  bool digits = false, point = false;
  while (i < len) {
    if (p[i] >= '0' && p[i] <= '9') {
      digits = true;
    } else if (p[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }
  const int width = decimals > 0 ? std::max(0, len - decimals - 1) : len;
  if (!digits) {
    if (decimals > 0) return Value::real(0.0, width, decimals);
    return Value::integer(0, width);
  }
  std::string text(reinterpret_cast<const char*>(p + start), static_cast<std::size_t>(i - start));
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  bool has_exponent = false;
  if (with_exponent && i + 2 < len + 1 && i < len && (p[i] == 'E' || p[i] == 'e')) {
    int k = i + 1;
    if (k < len && (p[k] == '+' || p[k] == '-')) {
      const int sign_at = k++;
      const int exp_start = k;
      while (k < len && p[k] >= '0' && p[k] <= '9') ++k;
      if (k > exp_start) {
        text += 'e';
        text.append(reinterpret_cast<const char*>(p + sign_at),
                    static_cast<std::size_t>(k - sign_at));
        has_exponent = true;
      }
    }
  }
  // Plain digits keep every one of them, beyond a double's too.
  if (!has_exponent) return Value::number(numeric_of_text(text, width, decimals));
  double d = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond a double: too large, or with a negative exponent too small.
    d = has_exponent && text.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
    if (text[0] == '-') d = -d;
  }
  return Value::real(d, width, decimals);
}

// Like format_numeric_field, exact for integers of any size and for numbers
// that carry their digits.
bool format_number(const Numeric& num, int width, int decimals, char* out) {
  if (!num.is_integer && num.exact_digits() == nullptr)
    return format_numeric_field(num.real, width, decimals, out);
  const std::string text = numeric_text(num, decimals);
  if (width <= 0) return false;
  if (static_cast<int>(text.size()) > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return false;
  }
  const std::size_t pad = static_cast<std::size_t>(width) - text.size();
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text.data(), text.size());
  return true;
}

}  // namespace

// ---- numeric formatting

bool format_numeric_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return false;
  const std::string text = fixed_text(value, decimals);
  const int n = text.empty() ? -1 : static_cast<int>(text.size());
  if (n < 0 || n > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return false;
  }
  std::memset(out, ' ', static_cast<std::size_t>(width - n));
  std::memcpy(out + (width - n), text.data(), static_cast<std::size_t>(n));
  return true;
}

std::string numeric_text(const Numeric& num, int decimals) {
  if (decimals < 0) decimals = 0;
  if (const std::string* digits = num.exact_digits()) return rounded_decimal(*digits, decimals);
  if (!num.is_integer) return fixed_text(num.real, decimals);
  std::string text = std::to_string(num.integer);
  if (decimals > 0) text += '.' + std::string(static_cast<std::size_t>(decimals), '0');
  return text;
}

bool is_plain_decimal(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

Numeric numeric_of_text(std::string_view text, int width, int decimals) {
  Numeric n;
  n.width = width;
  n.decimals = decimals;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (decimals == 0 && text.find('.') == std::string_view::npos) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n.integer);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
      n.decimals = 0;
      return n;
    }
  }
  n.is_integer = false;
  auto digits = std::make_shared<std::string>(text);
  // strtod: beyond a double it gives HUGE_VAL, or 0 for a tiny fraction.
  n.real = std::strtod(digits->c_str(), nullptr);
  if (significant_digits(text) > kDoubleDigits) n.digits = std::move(digits);
  return n;
}

namespace dbf {

bool RecordLayout::null_bit(const std::uint8_t* record, std::size_t bit) const {
  if (null_offset == 0) return false;
  return (record[null_offset + bit / 8] >> (bit % 8)) & 1;
}

void RecordLayout::set_null_bit(std::uint8_t* record, std::size_t bit, bool on) const {
  if (null_offset == 0) return;
  std::uint8_t& b = record[null_offset + bit / 8];
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

// ---- date and time of day

bool DateTime::from_total_millis(std::int64_t total, DateTime& out) {
  // Floor division, so that a time before day 0 still has its milliseconds
  // counted forward from midnight.
  std::int64_t day = total / kMillisPerDay;
  std::int64_t millis = total % kMillisPerDay;
  if (millis < 0) {
    millis += kMillisPerDay;
    --day;
  }
  if (day < std::numeric_limits<std::int32_t>::min() ||
      day > std::numeric_limits<std::int32_t>::max())
    return false;
  out.day = static_cast<std::int32_t>(day);
  out.millis = static_cast<std::uint32_t>(millis);
  return true;
}

DateTime get_datetime(const std::uint8_t* p) {
  return {static_cast<std::int32_t>(get_le32(p + kStampDay)), get_le32(p + kStampMillis)};
}

void put_datetime(std::uint8_t* p, const DateTime& dt) {
  put_le32(p + kStampDay, static_cast<std::uint32_t>(dt.day));
  put_le32(p + kStampMillis, dt.millis);
}

// ---- field type rules

bool effective_length(char type, std::uint8_t table_kind, std::uint8_t len_byte,
                      std::uint8_t dec_byte, std::uint16_t& length) {
  switch (type) {
    case 'C':
      length = static_cast<std::uint16_t>(len_byte + 256 * dec_byte);
      return true;
    case 'D':
      length = len_byte == 3 || len_byte == 4 ? len_byte : 8;
      return true;
    case 'N':
    case 'F':
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 0x1C:
      length = len_byte;
      return true;
    case 'L':
      length = 1;
      return true;
    case 'I':
      length = len_byte == 1 || len_byte == 2 || len_byte == 3 || len_byte == 4 || len_byte == 8
                   ? len_byte
                   : 4;
      return true;
    case '2':
      length = 2;
      return true;
    case '4':
      length = 4;
      return true;
    case 'Y':
      length = len_byte == 1 || len_byte == 2 || len_byte == 3 || len_byte == 4 || len_byte == 8
                   ? len_byte
                   : 8;
      return true;
    case '8':
    case 'B':
    case '@':
    case '=':
    case '^':
      length = 8;
      return len_byte == 8;
    case 'T':
      length = len_byte;
      return len_byte == 4 || len_byte == 8;
    case '+':
      length = 4;
      return len_byte == 4;
    case 'V':
      length = len_byte;
      return true;
    case 'Q':
      length = len_byte;
      return table_kind == kTableExtended;
    case 0x1A:
    case 0x1B:
      length = static_cast<std::uint16_t>((len_byte + 256 * dec_byte) & ~1u);
      return true;
    default:
      return false;
  }
}

bool is_memo_type(char type, std::uint8_t table_kind, std::uint16_t length) {
  switch (type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 0x1C:
      return true;
    case 'V':
      return table_kind == kTableStandard && length != 3 && length != 4;
    default:
      return false;
  }
}

// ---- the codec of each field type

namespace {

// A field of a record image, with what its codec needs of the table.
struct FieldRef {
  const RecordLayout& layout;
  const FieldInfo& info;
  const FieldCodec& codec;

  int length() const { return info.length; }
  // The field's used-length bit is set (extended "V"/"Q").
  bool length_bit(const std::uint8_t* record) const {
    return codec.length_bit >= 0 &&
           layout.null_bit(record, static_cast<std::size_t>(codec.length_bit));
  }
  void set_length_bit(std::uint8_t* record, bool on) const {
    if (codec.length_bit >= 0)
      layout.set_null_bit(record, static_cast<std::size_t>(codec.length_bit), on);
  }
};

// A decoder reads the field's bytes (false: it cannot); an encoder writes
// `value` into them and answers Encoded::stored, or refuses. decode_field
// and encode_field handle the null bit around them.
using Decoder = bool (*)(const FieldRef& f, const std::uint8_t* p, const std::uint8_t* record,
                         Value& out);
using Encoder = Encoded (*)(const FieldRef& f, const Value& value, std::uint8_t* p,
                            std::uint8_t* record);

// ---- C: text, blank-padded

bool decode_character(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = Value::character(std::string(reinterpret_cast<const char*>(p), f.info.length));
  return true;
}

Encoded encode_character(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_character()) return Encoded::wrong_type;
  const std::string& text = value.as_character();
  const std::size_t n = std::min<std::size_t>(text.size(), f.info.length);
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', f.info.length - n);
  return Encoded::stored;
}

// ---- D: YYYYMMDD, or a day number of 3 or 4 bytes

bool decode_date(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  const int len = f.length();
  if (len == 8) {
    out = Value::date(Date::from_dtos(std::string_view(reinterpret_cast<const char*>(p), 8)));
  } else {
    const std::int64_t jd =
        len == 3 ? static_cast<std::int64_t>(p[0] | p[1] << 8 | p[2] << 16) : get_signed(p, 4);
    out = Value::date(jd > 0 ? Date::from_julian(static_cast<std::int32_t>(jd)) : Date());
  }
  return true;
}

Encoded encode_date(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_date()) return Encoded::wrong_type;
  const int len = f.length();
  if (len == 8) {
    write_dtos(value.as_date(), p);
  } else if (len == 3) {
    const std::int32_t jd = value.as_date().julian();
    if (jd < 0 || jd > 0xFFFFFF) return Encoded::too_wide;
    put_signed(p, 3, jd);
  } else {
    put_signed(p, 4, value.as_date().julian());
  }
  return Encoded::stored;
}

// ---- N, F: numeric text

bool decode_numeric(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = parse_numeric(p, f.length(), f.info.decimals, f.info.type == 'F');
  return true;
}

Encoded encode_numeric(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_numeric()) return Encoded::wrong_type;
  if (!format_number(value.as_numeric(), f.length(), f.info.decimals, reinterpret_cast<char*>(p)))
    return Encoded::too_wide;
  return Encoded::stored;
}

// ---- L: one byte

bool decode_logical(const FieldRef&, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = Value::logical(p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
  return true;
}

Encoded encode_logical(const FieldRef&, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_logical()) return Encoded::wrong_type;
  p[0] = value.as_logical() ? 'T' : 'F';
  return Encoded::stored;
}

// ---- I, 2, 4, Y: binary integers, scaled by their decimals

bool decode_integer(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = scaled_integer(get_signed(p, f.length()), f.length(), f.info.decimals);
  return true;
}

Encoded encode_integer(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_numeric()) return Encoded::wrong_type;
  const int len = f.length();
  const Numeric& num = value.as_numeric();
  std::int64_t v = num.integer;
  if ((num.is_integer && f.info.decimals != 0) || num.exact_digits() != nullptr) {
    // Exact: the number's digits with the field's decimals.
    if (!scaled_value(numeric_text(num, f.info.decimals), v)) return Encoded::too_wide;
  } else if (!num.is_integer) {
    const double scaled = std::round(num.as_double() * power10(f.info.decimals));
    if (!(std::fabs(scaled) < 9.2e18)) return Encoded::too_wide;
    v = static_cast<std::int64_t>(scaled);
  }
  if (!fits_signed(v, len)) return Encoded::too_wide;
  put_signed(p, len, v);
  return Encoded::stored;
}

// ---- 8, B: IEEE double

bool decode_double(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  const std::uint64_t bits = get_le64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  out = Value::real(d, 20, f.info.decimals);
  return true;
}

Encoded encode_double(const FieldRef&, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_numeric()) return Encoded::wrong_type;
  const double d = value.as_numeric().as_double();
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  put_le64(p, bits);
  return Encoded::stored;
}

// ---- @, = and T of 8 bytes: day number and milliseconds; T of 4 bytes:
// milliseconds alone

bool decode_stamp(const FieldRef&, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  const DateTime dt = get_datetime(p);
  if (dt.millis >= kMillisPerDay) return false;
  out = Value::integer(dt.total_millis(), 20);
  return true;
}

Encoded encode_stamp(const FieldRef&, const Value& value, std::uint8_t* p, std::uint8_t*) {
  DateTime dt;
  if (value.is_date()) {
    dt.day = value.as_date().julian();
  } else if (value.is_numeric()) {
    const Numeric& num = value.as_numeric();
    std::int64_t total = num.integer;
    if (!num.is_integer) {
      const double rounded = std::round(num.real);
      if (!(std::fabs(rounded) < 9.2e18)) return Encoded::too_wide;
      total = static_cast<std::int64_t>(rounded);
    }
    if (!DateTime::from_total_millis(total, dt)) return Encoded::too_wide;
  } else {
    return Encoded::wrong_type;
  }
  put_datetime(p, dt);
  return Encoded::stored;
}

bool decode_time(const FieldRef& f, const std::uint8_t* p, const std::uint8_t* record, Value& out) {
  if (f.length() != 4) return decode_stamp(f, p, record, out);
  out = Value::integer(get_signed(p, 4), 10);
  return true;
}

Encoded encode_time(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t* record) {
  if (f.length() != 4) return encode_stamp(f, value, p, record);
  if (!value.is_numeric()) return Encoded::wrong_type;
  const double ms = value.as_numeric().as_double();
  if (!(ms >= 0 && ms < 86400000.0)) return Encoded::too_wide;
  put_le32(p, static_cast<std::uint32_t>(ms));
  return Encoded::stored;
}

// ---- ^: row version; +: auto-increment value (both read only)

bool decode_row_version(const FieldRef&, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = Value::integer(static_cast<std::int64_t>(get_le64(p)), 20);
  return true;
}

bool decode_autoinc(const FieldRef&, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  out = Value::integer(get_le32(p), 10);
  return true;
}

// ---- Q, and V of extended tables: text or bytes, the used length in the
// last byte when the length bit is set

bool decode_varchar(const FieldRef& f, const std::uint8_t* p, const std::uint8_t* record,
                    Value& out) {
  std::size_t used = f.info.length;
  if (f.info.length > 0 && f.length_bit(record))
    used = std::min<std::size_t>(p[f.info.length - 1], f.info.length - 1u);
  out = Value::character(std::string(reinterpret_cast<const char*>(p), used));
  return true;
}

Encoded encode_varchar(const FieldRef& f, const Value& value, std::uint8_t* p,
                       std::uint8_t* record) {
  if (!value.is_character() || f.length() == 0) return Encoded::wrong_type;
  const std::string& text = value.as_character();
  const std::size_t length = f.info.length;
  std::memset(p, 0, length);
  if (text.size() >= length) {
    std::memcpy(p, text.data(), length);
    f.set_length_bit(record, false);
  } else if (f.codec.length_bit >= 0) {
    std::memcpy(p, text.data(), text.size());
    p[length - 1] = static_cast<std::uint8_t>(text.size());
    f.set_length_bit(record, true);
  } else {
    // No length bit to mark the used length: blank-padded like "C".
    std::memcpy(p, text.data(), text.size());
    std::memset(p + text.size(), ' ', length - text.size());
  }
  return Encoded::stored;
}

// ---- V of standard tables: a date of 3 bytes or an integer of 4; any other
// length is a memo reference

bool decode_variant(const FieldRef& f, const std::uint8_t* p, const std::uint8_t* record,
                    Value& out) {
  if (f.layout.table_kind != kTableStandard) return decode_varchar(f, p, record, out);
  if (f.length() == 3) {
    const int v = p[0] << 16 | p[1] << 8 | p[2];
    out = Value::date(Date::from_ymd(v / 512, (v / 32) % 16, v % 32));
    return true;
  }
  if (f.length() == 4) {
    out = Value::integer(get_signed(p, 4), 11);
    return true;
  }
  return false;
}

Encoded encode_variant(const FieldRef& f, const Value& value, std::uint8_t* p,
                       std::uint8_t* record) {
  if (f.layout.table_kind != kTableStandard) return encode_varchar(f, value, p, record);
  if (f.length() == 3) {
    if (!value.is_date()) return Encoded::wrong_type;
    int y = 0, m = 0, d = 0;
    if (!value.as_date().empty()) value.as_date().to_ymd(y, m, d);
    const int v = y * 512 + m * 32 + d;
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
    return Encoded::stored;
  }
  if (f.length() == 4) {
    if (!value.is_numeric()) return Encoded::wrong_type;
    const double v = std::round(value.as_numeric().as_double());
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return Encoded::too_wide;
    put_signed(p, 4, static_cast<std::int64_t>(v));
    return Encoded::stored;
  }
  return Encoded::wrong_type;
}

// ---- 0x1A, 0x1B: UTF-16 text

bool decode_utf16(const FieldRef& f, const std::uint8_t* p, const std::uint8_t*, Value& out) {
  std::size_t units = f.info.length / 2u;
  if (f.info.type == 0x1B && units > 0) {
    const std::size_t used = get_le16(p + 2 * (units - 1));
    if (used < units) units = used;
  }
  std::string text(units, ' ');
  for (std::size_t k = 0; k < units; ++k) text[k] = ansi_from_unit(get_le16(p + 2 * k));
  out = Value::character(std::move(text));
  return true;
}

Encoded encode_utf16(const FieldRef& f, const Value& value, std::uint8_t* p, std::uint8_t*) {
  if (!value.is_character()) return Encoded::wrong_type;
  const bool counted = f.info.type == 0x1B;
  const std::string& text = value.as_character();
  const std::size_t units = f.info.length / 2u;
  std::size_t room = counted && units > 0 ? units - 1 : units;
  const std::size_t n = std::min(text.size(), room);
  if (counted && text.size() >= units) room = units;  // full length, no count
  std::size_t k = 0;
  for (; k < std::min(text.size(), room); ++k)
    put_le16(p + 2 * k, unit_from_ansi(static_cast<unsigned char>(text[k])));
  for (; k < units; ++k) put_le16(p + 2 * k, counted ? 0 : ' ');
  if (counted && text.size() < units) put_le16(p + 2 * (units - 1), static_cast<std::uint16_t>(n));
  return Encoded::stored;
}

// The codecs by field type. A type that is not here is a memo-layer field
// ("M", "G", "P", "W", 0x1C): its contents live in a memo file that this
// driver does not read or write. A type without an encoder refuses writing.
struct TypeCodec {
  char type;
  Decoder decode;
  Encoder encode;  // nullptr: read only
};

constexpr TypeCodec kTypeCodecs[] = {
    {'C', decode_character, encode_character},
    {'D', decode_date, encode_date},
    {'N', decode_numeric, encode_numeric},
    {'F', decode_numeric, encode_numeric},
    {'L', decode_logical, encode_logical},
    {'I', decode_integer, encode_integer},
    {'2', decode_integer, encode_integer},
    {'4', decode_integer, encode_integer},
    {'Y', decode_integer, nullptr},
    {'8', decode_double, encode_double},
    {'B', decode_double, encode_double},
    {'T', decode_time, encode_time},
    {'@', decode_stamp, encode_stamp},
    {'=', decode_stamp, nullptr},
    {'^', decode_row_version, nullptr},
    {'+', decode_autoinc, nullptr},
    {'V', decode_variant, encode_variant},
    {'Q', decode_varchar, encode_varchar},
    {0x1A, decode_utf16, encode_utf16},
    {0x1B, decode_utf16, encode_utf16},
};

const TypeCodec* codec_of(char type) {
  for (const TypeCodec& c : kTypeCodecs)
    if (c.type == type) return &c;
  return nullptr;
}

}  // namespace

// ---- reading

bool decode_field(const RecordLayout& layout, const FieldInfo& f, const FieldCodec& codec,
                  const std::uint8_t* record, Value& out) {
  if (codec.null_bit >= 0 && layout.null_bit(record, static_cast<std::size_t>(codec.null_bit))) {
    out = Value();
    return true;
  }
  const TypeCodec* type = codec_of(f.type);
  return type != nullptr && type->decode({layout, f, codec}, record + f.offset, record, out);
}

// ---- writing

Encoded encode_field(const RecordLayout& layout, const FieldInfo& f, const FieldCodec& codec,
                     const Value& value, std::uint8_t* record) {
  const TypeCodec* type = codec_of(f.type);
  if (type == nullptr || type->encode == nullptr) return Encoded::wrong_type;
  const Encoded result = type->encode({layout, f, codec}, value, record + f.offset, record);
  if (result == Encoded::stored && codec.null_bit >= 0)
    layout.set_null_bit(record, static_cast<std::size_t>(codec.null_bit), false);
  return result;
}

// ---- blank records

void blank_record(const RecordLayout& layout, const std::vector<FieldInfo>& fields,
                  const std::vector<FieldCodec>& codecs, bool for_append, std::uint8_t* record) {
  record[0] = kLiveFlag;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& f = fields[i];
    std::uint8_t* p = record + f.offset;
    bool blanks = false;
    switch (f.type) {
      case 'C':
      case 'N':
      case 'F':
      case 'L':
        blanks = true;
        break;
      case 'D':
        blanks = f.length == 8;
        break;
      case 'M':
      case 'G':
      case 'P':
      case 'W':
        blanks = f.length == 10;
        break;
      case 0x1A:
      case 0x1B:
        for (std::size_t k = 0; k + 1 < f.length; k += 2) p[k] = ' ';
        break;
      default:
        break;
    }
    if (codecs[i].autoinc && !for_append) blanks = f.type == 'N' || f.type == 'F';
    if (blanks) std::memset(p, ' ', f.length);
  }
  // Every length and null bit set.
  if (layout.null_offset != 0) std::memset(record + layout.null_offset, 0xFF, layout.null_length);
}

void put_autoinc_value(const FieldInfo& f, std::uint32_t value, std::uint8_t* record) {
  std::uint8_t* p = record + f.offset;
  switch (f.type) {
    case '+':
    case 'I':
      put_signed(p, f.length, value);
      break;
    case 'B': {
      const double v = value;
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      put_le64(p, bits);
      break;
    }
    default:
      format_number(Numeric{true, value, 0, f.length, 0, nullptr}, f.length, 0,
                    reinterpret_cast<char*>(p));
  }
}

void stamp_record(const std::vector<FieldInfo>& fields, std::uint8_t* record) {
  std::int32_t day = 0, ms = 0;
  local_stamp(day, ms);
  for (const FieldInfo& f : fields) {
    std::uint8_t* p = record + f.offset;
    if (f.type == '=') {
      put_datetime(p, {day, static_cast<std::uint32_t>(ms)});
    } else if (f.type == '^') {
      put_le64(p, get_le64(p) + 1);
    }
  }
}

}  // namespace dbf
}  // namespace vardello::storage
