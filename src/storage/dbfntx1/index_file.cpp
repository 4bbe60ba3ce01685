/*
 * Caches the header and B-tree pages of one index file and carries changes back to disk under a
 * write lock that can be nested. A caller takes the lock, gets pages through Load or NewPage,
 * edits them through PageView and reports each edit to MarkChanged, which queues the page in
 * dirty_. Releasing the outermost lock either writes the queue or, for a file that is not shared,
 * may leave it waiting for a later release. An abort puts back the state noted in snapshot_ and
 * the bytes kept in saved_. Shared files also lock one byte of the file and read the header again
 * whenever an outermost lock is taken.
 */
#include "storage/dbfntx1/index_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"

namespace vardello::storage::ntx {
namespace {

// Byte locked while a shared index is read or written (the index files of a
// shared table serialise their users on it).
constexpr std::uint64_t kSharedLockOffset = 1000000000;

// A field filled to its last byte has no terminator, so the size ends the search as well: four
// bytes "AB", 0, 0 give "AB", while "ABCD" gives all four.
std::string text_field(const std::uint8_t* p, std::size_t size) {
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Clearing first leaves no old bytes behind a shorter text. A text of `size` bytes or more is cut
// and stored without a terminator, which text_field accepts.
void put_text(std::uint8_t* p, std::size_t size, const std::string& text) {
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min(size, text.size()));
}

// Returned by reference so that the setter can change it. The constructor copies the value, so a
// change reaches only files constructed afterwards.
std::size_t& initial_cache_pages() {
  static std::size_t pages = IndexFile::kInitialCachePages;
  return pages;
}

std::size_t& waiting_page_limit() {
  static std::size_t pages = IndexFile::kWaitingPageLimit;
  return pages;
}

}  // namespace

// 0 brings the default back; files already constructed keep the limit they copied.
void IndexFile::set_waiting_page_limit(std::size_t pages) {
  waiting_page_limit() = pages == 0 ? kWaitingPageLimit : pages;
}

void IndexFile::set_initial_cache_pages(std::size_t pages) {
  initial_cache_pages() = pages == 0 ? kInitialCachePages : pages;
}

// For broken calling rules, such as an edit without the lock. Read and write failures go through
// Fail instead, which the caller can survive.
void internal_error(const char* what) {
  std::fprintf(stderr, "internal error in the index layer: %s\n", what);
  std::abort();
}

// ---- PageView

std::uint32_t PageView::child(int i) const { return get_le32(item(i) + kItemChild); }
void PageView::set_child(int i, std::uint32_t ref) { put_le32(item(i) + kItemChild, ref); }
std::uint32_t PageView::record(int i) const { return get_le32(item(i) + kItemRecord); }
void PageView::set_record(int i, std::uint32_t rec) { put_le32(item(i) + kItemRecord, rec); }

// Lays out max_keys + 1 slots, one more than there are keys, because the item after the last key
// holds the rightmost child. From here on the offsets are a permutation of the slots: insert and
// remove reorder offsets and leave the other items' bytes where they are.
void PageView::init() {
  std::memset(d_, 0, kPageSize);
  const std::size_t first = first_slot(l_->max_keys);
  for (int i = 0; i <= l_->max_keys; ++i)
    set_offset(i, first + static_cast<std::size_t>(i) * static_cast<std::size_t>(l_->item_len));
}

// Needs count() < max_keys and 0 <= pos <= count(). With 2 keys and pos 1, the unused slot at
// position 3 moves to position 1, and the old positions 1 and 2 become 2 and 3; the rightmost
// child thus moves along from position 2 to 3.
void PageView::insert(int pos, std::uint32_t child_ref, std::uint32_t rec,
                      const std::uint8_t* key_bytes) {
  const int n = count();
  // Read before the shift, whose first step overwrites this offset.
  const std::size_t free_slot = offset(n + 1);
  for (int i = n + 1; i > pos; --i) set_offset(i, offset(i - 1));
  set_offset(pos, free_slot);
  set_child(pos, child_ref);
  set_record(pos, rec);
  std::memcpy(key(pos), key_bytes, static_cast<std::size_t>(l_->key_len));
  set_count(n + 1);
}

// Closes the gap in the offsets, the rightmost child's included, and parks the freed slot at
// position n. With the count now n - 1, that is just where the next insert looks for its unused
// slot.
void PageView::remove(int pos) {
  const int n = count();
  const std::size_t removed = offset(pos);
  for (int i = pos; i < n; ++i) set_offset(i, offset(i + 1));
  set_offset(n, removed);
  set_count(n - 1);
}

void PageView::copy_item(int pos, std::uint8_t* out) const {
  std::memcpy(out, item(pos), static_cast<std::size_t>(l_->item_len));
}

// `items` holds n whole items of item_len bytes, child and record included, with n at most
// max_keys. It must not point into this page, which init clears before the copy.
void PageView::assign(const std::uint8_t* items, int n, std::uint32_t rightmost) {
  init();
  const std::size_t len = static_cast<std::size_t>(l_->item_len);
  for (int i = 0; i < n; ++i) std::memcpy(item(i), items + static_cast<std::size_t>(i) * len, len);
  set_child(n, rightmost);
  set_count(n);
}

// ---- PageRef

PageRef& PageRef::operator=(PageRef&& other) noexcept {
  // Without this test, assigning a reference to itself would release its page and leave it empty.
  if (this != &other) {
    release();
    file_ = other.file_;
    page_ = other.page_;
    other.page_ = nullptr;
  }
  return *this;
}

// Clearing page_ makes a second call do nothing, so each reference gives its page back once.
void PageRef::release() {
  if (page_) file_->Release(page_);
  page_ = nullptr;
}

// ---- IndexFile

IndexFile::IndexFile(std::string name, std::unique_ptr<File> file, bool shared, bool read_only,
                     RaiseFunction raise)
    : name_(std::move(name)),
      file_(std::move(file)),
      shared_(shared),
      read_only_(read_only),
      raise_(std::move(raise)),
      tag_(std::make_unique<IndexTag>()),
      defer_(!shared && !read_only),
      capacity_(initial_cache_pages()),
      waiting_limit_(waiting_page_limit()) {
  tag_->file = this;
}

// Writes none of the waiting pages; WriteWaiting or WriteWaitingQuietly has to run first if they
// are to reach the file.
IndexFile::~IndexFile() = default;

ErrorAnswer IndexFile::Raise(Error& e) {
  if (e.filename.empty()) e.filename = name_;
  if (raise_) return raise_(e);
  e.subsystem = kSubsystemNtx;
  return raise_error(e);
}

// Does not return: it throws whatever the handler answers. A held write lock is given up before
// the handler runs, with its changes undone, and the callers' later WriteUnlock or WriteAbort does
// nothing because the serial has moved on. Read locks stay counted and are still to be released by
// their holders.
void IndexFile::Fail(int gencode, int code, int oscode) {
  if (write_locks_ > 0) GiveUpWriteLock();
  Error e = Error::make(gencode, code, kSubsystemNtx);
  e.filename = name_;
  e.oscode = oscode;
  Raise(e);
  throw OperationFailed{};
}

// A short read fails too, even without a system error. The bytes go straight into header_, so a
// failed read may leave it partly overwritten.
bool IndexFile::ReadHeaderBlock(int& oscode) {
  std::size_t done = 0;
  const OsError err = file_->read_at(0, header_, kBlockSize, done);
  oscode = err.code;
  return !err && done == kBlockSize;
}

// A failed read raises an error, while false means that the header is not one this code opens.
bool IndexFile::ReadHeader() {
  if (int oscode = 0; !ReadHeaderBlock(oscode)) Fail(EG_READ, subcode::driver::kRead, oscode);
  std::uint64_t size = 0;
  if (const OsError err = file_->size(size)) Fail(EG_READ, subcode::driver::kRead, err.code);
  // Rounded up, so that a partly filled last block counts as used: two blocks and one byte make
  // three, and the next new page starts behind them. The cap keeps the result within 32 bits.
  const std::uint64_t blocks = (size + kBlockSize - 1) / kBlockSize;
  next_page_ =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks * kBlockSize, 0xFFFFFC00u));
  created_here_ = false;
  header_on_disk_ = true;

  // The checks come before flags_, version_, free_page_ and the tag are assigned, so a refused
  // header leaves those as they were.
  const std::uint16_t flags = get_le16(header_ + kHdrFlags);
  if (flags & kFlagsRefused) return false;
  if ((flags & kFlagStandard) != kFlagStandard && flags != 3) return false;
  if (header_[kHdrKeyText] < 32) return false;
  // A multi-tag container keeps a tag directory where a single index keeps
  // its order; it is not opened.
  if (flags & kFlagContainer) return false;
  const int key_len = get_le16(header_ + kHdrKeyLen);
  const int item_len = get_le16(header_ + kHdrItemLen);
  const int max_keys = get_le16(header_ + kHdrMaxKeys);
  if (key_len < 1 || key_len > static_cast<int>(kMaxKeyLen)) return false;
  // Items lie item_len bytes apart and keys are copied key_len bytes long; if the two disagreed, a
  // key could run into the next item.
  if (item_len != key_len + static_cast<int>(kItemOverhead)) return false;
  if (!page_layout_fits(max_keys, static_cast<std::size_t>(item_len))) return false;
  const std::uint32_t root = get_le32(header_ + kHdrRoot);
  // Offset 0 is the header block, so it cannot be a tree page. InitHeader leaves the root at 0
  // until a tree has been written.
  if (root == 0) return false;

  flags_ = flags;
  version_ = get_le16(header_ + kHdrVersion);
  free_page_ = get_le32(header_ + kHdrFree);

  IndexTag& t = *tag_;
  t.key_text = text_field(header_ + kHdrKeyText, kTextSize);
  t.for_text = (flags & kFlagFor) && header_[kHdrForText] >= 32
                   ? text_field(header_ + kHdrForText, kTextSize)
                   : std::string();
  // An unnamed tag takes its name from the file, as InitHeader stores a name only when one was
  // given.
  t.name = header_[kHdrTagName] >= 32
               ? normalize_tag_name(text_field(header_ + kHdrTagName, kTagNameSize))
               : tag_name_from_file(name_);
  t.key.length = key_len;
  t.key.decimals = get_le16(header_ + kHdrKeyDec);
  // The minimum fill is computed from max_keys and not read from the header: 7 keys at most give 3
  // at least.
  t.layout = Layout{key_len, item_len, max_keys, max_keys / 2};
  t.unique = header_[kHdrUnique] != 0;
  t.descending = header_[kHdrDescending] != 0;
  t.custom = (flags & kFlagCustom) || header_[kHdrCustom] != 0;
  t.partial = (flags & kFlagPartial) != 0;
  t.changes_only = (flags & kFlagChangesOnly) != 0;
  t.template_tag = (flags & kFlagTemplate) != 0;
  t.sort_recno = (flags & kFlagSortRecno) != 0;
  t.multi_key = (flags & kFlagMultiKey) != 0;
  t.root = root;
  t.header_changed = false;
  t.key_count = 0;
  t.clear_position();
  t.cur_key.assign(static_cast<std::size_t>(key_len), 0);
  return true;
}

