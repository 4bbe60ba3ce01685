/*
 * Checks an index file in one pass over the header, the tree and the free-page list, and stops at
 * the first rule that fails. The header step must run first, since it fills in the key length,
 * item length, page limit and starting references that the later steps rely on. The tree walk and
 * the free-list walk then mark each block they reach in one shared table, which exposes loops and
 * pages claimed twice. A last sweep over that table finds blocks that neither walk reached. Keys
 * go to the caller's callback during the tree walk, so some may be delivered before a later
 * problem is found.
 */
#include "storage/dbfntx1/verify.h"

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "storage/dbfntx1/keys.h"
#include "storage/dbfntx1/ntx_format.h"

namespace vardello::storage::ntx {
namespace {

// Serves a single run: result_ and leaf_depth_ are never reset. It keeps references to the file
// and the callback, so both must outlive it.
class Verifier {
 public:
  Verifier(File& file, const std::function<void(const std::uint8_t*, std::uint32_t)>& visit)
      : file_(file), visit_(visit) {}

  VerifyResult Run() {
    if (!ReadHeader()) return result_;
    std::vector<std::uint8_t> previous;
    if (!Walk(root_, 1, previous)) return result_;
    if (!CheckFreeList()) return result_;
    // Block 0 is the header and belongs to neither structure, so the sweep starts at 1.
    for (std::uint32_t block = 1; block < blocks_; ++block) {
      if (!seen_[block]) {
        return Fail("page " + std::to_string(block * kPageSize) +
                    " is neither in the tree nor on the free-page list");
      }
    }
    return result_;
  }

 private:
  // Only the first problem is kept, and later calls leave the text alone. Once this has run, ok()
  // is false, which is why callers returning bool can write Fail(...).ok() to mean false.
  VerifyResult& Fail(const std::string& problem) {
    if (result_.problem.empty()) result_.problem = problem;
    return result_;
  }

  bool ReadBlock(std::uint32_t ref, std::uint8_t* out) {
    std::size_t done = 0;
    const OsError err = file_.read_at(ref, out, kBlockSize, done);
    // A short read counts as a failure even without an error code, so no caller goes on to parse a
    // partly filled buffer.
    if (err || done != kBlockSize) {
      Fail("block at " + std::to_string(ref) + " cannot be read");
      return false;
    }
    return true;
  }

  bool ReadHeader() {
    std::uint8_t h[kBlockSize];
    std::uint64_t size = 0;
    if (file_.size(size) || size < kBlockSize) {
      Fail("file shorter than its header");
      return false;
    }
    if (size % kPageSize != 0) {
      Fail("file size " + std::to_string(size) + " is not a whole number of pages");
      return false;
    }
    // Keeps every page offset within 32 bits, the width of the references stored in the file. The
    // narrowing cast below and block * kPageSize in Run depend on this.
    if (size / kPageSize > 0xFFFFFFFFu / kPageSize) {
      Fail("file too large");
      return false;
    }
    blocks_ = static_cast<std::uint32_t>(size / kPageSize);
    seen_.assign(blocks_, 0);
    if (!ReadBlock(0, h)) return false;
    const std::uint16_t flags = get_le16(h + kHdrFlags);
    key_len_ = get_le16(h + kHdrKeyLen);
    item_len_ = get_le16(h + kHdrItemLen);
    max_keys_ = get_le16(h + kHdrMaxKeys);
    root_ = get_le32(h + kHdrRoot);
    free_ = get_le32(h + kHdrFree);
    unique_ = h[kHdrUnique] != 0;
    descending_ = h[kHdrDescending] != 0;
    // The flags must contain all of the kFlagStandard bits or be exactly 3, and the refused and
    // container bits are ruled out in both cases. A key text whose first byte is below 32, such as
    // the zero of an empty text, is refused too.
    if ((flags & kFlagsRefused) || ((flags & kFlagStandard) != kFlagStandard && flags != 3) ||
        (flags & kFlagContainer) || h[kHdrKeyText] < 32) {
      Fail("header refused: flags " + std::to_string(flags));
      return false;
    }
    // The length is tested first, so a zero never gets through. item_len_ is therefore a usable
    // divisor in CheckOffsets, and a stored key is never empty.
    if (key_len_ < 1 || key_len_ > static_cast<int>(kMaxKeyLen) ||
        item_len_ != key_len_ + static_cast<int>(kItemOverhead) ||
        !page_layout_fits(max_keys_, static_cast<std::size_t>(item_len_))) {
      Fail("header refused: key length " + std::to_string(key_len_) + ", item length " +
           std::to_string(item_len_) + ", max_keys " + std::to_string(max_keys_));
      return false;
    }
    // The division rounds down, so a max_keys of 7 requires a half_keys of 3.
    if (get_le16(h + kHdrHalfKeys) != max_keys_ / 2) {
      Fail("half_keys " + std::to_string(get_le16(h + kHdrHalfKeys)) + " is not max_keys / 2");
      return false;
    }
    if (!ValidRef(root_)) {
      Fail("root page " + std::to_string(root_) + " outside the file");
      return false;
    }
    result_.key_len = key_len_;
    result_.descending = descending_;
    result_.unique = unique_;
    return true;
  }

