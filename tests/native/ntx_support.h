// Helpers of the index tests: an in-memory file, an index file on it with a
// chosen key length, and a plain ordered model of an order to compare with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/dbfntx1/index_file.h"
#include "storage/dbfntx1/tree.h"
#include "storage/file.h"

namespace vardello::storage::ntx::test {

// A file held in a shared byte vector, so a test can look at and damage the
// bytes while an IndexFile has the file open.
class MemFile final : public File {
 public:
  explicit MemFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    if (offset < bytes_->size()) {
      done = std::min<std::size_t>(size, bytes_->size() - static_cast<std::size_t>(offset));
      std::memcpy(data, bytes_->data() + offset, done);
    }
    return {};
  }
  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    if (bytes_->size() < offset + size) bytes_->resize(static_cast<std::size_t>(offset + size));
    std::memcpy(bytes_->data() + offset, data, size);
    done = size;
    return {};
  }
  OsError size(std::uint64_t& out) override {
    out = bytes_->size();
    return {};
  }
  OsError truncate(std::uint64_t size) override {
    bytes_->resize(static_cast<std::size_t>(size));
    return {};
  }
  OsError commit() override { return {}; }
  OsError lock(std::uint64_t, std::uint64_t, bool) override { return {}; }
  OsError unlock(std::uint64_t, std::uint64_t) override { return {}; }

 private:
  std::shared_ptr<std::string> bytes_;
};

// A fresh, empty index of `key_len` character keys on an in-memory file
// (root leaf at 1024), as an index creation over an empty table leaves it.
struct MemIndex {
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  std::unique_ptr<IndexFile> file;

  explicit MemIndex(int key_len, bool unique = false, bool descending = false) {
    file = std::make_unique<IndexFile>("mem.ntx", std::make_unique<MemFile>(bytes), false, false,
                                       RaiseFunction());
    HeaderFields fields;
    fields.key_text = "KEY";
    fields.key = KeyInfo{'C', key_len, 0};
    fields.unique = unique;
    fields.descending = descending;
    const std::uint64_t lock = file->WriteLock();
    file->InitHeader(fields, "MEM");
    PageRef root = file->NewPage();
    file->tag().root = root.ref();
    root.release();
    file->WriteUnlock(lock);
  }
  IndexTag& tag() { return file->tag(); }
};

// Key bytes of `n` as a fixed-width decimal text of `len` bytes (blanks on the
// right when `len` is wider than the digits), so byte order is numeric order.
inline std::string key_of(int n, int len, int digits = 6) {
  std::string s = std::to_string(n);
  s = std::string(static_cast<std::size_t>(std::max(0, digits - static_cast<int>(s.size()))), '0') +
      s;
  s.resize(static_cast<std::size_t>(len), ' ');
  return s;
}

inline const std::uint8_t* u8(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The entries of an order in key order as the tree must hold them: a key
// added later comes after every equal key already present.
class OrderModel {
 public:
  explicit OrderModel(bool descending = false) : descending_(descending) {}
  void add(const std::string& key, std::uint32_t rec) {
    auto it =
        std::upper_bound(entries_.begin(), entries_.end(), key,
                         [&](const std::string& k, const Entry& e) { return less(k, e.first); });
    entries_.insert(it, {key, rec});
  }
  // Entries given in record order, as an index creation orders them.
  void build(std::vector<std::pair<std::string, std::uint32_t>> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return less(a.first, b.first); });
    entries_ = std::move(entries);
  }
  bool remove(const std::string& key, std::uint32_t rec) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key && it->second == rec) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  // 0-based index of the first entry not lower than `key` compared over
  // `len` bytes; size() when none.
  std::size_t lower(const std::string& key, std::size_t len) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (cmp(key.substr(0, len), entries_[i].first.substr(0, len)) <= 0) return i;
    return entries_.size();
  }
  using Entry = std::pair<std::string, std::uint32_t>;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  int cmp(const std::string& a, const std::string& b) const {
    const int c = a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    return descending_ ? -c : c;
  }
  bool less(const std::string& a, const std::string& b) const { return cmp(a, b) < 0; }
  bool descending_;
  std::vector<Entry> entries_;
};

// Every entry of the tag in order, walked with NextKey.
inline std::vector<std::pair<std::string, std::uint32_t>> walk(IndexTag& tag) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  if (!GoTopKey(tag)) return out;
  do {
    out.emplace_back(
        std::string(reinterpret_cast<const char*>(tag.cur_key.data()), tag.cur_key.size()),
        tag.cur_rec);
  } while (NextKey(tag));
  return out;
}

}  // namespace vardello::storage::ntx::test
