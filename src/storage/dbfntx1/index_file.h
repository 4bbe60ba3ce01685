// One open NTX file (IndexFile) and the order it holds (IndexTag): the header,
// the page cache with write-back, new and free pages, the read and write
// locks. The byte layout is in ntx_format.h.
//
// Errors go to the handler through the file's raise function (the work
// area's RaiseError in the order layer). When the handler does not ask for a
// retry, the operation is left by throwing OperationFailed, which the order
// layer catches at the edge of every work-area operation and turns into a
// false result. Bytes read from the file are checked before use: a bad page
// reference, key count or offsets table raises "Corruption detected".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "storage/dbfntx1/key_expr.h"
#include "storage/dbfntx1/keys.h"
#include "storage/dbfntx1/ntx_format.h"
#include "storage/error_codes.h"
#include "storage/file.h"

namespace vardello::storage::ntx {

// Thrown after an error has been handed to the handler and the operation is to
// be left.
struct OperationFailed {};

using RaiseFunction = std::function<ErrorAnswer(Error&)>;

// Page geometry of one order.
struct Layout {
  int key_len = 1;
  int item_len = 9;
  int max_keys = 2;
  int half_keys = 1;
};

// A cached page: the 1024 bytes of the block and its bookkeeping. Released
// unchanged pages are listed from the least to the most recently released;
// changed ones wait for the write-back.
struct Page {
  std::uint32_t ref = 0;  // 0 = the buffer holds no page
  int users = 0;
  bool changed = false;
  bool listed = false;
  // Serial of the write lock under which the page was first changed, and of
  // the one that took a copy of it as it was before (IndexFile, waiting
  // changes).
  std::uint64_t changed_under = ~std::uint64_t{0};
  std::uint64_t saved_under = ~std::uint64_t{0};
  // Serial of the write lock that kept some of its bytes before an edit
  // (IndexFile::SaveBeforeEdit).
  std::uint64_t edited_under = ~std::uint64_t{0};
  Page* older = nullptr;
  Page* newer = nullptr;
  std::uint8_t data[kPageSize];
};

// Reads and edits the items of a page through its offsets table.
class PageView {
 public:
  PageView(Page& page, const Layout& layout) : d_(page.data), l_(&layout) {}

  int count() const { return get16(kPageKeyCount); }
  void set_count(int n) { put16(kPageKeyCount, n); }
  std::size_t offset(int i) const { return get16(kPageOffsets + 2 * static_cast<std::size_t>(i)); }
  void set_offset(int i, std::size_t v) {
    put16(kPageOffsets + 2 * static_cast<std::size_t>(i), static_cast<int>(v));
  }
  std::uint8_t* item(int i) { return d_ + offset(i); }
  const std::uint8_t* item(int i) const { return d_ + offset(i); }
  std::uint32_t child(int i) const;
  void set_child(int i, std::uint32_t ref);
  std::uint32_t record(int i) const;
  void set_record(int i, std::uint32_t rec);
  const std::uint8_t* key(int i) const { return item(i) + kItemKey; }
  std::uint8_t* key(int i) { return item(i) + kItemKey; }
  bool leaf() const { return child(0) == 0; }

  // An empty page: fresh offsets table, no keys, rightmost child 0.
  void init();
  // Inserts an entry before position `pos` (0..count), taking the free slot
  // after the rightmost-child slot. Requires: count < max_keys.
  void insert(int pos, std::uint32_t child, std::uint32_t rec, const std::uint8_t* key);
  // Removes the entry at `pos`; the entries after it, the rightmost-child slot
  // included, move down by one.
  void remove(int pos);
  // Copies the item at `pos` (child, record, key) to `out` (item_len bytes).
  void copy_item(int pos, std::uint8_t* out) const;
  // Rewrites the page with `n` items taken from `items` (item_len bytes each,
  // child/record/key) in a fresh offsets table, and `rightmost` as the
  // rightmost child.
  void assign(const std::uint8_t* items, int n, std::uint32_t rightmost);

 private:
  int get16(std::size_t at) const { return d_[at] | d_[at + 1] << 8; }
  void put16(std::size_t at, int v) {
    d_[at] = static_cast<std::uint8_t>(v);
    d_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::uint8_t* d_;
  const Layout* l_;
};

class IndexFile;

// A pinned page of the cache; unpinned when destroyed.
class PageRef {
 public:
  PageRef() = default;
  PageRef(IndexFile* file, Page* page) : file_(file), page_(page) {}
  PageRef(PageRef&& other) noexcept : file_(other.file_), page_(other.page_) {
    other.page_ = nullptr;
  }
  PageRef& operator=(PageRef&& other) noexcept;
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;
  ~PageRef() { release(); }

