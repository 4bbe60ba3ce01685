// Record keys for an order, and the walk over the table that builds and
// checks share.
#include "storage/dbfntx1/key_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/date.h"
#include "storage/dbfntx1/key_expr.h"
#include "storage/dbfntx1/keys.h"

namespace vardello::storage {
namespace {

// Records read at once by a scan.
constexpr std::size_t kReadBlockBytes = 65536;

bool all_digits(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Eight digits forming a valid date: the key of the field is then its bytes.
bool valid_date_digits(const std::uint8_t* p) {
  if (!all_digits(p, 8)) return false;
  const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
  const int m = (p[4] - '0') * 10 + (p[5] - '0');
  const int d = (p[6] - '0') * 10 + (p[7] - '0');
  return m >= 1 && m <= 12 && d >= 1 && d <= Date::days_in_month(y, m);
}

// The day number of a YYYYMMDD field as a date field read gives it.
std::int32_t field_julian(const std::uint8_t* p) {
  return Date::from_dtos(std::string_view(reinterpret_cast<const char*>(p), 8)).julian();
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

void NtxArea::KeyReader::Read(const std::uint8_t* record, std::uint8_t* out) {
  const std::uint8_t* p = record + offset_;
  switch (kind_) {
    case Kind::date:
      if (valid_date_digits(p)) {
        std::memcpy(out, p, 8);
        return;
      }
      break;
    case Kind::descend_date: {
      const std::int64_t v = ntx::kDescendDateBase - field_julian(p);
      if (v >= 0 && v <= 9999999999LL) {
        std::uint64_t u = static_cast<std::uint64_t>(v);
        for (int i = 9; i >= 0; --i, u /= 10) out[i] = static_cast<std::uint8_t>('0' + u % 10);
        return;
      }
      break;
    }
    case Kind::character: {
      const std::size_t len = static_cast<std::size_t>(tag_.key.length);
      const std::size_t n = std::min<std::size_t>(len, field_len_);
      std::memcpy(out, p, n);
      std::memset(out + n, ' ', len - n);
      return;
    }
    case Kind::general:
      break;
  }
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
      block_(static_cast<std::size_t>(per_block_) * record_length_),
      key_(static_cast<std::size_t>(tag.key.length)) {}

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

}  // namespace vardello::storage
