#include "common/date.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/settings.h"

namespace vardello {
namespace {

// Julian day number of a proleptic Gregorian date (valid for year >= -4800).
std::int32_t julian_from_ymd(int y, int m, int d) {
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::tm local_tm(std::time_t at) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &at);
#else
  localtime_r(&at, &tm);
#endif
  return tm;
}

std::tm local_now() { return local_tm(std::time(nullptr)); }

// Appends `v` in decimal, zero-padded to `width` digits, as "%0*d" would;
// without the formatting machinery, since every date shown in a list goes
// through here.
void append_number(std::string& out, int v, int width) {
  if (v < 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
    return;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

bool Date::is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Date::days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Date Date::from_ymd(int year, int month, int day) {
  if (year < 0 || year > 9999 || month < 1 || month > 12) return Date();
  if (day < 1 || day > days_in_month(year, month)) return Date();
  return Date(julian_from_ymd(year, month, day));
}

Date Date::today() {
  // The date is worked out again only when the clock has moved on to another
  // second. Working it out asks for the local time zone, and so does the C
  // library's time() under Wine (each time, a look at the system's time zone
  // file); the register view asks for today once for every row it shows.
  // The second and the day it gave are kept together in one word, so that
  // threads asking at once each see a matching pair:
  // second << kDayBits | julian day number.
  constexpr int kDayBits = 24;  // day numbers of years 0..9999 are below 2^23
  static std::atomic<std::uint64_t> known{0};
  const auto second =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  const std::uint64_t seen = known.load(std::memory_order_relaxed);
  if (seen != 0 && seen >> kDayBits == second) {
    return from_julian(static_cast<std::int32_t>(seen & ((std::uint64_t{1} << kDayBits) - 1)));
  }
  const std::tm tm = local_tm(static_cast<std::time_t>(second));
  const Date day = from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  known.store(second << kDayBits | static_cast<std::uint64_t>(day.julian()),
              std::memory_order_relaxed);
  return day;
}

void Date::to_ymd(int& year, int& month, int& day) const {
  // Inverse of julian_from_ymd (Richards' algorithm).
  const std::int64_t f = jd_ + 1401 + (((4LL * jd_ + 274277) / 146097) * 3) / 4 - 38;
  const std::int64_t e = 4 * f + 3;
  const std::int64_t g = (e % 1461) / 4;
  const std::int64_t h = 5 * g + 2;
  day = static_cast<int>((h % 153) / 5 + 1);
  month = static_cast<int>((h / 153 + 2) % 12 + 1);
  year = static_cast<int>(e / 1461 - 4716 + (14 - month) / 12);
}

std::string Date::to_dtos() const {
  if (empty()) return std::string(8, ' ');
  int y, m, d;
  to_ymd(y, m, d);
  if (y < 0) return "00000000";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
  return buf;
}

Date Date::from_dtos(std::string_view text) {
  if (text.size() < 8) return Date();
  auto digit = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) - '0'; };
  const int year = 1000 * digit(0) + 100 * digit(1) + 10 * digit(2) + digit(3);
  const int month = 10 * digit(4) + digit(5);
  const int day = 10 * digit(6) + digit(7);
  return from_ymd(year, month, day);
}

std::string Date::to_text() const {
  const std::string& format = settings().date_format;
  if (empty()) return std::string(format.size(), ' ');
  int y, m, d;
  to_ymd(y, m, d);
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    std::size_t run = 1;
    while (i + run < format.size() &&
           std::tolower(static_cast<unsigned char>(format[i + run])) == c)
      ++run;
    if (c == 'd') {
      append_number(out, d % 100, 2);
    } else if (c == 'm') {
      append_number(out, m % 100, 2);
    } else if (c == 'y') {
      append_number(out, run >= 4 ? y : y % 100, run >= 4 ? 4 : 2);
    } else {
      out.append(run, format[i]);
    }
    i += run;
  }
  return out;
}

std::optional<Date> Date::from_iso(std::string_view text) {
  if (text.empty()) return Date();
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  auto num = [&](std::size_t pos, std::size_t len) {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  Date date = from_ymd(num(0, 4), num(5, 2), num(8, 2));
  if (date.empty()) return std::nullopt;
  return date;
}

std::string Date::to_iso() const {
  if (empty()) return "";
  int y, m, d;
  to_ymd(y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string local_time_text() {
  const std::tm tm = local_now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace vardello