  void release();
  explicit operator bool() const { return page_ != nullptr; }
  Page* get() const { return page_; }
  Page* operator->() const { return page_; }
  std::uint32_t ref() const { return page_->ref; }

 private:
  IndexFile* file_ = nullptr;
  Page* page_ = nullptr;
};

struct PathLevel {
  std::uint32_t page = 0;
  int slot = 0;
};

// One order: its definition from the header and its position.
struct IndexTag {
  IndexFile* file = nullptr;
  std::string name;
  std::string key_text;
  std::string for_text;
  KeyExpr expr;
  KeyExpr for_expr;  // compiled FOR condition; field 0 = none
  KeyInfo key;
  Layout layout;
  bool unique = false;
  bool descending = false;
  bool custom = false;
  bool partial = false;
  bool changes_only = false;
  bool template_tag = false;
  bool sort_recno = false;
  bool multi_key = false;
  std::uint32_t root = 0;
  bool header_changed = false;  // root changed since the last header write

  // The entry the tag stands on; record 0 = none.
  std::vector<std::uint8_t> cur_key;
  std::uint32_t cur_rec = 0;
  std::uint32_t cur_child = 0;
  std::vector<PathLevel> path;
  bool top = false;
  bool bottom = false;

  // Captured before the first change of a record.
  std::vector<std::uint8_t> hot_key;
  bool hot_for = true;
  bool hot_valid = false;
  // A failed write-back of a shared file dropped an update of the hot
  // record after some of its pages may have reached the file: the update is
  // made again, and that makes sure the file does not already hold the new
  // entry (or no longer the old one).
  bool recheck = false;

  std::uint32_t key_count = 0;  // cached ORDKEYCOUNT, 0 = not counted
  int number = 0;               // 1-based position in the order list

  // Key order of the tag: the byte comparison, reversed when descending.
  int compare(const std::uint8_t* a, std::size_t len_a, const std::uint8_t* b, std::size_t len_b,
              bool exact) const {
    const int c = compare_keys(a, len_a, b, len_b, exact);
    return descending ? -c : c;
  }
  void clear_position() {
    path.clear();
    cur_rec = 0;
    cur_child = 0;
    top = bottom = true;
  }
};

// The fields of a header that a new index writes.
struct HeaderFields {
  std::uint16_t flags = kFlagStandard;
  std::string key_text;
  std::string for_text;
  std::string tag_name;  // explicit tag name, "" = none
  KeyInfo key;
  bool unique = false;
  bool descending = false;
  bool custom = false;
};

class IndexFile {
 public:
  IndexFile(std::string name, std::unique_ptr<File> file, bool shared, bool read_only,
            RaiseFunction raise);
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  const std::string& name() const { return name_; }
  File& file() { return *file_; }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  IndexTag& tag() { return *tag_; }
  const std::uint8_t* header() const { return header_; }
  std::uint16_t version() const { return version_; }
  std::uint32_t free_page() const { return free_page_; }
  std::uint32_t next_page() const { return next_page_; }
  std::uint16_t flags() const { return flags_; }

  // ---- header
  // Reads block 0 and checks it. On a refused header returns false (nothing
  // raised; the caller raises the corruption error). Key expression and key
  // type are left to the caller.
  bool ReadHeader();
  // A fresh header for a file emptied down to its header block: version and
  // free list 0, pages from offset 1024 on.
  void InitHeader(const HeaderFields& fields, const std::string& derived_tag_name);
  // Writes the whole header or its first 12 bytes, `version` counted up first.
  void WriteHeader(bool whole);
  bool created_here() const { return created_here_; }

  // ---- pages
  // A page to read and perhaps change: under a write lock, a page waiting
  // for the write-back gets a copy of its bytes for an abort of the lock.
  PageRef Load(std::uint32_t ref);
  // A page only read: no copy is taken, so it must not be changed through
  // this reference (a change marked without the copy ends the process).
  PageRef LoadToRead(std::uint32_t ref);
  // Before a change of `size` bytes at `at` of a page loaded to read, under
  // a write lock: a waiting page without a copy keeps those bytes for an
  // abort, instead of a copy of all of it. Nothing else of the page may
  // change under the lock unless it is loaded again with Load.
  void SaveBeforeEdit(Page& page, std::size_t at, std::size_t size);
  // Takes the head of the free-page list, or the next block at the end.
  PageRef NewPage();
  // Pushes the page on the free-page list.
  void FreePage(PageRef& page);
  void MarkChanged(Page& page);
  // Blocks in the file as pages may refer to them: refs below this are pages.
  std::uint32_t end_of_pages() const { return next_page_; }
  // Bookkeeping for pages the builder writes itself, past the cache.
  void set_next_page(std::uint32_t next) { next_page_ = next; }

