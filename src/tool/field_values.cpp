// Field values as the tool's texts hold them; the table of types is in
// field_values.h, the field bytes behind them in storage/dbf_fields.h.
#include "tool/field_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/date.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_format.h"
#include "tool/tool.h"

namespace vardello::tool {
namespace {

using storage::FieldInfo;
using storage::dbf::DateTime;
using storage::dbf::kMillisPerDay;

bool is_datetime(const FieldInfo& f) {
  return (f.type == 'T' && f.length == 8) || f.type == '@' || f.type == '=';
}

// "HH:MM:SS", with ".mmm" when `millis` is not a whole second.
std::string time_text(std::int64_t millis) {
  char buf[32];
  const int seconds = static_cast<int>(millis / 1000);
  const int rest = static_cast<int>(millis % 1000);
  if (rest == 0) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, rest);
  }
  return buf;
}

// The digits of text[pos, pos + len) as a number; nullopt when one is not a
// digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Strict "HH:MM:SS" or "HH:MM:SS.mmm" of a time of day.
std::optional<std::uint32_t> parse_time(std::string_view text) {
  if (text.size() != 8 && text.size() != 12) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto h = digits(text, 0, 2), m = digits(text, 3, 2), s = digits(text, 6, 2);
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  int ms = 0;
  if (text.size() == 12) {
    const auto frac = digits(text, 9, 3);
    if (text[8] != '.' || !frac) return std::nullopt;
    ms = *frac;
  }
  return static_cast<std::uint32_t>(((*h * 60 + *m) * 60 + *s) * 1000 + ms);
}

// The day numbers of 1 January of year 0 and 31 December 9999, the dates that
// have the form YYYY-MM-DD.
std::int32_t first_dated_day() { return Date::from_ymd(0, 1, 1).julian(); }
std::int32_t last_dated_day() { return Date::from_ymd(9999, 12, 31).julian(); }

std::string datetime_text(const FieldInfo& f, std::int64_t total) {
  if (total == 0) return "";
  DateTime dt;
  if (!DateTime::from_total_millis(total, dt)) {
    throw ToolError(f.name + " holds a date and time beyond the years 0 to 9999");
  }
  if (dt.day == 0) return time_text(dt.millis);
  if (dt.day < first_dated_day() || dt.day > last_dated_day()) {
    throw ToolError(f.name + " holds day number " + std::to_string(dt.day) +
                    ", which has no date of the years 0 to 9999");
  }
  return Date::from_julian(dt.day).to_iso() + " " + time_text(dt.millis);
}

// "YYYY-MM-DD HH:MM:SS[.mmm]" (or with "T" between date and time), a date
// alone (its midnight), a time alone (on day 0) or empty (the blank), as the
// milliseconds of DateTime.
std::optional<std::int64_t> parse_datetime(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() == 8 || text.size() == 12) {
    const auto millis = parse_time(text);
    if (millis) return *millis;
    return std::nullopt;
  }
  const std::optional<Date> date = Date::from_iso(text.substr(0, 10));
  if (!date || date->empty()) return std::nullopt;
  std::uint32_t millis = 0;
  if (text.size() > 10) {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    const auto time = parse_time(text.substr(11));
    if (!time) return std::nullopt;
    millis = *time;
  }
  return DateTime{date->julian(), millis}.total_millis();
}

// Every digit of a number read from a field (storage::numeric_text): those
// beyond a double's come with the value.
std::string number_text(const Value& value) {
  const Numeric& n = value.as_numeric();
  if (n.is_integer) return std::to_string(n.integer);
  return storage::numeric_text(n, n.decimals);
}

// The shortest text that reads back as the same double.
std::string double_text(double v) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

