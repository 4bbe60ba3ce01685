#include "storage/dbfntx1/ntx_area.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/settings.h"
#include "common/text.h"
#include "storage/dbfntx1/build.h"
#include "storage/dbfntx1/key_expr.h"
#include "storage/dbfntx1/key_scan.h"
#include "storage/dbfntx1/tree.h"
#include "storage/dbfntx1/verify.h"

namespace vardello::storage {

using ntx::FindMode;
using ntx::IndexFile;
using ntx::IndexTag;
using ntx::OperationFailed;

namespace {

std::size_t g_build_run_size = 0;

// Skips of at least this many keys go to their key by its position instead
// of key by key.
constexpr long kLongSkip = 64;

class ReadGuard {
 public:
  explicit ReadGuard(IndexFile& file) : file_(&file) { file.ReadLock(); }
  ~ReadGuard() { Release(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  void Release() {
    if (file_) file_->ReadUnlock();
    file_ = nullptr;
  }

 private:
  IndexFile* file_;
};

// Releasing writes the changed pages back; leaving the scope without a
// release (an error on the way) drops them. A lock that the file gave back
// before it raised an error is not given back again.
class WriteGuard {
 public:
  explicit WriteGuard(IndexFile& file) : file_(&file), lock_(file.WriteLock()) {}
  ~WriteGuard() { Abort(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  // A failed write-back gives the lock back itself (IndexFile::WriteUnlock).
  void Release() {
    IndexFile* file = file_;
    file_ = nullptr;
    if (file) file->WriteUnlock(lock_);
  }
  // Gives the lock back now, dropping the changes made under it.
  void Abort() {
    IndexFile* file = file_;
    file_ = nullptr;
    if (file) file->WriteAbort(lock_);
  }

 private:
  IndexFile* file_;
  std::uint64_t lock_;
};

bool same_file_name(const std::string& a, const std::string& b) {
  return equal_ignoring_case(a, b);
}

}  // namespace

NtxArea::NtxArea() : DbfArea("DBFNTX") {}
NtxArea::~NtxArea() = default;

std::unique_ptr<WorkArea> make_ntx_area() { return std::make_unique<NtxArea>(); }

void NtxArea::set_build_run_size(std::size_t entries) { g_build_run_size = entries; }

ErrorAnswer NtxArea::RaiseNtx(int gencode, int code, const std::string& filename, int oscode,
                              bool can_retry, bool can_default) {
  Error e = Error::make(gencode, code, driver_name_);
  e.filename = filename;
  e.oscode = oscode;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return RaiseError(e);
}

std::unique_ptr<IndexFile> NtxArea::MakeIndexFile(const std::string& name,
                                                  std::unique_ptr<File> file, bool read_only) {
  return std::make_unique<IndexFile>(name, std::move(file), shared_, read_only,
                                     [this](Error& e) { return RaiseError(e); });
}

void NtxArea::Renumber() {
  int n = 0;
  for (auto& f : files_) f->tag().number = ++n;
}

void NtxArea::CloseIndex(std::size_t i) {
  if (focus_ == &files_[i]->tag()) focus_ = nullptr;
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
  Renumber();
}

bool NtxArea::CommitIndexes() {
  try {
    for (auto& f : files_) {
      f->WriteWaiting();
      if (settings().hard_commit) f->Commit();
    }
  } catch (const OperationFailed&) {
    return false;
  }
  return true;
}

bool NtxArea::WritePendingPages() {
  try {
    for (auto& f : files_) f->WriteWaiting();
  } catch (const OperationFailed&) {
    return false;
  }
  return true;
}

// ---- keys of the current record

void NtxArea::CurrentKey(IndexTag& tag, std::uint8_t* out) {
  if (!ReadCurrentRecord()) throw OperationFailed{};
  KeyReader(*this, tag).Read(record_buffer(), out);
}

bool NtxArea::ForHolds(IndexTag& tag) {
  if (tag.for_expr.field == 0) return true;
  Value v;
  if (!ReadCurrentRecord() || !DecodeField(record_buffer(), tag.for_expr.field, v))
    throw OperationFailed{};
  v = ntx::apply_key_expr(tag.for_expr, std::move(v));
  return !v.is_logical() || v.as_logical();
}

bool NtxArea::RefreshCurrentKey(IndexTag& tag) {
  if (!positioned_) {
    tag.clear_position();
    return false;
  }
  if (!tag.path.empty() && tag.cur_rec == record_number_) return true;
  std::vector<std::uint8_t> key(static_cast<std::size_t>(tag.key.length));
  CurrentKey(tag, key.data());
  ntx::FindKey(tag, key.data(), key.size(), FindMode::record, record_number_);
  if (tag.cur_rec == record_number_) return true;
  if (tag.template_tag && ntx::GoTopKey(tag)) {
    do {
      if (tag.cur_rec == record_number_) return true;
    } while (ntx::NextKey(tag));
  }
  return false;
}

// ---- movement

bool NtxArea::GoTop() {
  if (!focus_) return DbfArea::GoTop();
  if (!GoCold()) return false;
  RecordNumber target = 0;
  try {
    ReadGuard lock(*focus_->file);
    if (ntx::GoTopKey(*focus_)) target = focus_->cur_rec;
  } catch (const OperationFailed&) {
    return false;
  }
  at_top_ = true;
  at_bottom_ = false;
  if (!GoTo(target)) return false;
  return SkipFilter(1);
}

bool NtxArea::GoBottom() {
  if (!focus_) return DbfArea::GoBottom();
  if (!GoCold()) return false;
  RecordNumber target = 0;
  try {
    ReadGuard lock(*focus_->file);
    if (ntx::GoBottomKey(*focus_)) target = focus_->cur_rec;
  } catch (const OperationFailed&) {
    return false;
  }
  at_bottom_ = true;
  at_top_ = false;
  if (!GoTo(target)) return false;
  return SkipFilter(-1);
}

bool NtxArea::SkipRaw(long n) {
  if (n == 0 || !focus_) return DbfArea::SkipRaw(n);
  if (!GoCold()) return false;
  IndexTag& tag = *focus_;
  RecordNumber target = 0;
  bool set_bof = false;
  try {
    ReadGuard lock(*tag.file);
    bool located = RefreshCurrentKey(tag);
    long steps = n < 0 ? -n : n;
    if (!located && n < 0 && !positioned_) {
      // From the phantom record the last key is the first step back.
      located = ntx::GoBottomKey(tag);
      --steps;
      if (!located) {
        set_bof = true;  // an empty order
      }
    }
    if (located) {
      bool ran_off = false;
      if (steps >= kLongSkip) {
        // The key `steps` away by its position, through the subtree counts.
        const std::uint64_t here = ntx::KeyPosition(tag);
        const std::uint64_t total = ntx::CountKeys(tag, tag.root);
        const std::uint64_t distance = static_cast<std::uint64_t>(steps);
        if (n > 0) {
          ran_off = here + distance > total ||
                    !ntx::GoToKeyNo(tag, static_cast<std::uint32_t>(here + distance));
        } else {
          ran_off =
              distance >= here || !ntx::GoToKeyNo(tag, static_cast<std::uint32_t>(here - distance));
        }
      } else {
        for (long i = 0; i < steps; ++i) {
          if (!(n > 0 ? ntx::NextKey(tag) : ntx::PrevKey(tag))) {
            ran_off = true;
            break;
          }
        }
      }
      if (!ran_off) {
        target = tag.cur_rec;
      } else if (n < 0) {
        if (ntx::GoTopKey(tag)) target = tag.cur_rec;
        set_bof = true;
      }
    } else if (n < 0 && positioned_) {
      if (ntx::GoTopKey(tag)) target = tag.cur_rec;
      set_bof = true;
    }
  } catch (const OperationFailed&) {
    return false;
  }
  if (!GoTo(target)) return false;
  if (set_bof) bof_ = true;
  return true;
}

bool NtxArea::Seek(const Value& key, bool soft, bool find_last) {
  if (!GoCold()) return false;
  if (!focus_) {
    RaiseNtx(EG_NOORDER, subcode::driver::kNotIndexed, "", 0, false, true);
    return false;
  }
  IndexTag& tag = *focus_;
  at_top_ = at_bottom_ = false;
  eof_ = false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tag.key.length));
  ntx::encode_key(key, tag.key, bytes.data());
  const std::size_t len = ntx::search_length(key, tag.key);
  bool found = false;
  RecordNumber target = 0;
  try {
    ReadGuard lock(*tag.file);
    found = ntx::FindKey(tag, bytes.data(), len, find_last ? FindMode::last : FindMode::normal);
    if ((found || soft) && tag.cur_rec != 0) target = tag.cur_rec;
  } catch (const OperationFailed&) {
    return false;
  }
  if (!GoTo(target)) return false;
  found_ = found && positioned_;
  bof_ = !positioned_ && record_number_ == 1;
  return true;
}

// ---- key upkeep

bool NtxArea::GoHot() {
  if (!DbfArea::GoHot()) return false;
  try {
    for (auto& f : files_) {
      IndexTag& tag = f->tag();
      tag.hot_valid = false;
      if (f->read_only() || tag.custom) continue;
      tag.hot_key.resize(static_cast<std::size_t>(tag.key.length));
      CurrentKey(tag, tag.hot_key.data());
      tag.hot_for = ForHolds(tag);
      tag.hot_valid = true;
    }
  } catch (const OperationFailed&) {
    return false;
  }
  return true;
}

// The record stays hot until its keys are in every index as well, so a key
// update that fails is made by the next GoCold, which writes the record again
// and carries on from the first index not yet updated.
bool NtxArea::GoCold() {
  if (!record_changed_) return true;
  if (!WriteHotRecord()) return false;
  try {
    UpdateIndexes(appended_);
    for (auto& f : files_) f->WritePending();
  } catch (const OperationFailed&) {
    return false;
  }
  for (auto& f : files_) f->tag().hot_valid = false;
  return MarkRecordCold();
}

// A tag's hot key says under which key the index holds the record (hot FOR:
// whether it holds it at all). GoHot captures it before the first change; an
// appended record has none until its key has been added. Once a tag's
// update is made, its hot key is the new key, so an update interrupted by a
// failure in a later index is not made twice in this one. The hot key is
// set before the write lock is released: a write-back that fails keeps the
// update in the cache of an exclusive file, and a shared file that drops it
// puts the hot key back as its lock found it (IndexFile::WriteUnlock), both
// before the error is raised, so the handler finds each tag saying what its
// file holds.
void NtxArea::UpdateIndexes(bool appended) {
  const RecordNumber record = record_number_;
  for (auto& f : files_) {
    IndexFile& file = *f;
    IndexTag& tag = file.tag();
    if (file.read_only() || tag.custom || (appended && tag.changes_only)) continue;
    const std::size_t key_len = static_cast<std::size_t>(tag.key.length);
    std::uint8_t key[ntx::kMaxKeyLen];
    CurrentKey(tag, key);
    const bool for_now = ForHolds(tag);
    bool remove = false, add = false;
    if (!tag.hot_valid) {
      if (!appended) continue;
      add = for_now;
    } else if (std::memcmp(key, tag.hot_key.data(), key_len) == 0) {
      if (for_now == tag.hot_for) continue;
      remove = !for_now;
      add = for_now;
    } else {
      remove = tag.hot_for || tag.partial;
      add = for_now;
    }
    if (!remove && !add) {
      tag.hot_key.assign(key, key + key_len);
      tag.hot_for = false;
      tag.hot_valid = true;
      continue;
    }
    // Adds the new key when `add_it` and the index does not hold it yet, makes
    // it the hot key and releases the lock, which writes the changes back.
    auto add_and_release = [&](WriteGuard& lock, bool add_it, bool held) {
      const bool added = held || (add_it && ntx::AddKey(tag, key, record));
      if (added && !held && tag.key_count != 0 && !shared_) ++tag.key_count;
      tag.hot_key.assign(key, key + key_len);
      tag.hot_for = added;
      tag.hot_valid = true;
      tag.recheck = false;
      lock.Release();
    };
    // An update made again after a failed write-back of a shared file may
    // find part of it made already.
    const bool recheck = tag.recheck;
    WriteGuard lock(file);
    if (remove) {
      const bool on_it = !tag.path.empty() && tag.cur_rec == record &&
                         std::memcmp(tag.cur_key.data(), tag.hot_key.data(), key_len) == 0;
      if (!on_it) ntx::FindKey(tag, tag.hot_key.data(), key_len, FindMode::record, record);
      if (tag.cur_rec == record) {
        ntx::DeleteKey(tag);
        if (tag.key_count != 0 && !shared_) --tag.key_count;
      } else if (tag.changes_only) {
        add = false;
      } else if (!recheck && !tag.partial && !tag.unique) {
        // The old entry is missing: the file was damaged. The error is
        // raised with the lock given back (nothing was changed under it), and
        // the new key is still added when the handler lets it pass.
        lock.Abort();
        if (RaiseNtx(EG_CORRUPTION, subcode::driver::kCorrupt, file.name(), 0, false, true) !=
            ErrorAnswer::use_default)
          throw OperationFailed{};
        WriteGuard again(file);
        add_and_release(again, add, false);
        continue;
      }
    }
    const bool held = add && recheck && ntx::FindKey(tag, key, key_len, FindMode::record, record) &&
                      tag.cur_rec == record;
    add_and_release(lock, add, held);
  }
}

bool NtxArea::Flush() { return DbfArea::Flush() && CommitIndexes(); }

// The table's close writes the record back through GoCold (keys included) and
// commits its file when hard commits are on; the index files written since
// their last commit go to the disk with it. As in the table's close, a
// failure ends the writing: the index files are then closed with the changes
// already made written, without a commit and without a second error.
bool NtxArea::Close() {
  bool ok = DbfArea::Close();
  if (ok) {
    ok = CommitIndexes();
  } else {
    for (auto& f : files_) f->WriteWaitingQuietly();
  }
  focus_ = nullptr;
  while (!files_.empty()) CloseIndex(files_.size() - 1);
  return ok;
}

// ---- the order list

bool NtxArea::OrderListAdd(const std::string& bag_name) {
  if (!GoCold()) return false;
  if (bag_name.empty()) return false;
  const std::string full = ntx::index_file_name(bag_name);
  bool present = false;
  for (auto& f : files_) present = present || same_file_name(f->name(), full);
  if (!present && !OpenIndex(full)) return false;
  if (!focus_ && !files_.empty()) {
    for (auto& f : files_) {
      if (same_file_name(f->name(), full)) {
        focus_ = &f->tag();
        break;
      }
    }
    return GoTop();
  }
  return true;
}

bool NtxArea::OpenIndex(const std::string& full) {
  std::unique_ptr<File> handle;
  for (;;) {
    const OsError err =
        file_system().open(full, read_only_ ? OpenMode::read_only : OpenMode::read_write,
                           shared_ ? ShareMode::shared : ShareMode::exclusive, handle);
    if (!err) break;
    handle.reset();
    if (RaiseNtx(EG_OPEN, subcode::driver::kOpenIndex, full, err.code, true, true) !=
        ErrorAnswer::retry)
      return false;
  }
  files_.push_back(MakeIndexFile(full, std::move(handle), read_only_));
  Renumber();
  IndexFile& file = *files_.back();
  // A handler that leaves by an exception of its own leaves no half-open
  // index in the order list.
  try {
    return ReadOpenedIndex(file);
  } catch (...) {
    if (!files_.empty() && files_.back().get() == &file) {
      files_.pop_back();
      Renumber();
    }
    throw;
  }
}

// The rest of an open: header, key expression, key type. The file is the
// last of the order list; it is taken off the list when it is refused.
bool NtxArea::ReadOpenedIndex(IndexFile& file) {
  const std::string full = file.name();
  IndexTag& tag = file.tag();
  auto refuse = [&](bool raise) {
    files_.pop_back();
    Renumber();
    if (raise) RaiseNtx(EG_CORRUPTION, subcode::driver::kCorrupt, full, 0, false, false);
    return false;
  };
  try {
    if (!file.ReadHeader()) return refuse(true);
  } catch (const OperationFailed&) {
    return refuse(false);
  }
  if (!ntx::compile_key_expr(tag.key_text, *this, tag.expr)) return refuse(true);
  if (!tag.for_text.empty() && !ntx::compile_key_expr(tag.for_text, *this, tag.for_expr))
    return refuse(true);
  // The key type is not stored: it is the type of the key on the current
  // record.
  Value value;
  if (!ReadCurrentRecord() || !DecodeField(record_buffer(), tag.expr.field, value)) {
    files_.pop_back();
    Renumber();
    return false;
  }
  value = ntx::apply_key_expr(tag.expr, std::move(value));
  switch (value.type()) {
    case Value::Type::character:
      tag.key.type = 'C';
      break;
    case Value::Type::numeric:
      tag.key.type = 'N';
      break;
    case Value::Type::date:
      tag.key.type = 'D';
      break;
    case Value::Type::logical:
      tag.key.type = 'L';
      break;
    default:
      return refuse(true);
  }
  return true;
}

bool NtxArea::OrderListClear() {
  const bool ok = GoCold() && WritePendingPages();
  focus_ = nullptr;
  while (!files_.empty()) CloseIndex(files_.size() - 1);
  return ok;
}

bool NtxArea::OrderListFocus(const Value& order, std::string& previous) {
  previous = focus_ ? focus_->name : std::string();
  if (order.is_nil()) return true;
  IndexTag* chosen = nullptr;
  if (order.is_numeric()) {
    const double n = order.as_numeric().as_double();
    if (n >= 1 && n <= static_cast<double>(files_.size()))
      chosen = &files_[static_cast<std::size_t>(n) - 1]->tag();
  } else if (order.is_character()) {
    for (auto& f : files_) {
      if (ntx::tag_names_equal(f->tag().name, rtrim(order.as_character()))) {
        chosen = &f->tag();
        break;
      }
    }
  }
  focus_ = chosen;
  return true;
}

bool NtxArea::OrderNumber(int& out) {
  out = focus_ ? focus_->number : 0;
  return true;
}

bool NtxArea::OrderKeyNo(std::uint32_t& out) {
  out = 0;
  if (!GoCold()) return false;
  if (!focus_) {
    out = record_number_;
    return true;
  }
  try {
    ReadGuard lock(*focus_->file);
    if (RefreshCurrentKey(*focus_)) out = ntx::KeyPosition(*focus_);
  } catch (const OperationFailed&) {
    return false;
  }
  return true;
}

bool NtxArea::OrderKeyCount(std::uint32_t& out) {
  out = 0;
  if (!GoCold()) return false;
  if (!focus_) {
    if (!RefreshRecordCount()) return false;
    out = record_count_;
    return true;
  }
  IndexTag& tag = *focus_;
  if (tag.key_count != 0 && !shared_) {
    out = tag.key_count;
    return true;
  }
  try {
    ReadGuard lock(*tag.file);
    out = ntx::CountKeys(tag, tag.root);
  } catch (const OperationFailed&) {
    return false;
  }
  tag.key_count = out;
  return true;
}

bool NtxArea::OrderKeyVal(Value& out) {
  out = Value();
  if (!GoCold()) return false;
  if (!focus_) return true;
  try {
    ReadGuard lock(*focus_->file);
    if (RefreshCurrentKey(*focus_)) out = ntx::decode_key(focus_->cur_key.data(), focus_->key);
  } catch (const OperationFailed&) {
    return false;
  }
  return true;
}

// ---- index creation

bool NtxArea::OrderCreate(const OrderCreateInfo& info) {
  if (!GoCold()) return false;
  return CreateIndex(info);
}

bool NtxArea::CreateIndex(const OrderCreateInfo& info) {
  ntx::KeyExpr expr;
  if (!ntx::compile_key_expr(info.key_text, *this, expr)) {
    Error e = Error::make(EG_ARG, subcode::driver::kCreate, driver_name_);
    e.operation = info.key_text;
    RaiseError(e);
    return false;
  }

  // The key type, length and decimals come from the phantom record.
  const RecordNumber remembered = record_number_;
  if (!GoTo(0)) return false;
  Value phantom;
  const bool decoded = DecodeField(record_buffer(), expr.field, phantom);
  if (!GoTo(remembered)) return false;
  if (!decoded) return false;
  ntx::KeyInfo key;
  if (const int refusal = ntx::key_info_from_value(ntx::apply_key_expr(expr, phantom), key)) {
    RaiseNtx(refusal, subcode::driver::kKeyType, "", 0, false, false);
    return false;
  }

  const std::string full = ntx::index_file_name(info.bag_name);
  if (!WritePendingPages()) return false;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (same_file_name(files_[i]->name(), full)) {
      CloseIndex(i);
      break;
    }
  }

