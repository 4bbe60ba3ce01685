// The table header and the field descriptors of a table file (byte layout in
// dbf_format.h): what the driver makes of them when it opens a table, and the
// header bytes it writes back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/dbf_fields.h"
#include "storage/dbf_format.h"
#include "storage/workarea.h"

namespace vardello::storage::dbf {

// What the version byte and the table flags say.
struct TableVersion {
  std::uint8_t table_kind = kTableStandard;
  std::uint8_t memo_kind = 0;  // the kind of memo file, 0 = none
  bool enciphered = false;
};

// False for a version byte that no table file carries.
bool decode_version(std::uint8_t version, std::uint8_t table_flags, TableVersion& out);

// The table's fields and record layout as its descriptors give them.
struct TableStructure {
  std::vector<FieldInfo> fields;
  std::vector<FieldCodec> codecs;  // one per field
  RecordLayout layout;
  std::uint16_t record_length = 0;  // the deletion flag included
  bool has_autoinc = false;
  bool has_memo = false;
  bool has_stamp_fields = false;  // "=" or "^" fields
};

// Decodes the `slots` descriptor slots in `area` (32 bytes each) of a table of
// `table_kind`. False when they make the table unreadable: an empty name, a
// refused type or length, a misplaced system field, no fields at all, or a
// record longer than 65535 bytes.
bool decode_descriptors(const std::uint8_t* area, std::size_t slots, std::uint8_t table_kind,
                        TableStructure& out);

// Sets the header bytes that a header write recomputes from the table's
// state: the version byte, the table flags and the date of the write (today).
// The record count and the lengths are the driver's to set; the other bytes
// stay as read.
void stamp_header(const TableVersion& version, bool has_autoinc, bool has_structural_index,
                  std::array<std::uint8_t, kHeaderSize>& header);

}  // namespace vardello::storage::dbf
