// Record keys for an order, and the walk over the table that builds and
// checks share.
#include "storage/dbfntx1/key_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/date.h"
#include "storage/dbfntx1/key_expr.h"
#include "storage/dbfntx1/keys.h"

namespace vardello::storage {
namespace {

// Records read at once by a scan.
constexpr std::size_t kReadBlockBytes = 65536;

// Eight bytes that are all digits: each high nibble 3, each low one at most 9
// (adding 6 to a low nibble above 9 carries into its high nibble).
inline bool eight_digits(const std::uint8_t* p) {
  const std::uint64_t x = get_le64(p);
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
  return (x & kHigh) == kThrees && ((x + 0x0606060606060606ull) & kHigh) == kThrees;
}

// Day numbers by parts: the day number of year/month/day is
// day + kMonthDays[month] + kYearDays[year + 1 - (month <= 2)], the year part
// taken from the year before for January and February (the usual shifted
// calendar, years from 0 to 9999).
constexpr std::array<std::int32_t, 13> kMonthDays = [] {
  std::array<std::int32_t, 13> out{};
  for (int m = 1; m <= 12; ++m) {
    const int mm = m <= 2 ? m + 9 : m - 3;
    out[static_cast<std::size_t>(m)] = (153 * mm + 2) / 5;
  }
  return out;
}();

constexpr std::array<std::int32_t, 10001> kYearDays = [] {
  std::array<std::int32_t, 10001> out{};
  for (int y = -1; y <= 9999; ++y) {
    const int yy = y + 4800;
    out[static_cast<std::size_t>(y + 1)] = 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  }
  return out;
}();

// The year, month and day of eight digits YYYYMMDD.
inline int digits_year(const std::uint8_t* p) {
  return (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
}
inline int digits_month(const std::uint8_t* p) { return (p[4] - '0') * 10 + (p[5] - '0'); }
inline int digits_day(const std::uint8_t* p) { return (p[6] - '0') * 10 + (p[7] - '0'); }

inline bool valid_ymd(int y, int m, int d) {
  static constexpr int kDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m]) return false;
  return !(m == 2 && d == 29) || (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Eight digits forming a valid date: the key of the field is then its bytes.
inline bool valid_date_digits(const std::uint8_t* p) {
  return eight_digits(p) && valid_ymd(digits_year(p), digits_month(p), digits_day(p));
}

// The day number of a YYYYMMDD field as a date field read gives it (0 for
// no valid date).
inline std::int32_t field_julian(const std::uint8_t* p) {
  if (eight_digits(p)) {
    const int y = digits_year(p), m = digits_month(p), d = digits_day(p);
    if (!valid_ymd(y, m, d)) return 0;
    return d + kMonthDays[static_cast<std::size_t>(m)] +
           kYearDays[static_cast<std::size_t>(y + 1 - (m <= 2 ? 1 : 0))];
  }
  return Date::from_dtos(std::string_view(reinterpret_cast<const char*>(p), 8)).julian();
}

// Two decimal digits of 0..99 as they lie in memory, the tens first.
constexpr std::array<std::uint16_t, 100> kDigitPairs = [] {
  std::array<std::uint16_t, 100> out{};
  for (int i = 0; i < 100; ++i)
    out[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
  return out;
}();

// `v` (below 10^10) as ten decimal digits, written in two stores.
inline void put_ten_digits(std::uint64_t v, std::uint8_t* out) {
  const std::uint32_t top = static_cast<std::uint32_t>(v / 100000000);
  const std::uint32_t rest = static_cast<std::uint32_t>(v % 100000000);
  const std::uint32_t upper = rest / 10000, lower = rest % 10000;
  const std::uint64_t first = static_cast<std::uint64_t>(kDigitPairs[top]) |
                              static_cast<std::uint64_t>(kDigitPairs[upper / 100]) << 16 |
                              static_cast<std::uint64_t>(kDigitPairs[upper % 100]) << 32 |
                              static_cast<std::uint64_t>(kDigitPairs[lower / 100]) << 48;
  put_le64(out, first);
  put_le16(out + 8, kDigitPairs[lower % 100]);
}

}  // namespace

NtxArea::KeyReader::KeyReader(NtxArea& area, ntx::IndexTag& tag) : area_(area), tag_(tag) {
  const FieldInfo& f = area.fields()[static_cast<std::size_t>(tag.expr.field) - 1];
  offset_ = f.offset;
  field_len_ = f.length;
  if (f.type == 'D' && f.length == 8) {
    if (tag.expr.bare_field() && tag.key.type == 'D' && tag.key.length == 8) kind_ = Kind::date;
    if (tag.expr.descend == 1 && tag.key.type == 'N' && tag.key.length == 10 &&
        tag.key.decimals == 0)
      kind_ = Kind::descend_date;
  } else if (f.type == 'C' && tag.expr.bare_field() && tag.key.type == 'C') {
    kind_ = Kind::character;
  }
}

// The fast path of each kind: false when the record needs the general one.
template <NtxArea::KeyReader::Kind kKind>
inline bool NtxArea::KeyReader::ReadFast(const std::uint8_t* record, std::uint8_t* out) const {
  const std::uint8_t* p = record + offset_;
  if constexpr (kKind == Kind::date) {
    if (!valid_date_digits(p)) return false;
    std::memcpy(out, p, 8);
    return true;
  } else if constexpr (kKind == Kind::descend_date) {
    const std::int64_t v = ntx::kDescendDateBase - field_julian(p);
    if (v < 0 || v > 9999999999LL) return false;
    put_ten_digits(static_cast<std::uint64_t>(v), out);
    return true;
  } else if constexpr (kKind == Kind::character) {
    const std::size_t len = static_cast<std::size_t>(tag_.key.length);
    const std::size_t n = std::min<std::size_t>(len, field_len_);
    std::memcpy(out, p, n);
    std::memset(out + n, ' ', len - n);
    return true;
  } else {
    return false;
  }
}

template <NtxArea::KeyReader::Kind kKind>
std::uint32_t NtxArea::KeyReader::ReadFastRun(const std::uint8_t* records,
                                              std::size_t record_length, std::uint32_t from,
                                              std::uint32_t to, std::uint8_t* out,
                                              std::size_t key_len) const {
  std::uint32_t i = from;
  for (; i < to; ++i)
    if (!ReadFast<kKind>(records + i * record_length, out + i * key_len)) break;
  return i;
}

std::uint32_t NtxArea::KeyReader::ReadFastKeys(const std::uint8_t* records,
                                               std::size_t record_length, std::uint32_t from,
                                               std::uint32_t to, std::uint8_t* out) const {
  const std::size_t key_len = static_cast<std::size_t>(tag_.key.length);
  switch (kind_) {
    case Kind::date:
      return ReadFastRun<Kind::date>(records, record_length, from, to, out, key_len);
    case Kind::descend_date:
      return ReadFastRun<Kind::descend_date>(records, record_length, from, to, out, key_len);
    case Kind::character:
      return ReadFastRun<Kind::character>(records, record_length, from, to, out, key_len);
    case Kind::general:
      break;
  }
  return from;
}

void NtxArea::KeyReader::Read(const std::uint8_t* record, std::uint8_t* out) {
  bool done = false;
  switch (kind_) {
    case Kind::date:
      done = ReadFast<Kind::date>(record, out);
      break;
    case Kind::descend_date:
      done = ReadFast<Kind::descend_date>(record, out);
      break;
    case Kind::character:
      done = ReadFast<Kind::character>(record, out);
      break;
    case Kind::general:
      break;
  }
  if (!done) ReadGeneral(record, out);
}

void NtxArea::KeyReader::ReadGeneral(const std::uint8_t* record, std::uint8_t* out) {
  Value value;
  if (!area_.DecodeField(record, tag_.expr.field, value)) throw ntx::OperationFailed{};
  value = ntx::apply_key_expr(tag_.expr, std::move(value));
  const Value::Type t = value.type();
  if (t != Value::Type::character && t != Value::Type::numeric && t != Value::Type::date &&
      t != Value::Type::logical) {
    tag_.partial = true;
    area_.RaiseNtx(EG_DATATYPE, subcode::driver::kKeyType, "", 0, false, false);
    throw ntx::OperationFailed{};
  }
  ntx::encode_key(value, tag_.key, out);
}

NtxArea::KeyScan::KeyScan(NtxArea& area, ntx::IndexTag& tag, RecordNumber count)
    : area_(area),
      reader_(area, tag),
      count_(count),
      record_length_(area.record_length()),
      per_block_(
          static_cast<std::uint32_t>(std::max<std::size_t>(1, kReadBlockBytes / record_length_))),
      key_len_(static_cast<std::size_t>(tag.key.length)),
      block_(static_cast<std::size_t>(per_block_) * record_length_),
      key_(key_len_),
      keys_(static_cast<std::size_t>(per_block_) * key_len_) {}

bool NtxArea::KeyScan::NextBlock() {
  first_ += size_;
  size_ = 0;
  if (first_ > count_) return false;
  wanted_ = std::min<std::uint32_t>(per_block_, count_ - first_ + 1);
  return area_.ReadRawRecords(first_, wanted_, block_.data(), size_);
}

const std::uint8_t* NtxArea::KeyScan::Key(std::uint32_t i) {
  reader_.Read(block_.data() + static_cast<std::size_t>(i) * record_length_, key_.data());
  return key_.data();
}

std::uint32_t NtxArea::KeyScan::FastKeys(std::uint32_t from) {
  return reader_.ReadFastKeys(block_.data(), record_length_, from, size_, keys_.data());
}

}  // namespace vardello::storage
