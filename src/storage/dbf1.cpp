// The "DBF" driver: table structure, record buffer, field encodings, header
// upkeep. Byte layouts are in dbf_format.h.
#include "storage/dbf1.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/bytes.h"
#include "common/date.h"
#include "common/settings.h"

namespace vardello::storage {
namespace {

// Subcodes of the driver's errors.
constexpr int kSubOpen = 1001;
constexpr int kSubRead = 1010;
constexpr int kSubWrite = 1011;
constexpr int kSubCorrupt = 1012;
constexpr int kSubDataType = 1020;
constexpr int kSubDataWidth = 1021;
constexpr int kSubUnlocked = 1022;
constexpr int kSubAppendLock = 1024;
constexpr int kSubReadOnly = 1025;
constexpr int kSubBadAlias = 1010;
constexpr int kSubDupAlias = 1011;

bool is_memo_type(char type, std::uint8_t table_kind, std::uint16_t length) {
  switch (type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 0x1C:
      return true;
    case 'V':
      return table_kind == dbf::kTableStandard && length != 3 && length != 4;
    default:
      return false;
  }
}

bool is_blank_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

Value scaled_integer(std::int64_t raw, int len, int decimals) {
  if (decimals <= 0) return Value::integer(raw, integer_width(len));
  return Value::real(static_cast<double>(raw) / power10(decimals), integer_width(len), decimals);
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

constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint16_t unit_from_ansi(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
}

char ansi_from_unit(std::uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u < 0x100)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

// ---- numeric text of "N" and "F" fields

Value parse_numeric(const std::uint8_t* p, int len, int decimals, bool with_exponent) {
  int i = 0;
  while (i < len && is_blank_space(p[i])) ++i;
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
  if (decimals == 0 && !point && !has_exponent) {
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return Value::integer(v, width);
  }
  double d = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond a double: too large, or with a negative exponent too small.
    d = has_exponent && text.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
    if (text[0] == '-') d = -d;
  }
  return Value::real(d, width, decimals);
}

// ---- field type rules

// The effective length of a field, or false when the type or length refuses
// the table.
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
      return table_kind == dbf::kTableExtended;
    case 0x1A:
    case 0x1B:
      length = static_cast<std::uint16_t>((len_byte + 256 * dec_byte) & ~1u);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- numeric formatting

bool format_numeric_field(double value, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  char buf[400];
  int n = -1;
  if (std::isfinite(value) && std::fabs(value) < 1e300 && decimals < 60)
    n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (n > 0 && buf[0] == '-') {
    // A value that rounds to zero is written without a sign.
    bool zero = true;
    for (int i = 1; i < n && zero; ++i) zero = buf[i] == '0' || buf[i] == '.';
    if (zero) std::memmove(buf, buf + 1, static_cast<std::size_t>(n--));
  }
  if (n < 0 || n > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return false;
  }
  std::memset(out, ' ', static_cast<std::size_t>(width - n));
  std::memcpy(out + (width - n), buf, static_cast<std::size_t>(n));
  return true;
}

namespace {

// Like format_numeric_field, exact for integers of any size.
bool format_number(const Numeric& num, int width, int decimals, char* out) {
  if (!num.is_integer) return format_numeric_field(num.real, width, decimals, out);
  std::string text = std::to_string(num.integer);
  if (decimals > 0) text += '.' + std::string(static_cast<std::size_t>(decimals), '0');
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

// ---- construction

DbfArea::DbfArea() : DbfArea("DBF") {}
DbfArea::DbfArea(std::string driver_name) : WorkArea(std::move(driver_name)) {}
DbfArea::~DbfArea() { CloseFile(); }

std::unique_ptr<WorkArea> make_dbf_area() { return std::make_unique<DbfArea>(); }

ErrorAnswer DbfArea::RaiseDbError(int gencode, int subcode, const std::string& filename,
                                  const std::string& operation, int oscode, bool can_retry,
                                  bool can_default) {
  Error e = Error::make(gencode, subcode, driver_name_);
  e.filename = filename;
  e.operation = operation;
  e.oscode = oscode;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return RaiseError(e);
}

// ---- open and close

namespace {

bool has_extension(const std::string& name) {
  const std::size_t sep = name.find_last_of("/\\:");
  const std::size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

std::string alias_from_file(const std::string& name) {
  std::string base = name;
  const std::size_t sep = base.find_last_of("/\\");
  if (sep != std::string::npos) base.erase(0, sep + 1);
  const std::size_t colon = base.find_last_of(':');
  if (colon != std::string::npos) base.erase(0, colon + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.size() > 63) base.resize(63);
  return base;
}

bool alias_is_legal(const std::string& alias) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (alias.empty() || !letter(alias[0])) return false;
  std::size_t i = 1;
  while (i < alias.size() && (letter(alias[i]) || digit(alias[i]))) ++i;
  while (i < alias.size() && alias[i] == ' ') ++i;
  return i == alias.size();
}

}  // namespace

bool DbfArea::Open(OpenInfo& info) {
  lock_scheme_ = 1;
  shared_ = info.shared;
  read_only_ = info.read_only;
  file_name_ = info.file_name;
  if (!has_extension(file_name_)) file_name_ += ".dbf";
  const std::string alias = info.alias.empty() ? alias_from_file(file_name_) : info.alias;

  // The table file: tried again for as long as the handler asks.
  Error open_error = Error::make(EG_OPEN, kSubOpen, driver_name_);
  open_error.filename = file_name_;
  open_error.can_retry = true;
  open_error.can_default = true;
  for (;;) {
    const OsError err =
        file_system().open(file_name_, read_only_ ? OpenMode::read_only : OpenMode::read_write,
                           shared_ ? ShareMode::shared : ShareMode::exclusive, data_file_);
    if (!err) break;
    data_file_.reset();
    open_error.oscode = err.code;
    if (RaiseError(open_error) != ErrorAnswer::retry) return false;
  }

  if (!ReadStructure() || !CheckAlias(alias) || !RecordCountFromSize(record_count_)) {
    CloseFile();
    return false;
  }
  record_.assign(record_length_, ' ');
  buffer_valid_ = false;
  info.file_name = file_name_;
  info.alias = alias_;
  if (!GoTop()) {
    CloseFile();
    return false;
  }
  return true;
}

bool DbfArea::CheckAlias(const std::string& alias) {
  std::string key = alias;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto refuse = [&](int gencode, int subcode) {
    Error e = Error::make(gencode, subcode, "DBCMD");
    e.operation = alias;
    e.can_default = true;
    raise_error(e);
    return false;
  };
  if (!alias_is_legal(key)) return refuse(EG_BADALIAS, kSubBadAlias);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  const int holder = area_of_alias(key);
  if (holder != 0 && holder != area_number_) return refuse(EG_DUPALIAS, kSubDupAlias);
  alias_ = key;
  return true;
}

void DbfArea::CloseFile() {
  if (data_file_ && (file_locked_ || header_locked_ || !locked_records_.empty())) {
    if (file_locked_) data_file_->unlock(dbf::kLockBase + 1, dbf::kFileLockLength);
    if (header_locked_) data_file_->unlock(dbf::kLockBase, 1);
    for (RecordNumber n : locked_records_) data_file_->unlock(dbf::kLockBase + n, 1);
  }
  file_locked_ = header_locked_ = false;
  locked_records_.clear();
  data_file_.reset();
  alias_.clear();
  record_.clear();
  read_ahead_.clear();
  read_ahead_.shrink_to_fit();
  read_ahead_count_ = 0;
  last_read_ = 0;
  buffer_valid_ = false;
  record_changed_ = appended_ = header_due_ = false;
}

bool DbfArea::Close() {
  if (!data_file_) return true;
  // The file is closed whatever fails on the way; a failure is raised and
  // reported, the rest of the close still runs.
  bool ok = GoCold();
  ok = Unlock(0) && ok;
  if (ok && header_due_ && !read_only_) ok = WriteHeader();
  if (settings().hard_commit && data_written_) {
    // A commit that fails may have left the data short of the disk: as in
    // Flush, that is a write error, not a quiet close.
    if (const OsError err = data_file_->commit()) {
      RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
      ok = false;
    }
    data_written_ = false;
  }
  CloseFile();
  return ok;
}

// ---- structure

bool DbfArea::ReadStructure() {
  for (;;) {
    bool retry = false;
    if (ReadStructureOnce(retry)) return true;
    if (!retry) return false;
  }
}

// One attempt at reading header and descriptors; `retry` is set when the
// handler asked to repeat it.
bool DbfArea::ReadStructureOnce(bool& retry) {
  auto fail = [&](int gencode, int subcode, int oscode, bool can_retry) {
    retry = RaiseDbError(gencode, subcode, file_name_, "", oscode, can_retry, true) ==
            ErrorAnswer::retry;
    return false;
  };

  std::size_t done = 0;
  OsError err = data_file_->read_at(0, header_.data(), header_.size(), done);
  if (err || done < header_.size()) return fail(EG_READ, kSubRead, err.code, true);

  const std::uint8_t version = header_[dbf::kHdrVersion];
  const std::uint8_t flags = header_[dbf::kHdrTableFlags];
  enciphered_ = false;
  switch (version) {
    case 0x03:
    case 0x07:
      table_kind_ = dbf::kTableStandard;
      memo_kind_ = 0;
      break;
    case 0x83:
    case 0x87:
      table_kind_ = dbf::kTableStandard;
      memo_kind_ = 1;
      break;
    case 0xF5:
      table_kind_ = dbf::kTableStandard;
      memo_kind_ = 2;
      break;
    case 0xE5:
      table_kind_ = dbf::kTableStandard;
      memo_kind_ = 3;
      break;
    case 0x06:
    case 0x86:
    case 0xF6:
    case 0xE6:
      table_kind_ = dbf::kTableStandard;
      enciphered_ = true;
      break;
    case 0x30:
    case 0x31:
    case 0x32:
      table_kind_ = dbf::kTableExtended;
      memo_kind_ = (flags & dbf::kFlagMemo) ? 2 : 0;
      break;
    default:
      return fail(EG_CORRUPTION, kSubCorrupt, 0, true);
  }
  // No table cipher is part of this system: an enciphered table could be
  // neither read nor written correctly, so it is refused as unreadable.
  if (enciphered_) return fail(EG_CORRUPTION, kSubCorrupt, 0, false);
  has_structural_index_ = (flags & dbf::kFlagStructuralIndex) != 0;
  header_length_ = get_le16(&header_[dbf::kHdrHeaderLength]);

  const std::size_t slots =
      header_length_ > dbf::kHeaderSize ? (header_length_ - dbf::kHeaderSize) / 32 : 0;
  std::vector<std::uint8_t> area(slots * dbf::kDescriptorSize);
  if (!area.empty()) {
    err = data_file_->read_at(dbf::kHeaderSize, area.data(), area.size(), done);
    if (err) return fail(EG_READ, kSubRead, err.code, true);
    if (done < area.size()) return fail(EG_CORRUPTION, kSubCorrupt, 0, true);
  }

  fields_.clear();
  codecs_.clear();
  has_autoinc_ = has_memo_ = has_stamp_fields_ = false;
  null_offset_ = null_count_ = null_length_ = 0;
  std::uint32_t length = 1;
  bool null_flags_seen = false;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const std::uint8_t* d = &area[slot * dbf::kDescriptorSize];
    if (d[0] == dbf::kDescriptorEnd) break;

    // Name: at most 10 bytes up to the first 0x00, leading white space
    // skipped, upper-cased, trailing blanks cut.
    std::size_t end = 0;
    while (end < dbf::kMaxFieldNameLength && d[dbf::kFldName + end] != 0) ++end;
    std::size_t begin = 0;
    while (begin < end && is_blank_space(d[begin])) ++begin;
    std::string name(reinterpret_cast<const char*>(d + begin), end - begin);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return fail(EG_CORRUPTION, kSubCorrupt, 0, false);

    const char type = static_cast<char>(d[dbf::kFldType]);
    const std::uint8_t len_byte = d[dbf::kFldLength];
    const std::uint8_t dec_byte = d[dbf::kFldDecimals];
    const std::uint8_t fflags = table_kind_ == dbf::kTableExtended ? d[dbf::kFldFlags] : 0;

    if (type == '0') {
      // The system field of an extended table: record bytes, not a field.
      if (table_kind_ != dbf::kTableExtended || !(fflags & dbf::kFieldSystem))
        return fail(EG_CORRUPTION, kSubCorrupt, 0, false);
      if (name == dbf::kNullFlagsName && !null_flags_seen) {
        null_flags_seen = true;
        null_offset_ = static_cast<std::uint16_t>(length);
        null_length_ = len_byte;
      }
      length += len_byte;
      if (length > dbf::kMaxRecordLength) return fail(EG_CORRUPTION, kSubCorrupt, 0, false);
      continue;
    }

    std::uint16_t eff = 0;
    if (!effective_length(type, table_kind_, len_byte, dec_byte, eff))
      return fail(EG_CORRUPTION, kSubCorrupt, 0, false);

    FieldInfo f;
    f.name = name;
    f.type = type;
    f.length = eff;
    f.decimals = type == 'C' || type == 0x1A || type == 0x1B ? 0 : dec_byte;
    f.flags = fflags;
    f.offset = static_cast<std::uint16_t>(length);
    FieldCodec codec;
    codec.descriptor = static_cast<std::uint16_t>(slot);
    if (table_kind_ == dbf::kTableExtended) {
      if (type == 'V' || type == 'Q') codec.length_bit = null_count_++;
      if (fflags & dbf::kFieldNullable) codec.null_bit = null_count_++;
    }
    codec.autoinc = type == '+' || ((fflags & dbf::kFieldAutoInc) &&
                                    (type == 'N' || type == 'F' || type == 'I' || type == 'B'));
    has_autoinc_ = has_autoinc_ || codec.autoinc;
    has_memo_ = has_memo_ || is_memo_type(type, table_kind_, eff);
    has_stamp_fields_ = has_stamp_fields_ || type == '=' || type == '^';

    length += eff;
    if (length > dbf::kMaxRecordLength) return fail(EG_CORRUPTION, kSubCorrupt, 0, false);
    fields_.push_back(std::move(f));
    codecs_.push_back(codec);
  }
  // A table without fields has nothing to read; its records would be bare
  // deletion flags. Treated as damage rather than opened.
  if (fields_.empty()) return fail(EG_CORRUPTION, kSubCorrupt, 0, false);
  // Null bits beyond the _NullFlags bytes (or without them) are not kept.
  if (null_count_ > null_length_ * 8u) {
    for (FieldCodec& c : codecs_) {
      if (c.null_bit >= null_length_ * 8) c.null_bit = -1;
      if (c.length_bit >= null_length_ * 8) c.length_bit = -1;
    }
  }
  record_length_ = static_cast<std::uint16_t>(length);
  return true;
}

bool DbfArea::RecordCountFromSize(RecordNumber& out) {
  std::uint64_t size = 0;
  if (OsError err = data_file_->size(size)) {
    RaiseDbError(EG_READ, kSubRead, file_name_, "", err.code, false, false);
    return false;
  }
  const std::uint64_t count = size > header_length_ ? (size - header_length_) / record_length_ : 0;
  // Record numbers are 32-bit; anything beyond cannot be addressed.
  out = count > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<RecordNumber>(count);
  return true;
}

bool DbfArea::RefreshRecordCount() {
  if (!shared_) return true;
  return RecordCountFromSize(record_count_);
}

// ---- movement

bool DbfArea::GoTo(RecordNumber n) {
  if (!GoCold()) return false;
  if (n > record_count_ && shared_ && !RefreshRecordCount()) return false;
  found_ = false;
  if (n >= 1 && n <= record_count_) {
    record_number_ = n;
    buffer_valid_ = false;
    positioned_ = true;
    bof_ = eof_ = false;
  } else {
    record_number_ = record_count_ + 1;
    FillBlank(false);
    buffer_valid_ = true;
    positioned_ = false;
    deleted_ = false;
    bof_ = eof_ = true;
  }
  return true;
}

bool DbfArea::GoToId(const Value& id) {
  if (!id.is_numeric()) {
    RaiseDbError(EG_DATATYPE, kSubDataType, "", "", 0, false, false);
    return false;
  }
  const Numeric& num = id.as_numeric();
  double v = num.as_double();
  RecordNumber n = 0;
  if (num.is_integer) {
    n = num.integer >= 1 && num.integer <= 0xFFFFFFFFLL ? static_cast<RecordNumber>(num.integer)
                                                        : 0;
  } else if (v >= 1 && v < 4294967296.0) {
    n = static_cast<RecordNumber>(v);
  }
  return GoTo(n);
}

bool DbfArea::GoTop() {
  at_top_ = true;
  at_bottom_ = false;
  if (!GoTo(1)) return false;
  return SkipFilter(1);
}

bool DbfArea::GoBottom() {
  if (!GoCold()) return false;
  if (!RefreshRecordCount()) return false;
  at_bottom_ = true;
  at_top_ = false;
  if (!GoTo(record_count_)) return false;
  return SkipFilter(-1);
}

bool DbfArea::SkipFilter(long direction) {
  // No filter is ever set; only SET DELETED can hide records.
  if (!settings().deleted) return true;
  const long step = direction < 0 ? -1 : 1;
  while (!bof_ && !eof_) {
    bool deleted = false;
    if (!Deleted(deleted)) return false;
    if (!deleted) return true;
    if (!SkipRaw(step)) return false;
  }
  if (step < 0 && bof_) {
    // Ran off the top going backwards: the first visible record, BOF set.
    if (!GoTo(1)) return false;
    while (!eof_) {
      bool deleted = false;
      if (!Deleted(deleted)) return false;
      if (!deleted) break;
      if (!SkipRaw(1)) return false;
    }
    bof_ = true;
  }
  return true;
}

bool DbfArea::SkipRaw(long n) {
  if (n == 0) {
    const bool bof = bof_, eof = eof_;
    const bool ok = GoTo(record_number_);
    bof_ = bof;
    eof_ = eof;
    return ok;
  }
  if (n > 0) {
    // Not cut at the record count: GoTo counts a shared table again before
    // it decides whether the target is past the end.
    const std::int64_t room = std::int64_t{0xFFFFFFFF} - record_number_;
    return GoTo(n >= room ? RecordNumber{0xFFFFFFFF}
                          : static_cast<RecordNumber>(record_number_ + n));
  }
  const std::int64_t target = static_cast<std::int64_t>(record_number_) + n;
  if (target >= 1) return GoTo(static_cast<RecordNumber>(target));
  if (!GoTo(1)) return false;
  bof_ = true;
  return true;
}

bool DbfArea::Skip(long n) {
  at_top_ = at_bottom_ = false;
  if (n == 0) return SkipRaw(0);
  bool ok = true;
  if (settings().deleted) {
    const long step = n < 0 ? -1 : 1;
    for (long i = 0; i < (n < 0 ? -n : n) && ok; ++i) {
      ok = SkipRaw(step) && SkipFilter(step);
      if (bof_ || eof_) break;
    }
  } else {
    ok = SkipRaw(n);
    if (ok && n < 0 && bof_) {
      ok = GoTop();
      bof_ = true;
    }
  }
  if (n < 0) {
    eof_ = false;
  } else {
    bof_ = false;
  }
  return ok;
}

// ---- the record buffer

bool DbfArea::ReadCurrentRecord() {
  if (buffer_valid_) return true;
  if (positioned_ && record_number_ > record_count_) {
    // Only possible when another process shortened a shared table.
    if (!RefreshRecordCount()) return false;
    if (record_number_ > record_count_) {
      // The record is gone. The buffer still holds whatever was read last,
      // which would pass for this record's contents; it reads as blank.
      FillBlank(false);
      buffer_valid_ = true;
      eof_ = true;
      return true;
    }
  }
  OsError err;
  if (!ReadRecordBytes(record_number_, err)) {
    RaiseDbError(EG_READ, kSubRead, file_name_, "", err.code, false, false);
    return false;
  }
  if (record_[0] == dbf::kCipherDeletedFlag) {
    record_[0] = dbf::kDeletedFlag;
  } else if (record_[0] == dbf::kCipherLiveFlag) {
    record_[0] = dbf::kLiveFlag;
  }
  deleted_ = record_[0] == dbf::kDeletedFlag;
  buffer_valid_ = true;
  return true;
}

// Fills the record buffer with the bytes of record n: from the read-ahead
// block in exclusive mode (reading a new block when n is not in it), straight
// from the file in shared mode. False when the file has no whole record n.
bool DbfArea::ReadRecordBytes(RecordNumber n, OsError& err) {
  std::size_t done = 0;
  if (shared_) {
    err = data_file_->read_at(RecordOffset(n), record_.data(), record_.size(), done);
    return !err && done == record_.size();
  }
  if (n < read_ahead_first_ || n >= read_ahead_first_ + read_ahead_count_) {
    const std::uint32_t block = std::max<std::uint32_t>(1, 65536u / record_length_);
    // Moving backwards, the block ends at n; otherwise it starts there.
    RecordNumber first = n;
    if (last_read_ > n) first = n > block ? n - block + 1 : 1;
    const std::uint32_t count =
        std::min<std::uint32_t>(block, record_count_ >= first ? record_count_ - first + 1 : 1);
    read_ahead_.resize(static_cast<std::size_t>(count) * record_length_);
    read_ahead_count_ = 0;
    err = data_file_->read_at(RecordOffset(first), read_ahead_.data(), read_ahead_.size(), done);
    if (err) return false;
    read_ahead_first_ = first;
    read_ahead_count_ = static_cast<std::uint32_t>(done / record_length_);
    if (n >= first + read_ahead_count_) return false;
  }
  last_read_ = n;
  std::memcpy(record_.data(),
              &read_ahead_[static_cast<std::size_t>(n - read_ahead_first_) * record_length_],
              record_length_);
  return true;
}

bool DbfArea::ReadRawRecords(RecordNumber first, std::uint32_t count, std::uint8_t* out,
                             std::uint32_t& got) {
  got = 0;
  if (first < 1 || count == 0) return true;
  std::size_t done = 0;
  const OsError err = data_file_->read_at(RecordOffset(first), out,
                                          static_cast<std::size_t>(count) * record_length_, done);
  if (err) {
    RaiseDbError(EG_READ, kSubRead, file_name_, "", err.code, false, false);
    return false;
  }
  got = static_cast<std::uint32_t>(done / record_length_);
  return true;
}

void DbfArea::FillBlank(bool for_append) {
  record_.assign(record_length_, 0);
  record_[0] = dbf::kLiveFlag;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldInfo& f = fields_[i];
    std::uint8_t* p = record_.data() + f.offset;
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
    if (codecs_[i].autoinc && !for_append) blanks = f.type == 'N' || f.type == 'F';
    if (blanks) std::memset(p, ' ', f.length);
  }
  // Every length and null bit set.
  if (null_offset_ != 0) std::memset(record_.data() + null_offset_, 0xFF, null_length_);
}

bool DbfArea::NullBit(const std::uint8_t* record, std::size_t bit) const {
  if (null_offset_ == 0) return false;
  return (record[null_offset_ + bit / 8] >> (bit % 8)) & 1;
}

void DbfArea::SetNullBit(std::size_t bit, bool on) {
  if (null_offset_ == 0) return;
  std::uint8_t& b = record_.data()[null_offset_ + bit / 8];
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

// ---- field reads

bool DbfArea::FieldCount(int& out) {
  out = static_cast<int>(fields_.size());
  return true;
}

bool DbfArea::GetValue(int index, Value& out) {
  if (index < 1 || index > static_cast<int>(fields_.size())) return false;
  if (!ReadCurrentRecord()) return false;
  return DecodeField(record_.data(), index, out);
}

bool DbfArea::DecodeField(const std::uint8_t* record, int index, Value& out) {
  if (index < 1 || index > static_cast<int>(fields_.size())) return false;
  const FieldInfo& f = fields_[static_cast<std::size_t>(index) - 1];
  const FieldCodec& codec = codecs_[static_cast<std::size_t>(index) - 1];
  const std::uint8_t* p = record + f.offset;
  const int len = f.length;
  if (codec.null_bit >= 0 && NullBit(record, static_cast<std::size_t>(codec.null_bit))) {
    out = Value();
    return true;
  }
  switch (f.type) {
    case 'C':
      out = Value::character(std::string(reinterpret_cast<const char*>(p), f.length));
      return true;
    case 'D':
      if (len == 8) {
        out = Value::date(Date::from_dtos(std::string_view(reinterpret_cast<const char*>(p), 8)));
      } else {
        const std::int64_t jd =
            len == 3 ? static_cast<std::int64_t>(p[0] | p[1] << 8 | p[2] << 16) : get_signed(p, 4);
        out = Value::date(jd > 0 ? Date::from_julian(static_cast<std::int32_t>(jd)) : Date());
      }
      return true;
    case 'N':
    case 'F':
      out = parse_numeric(p, len, f.decimals, f.type == 'F');
      return true;
    case 'L':
      out = Value::logical(p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
      return true;
    case 'I':
    case '2':
    case '4':
    case 'Y':
      out = scaled_integer(get_signed(p, len), len, f.decimals);
      return true;
    case '8':
    case 'B': {
      std::uint64_t bits = get_le64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      out = Value::real(d, 20, f.decimals);
      return true;
    }
    case 'T':
      if (len == 4) {
        out = Value::integer(get_signed(p, 4), 10);
        return true;
      }
      [[fallthrough]];
    case '@':
    case '=': {
      const std::int64_t jd = get_signed(p, 4);
      out = Value::date(jd > 0 ? Date::from_julian(static_cast<std::int32_t>(jd)) : Date());
      return true;
    }
    case '^':
      out = Value::integer(static_cast<std::int64_t>(get_le64(p)), 20);
      return true;
    case '+':
      out = Value::integer(get_le32(p), 10);
      return true;
    case 'V':
      if (table_kind_ == dbf::kTableStandard) {
        if (len == 3) {
          const int v = p[0] << 16 | p[1] << 8 | p[2];
          out = Value::date(Date::from_ymd(v / 512, (v / 32) % 16, v % 32));
          return true;
        }
        if (len == 4) {
          out = Value::integer(get_signed(p, 4), 11);
          return true;
        }
        break;  // memo reference
      }
      [[fallthrough]];
    case 'Q': {
      std::size_t used = f.length;
      if (codec.length_bit >= 0 && f.length > 0 &&
          NullBit(record, static_cast<std::size_t>(codec.length_bit)))
        used = std::min<std::size_t>(p[f.length - 1], f.length - 1u);
      out = Value::character(std::string(reinterpret_cast<const char*>(p), used));
      return true;
    }
    case 0x1A:
    case 0x1B: {
      std::size_t units = f.length / 2u;
      if (f.type == 0x1B && units > 0) {
        const std::size_t used = get_le16(p + 2 * (units - 1));
        if (used < units) units = used;
      }
      std::string text(units, ' ');
      for (std::size_t k = 0; k < units; ++k) text[k] = ansi_from_unit(get_le16(p + 2 * k));
      out = Value::character(std::move(text));
      return true;
    }
    default:
      break;
  }
  // A memo-layer field: its contents live in a memo file this driver does not
  // read.
  RaiseDbError(EG_DATATYPE, kSubDataType, "", f.name, 0, false, false);
  return false;
}

// ---- field writes

bool DbfArea::GoHot() {
  if (read_only_) {
    RaiseDbError(EG_READONLY, kSubReadOnly, "", "", 0, false, false);
    return false;
  }
  if (shared_ && !file_locked_) {
    bool locked = false;
    for (RecordNumber n : locked_records_) locked = locked || n == record_number_;
    if (!locked) {
      RaiseDbError(EG_UNLOCKED, kSubUnlocked, "", "", 0, false, false);
      return false;
    }
  }
  record_changed_ = true;
  return true;
}

bool DbfArea::PutValue(int index, const Value& value) {
  if (index < 1 || index > static_cast<int>(fields_.size())) return false;
  if (!ReadCurrentRecord()) return false;
  if (!positioned_) return true;  // the phantom record takes nothing
  if (!record_changed_ && !GoHot()) return false;
  const std::size_t i = static_cast<std::size_t>(index) - 1;
  return PutField(fields_[i], i, value);
}

bool DbfArea::PutField(const FieldInfo& f, std::size_t field_index, const Value& value) {
  const FieldCodec& codec = codecs_[field_index];
  std::uint8_t* p = record_.data() + f.offset;
  const int len = f.length;
  // An unstorable value: "default" lets the assignment count as done.
  auto refuse = [&](int gencode, int subcode) {
    return RaiseDbError(gencode, subcode, "", f.name, 0, false, true) == ErrorAnswer::use_default;
  };
  auto stored = [&] {
    if (codec.null_bit >= 0) SetNullBit(static_cast<std::size_t>(codec.null_bit), false);
    return true;
  };
  auto store_integer = [&](std::int64_t v) {
    if (!fits_signed(v, len)) return refuse(EG_DATAWIDTH, kSubDataWidth);
    put_signed(p, len, v);
    return stored();
  };

  switch (f.type) {
    case 'C':
      if (!value.is_character()) break;
      {
        const std::string& text = value.as_character();
        const std::size_t n = std::min<std::size_t>(text.size(), f.length);
        std::memcpy(p, text.data(), n);
        std::memset(p + n, ' ', f.length - n);
      }
      return stored();
    case 'D':
      if (!value.is_date()) break;
      if (len == 8) {
        write_dtos(value.as_date(), p);
      } else if (len == 3) {
        const std::int32_t jd = value.as_date().julian();
        if (jd < 0 || jd > 0xFFFFFF) return refuse(EG_DATAWIDTH, kSubDataWidth);
        put_signed(p, 3, jd);
      } else {
        put_signed(p, 4, value.as_date().julian());
      }
      return stored();
    case 'N':
    case 'F':
      if (!value.is_numeric()) break;
      if (!format_number(value.as_numeric(), len, f.decimals, reinterpret_cast<char*>(p)))
        return refuse(EG_DATAWIDTH, kSubDataWidth);
      return stored();
    case 'L':
      if (!value.is_logical()) break;
      p[0] = value.as_logical() ? 'T' : 'F';
      return stored();
    case 'I':
    case '2':
    case '4': {
      if (!value.is_numeric()) break;
      const Numeric& num = value.as_numeric();
      if (num.is_integer && f.decimals == 0) return store_integer(num.integer);
      const double scaled = std::round(num.as_double() * power10(f.decimals));
      if (!(std::fabs(scaled) < 9.2e18)) return refuse(EG_DATAWIDTH, kSubDataWidth);
      return store_integer(static_cast<std::int64_t>(scaled));
    }
    case '8':
    case 'B': {
      if (!value.is_numeric()) break;
      const double d = value.as_numeric().as_double();
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      put_le64(p, bits);
      return stored();
    }
    case 'T':
      if (len == 4) {
        if (!value.is_numeric()) break;
        const double ms = value.as_numeric().as_double();
        if (!(ms >= 0 && ms < 86400000.0)) return refuse(EG_DATAWIDTH, kSubDataWidth);
        put_le32(p, static_cast<std::uint32_t>(ms));
        return stored();
      }
      [[fallthrough]];
    case '@':
      if (!value.is_date()) break;
      put_signed(p, 4, value.as_date().julian());
      put_le32(p + 4, 0);
      return stored();
    case 'V':
      if (table_kind_ == dbf::kTableStandard) {
        if (len == 3) {
          if (!value.is_date()) break;
          int y = 0, m = 0, d = 0;
          if (!value.as_date().empty()) value.as_date().to_ymd(y, m, d);
          const int v = y * 512 + m * 32 + d;
          p[0] = static_cast<std::uint8_t>(v >> 16);
          p[1] = static_cast<std::uint8_t>(v >> 8);
          p[2] = static_cast<std::uint8_t>(v);
          return stored();
        }
        if (len == 4) {
          if (!value.is_numeric()) break;
          const double v = std::round(value.as_numeric().as_double());
          if (!(v >= -2147483648.0 && v <= 2147483647.0))
            return refuse(EG_DATAWIDTH, kSubDataWidth);
          put_signed(p, 4, static_cast<std::int64_t>(v));
          return stored();
        }
        break;  // memo reference
      }
      [[fallthrough]];
    case 'Q': {
      if (!value.is_character() || len == 0) break;
      const std::string& text = value.as_character();
      std::memset(p, 0, f.length);
      if (text.size() >= f.length) {
        std::memcpy(p, text.data(), f.length);
        if (codec.length_bit >= 0) SetNullBit(static_cast<std::size_t>(codec.length_bit), false);
      } else if (codec.length_bit >= 0) {
        std::memcpy(p, text.data(), text.size());
        p[f.length - 1] = static_cast<std::uint8_t>(text.size());
        SetNullBit(static_cast<std::size_t>(codec.length_bit), true);
      } else {
        // No length bit to mark the used length: blank-padded like "C".
        std::memcpy(p, text.data(), text.size());
        std::memset(p + text.size(), ' ', f.length - text.size());
      }
      return stored();
    }
    case 0x1A:
    case 0x1B: {
      if (!value.is_character()) break;
      const std::string& text = value.as_character();
      const std::size_t units = f.length / 2u;
      std::size_t room = f.type == 0x1B && units > 0 ? units - 1 : units;
      const std::size_t n = std::min(text.size(), room);
      if (f.type == 0x1B && text.size() >= units) room = units;  // full length, no count
      std::size_t k = 0;
      for (; k < std::min(text.size(), room); ++k)
        put_le16(p + 2 * k, unit_from_ansi(static_cast<unsigned char>(text[k])));
      for (; k < units; ++k) put_le16(p + 2 * k, f.type == 0x1A ? ' ' : 0);
      if (f.type == 0x1B && text.size() < units)
        put_le16(p + 2 * (units - 1), static_cast<std::uint16_t>(n));
      return stored();
    }
    default:
      break;  // "Y", "=", "^", "+" and memo fields refuse writing
  }
  return refuse(EG_DATATYPE, kSubDataType);
}

bool DbfArea::DeleteRec() {
  if (!ReadCurrentRecord()) return false;
  if (!positioned_) return true;
  if (!record_changed_ && !GoHot()) return false;
  record_[0] = dbf::kDeletedFlag;
  deleted_ = true;
  return true;
}

bool DbfArea::Recall() {
  if (!ReadCurrentRecord()) return false;
  if (!positioned_) return true;
  if (!record_changed_ && !GoHot()) return false;
  record_[0] = dbf::kLiveFlag;
  deleted_ = false;
  return true;
}

bool DbfArea::Deleted(bool& out) {
  if (!ReadCurrentRecord()) return false;
  out = deleted_;
  return true;
}

bool DbfArea::RecCount(RecordNumber& out) {
  if (!RefreshRecordCount()) return false;
  out = record_count_;
  return true;
}

bool DbfArea::RecNo(RecordNumber& out) {
  out = record_number_;
  return true;
}

// ---- writing back

void DbfArea::StampRecord() {
  std::int32_t day = 0, ms = 0;
  local_stamp(day, ms);
  for (const FieldInfo& f : fields_) {
    std::uint8_t* p = record_.data() + f.offset;
    if (f.type == '=') {
      put_signed(p, 4, day);
      put_le32(p + 4, static_cast<std::uint32_t>(ms));
    } else if (f.type == '^') {
      put_le64(p, get_le64(p) + 1);
    }
  }
}

bool DbfArea::WriteRecord() {
  std::size_t done = 0;
  const OsError err =
      data_file_->write_at(RecordOffset(record_number_), record_.data(), record_.size(), done);
  if (err || done < record_.size()) {
    // The file may hold part of the record now: forget what was read ahead.
    read_ahead_count_ = 0;
    RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
    return false;
  }
  if (record_number_ >= read_ahead_first_ && record_number_ < read_ahead_first_ + read_ahead_count_)
    std::memcpy(
        &read_ahead_[static_cast<std::size_t>(record_number_ - read_ahead_first_) * record_length_],
        record_.data(), record_length_);
  return true;
}

bool DbfArea::GoCold() {
  if (!record_changed_) return true;
  // A write that fails must not count the row version up: the next attempt
  // stamps the record again.
  const bool stamp = table_kind_ == dbf::kTableExtended && has_stamp_fields_;
  std::vector<std::uint8_t> unstamped;
  if (stamp) {
    unstamped = record_;
    StampRecord();
  }
  if (!WriteRecord()) {
    if (stamp) record_ = std::move(unstamped);
    return false;
  }
  record_changed_ = false;
  data_written_ = true;
  if (appended_) {
    header_due_ = true;
    appended_ = false;
  }
  if (shared_ && header_due_) return WriteHeader();
  return true;
}

bool DbfArea::TakeAutoIncrement() {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!codecs_[i].autoinc) continue;
    const FieldInfo& f = fields_[i];
    const std::uint64_t at = dbf::kHeaderSize + std::uint64_t{codecs_[i].descriptor} * 32;
    std::uint8_t d[dbf::kDescriptorSize];
    std::size_t done = 0;
    OsError err = data_file_->read_at(at, d, sizeof d, done);
    if (err || done < sizeof d) {
      RaiseDbError(EG_READ, kSubRead, file_name_, "", err.code, false, false);
      return false;
    }
    const std::uint32_t value = get_le32(d + dbf::kFldAutoIncNext);
    put_le32(d + dbf::kFldAutoIncNext, value + d[dbf::kFldAutoIncStep]);
    err = data_file_->write_at(at, d, sizeof d, done);
    if (err || done < sizeof d) {
      RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
      return false;
    }
    std::uint8_t* p = record_.data() + f.offset;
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
        format_number(Numeric{true, value, 0, f.length, 0}, f.length, 0,
                      reinterpret_cast<char*>(p));
    }
  }
  return true;
}

bool DbfArea::Append(bool unlock_others) {
  if (!GoCold()) return false;
  if (read_only_) {
    RaiseDbError(EG_READONLY, kSubReadOnly, "", "", 0, false, false);
    return false;
  }
  // Record numbers are 32-bit and the phantom record needs one of them.
  if (record_count_ >= 0xFFFFFFFEu) {
    RaiseDbError(EG_LIMIT, 0, file_name_, "", 0, false, false);
    return false;
  }
  if (shared_) {
    if (!TakeHeaderLock()) return false;
    if (!RefreshRecordCount()) {
      ReleaseHeaderLock();
      return false;
    }
    const RecordNumber n = record_count_ + 1;
    bool have = file_locked_;
    for (RecordNumber r : locked_records_) have = have || r == n;
    if (!have) {
      if (unlock_others) {
        for (RecordNumber r : locked_records_) data_file_->unlock(dbf::kLockBase + r, 1);
        locked_records_.clear();
      }
      if (data_file_->lock(dbf::kLockBase + n, 1, false)) {
        ReleaseHeaderLock();
        RaiseDbError(EG_APPENDLOCK, kSubAppendLock, "", "", 0, false, true);
        return false;
      }
      locked_records_.push_back(n);
    }
  }
  FillBlank(true);
  if (has_autoinc_ && !TakeAutoIncrement()) {
    if (shared_) ReleaseHeaderLock();
    return false;
  }
  ++record_count_;
  record_number_ = record_count_;
  buffer_valid_ = positioned_ = appended_ = record_changed_ = header_due_ = true;
  deleted_ = found_ = eof_ = bof_ = false;
  if (shared_) {
    const bool ok = GoCold();
    ReleaseHeaderLock();
    return ok;
  }
  return true;
}

bool DbfArea::Flush() {
  bool ok = GoCold();
  if (ok && header_due_) ok = WriteHeader();
  if (settings().hard_commit && data_written_) {
    if (OsError err = data_file_->commit()) {
      RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
      return false;
    }
    data_written_ = false;
  }
  return ok;
}

bool DbfArea::WriteHeader() {
  if (read_only_) {
    RaiseDbError(EG_READONLY, kSubReadOnly, "", "", 0, false, false);
    return false;
  }
  std::uint8_t flags = has_structural_index_ ? dbf::kFlagStructuralIndex : 0;
  if (table_kind_ == dbf::kTableExtended && memo_kind_ == 2) flags |= dbf::kFlagMemo;
  header_[dbf::kHdrTableFlags] = flags;

  std::uint8_t version;
  if (table_kind_ == dbf::kTableExtended) {
    version = has_autoinc_ ? dbf::kVersionExtendedAutoInc : dbf::kVersionExtended;
  } else {
    switch (memo_kind_) {
      case 1:
        version = dbf::kVersionMemo1;
        break;
      case 2:
        version = dbf::kVersionMemo2;
        break;
      case 3:
        version = dbf::kVersionMemo3;
        break;
      default:
        version = dbf::kVersionStandard;
        break;
    }
    if (enciphered_)
      version = static_cast<std::uint8_t>((version & 0xF0) | dbf::kVersionCipherNibble);
  }
  header_[dbf::kHdrVersion] = version;

  int y = 1900, m = 1, d = 1;
  const Date today = Date::today();
  if (!today.empty()) today.to_ymd(y, m, d);
  header_[dbf::kHdrYear] = static_cast<std::uint8_t>(std::clamp(y - 1900, 0, 255));
  header_[dbf::kHdrMonth] = static_cast<std::uint8_t>(m);
  header_[dbf::kHdrDay] = static_cast<std::uint8_t>(d);

  const bool lock_here = shared_ && !header_locked_;
  std::size_t done = 0;
  OsError err;
  if (shared_) {
    if (lock_here && !TakeHeaderLock()) return false;
    if (!RecordCountFromSize(record_count_)) {
      if (lock_here) ReleaseHeaderLock();
      return false;
    }
  } else {
    const std::uint64_t end = RecordOffset(record_count_ + 1);
    const std::uint8_t mark = dbf::kEofMark;
    err = data_file_->write_at(end, &mark, 1, done);
    if (!err && done == 1) err = data_file_->truncate(end + 1);
    if (err || done != 1) {
      RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
      return false;
    }
  }
  put_le32(&header_[dbf::kHdrRecordCount], record_count_);
  put_le16(&header_[dbf::kHdrHeaderLength], header_length_);
  put_le16(&header_[dbf::kHdrRecordLength], record_length_);
  err = data_file_->write_at(0, header_.data(), header_.size(), done);
  if (lock_here) ReleaseHeaderLock();
  if (err || done < header_.size()) {
    RaiseDbError(EG_WRITE, kSubWrite, file_name_, "", err.code, false, false);
    return false;
  }
  header_due_ = false;
  data_written_ = true;
  return true;
}

// ---- locks

bool DbfArea::TakeHeaderLock() {
  if (header_locked_) return true;
  // Taken with waiting; a failure here is the system refusing locks at all.
  if (OsError err = data_file_->lock(dbf::kLockBase, 1, true)) {
    RaiseDbError(EG_LOCK, 0, file_name_, "", err.code, false, false);
    return false;
  }
  header_locked_ = true;
  return true;
}

void DbfArea::ReleaseHeaderLock() {
  if (!header_locked_) return;
  data_file_->unlock(dbf::kLockBase, 1);
  header_locked_ = false;
}

bool DbfArea::LockRange(std::uint64_t offset, std::uint64_t length, bool wait) {
  return !data_file_->lock(offset, length, wait);
}

bool DbfArea::Lock(RecordNumber n, bool& granted) {
  granted = true;
  if (!shared_) return true;
  if (n == 0) {
    if (file_locked_) return true;
    granted = LockRange(dbf::kLockBase + 1, dbf::kFileLockLength, false);
    file_locked_ = granted;
  } else {
    for (RecordNumber r : locked_records_)
      if (r == n) return true;
    granted = file_locked_ || LockRange(dbf::kLockBase + n, 1, false);
    if (granted && !file_locked_) locked_records_.push_back(n);
  }
  // A freshly locked record may have been changed by its previous holder.
  if (granted && positioned_ && (n == 0 || n == record_number_) && !record_changed_)
    buffer_valid_ = false;
  return true;
}

bool DbfArea::Unlock(RecordNumber n) {
  if (!shared_ || !data_file_) return true;
  if (!GoCold()) return false;
  if (n == 0) {
    if (file_locked_) data_file_->unlock(dbf::kLockBase + 1, dbf::kFileLockLength);
    file_locked_ = false;
    for (RecordNumber r : locked_records_) data_file_->unlock(dbf::kLockBase + r, 1);
    locked_records_.clear();
    return true;
  }
  for (std::size_t i = 0; i < locked_records_.size(); ++i) {
    if (locked_records_[i] != n) continue;
    data_file_->unlock(dbf::kLockBase + n, 1);
    locked_records_.erase(locked_records_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  return true;
}

}  // namespace vardello::storage
