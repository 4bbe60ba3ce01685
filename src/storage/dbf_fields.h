// Field codecs of the "DBF" driver: for each field type, its length in the
// record and how a value is read from and written to its bytes. The table
// and record layout are in dbf_format.h; the driver (dbf1) hands these
// functions the record bytes and raises what they refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "storage/dbf_format.h"
#include "storage/workarea.h"

namespace vardello::storage {

// Numeric text of an "N"/"F" field: `value` right-aligned in `width` bytes
// with `decimals` decimals, or `width` asterisks when it does not fit (then
// false). Exposed for the tests and the tool.
bool format_numeric_field(double value, int width, int decimals, char* out);

// The decimal text of `num` with `decimals` decimals ("-12.50"; a value that
// rounds to zero has no sign), halves rounded away from zero: exact for
// integers and for a number that carries its digits (Numeric::digits), as
// "%.*f" prints the double otherwise. Empty for a double beyond 1e300 or
// not finite, which has no such text.
std::string numeric_text(const Numeric& num, int decimals);

// Whether `text` is a plain decimal number: an optional sign, digits with at
// most one "." among them, at least one digit; no blanks or exponent.
bool is_plain_decimal(std::string_view text);
// The Numeric of a plain decimal text: an integer when it has no "." and
// fits 64 bits, else the nearest double, which carries the text as its
// digits when a double does not keep all of them.
// Requires: is_plain_decimal(text).
Numeric numeric_of_text(std::string_view text, int width, int decimals);

namespace dbf {

// ---- date and time of day ("T" of 8 bytes, "@", "=")
//
//   offset  size  content
//   0       i32   Julian day number (1 January 2000 = 2451545; 0 in a blank field)
//   4       u32   milliseconds since midnight, 0 to 86399999
//
// Reading gives a Numeric integer, the milliseconds since the start of Julian
// day 0 (day * 86400000 + milliseconds), which keeps every millisecond and
// compares in time order; a blank field reads as 0. Writing takes that number
// or a Date (its midnight). A "T" field of 4 bytes holds only the
// milliseconds and reads and writes them as a Numeric.
inline constexpr std::int64_t kMillisPerDay = 86400000;
inline constexpr std::size_t kStampDay = 0, kStampMillis = 4, kStampSize = 8;

struct DateTime {
  std::int32_t day = 0;
  std::uint32_t millis = 0;

  // The Numeric form above. Requires: millis < kMillisPerDay.
  std::int64_t total_millis() const { return day * kMillisPerDay + millis; }
  // The parts of a Numeric form; false when the day does not fit 32 bits.
  static bool from_total_millis(std::int64_t total, DateTime& out);
};

DateTime get_datetime(const std::uint8_t* p);
void put_datetime(std::uint8_t* p, const DateTime& dt);

// Per-field data beyond FieldInfo, in field order.
struct FieldCodec {
  int null_bit = -1;    // extended tables: the field's null bit, -1 = none
  int length_bit = -1;  // extended "V"/"Q": the used-length bit, -1 = none
  bool autoinc = false;
  std::uint16_t descriptor = 0;  // index of the field's descriptor slot
};

// What the codecs need of the table beyond the field itself: its kind and
// where an extended table keeps the null bits of a record.
struct RecordLayout {
  std::uint8_t table_kind = kTableStandard;
  std::uint16_t null_offset = 0;  // offset of the _NullFlags bytes, 0 = none
  std::uint16_t null_count = 0;   // null bits in use
  std::uint16_t null_length = 0;  // bytes of the _NullFlags field

  bool null_bit(const std::uint8_t* record, std::size_t bit) const;
  void set_null_bit(std::uint8_t* record, std::size_t bit, bool on) const;
};

// The effective length of a field from its descriptor's length and decimals
// bytes, or false when the type or length refuses the table.
bool effective_length(char type, std::uint8_t table_kind, std::uint8_t len_byte,
                      std::uint8_t dec_byte, std::uint16_t& length);

// True for the types whose contents live in a memo file.
bool is_memo_type(char type, std::uint8_t table_kind, std::uint16_t length);

// Reads field `f` of a record image. False for a field of the memo layer,
// which this driver cannot read, and for a date-and-time field whose
// milliseconds are not those of a time of day.
bool decode_field(const RecordLayout& layout, const FieldInfo& f, const FieldCodec& codec,
                  const std::uint8_t* record, Value& out);

enum class Encoded {
  stored,
  wrong_type,  // a value of a type the field does not take ("Data type error")
  too_wide,    // a value the field's width cannot hold ("Data width error")
};

// Writes `value` into field `f` of a record image. A value too wide for an
// "N"/"F" field leaves the field filled with asterisks; every other refusal
// leaves the record as it was.
Encoded encode_field(const RecordLayout& layout, const FieldInfo& f, const FieldCodec& codec,
                     const Value& value, std::uint8_t* record);

// Fills a record image (zero bytes on entry) with the blank record: the
// deletion flag, each field's blank content and every null and length bit
// set. The phantom record (`for_append` false) shows the blank of an
// auto-increment "N"/"F" field; an append receives the next value after.
void blank_record(const RecordLayout& layout, const std::vector<FieldInfo>& fields,
                  const std::vector<FieldCodec>& codecs, bool for_append, std::uint8_t* record);

// Stores an auto-increment value handed out at an append into field `f`.
void put_autoinc_value(const FieldInfo& f, std::uint32_t value, std::uint8_t* record);

// Stamps the "=" fields (time of the change) and counts the "^" fields (row
// version) up, as a record write does in an extended table.
void stamp_record(const std::vector<FieldInfo>& fields, std::uint8_t* record);

}  // namespace dbf
}  // namespace vardello::storage