// Prepares the header in memory only; nothing is written yet. No page may be in use or changed, or
// DropCache aborts. created_here_ makes the write-back put out the whole block, and
// header_on_disk_ keeps SharedRefresh from reading a header that does not exist yet.
void IndexFile::InitHeader(const HeaderFields& fields, const std::string& derived_tag_name) {
  DropCache();
  std::memset(header_, 0, sizeof header_);
  const int key_len = fields.key.length;
  const int max_keys = max_keys_for(key_len);
  const int item_len = key_len + static_cast<int>(kItemOverhead);
  flags_ = fields.flags;
  version_ = 0;
  free_page_ = 0;
  // The first tree page follows the header block directly.
  next_page_ = kBlockSize;
  put_le16(header_ + kHdrFlags, flags_);
  put_le16(header_ + kHdrItemLen, static_cast<std::uint16_t>(item_len));
  put_le16(header_ + kHdrKeyLen, static_cast<std::uint16_t>(key_len));
  put_le16(header_ + kHdrKeyDec, static_cast<std::uint16_t>(fields.key.decimals));
  put_le16(header_ + kHdrMaxKeys, static_cast<std::uint16_t>(max_keys));
  put_le16(header_ + kHdrHalfKeys, static_cast<std::uint16_t>(max_keys / 2));
  put_text(header_ + kHdrKeyText, kTextSize, fields.key_text);
  header_[kHdrUnique] = fields.unique ? 1 : 0;
  header_[kHdrDescending] = fields.descending ? 1 : 0;
  put_text(header_ + kHdrForText, kTextSize, fields.for_text);
  if (!fields.tag_name.empty())
    put_text(header_ + kHdrTagName, kTagNameSize, normalize_tag_name(fields.tag_name));
  header_[kHdrCustom] = fields.custom ? 1 : 0;
  created_here_ = true;
  header_on_disk_ = false;
  structure_changed_ = false;

  IndexTag& t = *tag_;
  // Cut to the same length as put_text stored, so the tag matches what a later ReadHeader finds.
  t.key_text = fields.key_text.substr(0, kTextSize);
  t.for_text = fields.for_text.substr(0, kTextSize);
  t.name = fields.tag_name.empty() ? derived_tag_name : normalize_tag_name(fields.tag_name);
  t.key = fields.key;
  t.layout = Layout{key_len, item_len, max_keys, max_keys / 2};
  t.unique = fields.unique;
  t.descending = fields.descending;
  t.custom = fields.custom;
  t.partial = (fields.flags & kFlagPartial) != 0;
  t.changes_only = t.template_tag = t.sort_recno = t.multi_key = false;
  t.root = 0;
  t.header_changed = true;
  t.key_count = 0;
  t.clear_position();
  t.cur_key.assign(static_cast<std::size_t>(key_len), 0);
}

