// The keys of table records for one order (private to the order layer):
// KeyReader turns a record image into its key bytes, and KeyScan is the one
// walk over the table that index builds and index checks make, the records in
// record order, read a block at a time, each with its key.
//
//   KeyScan scan(area, tag, count);
//   while (scan.NextBlock())
//     for (std::uint32_t i = 0; i < scan.size(); ++i) use(scan.record(i), scan.Key(i));
//   if (!scan.done()) ...  // a read failed (raised) or the table ended early
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/dbfntx1/index_file.h"
#include "storage/dbfntx1/ntx_area.h"

namespace vardello::storage {

// The orders of the register have fast paths that give exactly the bytes of
// the general path (decode the field, apply the expression, encode the value).
class NtxArea::KeyReader {
 public:
  KeyReader(NtxArea& area, ntx::IndexTag& tag);
  // Key bytes (the key length of the order) of a record image; a key that
  // cannot be computed is raised and throws OperationFailed.
  void Read(const std::uint8_t* record, std::uint8_t* out);

 private:
  enum class Kind { general, date, descend_date, character };
  NtxArea& area_;
  ntx::IndexTag& tag_;
  Kind kind_ = Kind::general;
  std::size_t offset_ = 0;
  std::size_t field_len_ = 0;
};

class NtxArea::KeyScan {
 public:
  // Walks the records 1..count for the key of `tag`.
  KeyScan(NtxArea& area, ntx::IndexTag& tag, RecordNumber count);

  // Reads the records that follow the last block. False at the end and when
  // the read fails (raised); a block the file ends in the middle of is
  // smaller than asked for (short_block()), down to no records at all.
  bool NextBlock();
  std::uint32_t size() const { return size_; }
  bool short_block() const { return size_ < wanted_; }
  // Every record has been read.
  bool done() const { return first_ + size_ > count_; }
  // The first record of the block; once the walk stopped early, the first
  // record not read.
  RecordNumber first() const { return first_; }
  RecordNumber record(std::uint32_t i) const { return first_ + i; }
  // The key of the i-th record of the block, valid until the next call;
  // throws OperationFailed when it cannot be computed (raised).
  const std::uint8_t* Key(std::uint32_t i);

 private:
  NtxArea& area_;
  KeyReader reader_;
  const RecordNumber count_;
  const std::size_t record_length_;
  const std::uint32_t per_block_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> key_;
  RecordNumber first_ = 1;
  std::uint32_t size_ = 0;
  std::uint32_t wanted_ = 0;
};

}  // namespace vardello::storage
