// Building a new order from (key, record number) entries given in record
// order: a sort that keeps a bounded number of entries in memory and spills
// sorted runs to a temporary file, merged again in one pass; then the B-tree
// is written bottom-up, page after page, through a 64-page write-behind
// buffer, and the few pages on its right edge are rebalanced.
//
// Equal keys come out in record order (the entries arrive in record order and
// every step keeps that order), so the sort compares (key, record number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/dbfntx1/index_file.h"

namespace vardello::storage::ntx {

// The run size rule: ceil(sqrt(N / L)) * 128 entries with L = key_len + 4,
// doubled while below 1 MB of entries, at most N; `min_run` receives
// ceil(sqrt(N)).
std::size_t planned_run_size(std::uint32_t record_count, int key_len, std::size_t& min_run);

class IndexBuilder {
 public:
  // The file must be freshly initialised (InitHeader) and write-locked.
  // `run_size` 0 applies the run size rule; tests pass a small one so that
  // small tables spill runs.
  IndexBuilder(IndexFile& file, std::uint32_t record_count, std::size_t run_size = 0);
  ~IndexBuilder();
  IndexBuilder(const IndexBuilder&) = delete;
  IndexBuilder& operator=(const IndexBuilder&) = delete;

  // Entries arrive in ascending record order.
  void Add(const std::uint8_t* key, std::uint32_t record);
  // The entries of `count` records from `first_record` on, whose keys lie one
  // after the other at `keys`.
  void AddKeys(const std::uint8_t* keys, std::uint32_t first_record, std::uint32_t count);
  // Sorts, writes the tree and sets the tag's root; the temporary file is
  // deleted. Pages changed by the final rebalancing wait in the cache for the
  // release of the write lock.
  void Finish();

  std::size_t run_size() const;
  // Runs written to the temporary file so far.
  std::size_t runs_spilled() const;

  // The sorting part, one implementation per entry representation.
  class Sorter;

 private:
  IndexFile& file_;
  std::unique_ptr<Sorter> sorter_;
  std::size_t run_size_ = 0;
  std::size_t runs_ = 0;
};

}  // namespace vardello::storage::ntx