void IndexFile::WriteHeader(bool whole) {
  if (int oscode = 0; !PutHeader(whole, oscode)) Fail(EG_WRITE, subcode::driver::kWrite, oscode);
}

// `whole` writes the entire block, needed once for a new file; otherwise only the short front part
// goes out. `count` is false when the version was already raised by a release that left its
// changes waiting. The change flags are cleared only after a successful write, so a failed one is
// tried again.
bool IndexFile::PutHeader(bool whole, int& oscode, bool count) {
  if (count) ++version_;
  put_le16(header_ + kHdrFlags, flags_);
  put_le16(header_ + kHdrVersion, version_);
  put_le32(header_ + kHdrRoot, tag_->root);
  put_le32(header_ + kHdrFree, free_page_);
  if (!PutBlocks(0, header_, whole ? kBlockSize : kShortHeader, oscode)) return false;
  header_on_disk_ = header_on_disk_ || whole;
  tag_->header_changed = false;
  structure_changed_ = false;
  header_waiting_ = false;
  return true;
}

void IndexFile::WriteBlocks(std::uint32_t ref, const std::uint8_t* data, std::size_t size) {
  if (int oscode = 0; !PutBlocks(ref, data, size, oscode))
    Fail(EG_WRITE, subcode::driver::kWrite, oscode);
}