  std::unique_ptr<File> handle;
  for (;;) {
    const OsError err = file_system().create(
        full, shared_ ? ShareMode::shared : ShareMode::exclusive, false, handle);
    if (!err) break;
    handle.reset();
    if (RaiseNtx(EG_CREATE, subcode::driver::kCreate, full, err.code, true, true) !=
        ErrorAnswer::retry)
      return false;
  }
  // Written by the build even when the table is read-only.
  files_.push_back(MakeIndexFile(full, std::move(handle), false));
  Renumber();
  IndexFile& file = *files_.back();
  IndexTag& tag = file.tag();

  try {
    if (const OsError err = file.file().truncate(ntx::kBlockSize))
      file.Fail(EG_WRITE, subcode::driver::kWrite, err.code);
    ntx::HeaderFields fields;
    fields.key_text = info.key_text;
    fields.tag_name = info.tag_name;
    fields.key = key;
    fields.unique = info.unique;
    file.InitHeader(fields, ntx::tag_name_from_file(full));
    tag.expr = expr;
    WriteGuard lock(file);
    BuildTree(file);
    lock.Release();
  } catch (const OperationFailed&) {
    CloseIndex(files_.size() - 1);
    return false;
  } catch (...) {
    // A handler's own exception: the half-built index leaves the list too.
    CloseIndex(files_.size() - 1);
    throw;
  }