  // Cached key counts of subtrees. A changed page loses its own count; the
  // tree operations forget the counts of the pages above a change (its path
  // from the root), whose subtrees it changed as well.
  bool CachedCount(std::uint32_t ref, std::uint32_t& out) const;
  void StoreCount(std::uint32_t ref, std::uint32_t count);
  void ForgetCount(std::uint32_t ref);

  // ---- locks
  // A write lock is taken by WriteLock, which returns its serial number, and
  // given back by WriteUnlock (changes written) or WriteAbort (changes
  // dropped) with that number. An error raised while the lock is held is
  // raised with the lock given back first: the changes of the operation are
  // dropped (the tag's root, free list, end of file and hot key are as the
  // lock found them) and the shared index lock is released, so that whatever
  // the handler does (break, default, throw, or close every table from
  // inside the handler) it finds the file's bookkeeping matching what reached
  // the disk. The operation's own WriteUnlock or WriteAbort then does nothing.
  void ReadLock();
  void ReadUnlock();
  std::uint64_t WriteLock();
  // Releasing the last write lock writes back the changed pages and, when the
  // structure changed, the header; an exclusive file lets them wait instead
  // (see WriteWaiting). When that fails the lock is given back
  // before "Write error" is raised (and OperationFailed thrown): an exclusive
  // file keeps the pages it could not write, changed, for the next
  // write-back (see has_unwritten_pages); a shared one drops them with its
  // whole cache and marks its tag for a recheck (IndexTag::recheck).
  // With `write_waiting` the release writes whatever waits, exclusive or not.
  void WriteUnlock(std::uint64_t lock, bool write_waiting = false);
  // Releasing the last write lock after a failure: changes not yet written are
  // dropped and the root, free list and end of file are as they were.
  void WriteAbort(std::uint64_t lock);
  // A write-back failed and its pages wait in the cache; the next write lock
  // writes them before anything else changes.
  bool has_unwritten_pages() const { return unwritten_; }
  // The changes made under the last write lock were dropped (an abort, or a
  // failed write-back of a shared file); otherwise they are in the file, or
  // wait in the cache, even when releasing the lock failed afterwards.
  bool changes_dropped() const { return changes_dropped_; }
  // Writes the pages a failed write-back left, if any.
  void WritePending();
  // An exclusive file whose header is on disk keeps the pages and the header
  // changed under a write lock in the cache when the lock is given back, up
  // to kWaitingPageLimit changed pages: no other process reads the file, and
  // every read here is served from the cache. They are written, sorted and
  // neighbours in one request, when the limit is passed, and here: before a
  // commit, before the file is verified, recreated or closed. An abort drops
  // only the changes of its own lock: a waiting page is copied before the
  // lock changes it, and the copy is put back. WriteWaiting raises "Write
  // error" as WriteUnlock does; the pages not written then stay changed.
  void WriteWaiting();
  // The same without raising, for a close that has already failed: false
  // when a write failed (the pages stay changed).
  bool WriteWaitingQuietly();
  bool has_waiting_changes() const {
    return !dirty_.empty() || header_waiting_ || tag_->header_changed || structure_changed_;
  }
  // 16 MiB of pages a file: a program that appends many records before it
  // commits (a tree of 200,000 keys has about 5,000 leaves, which random
  // keys all change) writes its pages once, at the commit, instead of every
  // few thousand appends. The register commits every save.
  static constexpr std::size_t kWaitingPageLimit = 16384;
  // The limit for the files opened from now on in this process (0: the
  // default), for programs that change many keys before they commit.
  static void set_waiting_page_limit(std::size_t pages);
  int write_locks() const { return write_locks_; }
  // Drops every cached page (nothing may be pinned or changed).
  void DropCache();
  // Commits the file to disk when it was written since the last commit. A
  // commit that fails leaves the file marked written: the next one tries
  // again.
  void Commit();

  // ---- errors
  // Raises an error of this file and leaves the operation (OperationFailed).
  // Under the write lock the lock is given back first (see WriteLock).
  [[noreturn]] void Fail(int gencode, int code, int oscode = 0);
  [[noreturn]] void Corrupt() { Fail(EG_CORRUPTION, subcode::driver::kCorrupt); }
  ErrorAnswer Raise(Error& e);

