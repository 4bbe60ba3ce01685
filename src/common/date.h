// Calendar dates held as Julian day numbers (1 January 2000 = 2451545; 0 is
// the empty date), with the text forms the program shows and stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardello {

class Date {
 public:
  constexpr Date() = default;
  static constexpr Date from_julian(std::int32_t jd) { return Date(jd); }
  // Returns the empty date when year/month/day do not form a valid date of
  // years 0..9999 (proleptic Gregorian calendar).
  static Date from_ymd(int year, int month, int day);
  // Today in the local time zone.
  static Date today();

  constexpr std::int32_t julian() const { return jd_; }
  constexpr bool empty() const { return jd_ == 0; }
  // Requires: !empty().
  void to_ymd(int& year, int& month, int& day) const;

  // "YYYYMMDD"; eight blanks for the empty date. Day numbers before year 0
  // give "00000000".
  std::string to_dtos() const;
  // Parses eight digits YYYYMMDD without checking that the bytes are digits
  // (each byte minus '0'); anything that is not a valid date gives empty.
  static Date from_dtos(std::string_view text);
  // The text form under the current date format setting ("dd/mm/yyyy" in the
  // running program); the empty date gives blanks of the format's width.
  std::string to_text() const;
  // Strict "YYYY-MM-DD" (the form of the tool's CSV files); nullopt when the
  // text is not exactly that or not a valid date. An empty text is the empty
  // date.
  static std::optional<Date> from_iso(std::string_view text);
  // "YYYY-MM-DD", "" for the empty date.
  std::string to_iso() const;

  static bool is_leap_year(int year);
  static int days_in_month(int year, int month);

  friend constexpr bool operator==(Date a, Date b) { return a.jd_ == b.jd_; }
  friend constexpr auto operator<=>(Date a, Date b) { return a.jd_ <=> b.jd_; }

 private:
  constexpr explicit Date(std::int32_t jd) : jd_(jd) {}
  std::int32_t jd_ = 0;
};

// Local wall-clock time "hh:mm:ss" (24-hour clock).
std::string local_time_text();

}  // namespace vardello