bool IndexFile::PutBlocks(std::uint32_t ref, const std::uint8_t* data, std::size_t size,
                          int& oscode) {
  std::size_t done = 0;
  const OsError err = file_->write_at(ref, data, size, done);
  // Set even on failure, since part of the data may have reached the file and needs a commit.
  written_since_commit_ = true;
  oscode = err.code;
  return !err && done == size;
}

// ---- pages

Page* IndexFile::Lookup(std::uint32_t ref) {
  const std::size_t block = ref / kPageSize;
  return block < by_block_.size() ? by_block_[block] : nullptr;
}

// A null page removes the entry, which needs no growth when the block lies past the table.
// Otherwise the table at least doubles: with 8 entries, block 9 makes it 16 and block 40 makes it
// 41.
void IndexFile::Map(std::uint32_t ref, Page* page) {
  const std::size_t block = ref / kPageSize;
  if (block >= by_block_.size()) {
    if (!page) return;
    by_block_.resize(std::max<std::size_t>(block + 1, by_block_.size() * 2), nullptr);
  }
  by_block_[block] = page;
}

// The list links the buffers free for reuse, from oldest_ to newest_. Pages in use or changed are
// kept off it, which is what protects them from AcquireBuffer.
void IndexFile::Unlist(Page* page) {
  if (!page->listed) return;
  (page->older ? page->older->newer : oldest_) = page->newer;
  (page->newer ? page->newer->older : newest_) = page->older;
  page->older = page->newer = nullptr;
  page->listed = false;
}

void IndexFile::ListNewest(Page* page) {
  page->older = newest_;
  page->newer = nullptr;
  (newest_ ? newest_->newer : oldest_) = page;
  newest_ = page;
  page->listed = true;
}

// For buffers that hold no page: they are reused before any buffer with content worth keeping.
void IndexFile::ListOldest(Page* page) {
  page->newer = oldest_;
  page->older = nullptr;
  (oldest_ ? oldest_->older : newest_) = page;
  oldest_ = page;
  page->listed = true;
}

// The buffer comes back unlisted and unmapped, with old bytes possibly still in it; the caller
// fills it, sets ref and users, and maps it.
Page* IndexFile::AcquireBuffer() {
  if (pages_.size() < capacity_) {
    pages_.push_back(std::make_unique<Page>());
    return pages_.back().get();
  }
  // The least recently released unchanged page is reused.
  if (Page* page = oldest_) {
    Unlist(page);
    // Otherwise Lookup would go on returning this buffer for the page it used to hold.
    if (page->ref != 0) Map(page->ref, nullptr);
    page->ref = 0;
    return page;
  }
  // Every buffer is in use or changed. The cache grows past its capacity, because changed pages
  // are not written out to make room.
  capacity_ += 4;
  pages_.push_back(std::make_unique<Page>());
  return pages_.back().get();
}

void IndexFile::Release(Page* page) {
  if (page->users <= 0) internal_error("page released more often than taken");
  // A changed page stays off the list until WriteBack has written it or DropChanges has forgotten
  // it.
  if (--page->users == 0 && !page->changed) {
    // DropChanges took the page away while it was still in use, so the buffer holds nothing to
    // keep.
    if (page->ref == 0) {
      ListOldest(page);
    } else {
      ListNewest(page);
    }
  }
}

void IndexFile::CheckRef(std::uint32_t ref) {
  if (ref == 0 || ref % kPageSize != 0 || ref >= next_page_) Corrupt();
}