  // Writes raw blocks (used by the builder's write-behind); raises "Write
  // error" (24, 1011) on a short write.
  void WriteBlocks(std::uint32_t ref, const std::uint8_t* data, std::size_t size);

  void Release(Page* page);

  // Pages a cache holds before it grows (by 4 pages, and only when every
  // buffer is in use or changed): 1 MB, so the register's two indexes
  // together keep as much in memory as an embedded database's default page
  // cache. Buffers are allocated as pages are first read, not up front.
  static constexpr std::size_t kInitialCachePages = 1024;
  static void set_initial_cache_pages(std::size_t pages);

 private:
  PageRef Load(std::uint32_t ref, bool to_change);
  Page* Lookup(std::uint32_t ref);
  void Map(std::uint32_t ref, Page* page);
  Page* AcquireBuffer();
  void Unlist(Page* page);
  void ListNewest(Page* page);
  void ListOldest(Page* page);
  void CheckRef(std::uint32_t ref);
  bool PageLooksValid(const std::uint8_t* data) const;
  // Writes the changed pages and, when due, the header; raises nothing.
  // False (with the OS code, 0 for a short count) when a write failed; the
  // pages not known to be written are then still changed.
  bool WriteBack(int& oscode);
  // Writes raw blocks; raises nothing. False (with the OS code) on a failed
  // or short write.
  bool PutBlocks(std::uint32_t ref, const std::uint8_t* data, std::size_t size, int& oscode);
  // `count` false: the version was counted up when the write was let wait.
  bool PutHeader(bool whole, int& oscode, bool count = true);
  void DropChanges();
  // Gives the write lock back at once, dropping the changes made under it.
  void GiveUpWriteLock();
  bool ReadHeaderBlock(int& oscode);
  void SharedRefresh();
  void UnlockShared();

  std::string name_;
  std::unique_ptr<File> file_;
  bool shared_;
  bool read_only_;
  RaiseFunction raise_;
  std::unique_ptr<IndexTag> tag_;

  std::uint8_t header_[kBlockSize] = {};
  std::uint16_t flags_ = kFlagStandard;
  std::uint16_t version_ = 0;
  std::uint32_t free_page_ = 0;
  std::uint32_t next_page_ = kBlockSize;
  bool created_here_ = false;
  bool header_on_disk_ = false;  // a new file has none until its first header write
  bool structure_changed_ = false;
  bool written_since_commit_ = false;
  bool unwritten_ = false;  // a write-back failed; its pages are still changed
  bool changes_dropped_ = false;
  bool shared_locked_ = false;  // the shared index lock is held

  int read_locks_ = 0;
  int write_locks_ = 0;
  std::uint64_t lock_serial_ = 0;  // counted up whenever the write lock is given back
  // The file and its tag as the write lock found them.
  struct Snapshot {
    std::uint32_t root = 0, free_page = 0, next_page = 0;
    std::vector<std::uint8_t> hot_key;
    bool hot_for = true, hot_valid = false, recheck = false;
    std::size_t waiting = 0;  // changed pages that were waiting: dirty_'s first ones
  } snapshot_;
  // Exclusive files let written changes wait (WriteWaiting).
  bool defer_;
  // A header write let wait, its version already counted up: the version
  // counts the write-backs that changed the structure, as when each of them
  // wrote the header, so the file ends up with the same bytes.
  bool header_waiting_ = false;
  // Bytes of waiting pages as the current write lock found them, before its
  // changes, in the order they were kept: a whole page, or the bytes an edit
  // changes (SaveBeforeEdit). `bytes` is where they are in saved_bytes_.
  struct Saved {
    Page* page;
    std::size_t at, size, bytes;
  };
  void Save(Page& page, std::size_t at, std::size_t size);
  std::vector<Saved> saved_;
  std::vector<std::uint8_t> saved_bytes_;

  std::vector<std::unique_ptr<Page>> pages_;
  std::size_t capacity_;
  std::size_t waiting_limit_;
  std::vector<Page*> by_block_;  // cached page of each block, nullptr when none
  Page* oldest_ = nullptr;       // released unchanged pages, reused oldest first
  Page* newest_ = nullptr;
  std::vector<Page*> dirty_;  // changed pages, written at the release of the write lock
  std::vector<std::uint8_t> run_buffer_;  // neighbouring changed pages, for one write
  std::unordered_map<std::uint32_t, std::uint32_t> counts_;
};

// Ends the process at once: an inconsistency only our own code can cause.
[[noreturn]] void internal_error(const char* what);

}  // namespace vardello::storage::ntx
