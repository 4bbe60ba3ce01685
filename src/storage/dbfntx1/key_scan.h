// The keys of table records for one order (private to the order layer):
// KeyReader turns a record image into its key bytes, and KeyScan is the one
// walk over the table that index builds and index checks make, the records in
// record order, read a block at a time, each with its key.
//
//   KeyScan scan(area, tag, count);
//   while (scan.NextBlock())
//     for (std::uint32_t i = 0; i < scan.size(); ++i) use(scan.record(i), scan.Key(i));
//   if (!scan.done()) ...  // a read failed (raised) or the table ended early
//
// A build takes the keys of a block at once where it can (FastKeys) and
// record by record where an expression must be evaluated.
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
  // The keys of the records from..to-1 of a block of `record_length`-byte
  // records, each to out + i * key length, while the record's key needs no
  // expression to be evaluated; returns the first record not done (`to` when
  // all were). Never raises: a record that needs more is left to Read.
  std::uint32_t ReadFastKeys(const std::uint8_t* records, std::size_t record_length,
                             std::uint32_t from, std::uint32_t to, std::uint8_t* out) const;

 private:
  enum class Kind { general, date, descend_date, character };

  template <Kind kKind>
  bool ReadFast(const std::uint8_t* record, std::uint8_t* out) const;
  template <Kind kKind>
  std::uint32_t ReadFastRun(const std::uint8_t* records, std::size_t record_length,
                            std::uint32_t from, std::uint32_t to, std::uint8_t* out,
                            std::size_t key_len) const;
  void ReadGeneral(const std::uint8_t* record, std::uint8_t* out);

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
  // The keys of the block's records from `from` on that are read without
  // evaluating an expression (see KeyReader::ReadFastKeys); returns the first
  // record not done. Their keys lie one after the other at fast_key(from).
  std::uint32_t FastKeys(std::uint32_t from);
  const std::uint8_t* fast_key(std::uint32_t i) const { return keys_.data() + i * key_len_; }

 private:
  NtxArea& area_;
  KeyReader reader_;
  const RecordNumber count_;
  const std::size_t record_length_;
  const std::uint32_t per_block_;
  const std::size_t key_len_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> key_;
  std::vector<std::uint8_t> keys_;
  RecordNumber first_ = 1;
  std::uint32_t size_ = 0;
  std::uint32_t wanted_ = 0;
};

}  // namespace vardello::storage