// Checks that the max_keys + 1 offsets name each slot exactly once. With the first slot at 100 and
// items of 20 bytes, offset 140 is slot 2 and 150 is refused. A slot named twice would let an edit
// of one item change another.
bool IndexFile::PageLooksValid(const std::uint8_t* data) const {
  const Layout& l = tag_->layout;
  if (get_le16(data + kPageKeyCount) > l.max_keys) return false;
  const std::size_t first = first_slot(l.max_keys);
  const std::size_t item_len = static_cast<std::size_t>(l.item_len);
  std::uint8_t seen[kPageSize / 8] = {};
  for (int i = 0; i <= l.max_keys; ++i) {
    const std::size_t off = get_le16(data + kPageOffsets + 2 * static_cast<std::size_t>(i));
    if (off < first || (off - first) % item_len != 0) return false;
    const std::size_t slot = (off - first) / item_len;
    if (slot > static_cast<std::size_t>(l.max_keys) || seen[slot]) return false;
    seen[slot] = 1;
  }
  return true;
}

PageRef IndexFile::Load(std::uint32_t ref) { return Load(ref, true); }

// Skips the whole-page copy for an abort. A caller that then edits a waiting page must pass the
// bytes to SaveBeforeEdit first, or MarkChanged aborts.
PageRef IndexFile::LoadToRead(std::uint32_t ref) { return Load(ref, false); }

PageRef IndexFile::Load(std::uint32_t ref, bool to_change) {
  CheckRef(ref);
  if (Page* p = Lookup(ref)) {
    // Off the list while in use, or AcquireBuffer could hand the buffer to another page.
    Unlist(p);
    ++p->users;
    // A waiting page that this lock may change: its bytes as they were, for
    // an abort.
    if (to_change && write_locks_ > 0 && p->changed && p->changed_under != lock_serial_ &&
        p->saved_under != lock_serial_) {
      // The serial changes with each outermost release, so the page is copied once per lock and
      // again under the next one.
      p->saved_under = lock_serial_;
      Save(*p, 0, kPageSize);
    }
    return PageRef(this, p);
  }
  Page* p = AcquireBuffer();
  std::size_t done = 0;
  const OsError err = file_->read_at(ref, p->data, kPageSize, done);
  const bool read = !err && done == kPageSize;
  if (!read || !PageLooksValid(p->data)) {
    // Done before Fail or Corrupt raises, so the buffer returns to the cache instead of being lost
    // to it.
    ListOldest(p);  // the buffer holds nothing
    if (!read) Fail(EG_READ, subcode::driver::kRead, err.code);
    Corrupt();
  }
  p->ref = ref;
  p->users = 1;
  p->changed = false;
  Map(ref, p);
  return PageRef(this, p);
}

// Notes the position in saved_bytes_ rather than a pointer, since the vector may move as it grows.
void IndexFile::Save(Page& page, std::size_t at, std::size_t size) {
  saved_.push_back({&page, at, size, saved_bytes_.size()});
  saved_bytes_.insert(saved_bytes_.end(), page.data + at, page.data + at + size);
}

// Must run before the bytes change. Nothing is kept for an unchanged page, whose bytes the file
// still holds, for one first changed under this lock, which an abort forgets, or for one already
// copied whole. Repeated edits are each saved; DropChanges undoes them latest first.
void IndexFile::SaveBeforeEdit(Page& page, std::size_t at, std::size_t size) {
  if (write_locks_ == 0) internal_error("page edited without the write lock");
  if (at > kPageSize || size > kPageSize - at) internal_error("edit outside the page");
  if (!page.changed || page.changed_under == lock_serial_ || page.saved_under == lock_serial_)
    return;
  page.edited_under = lock_serial_;
  Save(page, at, size);
}

// Takes the head of the free list, linked through child(0), before extending the file. The page
// returned is empty and already marked changed, so the write lock must be held.
PageRef IndexFile::NewPage() {
  if (free_page_ != 0) {
    const std::uint32_t ref = free_page_;
    PageRef page = Load(ref);
    PageView view(*page.get(), tag_->layout);
    // A page on the free list holds no keys; one that does is still in the
    // tree, so the list is damaged.
    if (view.count() != 0) Corrupt();
    const std::uint32_t next = view.child(0);
    // Checked before it becomes the new head: a page linked to itself would be handed out again
    // and again.
    if (next != 0 && (next % kPageSize != 0 || next >= next_page_ || next == ref)) Corrupt();
    free_page_ = next;
    view.init();
    MarkChanged(*page.get());
    structure_changed_ = true;
    return page;
  }
  // Keeps the addition below from wrapping around 32 bits.
  if (next_page_ > 0xFFFFFFFFu - kPageSize) Fail(EG_WRITE, subcode::driver::kWrite);
  const std::uint32_t ref = next_page_;
  next_page_ += kPageSize;
  // Nothing is read for a page past the known end; init clears the buffer, and the file grows when
  // the page is written.
  Page* p = AcquireBuffer();
  p->ref = ref;
  p->users = 1;
  Map(ref, p);
  PageView(*p, tag_->layout).init();
  MarkChanged(*p);
  structure_changed_ = true;
  return PageRef(this, p);
}

