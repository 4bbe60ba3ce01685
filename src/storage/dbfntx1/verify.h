// Structural check of an NTX file, independent of the cache and the error
// handler: it reads the blocks itself and reports the first broken rule as
// text instead of raising.
//
// Checked: the header (as an open checks it), every page's key count and
// offsets table, the key order over the whole tree (strict for a unique
// order), leaves all at one depth with no children, interior pages with a
// child in every slot, every page other than the root holding at least
// max_keys / 2 keys, no page reached twice, the free-page list (valid
// references, no loop, empty pages, none of them in the tree) and every block
// of the file belonging to the tree or to the free list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/file.h"

namespace vardello::storage::ntx {

struct VerifyResult {
  std::string problem;  // "" when the file is sound
  std::uint64_t keys = 0;
  int depth = 0;  // levels of the tree, 1 for a lone root leaf
  std::uint32_t tree_pages = 0;
  std::uint32_t free_pages = 0;
  int key_len = 0;
  bool descending = false;
  bool unique = false;
  bool ok() const { return problem.empty(); }
};

// `visit` receives every entry in key order (key bytes of key_len, record).
VerifyResult verify_index_file(
    File& file,
    const std::function<void(const std::uint8_t* key, std::uint32_t record)>& visit = {});

}  // namespace vardello::storage::ntx