  // Reference 0 means "none" in child and free-list links, and it is also the header's offset, so
  // it is never a valid page.
  bool ValidRef(std::uint32_t ref) const {
    return ref != 0 && ref % kPageSize == 0 && ref / kPageSize < blocks_;
  }

  std::string Where(std::uint32_t ref) const { return "page " + std::to_string(ref); }

  // Requires the max_keys_ + 1 entries to name that many different slots, so the table is a
  // permutation of the slots. With a first slot at 100 and items of 20 bytes, offset 140 is slot
  // 2, while 150 leaves a remainder of 10 and is refused. Both walks call this before they follow
  // an offset from the page.
  bool CheckOffsets(std::uint32_t ref, const std::uint8_t* page) {
    const std::size_t first = first_slot(max_keys_);
    std::vector<bool> used(static_cast<std::size_t>(max_keys_) + 1, false);
    for (int i = 0; i <= max_keys_; ++i) {
      const std::size_t off = get_le16(page + kPageOffsets + 2 * static_cast<std::size_t>(i));
      // Offsets below the first slot get a dummy 0 here, because the unsigned subtraction would
      // wrap. The test below rejects them before it looks at the slot.
      const std::size_t slot =
          off >= first ? (off - first) / static_cast<std::size_t>(item_len_) : 0;
      if (off < first || (off - first) % static_cast<std::size_t>(item_len_) != 0 ||
          slot > static_cast<std::size_t>(max_keys_) || used[slot]) {
        Fail(Where(ref) + ": offsets table entry " + std::to_string(i) + " (" +
             std::to_string(off) + ") is not a free item slot");
        return false;
      }
      used[slot] = true;
    }
    return true;
  }

  // The sign is flipped for a descending index, so a positive result means that a belongs after b
  // in either direction.
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    const int c = compare_keys(a, static_cast<std::size_t>(key_len_), b,
                               static_cast<std::size_t>(key_len_), true);
    return descending_ ? -c : c;
  }