// Puts the page at the head of the free list: after freeing A and then B, B is the head and its
// child(0) leads to A. init leaves the count at 0, which NewPage insists on. The whole page
// changes, so it has to come from Load, whose copy covers all of it.
void IndexFile::FreePage(PageRef& page) {
  PageView view(*page.get(), tag_->layout);
  view.init();
  view.set_child(0, free_page_);
  free_page_ = page.ref();
  MarkChanged(*page.get());
  structure_changed_ = true;
}

// New entries go to the end of dirty_, behind the pages waiting from earlier locks; DropChanges
// relies on this order. For a page that was already waiting, it verifies that Load or
// SaveBeforeEdit has kept its old bytes.
void IndexFile::MarkChanged(Page& page) {
  if (write_locks_ == 0) internal_error("page changed without the write lock");
  if (!page.changed) {
    Unlist(&page);
    page.changed = true;
    page.changed_under = lock_serial_;
    dirty_.push_back(&page);
  } else if (page.changed_under != lock_serial_ && page.saved_under != lock_serial_ &&
             page.edited_under != lock_serial_) {
    internal_error("waiting page changed without a copy for an abort");
  }
  ForgetCount(page.ref);
}

void IndexFile::ForgetCount(std::uint32_t ref) {
  if (!counts_.empty()) counts_.erase(ref);
}

bool IndexFile::CachedCount(std::uint32_t ref, std::uint32_t& out) const {
  const auto it = counts_.find(ref);
  if (it == counts_.end()) return false;
  out = it->second;
  return true;
}

// Stored only outside a write lock, when no page can change, as MarkChanged demands that lock.
void IndexFile::StoreCount(std::uint32_t ref, std::uint32_t count) {
  if (write_locks_ == 0) counts_[ref] = count;
}

// PageRefs point straight into these buffers, and changed pages exist nowhere else, so either one
// stops the drop.
void IndexFile::DropCache() {
  for (auto& p : pages_)
    if (p->users != 0 || p->changed) internal_error("cache dropped with pages in use");
  pages_.clear();
  by_block_.clear();
  oldest_ = newest_ = nullptr;
  counts_.clear();
}

// ---- locks and write-back

// Takes the shared index lock and reads the header again; raises with the
// lock given back.
void IndexFile::SharedRefresh() {
  if (const OsError err = file_->lock(kSharedLockOffset, 1, true))
    Fail(EG_LOCK, subcode::driver::kIndexLock, err.code);
  shared_locked_ = true;
  if (!header_on_disk_) return;  // being created: nothing to read back yet
  std::uint8_t old[kShortHeader];
  std::memcpy(old, header_, kShortHeader);
  int oscode = 0;
  std::uint64_t size = 0;
  bool read = ReadHeaderBlock(oscode);
  if (read) {
    const OsError err = file_->size(size);
    oscode = err.code;
    read = !err;
  }
  if (!read) {
    // write_locks_ is still 0 here, so Fail would not give the shared lock back itself.
    UnlockShared();
    Fail(EG_READ, subcode::driver::kRead, oscode);
  }
  next_page_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>((size + kBlockSize - 1) / kBlockSize * kBlockSize, 0xFFFFFC00u));
  // A difference in these bytes is taken to mean that another user changed the index, and cached
  // pages, position and key count are dropped. DropCache aborts on pages in use, so no PageRef may
  // be held across the taking of an outermost lock on a shared file.
  if (std::memcmp(old, header_, 8) != 0) {
    DropCache();
    flags_ = get_le16(header_ + kHdrFlags);
    version_ = get_le16(header_ + kHdrVersion);
    tag_->root = get_le32(header_ + kHdrRoot);
    tag_->clear_position();
    tag_->key_count = 0;
  }
  free_page_ = get_le32(header_ + kHdrFree);
}

// Does nothing without the lock, so error paths may call it freely.
void IndexFile::UnlockShared() {
  if (!shared_locked_) return;
  shared_locked_ = false;
  file_->unlock(kSharedLockOffset, 1);
}

// Counted only after the refresh, so an error raised there leaves no lock behind. Nested calls,
// and calls under a write lock, do not read the header again.
void IndexFile::ReadLock() {
  if (read_locks_ == 0 && write_locks_ == 0 && shared_) SharedRefresh();
  ++read_locks_;
}

