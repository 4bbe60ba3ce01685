// Byte layout of an NTX index file: one order of a table as a B-tree of
// 1024-byte pages behind a 1024-byte header. All integers are little-endian.
// A page reference is the byte offset of a page from the start of the file,
// always a multiple of 1024; 0 means "no page" (offset 0 is the header).
//
// Header (block 0):
//   offset size  field
//        0    2  flags          kFlag* below; a standard index holds 0x0006
//        2    2  version        change counter, +1 at every header write
//        4    4  root_page      page reference of the root
//        8    4  free_page      head of the free-page list, 0 = empty
//       12    2  item_len       key_len + 8
//       14    2  key_len        1 to 256
//       16    2  key_decimals   decimals of a numeric key
//       18    2  max_keys       keys per page; taken from here on open
//       20    2  half_keys      max_keys / 2
//       22  256  key_text       NUL-terminated unless it fills all 256 bytes
//      278    1  unique         1 = one entry per key value
//      280    1  descending     1 = keys stored in descending order
//      282  256  for_text       FOR condition, all zero when none
//      538   12  tag_name       explicit tag name, all zero when derived
//      550    1  custom         1 = keys change only on explicit request
//
// Page:
//        0    2  key_count      0 to max_keys
//        2    2 * (max_keys + 1)  offsets of the item slots: offsets[k] for
//                               k < key_count is the k-th key in order,
//                               offsets[key_count] the slot holding the
//                               rightmost child, the rest free slots
//   2 * max_keys + 4   (max_keys + 1) * item_len   item slots
// Item slot:
//        0    4  child          page left of this key; 0 in a leaf
//        4    4  record         record number of the key
//        8  key_len  key        key bytes
//
// A page that leaves the tree goes on the free-page list: key_count 0, a
// fresh offsets table, and the next free page in the child field of the slot
// at offsets[0].
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardello::storage::ntx {

inline constexpr std::size_t kBlockSize = 1024;  // header and every page
inline constexpr std::size_t kPageSize = kBlockSize;

// ---- header
inline constexpr std::size_t kHdrFlags = 0;
inline constexpr std::size_t kHdrVersion = 2;
inline constexpr std::size_t kHdrRoot = 4;
inline constexpr std::size_t kHdrFree = 8;
inline constexpr std::size_t kHdrItemLen = 12;
inline constexpr std::size_t kHdrKeyLen = 14;
inline constexpr std::size_t kHdrKeyDec = 16;
inline constexpr std::size_t kHdrMaxKeys = 18;
inline constexpr std::size_t kHdrHalfKeys = 20;
inline constexpr std::size_t kHdrKeyText = 22;
inline constexpr std::size_t kHdrUnique = 278;
inline constexpr std::size_t kHdrDescending = 280;
inline constexpr std::size_t kHdrForText = 282;
inline constexpr std::size_t kHdrTagName = 538;
inline constexpr std::size_t kHdrCustom = 550;
inline constexpr std::size_t kTextSize = 256;  // key_text and for_text
inline constexpr std::size_t kTagNameSize = 12;
inline constexpr std::size_t kShortHeader = 12;  // flags, version, root, free

// ---- flags word
inline constexpr std::uint16_t kFlagFor = 0x0001;
inline constexpr std::uint16_t kFlagStandard = 0x0006;
inline constexpr std::uint16_t kFlagPartial = 0x0008;
inline constexpr std::uint16_t kFlagLockScheme6 = 0x0010;
inline constexpr std::uint16_t kFlagCustom = 0x0020;
inline constexpr std::uint16_t kFlagChangesOnly = 0x0040;
inline constexpr std::uint16_t kFlagTemplate = 0x0080;
inline constexpr std::uint16_t kFlagSortRecno = 0x0100;
inline constexpr std::uint16_t kFlagLockScheme5 = 0x0200;
inline constexpr std::uint16_t kFlagMultiKey = 0x0400;
inline constexpr std::uint16_t kFlagContainer = 0x8000;
inline constexpr std::uint16_t kFlagsRefused = 0x0800 | 0x1000 | 0x2000 | 0x4000;

// ---- page and item slot
inline constexpr std::size_t kPageKeyCount = 0;
inline constexpr std::size_t kPageOffsets = 2;
inline constexpr std::size_t kItemChild = 0;
inline constexpr std::size_t kItemRecord = 4;
inline constexpr std::size_t kItemKey = 8;
inline constexpr std::size_t kItemOverhead = 8;

inline constexpr std::size_t kMaxKeyLen = 256;
// Levels of a tree built from a table; a path longer than kMaxDepth can only
// come from a damaged file.
inline constexpr int kMaxLevels = 32;
inline constexpr int kMaxDepth = 64;

// Keys per page for a key length: n = 1022 / (key_len + 10); n - 1, made even
// when it is odd and above 2.
constexpr int max_keys_for(int key_len) {
  int n = 1022 / (key_len + 10) - 1;
  if (n > 2 && n % 2 != 0) --n;
  return n;
}

// Offset of the first item slot in a page with `max_keys` keys.
constexpr std::size_t first_slot(int max_keys) {
  return kPageOffsets + 2 * (static_cast<std::size_t>(max_keys) + 1);
}

// Whether a page of `max_keys` keys of `item_len` bytes fits in a block.
constexpr bool page_layout_fits(int max_keys, std::size_t item_len) {
  return max_keys >= 2 &&
         first_slot(max_keys) + (static_cast<std::size_t>(max_keys) + 1) * item_len <= kPageSize;
}

static_assert(max_keys_for(10) == 50);
static_assert(max_keys_for(8) == 54);
static_assert(max_keys_for(256) == 2);
static_assert(page_layout_fits(max_keys_for(256), 256 + kItemOverhead));
static_assert(page_layout_fits(max_keys_for(1), 1 + kItemOverhead));

}  // namespace vardello::storage::ntx
