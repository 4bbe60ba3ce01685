// The "DBF" driver: opening and closing a table, moving the record pointer,
// the record buffer with its lazy reads and write-back, appends, header upkeep
// and locks. The header and descriptors are decoded in dbf_header, each
// field's bytes in dbf_fields; the byte layout is in dbf_format.h.
#include "storage/dbf1.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/value.h"
#include "storage/error_codes.h"

namespace vardello::storage {

namespace sub = subcode::driver;

// ---- construction

DbfArea::DbfArea() : DbfArea("DBF") {}
DbfArea::DbfArea(std::string driver_name) : WorkArea(std::move(driver_name)) {}
DbfArea::~DbfArea() { CloseFile(); }

std::unique_ptr<WorkArea> make_dbf_area() { return std::make_unique<DbfArea>(); }

ErrorAnswer DbfArea::RaiseDbError(int gencode, int code, const std::string& filename,
                                  const std::string& operation, int oscode, bool can_retry,
                                  bool can_default) {
  Error e = Error::make(gencode, code, driver_name_);
  e.filename = filename;
  e.operation = operation;
  e.oscode = oscode;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return RaiseError(e);
}

// ---- open and close

namespace {

bool has_extension(const std::string& name) { return !split_file_name(name).extension.empty(); }

std::string alias_from_file(const std::string& name) {
  std::string base = rtrim(upper(split_file_name(name).base));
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
  Error open_error = Error::make(EG_OPEN, sub::kOpenTable, driver_name_);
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
  std::string key = upper(alias);
  auto refuse = [&](int gencode, int code) {
    Error e = Error::make(gencode, code, kSubsystemDbcmd);
    e.operation = alias;
    e.can_default = true;
    raise_error(e);
    return false;
  };
  if (!alias_is_legal(key)) return refuse(EG_BADALIAS, subcode::dbcmd::kBadAlias);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  const int holder = area_of_alias(key);
  if (holder != 0 && holder != area_number_) return refuse(EG_DUPALIAS, subcode::dbcmd::kDupAlias);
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
  data_written_ = false;
  append_pending_.clear();
  append_buffering_ = bulk_open_ = false;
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
  // The file is closed whatever fails on the way. A record whose write failed
  // is tried once more, which mends a failure that passed or a write cut
  // short; the process error handler does not log the same failure twice.
  // A failure ends the writing: the steps after it would only fail again, or
  // stamp a table whose last record did not reach the file as complete.
  // Locks are released in any case.
  bool ok = GoCold();
  if (!ok && record_changed_) ok = GoCold();
  if (ok) ok = WritePendingAppends();
  if (ok) ok = WriteWaitingChanges();
  if (ok) ok = EndBulkAppend();
  ReleaseLocks();
  if (ok && header_due_ && !read_only_) ok = WriteHeader();
  // A commit that fails may have left the data short of the disk: as in
  // Flush, that is a write error, not a quiet close.
  if (ok) ok = CommitData();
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
  auto fail = [&](int gencode, int code, int oscode, bool can_retry) {
    retry =
        RaiseDbError(gencode, code, file_name_, "", oscode, can_retry, true) == ErrorAnswer::retry;
    return false;
  };

  std::size_t done = 0;
  OsError err = data_file_->read_at(0, header_.data(), header_.size(), done);
  if (err || done < header_.size()) return fail(EG_READ, sub::kRead, err.code, true);

  const std::uint8_t flags = header_[dbf::kHdrTableFlags];
  dbf::TableVersion version;
  if (!dbf::decode_version(header_[dbf::kHdrVersion], flags, version))
    return fail(EG_CORRUPTION, sub::kCorrupt, 0, true);
  // No table cipher is part of this system: an enciphered table could be
  // neither read nor written correctly, so it is refused as unreadable.
  if (version.enciphered) return fail(EG_CORRUPTION, sub::kCorrupt, 0, false);
  version_ = version;
  has_structural_index_ = (flags & dbf::kFlagStructuralIndex) != 0;
  header_length_ = get_le16(&header_[dbf::kHdrHeaderLength]);

  const std::size_t slots =
      header_length_ > dbf::kHeaderSize ? (header_length_ - dbf::kHeaderSize) / 32 : 0;
  std::vector<std::uint8_t> area(slots * dbf::kDescriptorSize);
  if (!area.empty()) {
    err = data_file_->read_at(dbf::kHeaderSize, area.data(), area.size(), done);
    if (err) return fail(EG_READ, sub::kRead, err.code, true);
    if (done < area.size()) return fail(EG_CORRUPTION, sub::kCorrupt, 0, true);
  }

  dbf::TableStructure structure;
  if (!dbf::decode_descriptors(area.data(), slots, version_.table_kind, structure))
    return fail(EG_CORRUPTION, sub::kCorrupt, 0, false);
  fields_ = std::move(structure.fields);
  codecs_ = std::move(structure.codecs);
  blank_for_append_.clear();
  layout_ = structure.layout;
  record_length_ = structure.record_length;
  has_autoinc_ = structure.has_autoinc;
  has_memo_ = structure.has_memo;
  has_stamp_fields_ = structure.has_stamp_fields;
  return true;
}

// Whole records only: bytes after the last whole record (the end-of-file
// mark, a partial record) are not counted. Two more rules keep out records
// that nobody finished writing, and only those:
//  - When the header says that a bulk append is under way (kTransactionOpen),
//    the records after the header's count are that append's, which did not
//    get as far as its last header write: none of them count.
//  - A last record that holds what a lost disk sector holds is not counted: a
//    power cut tore its write, the disk keeping a later sector and losing the
//    first, where the record then starts with the old end-of-file mark or a
//    zero byte followed by zero bytes up to the end of that sector. A record
//    with any other bytes there was written by somebody, whatever its
//    deletion flag says, and is counted (also past the header's count: a
//    header may reach the disk before or after its record does).
// The next header write cuts off what is not counted.
bool DbfArea::RecordCountFromSize(RecordNumber& out) {
  if (!WritePendingAppends()) return false;
  std::uint64_t size = 0;
  if (OsError err = data_file_->size(size)) {
    RaiseDbError(EG_READ, sub::kRead, file_name_, "", err.code, false, false);
    return false;
  }
  std::uint64_t count = size > header_length_ ? (size - header_length_) / record_length_ : 0;
  // Record numbers are 32-bit; anything beyond cannot be addressed.
  if (count > 0xFFFFFFFEu) count = 0xFFFFFFFEu;
  if (header_[dbf::kHdrTransaction] & dbf::kTransactionOpen) {
    // Shared mode keeps the mark (its header writes cut nothing off), and
    // counts this area's own appends past the header's count.
    count = std::min<std::uint64_t>(
        count, std::max<std::uint64_t>(get_le32(&header_[dbf::kHdrRecordCount]), record_count_));
  }
  if (count > 0) {
    bool torn = false;
    if (!LastRecordLostItsStart(static_cast<RecordNumber>(count), torn)) return false;
    if (torn) --count;
  }
  out = static_cast<RecordNumber>(count);
  return true;
}

// True in `torn` when record n starts with the bytes of a sector that never
// reached the disk (see RecordCountFromSize). Sectors are taken as 512
// bytes, the smallest a disk writes: a larger one lost holds zero bytes
// there too.
bool DbfArea::LastRecordLostItsStart(RecordNumber n, bool& torn) {
  constexpr std::uint64_t kSector = 512;
  const std::uint64_t at = RecordOffset(n);
  const std::size_t span = static_cast<std::size_t>(
      std::min<std::uint64_t>(record_length_, kSector - at % kSector));
  std::uint8_t bytes[kSector];
  std::size_t done = 0;
  const OsError err = data_file_->read_at(at, bytes, span, done);
  if (err || done != span) {
    RaiseDbError(EG_READ, sub::kRead, file_name_, "", err.code, false, false);
    return false;
  }
  torn = (bytes[0] == 0x00 || bytes[0] == dbf::kEofMark) &&
         std::all_of(bytes + 1, bytes + span, [](std::uint8_t b) { return b == 0; });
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
    RaiseDbError(EG_DATATYPE, sub::kDataType, "", "", 0, false, false);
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
    RaiseDbError(EG_READ, sub::kRead, file_name_, "", err.code, false, false);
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
//
// The block is read ahead only for a record near the one read last (or for
// the first record read): a scan in either direction gets its records a
// block at a time. A record far from the last one, as the rows of a page in
// an index order mostly are, is read alone: a block would be read for one
// record of it.
bool DbfArea::ReadRecordBytes(RecordNumber n, OsError& err) {
  if (!WritePendingAppends()) return false;
  std::size_t done = 0;
  if (shared_) {
    err = data_file_->read_at(RecordOffset(n), record_.data(), record_.size(), done);
    return !err && done == record_.size();
  }
  if (n < read_ahead_first_ || n >= read_ahead_first_ + read_ahead_count_) {
    const std::uint32_t block = std::max<std::uint32_t>(1, 65536u / record_length_);
    const bool near = last_read_ == 0 || (n > last_read_ ? n - last_read_ : last_read_ - n) <= block;
    // Moving backwards, the block ends at n; otherwise it starts there.
    RecordNumber first = n;
    if (near && last_read_ > n) first = n > block ? n - block + 1 : 1;
    const std::uint32_t count = std::min<std::uint32_t>(
        near ? block : 1, record_count_ >= first ? record_count_ - first + 1 : 1);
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
  if (!WritePendingAppends()) return false;
  std::size_t done = 0;
  const OsError err = data_file_->read_at(RecordOffset(first), out,
                                          static_cast<std::size_t>(count) * record_length_, done);
  if (err) {
    RaiseDbError(EG_READ, sub::kRead, file_name_, "", err.code, false, false);
    return false;
  }
  got = static_cast<std::uint32_t>(done / record_length_);
  return true;
}

void DbfArea::FillBlank(bool for_append) {
  if (!for_append) {
    record_.assign(record_length_, 0);
    dbf::blank_record(layout_, fields_, codecs_, false, record_.data());
    return;
  }
  // Every append starts from the same bytes: they are made once.
  if (blank_for_append_.size() != record_length_) {
    blank_for_append_.assign(record_length_, 0);
    dbf::blank_record(layout_, fields_, codecs_, true, blank_for_append_.data());
  }
  record_.assign(blank_for_append_.begin(), blank_for_append_.end());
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
  const std::size_t i = static_cast<std::size_t>(index) - 1;
  if (dbf::decode_field(layout_, fields_[i], codecs_[i], record, out)) return true;
  // A memo-layer field: its contents live in a memo file this driver does not
  // read.
  RaiseDbError(EG_DATATYPE, sub::kDataType, "", fields_[i].name, 0, false, false);
  return false;
}

// ---- field writes

bool DbfArea::GoHot() {
  if (read_only_) {
    RaiseDbError(EG_READONLY, sub::kReadOnly, "", "", 0, false, false);
    return false;
  }
  if (shared_ && !file_locked_) {
    bool locked = false;
    for (RecordNumber n : locked_records_) locked = locked || n == record_number_;
    if (!locked) {
      RaiseDbError(EG_UNLOCKED, sub::kUnlocked, "", "", 0, false, false);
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
  // An unstorable value: "default" lets the assignment count as done.
  auto refuse = [&](int gencode, int code) {
    return RaiseDbError(gencode, code, "", f.name, 0, false, true) == ErrorAnswer::use_default;
  };
  switch (dbf::encode_field(layout_, f, codecs_[field_index], value, record_.data())) {
    case dbf::Encoded::stored:
      return true;
    case dbf::Encoded::too_wide:
      return refuse(EG_DATAWIDTH, sub::kDataWidth);
    case dbf::Encoded::wrong_type:
      break;
  }
  return refuse(EG_DATATYPE, sub::kDataType);
}

dbf::Encoded DbfArea::TryEncode(int index, const Value& value,
                                std::vector<std::uint8_t>& scratch) const {
  if (index < 1 || index > static_cast<int>(fields_.size())) return dbf::Encoded::wrong_type;
  if (scratch.size() != record_length_) {
    scratch.assign(record_length_, 0);
    dbf::blank_record(layout_, fields_, codecs_, false, scratch.data());
  }
  const std::size_t i = static_cast<std::size_t>(index) - 1;
  return dbf::encode_field(layout_, fields_[i], codecs_[i], value, scratch.data());
}

bool DbfArea::ScanField(int index, const std::function<void(RecordNumber, const Value&)>& visit,
                        const std::function<bool(const std::uint8_t* field)>& skip) {
  if (index < 1 || index > static_cast<int>(fields_.size())) return false;
  const std::size_t offset = fields_[static_cast<std::size_t>(index) - 1].offset;
  if (!GoCold() || !RefreshRecordCount()) return false;
  const RecordNumber count = record_count_;
  // About a megabyte at a time: few reads, and the block stays in the cache.
  const std::uint32_t block = std::max<std::uint32_t>(1, (1u << 20) / record_length_);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block) * record_length_);
  Value value;
  for (RecordNumber first = 1; first <= count;) {
    const std::uint32_t want = std::min<std::uint32_t>(block, count - first + 1);
    std::uint32_t got = 0;
    if (!ReadRawRecords(first, want, bytes.data(), got)) return false;
    if (got == 0) {
      // The file ends before the records it was counted with.
      RaiseDbError(EG_READ, sub::kRead, file_name_, "", 0, false, false);
      return false;
    }
    for (std::uint32_t k = 0; k < got; ++k) {
      const std::uint8_t* record = &bytes[static_cast<std::size_t>(k) * record_length_];
      if (skip && skip(record + offset)) continue;
      if (!DecodeField(record, index, value)) return false;
      visit(first + k, value);
    }
    first += got;
  }
  return true;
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

bool DbfArea::SetAppendBuffering(bool on) {
  if (on == append_buffering_ || shared_) return WritePendingAppends();
  if (!on) {
    append_buffering_ = false;
    return GoCold() && EndBulkAppend() && (!header_due_ || WriteHeader()) && CommitData();
  }
  if (read_only_) {
    RaiseDbError(EG_READONLY, sub::kReadOnly, "", "", 0, false, false);
    return false;
  }
  // The header that marks the append as under way is on the disk before the
  // first appended record is written: a power cut at any moment after it
  // leaves the table with none of the append's records or, once the closing
  // header write is on the disk, all of them.
  if (!GoCold()) return false;
  bulk_open_ = true;
  if (!WriteHeader() || !CommitData()) {
    bulk_open_ = false;
    return false;
  }
  append_buffering_ = true;
  return true;
}

bool DbfArea::EndBulkAppend() {
  if (!bulk_open_) return true;
  // The records and what waits above them go to the disk before the header
  // that counts them and clears the mark.
  if (!WritePendingAppends() || !WriteWaitingChanges() || !CommitData()) return false;
  bulk_open_ = false;
  append_buffering_ = false;
  header_due_ = true;
  return true;
}

bool DbfArea::CommitData() {
  if (!settings().hard_commit || !data_written_) return true;
  if (const OsError err = data_file_->commit()) {
    RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
    return false;
  }
  data_written_ = false;
  return true;
}

bool DbfArea::WritePendingAppends() {
  if (append_pending_.empty()) return true;
  std::size_t done = 0;
  const OsError err = data_file_->write_at(RecordOffset(append_first_), append_pending_.data(),
                                           append_pending_.size(), done);
  if (err || done != append_pending_.size()) {
    // The records stay collected, where the next write puts them again: a
    // later block must not reach the file past a gap, nor a header count
    // records that are not there. The file may hold part of them now.
    read_ahead_count_ = 0;
    RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
    return false;
  }
  append_pending_.clear();
  data_written_ = true;
  return true;
}

bool DbfArea::WriteRecord() {
  if (append_buffering_ && appended_) {
    const std::size_t pending = append_pending_.size() / record_length_;
    if (pending != 0 && record_number_ != append_first_ + pending && !WritePendingAppends())
      return false;
    if (append_pending_.empty()) append_first_ = record_number_;
    append_pending_.insert(append_pending_.end(), record_.begin(), record_.end());
    if (record_number_ >= read_ahead_first_ &&
        record_number_ < read_ahead_first_ + read_ahead_count_)
      std::memcpy(&read_ahead_[static_cast<std::size_t>(record_number_ - read_ahead_first_) *
                               record_length_],
                  record_.data(), record_length_);
    if (append_pending_.size() >= (1u << 20)) return WritePendingAppends();
    return true;
  }
  if (!WritePendingAppends()) return false;
  std::size_t done = 0;
  const OsError err =
      data_file_->write_at(RecordOffset(record_number_), record_.data(), record_.size(), done);
  if (err || done < record_.size()) {
    // The file may hold part of the record now: forget what was read ahead.
    read_ahead_count_ = 0;
    RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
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
  return WriteHotRecord() && MarkRecordCold();
}

bool DbfArea::WriteHotRecord() {
  // A write that fails must not count the row version up: the next attempt
  // stamps the record again.
  const bool stamp = version_.table_kind == dbf::kTableExtended && has_stamp_fields_;
  std::vector<std::uint8_t> unstamped;
  if (stamp) {
    unstamped = record_;
    dbf::stamp_record(fields_, record_.data());
  }
  if (!WriteRecord()) {
    if (stamp) record_ = std::move(unstamped);
    return false;
  }
  data_written_ = true;
  return true;
}

bool DbfArea::MarkRecordCold() {
  record_changed_ = false;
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
      RaiseDbError(EG_READ, sub::kRead, file_name_, "", err.code, false, false);
      return false;
    }
    const std::uint32_t value = get_le32(d + dbf::kFldAutoIncNext);
    put_le32(d + dbf::kFldAutoIncNext, value + d[dbf::kFldAutoIncStep]);
    err = data_file_->write_at(at, d, sizeof d, done);
    if (err || done < sizeof d) {
      RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
      return false;
    }
    dbf::put_autoinc_value(f, value, record_.data());
  }
  return true;
}

bool DbfArea::Append(bool unlock_others) {
  if (!GoCold()) return false;
  if (read_only_) {
    RaiseDbError(EG_READONLY, sub::kReadOnly, "", "", 0, false, false);
    return false;
  }
  // Record numbers are 32-bit and the phantom record needs one of them.
  if (record_count_ >= 0xFFFFFFFEu) {
    RaiseDbError(EG_LIMIT, subcode::kNone, file_name_, "", 0, false, false);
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
        RaiseDbError(EG_APPENDLOCK, sub::kAppendLock, "", "", 0, false, true);
        return false;
      }
      locked_records_.push_back(n);
    }
  }
  // Shared mode: the append lock is given back however the append ends, by
  // a handler's own exception too.
  struct AppendLock {
    DbfArea* area;
    ~AppendLock() {
      if (area) area->ReleaseHeaderLock();
    }
  } append_lock{shared_ ? this : nullptr};
  FillBlank(true);
  if (has_autoinc_ && !TakeAutoIncrement()) return false;
  ++record_count_;
  record_number_ = record_count_;
  buffer_valid_ = positioned_ = appended_ = record_changed_ = header_due_ = true;
  deleted_ = found_ = eof_ = bof_ = false;
  if (shared_) return GoCold();
  return true;
}

bool DbfArea::Flush() {
  bool ok = GoCold() && WritePendingAppends() && WriteWaitingChanges();
  // Under a bulk append the records reach the disk before the header that
  // counts them.
  if (ok && header_due_ && bulk_open_) ok = CommitData();
  if (ok && header_due_) ok = WriteHeader();
  return CommitData() && ok;
}

bool DbfArea::WriteHeader() {
  if (read_only_) {
    RaiseDbError(EG_READONLY, sub::kReadOnly, "", "", 0, false, false);
    return false;
  }
  if (!WritePendingAppends()) return false;
  dbf::stamp_header(version_, has_autoinc_, has_structural_index_, header_);
  // The mark of a bulk append: set while one is under way; cleared by the
  // first header write after it, which cuts off what an unfinished one left.
  // A shared table is never cut, so it keeps a mark it was opened with.
  if (!shared_) {
    header_[dbf::kHdrTransaction] = static_cast<std::uint8_t>(
        (header_[dbf::kHdrTransaction] & ~dbf::kTransactionOpen) |
        (bulk_open_ ? dbf::kTransactionOpen : 0));
  }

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
      RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
      return false;
    }
  }
  put_le32(&header_[dbf::kHdrRecordCount], record_count_);
  put_le16(&header_[dbf::kHdrHeaderLength], header_length_);
  put_le16(&header_[dbf::kHdrRecordLength], record_length_);
  err = data_file_->write_at(0, header_.data(), header_.size(), done);
  if (lock_here) ReleaseHeaderLock();
  if (err || done < header_.size()) {
    RaiseDbError(EG_WRITE, sub::kWrite, file_name_, "", err.code, false, false);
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
    RaiseDbError(EG_LOCK, subcode::kNone, file_name_, "", err.code, false, false);
    return false;
  }
  header_locked_ = true;
  return true;
}

void DbfArea::ReleaseLocks() {
  if (!shared_ || !data_file_) return;
  if (file_locked_) data_file_->unlock(dbf::kLockBase + 1, dbf::kFileLockLength);
  file_locked_ = false;
  for (RecordNumber r : locked_records_) data_file_->unlock(dbf::kLockBase + r, 1);
  locked_records_.clear();
  ReleaseHeaderLock();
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
    ReleaseLocks();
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