  // In-order walk; `previous` holds the last key seen (empty before the first).
  bool Walk(std::uint32_t ref, int depth, std::vector<std::uint8_t>& previous) {
    if (!ValidRef(ref)) return Fail(Where(ref) + " is outside the file").ok();
    if (depth > kMaxDepth) return Fail("tree deeper than " + std::to_string(kMaxDepth)).ok();
    const std::uint32_t block = ref / kPageSize;
    if (seen_[block]) return Fail(Where(ref) + " is reached twice").ok();
    // Marked before the children are visited, so a link back to an ancestor is reported instead of
    // being followed again.
    seen_[block] = 1;
    ++result_.tree_pages;
    std::vector<std::uint8_t> page(kBlockSize);
    if (!ReadBlock(ref, page.data())) return false;
    const int n = get_le16(page.data() + kPageKeyCount);
    if (n > max_keys_) {
      return Fail(Where(ref) + ": key count " + std::to_string(n) + " above max_keys " +
                  std::to_string(max_keys_))
          .ok();
    }
    if (!CheckOffsets(ref, page.data())) return false;
    // Only the root may hold fewer than half the keys.
    if (ref != root_ && n < max_keys_ / 2) {
      return Fail(Where(ref) + " holds " + std::to_string(n) + " keys, fewer than " +
                  std::to_string(max_keys_ / 2))
          .ok();
    }
    auto item = [&](int i) {
      return page.data() + get_le16(page.data() + kPageOffsets + 2 * static_cast<std::size_t>(i));
    };
    // Slot 0 decides the kind of page, and the loop below holds the other slots in use to the same
    // kind.
    const bool leaf = get_le32(item(0) + kItemChild) == 0;
    if (leaf) {
      // Depth starts at 1, so 0 means that no leaf has been met yet. The first leaf sets the depth
      // the others must match.
      if (leaf_depth_ == 0) leaf_depth_ = depth;
      if (leaf_depth_ != depth) {
        return Fail(Where(ref) + " is a leaf at depth " + std::to_string(depth) +
                    ", another at depth " + std::to_string(leaf_depth_))
            .ok();
      }
      if (result_.depth < depth) result_.depth = depth;
    }
    // A page with n keys has n + 1 child slots. For n = 2 the order is child 0, key 0, child 1,
    // key 1, child 2, and the last slot is left at the break because it carries no key.
    for (int i = 0; i <= n; ++i) {
      const std::uint32_t child = get_le32(item(i) + kItemChild);
      if (leaf && child != 0) return Fail(Where(ref) + ": leaf slot with a child").ok();
      if (!leaf) {
        if (child == 0) return Fail(Where(ref) + ": interior slot without a child").ok();
        if (!Walk(child, depth + 1, previous)) return false;
      }
      if (i == n) break;
      const std::uint8_t* key = item(i) + kItemKey;
      // The same vector passes through the whole recursion, so a page's first key is also compared
      // with the last key of the page visited before it. Equal neighbours are an error only in a
      // unique index.
      if (!previous.empty()) {
        const int c = Compare(previous.data(), key);
        if (c > 0 || (c == 0 && unique_)) {
          return Fail(Where(ref) + ": key " + std::to_string(i) + " (record " +
                      std::to_string(get_le32(item(i) + kItemRecord)) + ") out of order")
              .ok();
        }
      } else {
        previous.resize(static_cast<std::size_t>(key_len_));
      }
      std::memcpy(previous.data(), key, static_cast<std::size_t>(key_len_));
      ++result_.keys;
      if (visit_) visit_(key, get_le32(item(i) + kItemRecord));
    }
    return true;
  }

  // Must follow Walk, because a mark already in seen_ means that the page is in the tree or was
  // met earlier on this list. The marks also end a looping list.
  bool CheckFreeList() {
    std::uint32_t ref = free_;
    std::vector<std::uint8_t> page(kBlockSize);
    while (ref != 0) {
      if (!ValidRef(ref))
        return Fail("free-page list entry " + std::to_string(ref) + " outside the file").ok();
      const std::uint32_t block = ref / kPageSize;
      if (seen_[block]) {
        return Fail("free-page list entry " + std::to_string(ref) +
                    " is in the tree or met twice on the list")
            .ok();
      }
      seen_[block] = 1;
      ++result_.free_pages;
      if (!ReadBlock(ref, page.data())) return false;
      if (get_le16(page.data() + kPageKeyCount) != 0)
        return Fail("free page " + std::to_string(ref) + " holds keys").ok();
      if (!CheckOffsets(ref, page.data())) return false;
      // The link to the next free page is the child field of the item that offsets entry 0 names;
      // 0 ends the list.
      const std::size_t first = get_le16(page.data() + kPageOffsets);
      ref = get_le32(page.data() + first + kItemChild);
    }
    return true;
  }

  File& file_;
  const std::function<void(const std::uint8_t*, std::uint32_t)>& visit_;
  VerifyResult result_;
  std::uint32_t blocks_ = 0;
  // One mark per block, indexed by reference / kPageSize and shared by both walks and the final
  // sweep.
  std::vector<std::uint8_t> seen_;
  int key_len_ = 0, item_len_ = 0, max_keys_ = 0;
  std::uint32_t root_ = 0, free_ = 0;
  bool unique_ = false, descending_ = false;
  int leaf_depth_ = 0;
};

}  // namespace

VerifyResult verify_index_file(
    File& file, const std::function<void(const std::uint8_t* key, std::uint32_t record)>& visit) {
  return Verifier(file, visit).Run();
}

}  // namespace vardello::storage::ntx