// A binary integer field's value from its text: an optional "-", digits, and
// with d decimals up to d digits after a ".", scaled by 10^d and checked
// against the field's width without going through a double.
std::optional<Value> parse_scaled_integer(const FieldInfo& f, std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  std::uint64_t raw = 0;
  int fraction = -1;  // digits after the point, -1 = no point
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (fraction >= 0 && ++fraction > f.decimals) return std::nullopt;
    if (raw > (~std::uint64_t{0} >> 1) / 10) return std::nullopt;
    raw = raw * 10 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  for (int k = fraction < 0 ? 0 : fraction; k < f.decimals; ++k) {
    if (raw > (~std::uint64_t{0} >> 1) / 10) return std::nullopt;
    raw *= 10;
  }
  // The width of the field: 8 bytes hold any int64, fewer bytes less.
  const std::uint64_t limit =
      f.length >= 8 ? std::uint64_t{1} << 63 : std::uint64_t{1} << (8 * f.length - 1);
  if (raw > (negative ? limit : limit - 1)) return std::nullopt;
  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - raw) : static_cast<std::int64_t>(raw);
  if (f.decimals == 0) return Value::integer(value, 20);
  // The number with its decimals as text, so that no digit goes through a
  // double on its way to the field.
  std::string digits = std::to_string(raw);
  const auto d = static_cast<std::size_t>(f.decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  digits.insert(digits.size() - d, 1, '.');
  return Value::number(storage::numeric_of_text((negative ? "-" : "") + digits, 20, f.decimals));
}

std::string type_letter(char type) {
  const auto c = static_cast<unsigned char>(type);
  if (c > 0x20 && c < 0x7F) return std::string(1, type);
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

}  // namespace

std::string quoted_value(const std::string& text) {
  constexpr std::size_t kShown = 60;
  if (text.size() <= kShown) return "\"" + text + "\"";
  return "\"" + text.substr(0, kShown) + "...\" (" + std::to_string(text.size()) + " characters)";
}

std::size_t longest_text(const FieldInfo& f) {
  // Numbers, dates and times: their longest forms ("-9223372036854775808",
  // "YYYY-MM-DD HH:MM:SS.mmm", a double's shortest text) stay within 32
  // characters; a numeric field's text may also fill its width, with leading
  // zeros even beyond it.
  constexpr std::size_t kShortForms = 32;
  return std::max<std::size_t>(f.length, kShortForms);
}

FieldUse field_use(const FieldInfo& f) {
  switch (f.type) {
    case 'C':
    case 'D':
    case 'L':
    case 'N':
    case 'F':
    case 'I':
    case '2':
    case '4':
    case '8':
    case 'B':
    case 'T':
    case '@':
    case 'Q':
      return FieldUse::read_write;
    case '+':
    case '=':
    case '^':
      return FieldUse::filled_by_table;
    case 'Y':
    case 'V':
      return FieldUse::shown_only;
    default:
      return FieldUse::refused;
  }
}

std::string type_description(const FieldInfo& f) {
  const char* what = nullptr;
  switch (f.type) {
    case 'C':
      what = "text";
      break;
    case 'D':
      what = "date";
      break;
    case 'L':
      what = "logical";
      break;
    case 'N':
    case 'F':
      what = "number";
      break;
    case 'I':
    case '2':
    case '4':
      what = "integer";
      break;
    case '8':
    case 'B':
      what = "double";
      break;
    case 'Y':
      what = "currency";
      break;
    case 'T':
      what = f.length == 4 ? "time of day" : "date and time";
      break;
    case '@':
      what = "timestamp";
      break;
    case '=':
      what = "time of the last change";
      break;
    case '^':
      what = "row version";
      break;
    case '+':
      what = "auto-increment";
      break;
    case 'V':
      what = "variable";
      break;
    case 'Q':
      what = "variable bytes";
      break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      what = "memo";
      break;
    case 0x1A:
    case 0x1B:
      what = "Unicode text";
      break;
    case 0x1C:
      what = "Unicode memo";
      break;
    default:
      return type_letter(f.type);
  }
  return type_letter(f.type) + " (" + what + ")";
}

void check_readable(const FieldInfo& f) {
  if (field_use(f) == FieldUse::refused) {
    throw ToolError(f.name + " has type " + type_description(f) + ", which the tool does not read");
  }
}

void check_writable(const FieldInfo& f, const std::string& where) {
  const char* why = nullptr;
  switch (field_use(f)) {
    case FieldUse::read_write:
      return;
    case FieldUse::filled_by_table:
      why = f.type == '+'   ? ", whose values the table hands out itself"
            : f.type == '=' ? ", which the table stamps at every change"
                            : ", which the table counts up at every change";
      break;
    case FieldUse::shown_only:
      why = f.type == 'Y' ? ", which the table takes no values for" : "";
      break;
    case FieldUse::refused:
      throw ToolError(where + ": " + f.name + " has type " + type_description(f) +
                      ", which the tool does not write");
  }
  throw ToolError(where + ": " + f.name + " has type " + type_description(f) + why +
                  "; the tool does not write it");
}

