// Decoding of the table header and the field descriptors, and the header
// bytes recomputed by a header write.
#include "storage/dbf_header.h"

#include <algorithm>
#include <string>

#include "common/date.h"
#include "common/text.h"
#include "common/value.h"

namespace vardello::storage::dbf {

// Translates between the raw header bytes of a table and the driver's view of it. Decoding the
// version byte settles the table kind, and that kind decides how the descriptor slots are read:
// flags, system fields and null bits count only in an extended table. The descriptors then yield
// the fields, their offsets and the record length in one pass. Stamping goes the other way and
// derives the version, flags and date bytes from the table's state. Both decoders reset their
// output first, so after a false return it may be partly filled.
bool decode_version(std::uint8_t version, std::uint8_t table_flags, TableVersion& out) {
  out = TableVersion{};
  switch (version) {
    case kVersionStandard:
    case kVersionStandardAlt:
      break;
    case kVersionMemo1:
    case kVersionMemo1Alt:
      out.memo_kind = 1;
      break;
    case kVersionMemo2:
      out.memo_kind = 2;
      break;
    case kVersionMemo3:
      out.memo_kind = 3;
      break;
    case enciphered_version(kVersionStandard):
    case enciphered_version(kVersionMemo1):
    case enciphered_version(kVersionMemo2):
    case enciphered_version(kVersionMemo3):
      out.enciphered = true;
      break;
    case kVersionExtended:
    case kVersionExtendedAutoInc:
    case kVersionExtendedAlt:
      out.table_kind = kTableExtended;
      // An extended version byte says nothing about a memo file, so the table flag decides.
      out.memo_kind = (table_flags & kFlagMemo) ? 2 : 0;
      break;
    default:
      return false;
  }
  return true;
}

bool decode_descriptors(const std::uint8_t* area, std::size_t slots, std::uint8_t table_kind,
                        TableStructure& out) {
  out = TableStructure{};
  out.layout.table_kind = table_kind;
  RecordLayout& layout = out.layout;
  // Running offset of the next field, starting at 1 because byte 0 of a record is the deletion
  // flag. It is 32 bits wide so that a sum beyond 65535 is caught by the checks below instead of
  // wrapping.
  std::uint32_t length = 1;
  bool null_flags_seen = false;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const std::uint8_t* d = &area[slot * kDescriptorSize];
    if (d[0] == kDescriptorEnd) break;

    // Name: at most 10 bytes up to the first 0x00, leading white space
    // skipped, upper-cased, trailing blanks cut.
    std::size_t end = 0;
    while (end < kMaxFieldNameLength && d[kFldName + end] != 0) ++end;
    std::size_t begin = 0;
    while (begin < end && is_blank_space(d[begin])) ++begin;
    const std::string name =
        rtrim(upper(std::string_view(reinterpret_cast<const char*>(d + begin), end - begin)));
    if (name.empty()) return false;

    const char type = static_cast<char>(d[kFldType]);
    const std::uint8_t len_byte = d[kFldLength];
    const std::uint8_t dec_byte = d[kFldDecimals];
    // Zero for a standard table, so a stray flag byte there cannot make a field nullable or
    // auto-incrementing.
    const std::uint8_t fflags = table_kind == kTableExtended ? d[kFldFlags] : 0;

    if (type == '0') {
      // The system field of an extended table: record bytes, not a field.
      if (table_kind != kTableExtended || !(fflags & kFieldSystem)) return false;
      // Only the first field of this name places the null bits; any other system field just takes
      // up its bytes.
      if (name == kNullFlagsName && !null_flags_seen) {
        null_flags_seen = true;
        layout.null_offset = static_cast<std::uint16_t>(length);
        layout.null_length = len_byte;
      }
      length += len_byte;
      if (length > kMaxRecordLength) return false;
      continue;
    }

    std::uint16_t eff = 0;
    if (!effective_length(type, table_kind, len_byte, dec_byte, eff)) return false;

    FieldInfo f;
    f.name = name;
    f.type = type;
    f.length = eff;
    // For "C" this byte is the high half of the length, not a count of decimals.
    f.decimals = type == 'C' || type == 0x1A || type == 0x1B ? 0 : dec_byte;
    f.flags = fflags;
    f.offset = static_cast<std::uint16_t>(length);
    FieldCodec codec;
    // The slot, not the field's index: system fields take a slot but are not in `fields`, so the
    // two can differ.
    codec.descriptor = static_cast<std::uint16_t>(slot);
    if (table_kind == kTableExtended) {
      // Bits are numbered in descriptor order, the length bit before the null bit. A nullable "V"
      // followed by a nullable "C" gets bits 0 and 1, then 2; another order would read the wrong
      // bits of existing records.
      if (type == 'V' || type == 'Q') codec.length_bit = layout.null_count++;
      if (fflags & kFieldNullable) codec.null_bit = layout.null_count++;
    }
    codec.autoinc = type == '+' || ((fflags & kFieldAutoInc) &&
                                    (type == 'N' || type == 'F' || type == 'I' || type == 'B'));
    out.has_autoinc = out.has_autoinc || codec.autoinc;
    out.has_memo = out.has_memo || is_memo_type(type, table_kind, eff);
    out.has_stamp_fields = out.has_stamp_fields || type == '=' || type == '^';

    length += eff;
    if (length > kMaxRecordLength) return false;
    out.fields.push_back(std::move(f));
    out.codecs.push_back(codec);
  }
  // A table without fields has nothing to read; its records would be bare
  // deletion flags. Treated as damage rather than opened.
  if (out.fields.empty()) return false;
  // Null bits beyond the _NullFlags bytes (or without them) are not kept.
  if (layout.null_count > layout.null_length * 8u) {
    for (FieldCodec& c : out.codecs) {
      // With one _NullFlags byte, bits 0 to 7 stay and bit 8 becomes -1, so the codecs treat the
      // field as having none.
      if (c.null_bit >= layout.null_length * 8) c.null_bit = -1;
      if (c.length_bit >= layout.null_length * 8) c.length_bit = -1;
    }
  }
  out.record_length = static_cast<std::uint16_t>(length);
  return true;
}

