// B-tree operations on one order: searching, moving by one key, counting,
// inserting and deleting entries, and balancing two neighbouring pages.
//
// All of them work on the tag's path (page, slot pairs from the root down to
// the current entry) and read pages through the file's cache. A page that is
// met twice on one path, a path deeper than any real tree, or an empty page
// below the root raises "Corruption detected" (the file throws
// OperationFailed), so a damaged file cannot make them loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/dbfntx1/index_file.h"

namespace vardello::storage::ntx {

enum class FindMode {
  normal,  // first entry not lower than the key
  last,    // last entry not higher than the key
  record,  // the entry with this key and this record number
  insert,  // just after the last entry equal to the key
};

// Searches from the root and leaves the path on the position found, with the
// current key set. `len` is the comparison length (shorter than key_len for a
// partial character key). Returns found.
bool FindKey(IndexTag& tag, const std::uint8_t* key, std::size_t len, FindMode mode,
             std::uint32_t record = 0);

// Move the path one key on / back; false (and no position) at the end.
bool NextKey(IndexTag& tag);
bool PrevKey(IndexTag& tag);
// Descend from `page` to its first / last key, pushing the path.
void TopMove(IndexTag& tag, std::uint32_t page);
void BottomMove(IndexTag& tag, std::uint32_t page);
// First / last key of the whole order; false when the order is empty.
bool GoTopKey(IndexTag& tag);
bool GoBottomKey(IndexTag& tag);

// Number of keys in the subtree under `page`.
std::uint32_t CountKeys(IndexTag& tag, std::uint32_t page);
// 1-based position of the current entry. Requires: the path stands on a key.
std::uint32_t KeyPosition(IndexTag& tag);
// Puts the path on the entry at 1-based position `k` of the order: one page
// per level, choosing the child by the key counts of the subtrees (cached
// once counted). False, and no position, when k is 0 or beyond the last key.
bool GoToKeyNo(IndexTag& tag, std::uint32_t k);

// Inserts an entry for `record`; false when a unique order already holds the
// key. Requires: the file's write lock.
bool AddKey(IndexTag& tag, const std::uint8_t* key, std::uint32_t record);
// Deletes the entry at the path; false when the path stands on no entry.
// Requires: the file's write lock.
bool DeleteKey(IndexTag& tag);

// Evens out `left` (the child of the parent's key i) and `right` (the child
// of the next slot) through the parent's key i: left ends with (L + R + 1) / 2
// keys.
void BalancePages(IndexTag& tag, Page& parent, int i, Page& left, Page& right);

}  // namespace vardello::storage::ntx