void IndexFile::ReadUnlock() {
  if (read_locks_ <= 0) internal_error("read lock released more often than taken");
  if (--read_locks_ == 0 && write_locks_ == 0 && shared_) UnlockShared();
}

// Returns the serial that WriteUnlock and WriteAbort expect back. Nested calls under serial 7 all
// get 7; the outermost release makes it 8, and a late release with 7 is ignored. Only the
// outermost call takes the snapshot.
std::uint64_t IndexFile::WriteLock() {
  if (read_only_) internal_error("write lock on a read-only index");
  if (read_locks_ > 0) internal_error("write lock taken under a read lock");
  if (write_locks_ == 0) {
    if (shared_) SharedRefresh();
    // What an earlier write-back could not write goes out first, so that an
    // abort of this operation drops its own changes only.
    if (unwritten_) {
      int oscode = 0;
      if (!WriteBack(oscode)) {
        UnlockShared();
        Fail(EG_WRITE, subcode::driver::kWrite, oscode);
      }
      unwritten_ = false;
    }
    // Field by field: the hot key's copy keeps the room of the last one.
    const IndexTag& t = *tag_;
    snapshot_.root = t.root;
    snapshot_.free_page = free_page_;
    snapshot_.next_page = next_page_;
    snapshot_.hot_key.assign(t.hot_key.begin(), t.hot_key.end());
    snapshot_.hot_for = t.hot_for;
    snapshot_.hot_valid = t.hot_valid;
    snapshot_.recheck = t.recheck;
    // The first `waiting` entries of dirty_ belong to earlier locks; an abort keeps them and
    // forgets those added behind.
    snapshot_.waiting = dirty_.size();
    saved_.clear();
    saved_bytes_.clear();
    changes_dropped_ = false;
  }
  ++write_locks_;
  return lock_serial_;
}

void IndexFile::WriteUnlock(std::uint64_t lock, bool write_waiting) {
  // Given back already, before an error was raised.
  if (lock != lock_serial_ || write_locks_ == 0) return;
  if (write_locks_ > 1) {
    --write_locks_;
    return;
  }
  // The changes may wait in the cache if the file is not shared, its whole header is on disk, no
  // earlier write failed and few enough pages are waiting. The version is raised now, and
  // header_waiting_ has the later write-back put the header out without raising it again.
  if (defer_ && !write_waiting && !unwritten_ && header_on_disk_ &&
      dirty_.size() <= waiting_limit_) {
    if (tag_->header_changed || structure_changed_) {
      ++version_;
      header_waiting_ = true;
      tag_->header_changed = false;
      structure_changed_ = false;
    }
    write_locks_ = 0;
    // Pages changed so far now count as waiting: the next lock has to keep their bytes before
    // editing them.
    ++lock_serial_;
    return;
  }
  int oscode = 0;
  const bool written = WriteBack(oscode);
  // Released before Fail can run, which would otherwise give up the lock and drop the very changes
  // that an unshared file keeps for another attempt.
  write_locks_ = 0;
  ++lock_serial_;
  if (!written) {
    if (shared_) {
      // Other users may change the file as soon as the lock is given back:
      // the changes are dropped, and so is every cached page, since some of
      // the changed ones may have reached the file and some not. The update
      // is to be made again, checking what the file holds.
      DropChanges();
      DropCache();
      UnlockShared();
      changes_dropped_ = true;
      // Set after DropChanges, which puts back the older value from the snapshot.
      tag_->recheck = true;
    } else {
      // Some pages may have reached the file and others not. The cache keeps
      // them all, changed, and the next write-back writes them again: the
      // file and the cache agree once that succeeds, and meanwhile every
      // read is served from the cache.
      unwritten_ = true;
    }
    Fail(EG_WRITE, subcode::driver::kWrite, oscode);
  }
  if (shared_) {
    // Committed before the lock is given back, so the next holder reads what
    // was written; a failed commit is raised with the lock given back.
    bool committed = true;
    if (written_since_commit_) {
      const OsError err = file_->commit();
      committed = !err;
      oscode = err.code;
      if (committed) written_since_commit_ = false;
    }
    UnlockShared();
    if (!committed) Fail(EG_WRITE, subcode::driver::kWrite, oscode);
  }
}

// An inner call only lowers the count; the outermost one decides whether the changes are undone or
// kept.
void IndexFile::WriteAbort(std::uint64_t lock) {
  if (lock != lock_serial_ || write_locks_ == 0) return;
  if (--write_locks_ != 0) return;
  ++lock_serial_;
  DropChanges();
  changes_dropped_ = true;
  if (shared_) UnlockShared();
}

// Ends the lock at any depth. The new serial turns the releases still owed by the nested holders
// into no-ops.
void IndexFile::GiveUpWriteLock() {
  write_locks_ = 0;
  ++lock_serial_;
  DropChanges();
  changes_dropped_ = true;
  if (shared_) UnlockShared();
}