  // The new index is the only open one, and in control.
  std::unique_ptr<IndexFile> created = std::move(files_.back());
  files_.pop_back();
  focus_ = nullptr;
  while (!files_.empty()) CloseIndex(files_.size() - 1);
  files_.push_back(std::move(created));
  Renumber();
  focus_ = &files_.back()->tag();
  return GoTop();
}

void NtxArea::BuildTree(IndexFile& file) {
  IndexTag& tag = file.tag();
  if (!RefreshRecordCount()) throw OperationFailed{};
  const RecordNumber count = record_count_;
  ntx::IndexBuilder builder(file, count, g_build_run_size);
  KeyScan scan(*this, tag, count);
  while (scan.NextBlock()) {
    if (scan.short_block()) {
      // The file ends before its record count: a short read.
      RaiseNtx(EG_READ, subcode::driver::kRead, data_file_name(), 0, false, false);
      throw OperationFailed{};
    }
    // The keys that need no expression go in runs, the others one by one.
    for (std::uint32_t i = 0; i < scan.size(); ++i) {
      const std::uint32_t end = scan.FastKeys(i);
      if (end > i) builder.AddKeys(scan.fast_key(i), scan.record(i), end - i);
      if (end == scan.size()) break;
      builder.Add(scan.Key(end), scan.record(end));
      i = end;
    }
  }
  if (!scan.done()) throw OperationFailed{};  // the read failed, raised
  builder.Finish();
}

// ---- verification

namespace {

// The entry at position k found by GoToKeyNo is the k-th of the walk, and
// KeyPosition gives k back; no entry lies beyond the last.
bool CheckKeyPositions(IndexTag& tag, const std::vector<std::uint32_t>& in_order,
                       std::string& fault) {
  const std::uint64_t total = in_order.size();
  if (ntx::CountKeys(tag, tag.root) != total) {
    fault = "the subtree counts give " + std::to_string(ntx::CountKeys(tag, tag.root)) +
            " keys, the tree holds " + std::to_string(total);
    return false;
  }
  std::vector<std::uint64_t> probes = {1, total, total / 2};
  std::uint64_t x = total * 2654435761u + 1;
  for (int i = 0; i < 64; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    if (total > 0) probes.push_back(1 + (x >> 33) % total);
  }
  for (const std::uint64_t k : probes) {
    if (k == 0 || k > total) continue;
    const auto want = in_order[k - 1];
    if (!ntx::GoToKeyNo(tag, static_cast<std::uint32_t>(k)) || tag.cur_rec != want) {
      fault = "key position " + std::to_string(k) + " leads to record " +
              std::to_string(tag.cur_rec) + ", the order holds record " + std::to_string(want) +
              " there";
      tag.clear_position();
      return false;
    }
    const std::uint32_t back = ntx::KeyPosition(tag);
    tag.clear_position();
    if (back != k) {
      fault = "the entry at key position " + std::to_string(k) + " reports position " +
              std::to_string(back);
      return false;
    }
  }
  const bool beyond = ntx::GoToKeyNo(tag, static_cast<std::uint32_t>(total + 1));
  tag.clear_position();
  if (beyond) {
    fault = "an entry lies beyond the last key position, " + std::to_string(total);
    return false;
  }
  return true;
}

}  // namespace

bool NtxArea::VerifyOrders(std::string& problem, std::string& summary) {
  problem.clear();
  summary.clear();
  if (!GoCold() || !WritePendingPages()) {
    problem = "the current record or index pages could not be written";
    return false;
  }
  if (!RefreshRecordCount()) {
    problem = "the record count could not be read";
    return false;
  }
  const RecordNumber count = record_count_;
  for (auto& f : files_) {
    IndexFile& file = *f;
    IndexTag& tag = file.tag();
    const std::size_t key_len = static_cast<std::size_t>(tag.key.length);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(count) + 1, 0);
    std::vector<std::uint8_t> keys(static_cast<std::size_t>(count) * key_len);
    std::vector<std::uint32_t> in_order;  // the records in key order
    in_order.reserve(count);
    std::string fault;
    const ntx::VerifyResult result =
        ntx::verify_index_file(file.file(), [&](const std::uint8_t* key, std::uint32_t rec) {
          if (!fault.empty()) return;
          in_order.push_back(rec);
          if (rec == 0 || rec > count) {
            fault = "entry for record " + std::to_string(rec) + ", which does not exist";
          } else if (seen[rec]) {
            fault = "two entries for record " + std::to_string(rec);
          } else {
            seen[rec] = 1;
            std::memcpy(&keys[(rec - 1) * key_len], key, key_len);
          }
        });
    if (!result.ok()) {
      problem = file.name() + ": " + result.problem;
      return false;
    }
    if (!fault.empty()) {
      problem = file.name() + ": " + fault;
      return false;
    }
    // Key positions, both ways, through the subtree counts: the first and
    // last keys, one past the last, and keys spread over the order.
    try {
      ReadGuard lock(file);
      if (!CheckKeyPositions(tag, in_order, fault)) {
        problem = file.name() + ": " + fault;
        return false;
      }
    } catch (const OperationFailed&) {
      problem = file.name() + ": a key position could not be followed";
      return false;
    }
    // Every record's key, read from the table, against its entry.
    try {
      KeyScan scan(*this, tag, count);
      while (scan.NextBlock() && scan.size() > 0) {
        for (std::uint32_t i = 0; i < scan.size(); ++i) {
          const RecordNumber rec = scan.record(i);
          if (!seen[rec]) {
            problem = file.name() + ": record " + std::to_string(rec) + " has no entry";
            return false;
          }
          if (std::memcmp(scan.Key(i), &keys[(rec - 1) * key_len], key_len) != 0) {
            problem = file.name() + ": the entry of record " + std::to_string(rec) +
                      " holds another key than the record";
            return false;
          }
        }
      }
      if (!scan.done()) {
        problem = data_file_name() + ": record " + std::to_string(scan.first()) + " cannot be read";
        return false;
      }
    } catch (const OperationFailed&) {
      problem = file.name() + ": a key could not be computed";
      return false;
    }
    if (!summary.empty()) summary += "; ";
    summary += tag.name + ": " + std::to_string(result.keys) + " keys, " +
               std::to_string(result.depth) + (result.depth == 1 ? " level, " : " levels, ") +
               std::to_string(result.tree_pages) + " pages, " + std::to_string(result.free_pages) +
               " free";
  }
  return true;
}

}  // namespace vardello::storage