std::string field_text(const FieldInfo& f, const Value& value) {
  check_readable(f);
  switch (value.type()) {
    case Value::Type::character:
      // Blanks at the end of a variable field are part of its value.
      return f.type == 'V' || f.type == 'Q' ? value.as_character() : rtrim(value.as_character());
    case Value::Type::date:
      return value.as_date().to_iso();
    case Value::Type::logical:
      return value.as_logical() ? "T" : "F";
    case Value::Type::numeric: {
      const Numeric& n = value.as_numeric();
      if (is_datetime(f)) return datetime_text(f, n.integer);
      if (f.type == 'T') {
        if (n.integer < 0 || n.integer >= kMillisPerDay) {
          throw ToolError(f.name + " holds " + std::to_string(n.integer) +
                          " milliseconds, which is no time of day");
        }
        return time_text(n.integer);
      }
      if (f.type == '8' || f.type == 'B') return double_text(n.as_double());
      return number_text(value);
    }
    default:
      return "";  // NIL: a null value of an extended table
  }
}

Value parse_field(const FieldInfo& f, const std::string& text, const std::string& where) {
  const FieldUse use = field_use(f);
  if (use == FieldUse::filled_by_table || use == FieldUse::shown_only) {
    if (text.empty()) return Value();
    check_writable(f, where);
  }
  if (use == FieldUse::refused) check_writable(f, where);
  const std::string quoted = f.name + " " + quoted_value(text);

  if (f.type == 'C' || f.type == 'Q') {
    if (text.size() > f.length) {
      throw ToolError(where + ": " + f.name + " is " + std::to_string(text.size()) +
                      " bytes long; the field holds " + std::to_string(f.length) + " bytes");
    }
    return Value::character(text);
  }
  if (f.type == 'D') {
    const std::optional<Date> date = Date::from_iso(text);
    if (!date) throw ToolError(where + ": " + quoted + " is not a date of the form YYYY-MM-DD");
    return Value::date(*date);
  }
  if (is_datetime(f)) {
    const std::optional<std::int64_t> total = parse_datetime(text);
    if (!total) {
      throw ToolError(where + ": " + quoted +
                      " is not a date and time of the form YYYY-MM-DD HH:MM:SS (or "
                      "HH:MM:SS.mmm)");
    }
    return Value::integer(*total, 20);
  }
  switch (f.type) {
    case 'L':
      if (text == "T" || text == "t" || text == "Y" || text == "y") return Value::logical(true);
      if (text == "F" || text == "f" || text == "N" || text == "n" || text.empty()) {
        return Value::logical(false);
      }
      throw ToolError(where + ": " + quoted + " is not T or F");
    case 'N':
    case 'F': {
      // Plain digits keep every one of them; other forms a double reads
      // ("1e3") go through it.
      if (storage::is_plain_decimal(text)) {
        return Value::number(storage::numeric_of_text(text, f.length, f.decimals));
      }
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      // A numeric field holds digits: "nan", "inf" and numbers beyond a
      // double have no text there.
      if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
        throw ToolError(where + ": " + quoted + " is not a number");
      }
      return Value::real(v, f.length, f.decimals);
    }
    case '8':
    case 'B': {
      double v = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
      if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw ToolError(where + ": " + quoted + " is not a number");
      }
      return Value::real(v, 20, f.decimals);
    }
    case 'T': {
      const std::optional<std::uint32_t> millis =
          text.empty() ? std::optional<std::uint32_t>(0) : parse_time(text);
      if (!millis) {
        throw ToolError(where + ": " + quoted + " is not a time of the form HH:MM:SS (or " +
                        "HH:MM:SS.mmm)");
      }
      return Value::integer(*millis, 10);
    }
    case 'I':
    case '2':
    case '4': {
      const std::optional<Value> v = parse_scaled_integer(f, text);
      if (!v) {
        throw ToolError(
            where + ": " + quoted + " is not a number that the field's " +
            std::to_string(f.length) + " bytes hold" +
            (f.decimals > 0 ? " with " + std::to_string(f.decimals) + " decimals" : std::string()));
      }
      return *v;
    }
    default:
      break;
  }
  check_writable(f, where);  // a type the table cannot have; refused all the same
  return Value();
}

}  // namespace vardello::tool