void IndexFile::DropChanges() {
  // Waiting pages go back to what they held when the lock was taken; pages
  // first changed under it are forgotten, the file holds them as they were.
  // Latest first: a whole page copied after an edit of some of its bytes
  // holds that edit, which the edit's own saved bytes then undo.
  for (std::size_t i = saved_.size(); i-- > 0;)
    std::memcpy(saved_[i].page->data + saved_[i].at, saved_bytes_.data() + saved_[i].bytes,
                saved_[i].size);
  saved_.clear();
  saved_bytes_.clear();
  const std::size_t waiting = std::min(snapshot_.waiting, dirty_.size());
  for (std::size_t i = waiting; i < dirty_.size(); ++i) {
    Page* p = dirty_[i];
    p->changed = false;
    // A page still in use keeps its buffer but loses its place in the file; Release then lists it
    // for early reuse.
    Map(p->ref, nullptr);
    p->ref = 0;
    if (p->users == 0) ListOldest(p);
  }
  dirty_.resize(waiting);
  counts_.clear();
  IndexTag& t = *tag_;
  t.root = snapshot_.root;
  t.header_changed = false;
  t.clear_position();
  t.key_count = 0;
  t.hot_key = snapshot_.hot_key;
  t.hot_for = snapshot_.hot_for;
  t.hot_valid = snapshot_.hot_valid;
  t.recheck = snapshot_.recheck;
  // Pages taken from the free list or appended under this lock become available again.
  free_page_ = snapshot_.free_page;
  next_page_ = snapshot_.next_page;
  structure_changed_ = false;
}

// Taking the lock is what repeats the failed write; the release then normally finds nothing left
// to do.
void IndexFile::WritePending() {
  if (!unwritten_) return;
  WriteUnlock(WriteLock());
}

void IndexFile::WriteWaiting() {
  if (!unwritten_ && !has_waiting_changes()) return;
  // The handler of a failed write may close this file: nothing of it is
  // touched once WriteUnlock has raised the error.
  WriteUnlock(WriteLock(), true);
}

// Takes no lock and raises no error. On failure the unwritten changes stay marked, so a later call
// can try again.
bool IndexFile::WriteWaitingQuietly() {
  if (!unwritten_ && !has_waiting_changes()) return true;
  int oscode = 0;
  if (!WriteBack(oscode)) return false;
  unwritten_ = false;
  return true;
}

// Pages go out before the header, so a failed page write leaves the header on disk as it was.
// Sorting brings neighbours together: pages 1, 2 and 5 need two requests, one for 1 and 2 and one
// for 5.
bool IndexFile::WriteBack(int& oscode) {
  const bool wrote_pages = !dirty_.empty();
  std::sort(dirty_.begin(), dirty_.end(), [](Page* a, Page* b) { return a->ref < b->ref; });
  // Neighbouring pages go out in one request, a lone page straight from its
  // buffer. A failed write leaves every page changed.
  std::vector<std::uint8_t>& run = run_buffer_;
  for (std::size_t i = 0; i < dirty_.size();) {
    std::size_t j = i + 1;
    while (j < dirty_.size() && dirty_[j]->ref == dirty_[j - 1]->ref + kPageSize) ++j;
    bool ok = true;
    if (j == i + 1) {
      ok = PutBlocks(dirty_[i]->ref, dirty_[i]->data, kPageSize, oscode);
    } else {
      run.resize((j - i) * kPageSize);
      for (std::size_t k = i; k < j; ++k)
        std::memcpy(run.data() + (k - i) * kPageSize, dirty_[k]->data, kPageSize);
      ok = PutBlocks(dirty_[i]->ref, run.data(), run.size(), oscode);
    }
    if (!ok) return false;
    i = j;
  }
  // Reached only when every page has been written; now the buffers may be reused.
  for (Page* p : dirty_) {
    p->changed = false;
    if (p->users == 0) ListNewest(p);
  }
  dirty_.clear();
  // A shared file changes its version with every page it writes, so that
  // other users drop their cached pages; nothing written, nothing to tell.
  if (tag_->header_changed || structure_changed_ || (shared_ && wrote_pages))
    return PutHeader(created_here_, oscode);
  // The version was raised when the changes were left waiting, so it is not counted again.
  if (header_waiting_) return PutHeader(created_here_, oscode, false);
  return true;
}

// A failed commit leaves the flag set, so the next call tries again.
void IndexFile::Commit() {
  if (!written_since_commit_) return;
  if (const OsError err = file_->commit()) Fail(EG_WRITE, subcode::driver::kWrite, err.code);
  written_since_commit_ = false;
}

}  // namespace vardello::storage::ntx