void stamp_header(const TableVersion& version, bool has_autoinc, bool has_structural_index,
                  std::array<std::uint8_t, kHeaderSize>& header) {
  std::uint8_t flags = has_structural_index ? kFlagStructuralIndex : 0;
  if (version.table_kind == kTableExtended && version.memo_kind == 2) flags |= kFlagMemo;
  header[kHdrTableFlags] = flags;

  std::uint8_t byte;
  if (version.table_kind == kTableExtended) {
    byte = has_autoinc ? kVersionExtendedAutoInc : kVersionExtended;
  } else {
    switch (version.memo_kind) {
      case 1:
        byte = kVersionMemo1;
        break;
      case 2:
        byte = kVersionMemo2;
        break;
      case 3:
        byte = kVersionMemo3;
        break;
      default:
        byte = kVersionStandard;
        break;
    }
    // Comes last because it replaces the low four bits of the chosen byte: 0x83 becomes 0x86.
    if (version.enciphered) byte = enciphered_version(byte);
  }
  header[kHdrVersion] = byte;

  int y = 1900, m = 1, d = 1;
  const Date today = Date::today();
  if (!today.empty()) today.to_ymd(y, m, d);
  // The year is stored in one byte: 2024 gives 124, and years after 2155 stay at 255 instead of
  // wrapping.
  header[kHdrYear] = static_cast<std::uint8_t>(std::clamp(y - 1900, 0, 255));
  header[kHdrMonth] = static_cast<std::uint8_t>(m);
  header[kHdrDay] = static_cast<std::uint8_t>(d);
}

}  // namespace vardello::storage::dbf
