// Byte layout of a table file, in one place. All integers little-endian.
//
//   offset                 size                       content
//   0                      32                         table header
//   32                     32 * n                     n field descriptors
//   32 + 32 * n            1                          terminator 0x0D
//   33 + 32 * n            up to header_length        kept, not interpreted
//   header_length          record_length * count      the records, record 1 first
//   after the last record  1                          end-of-file mark 0x1A
//
// Table header (32 bytes):
//   0   u8   version byte: table kind, memo kind, cipher (kVersion* below)
//   1   u8   year of the last header write - 1900
//   2   u8   month 1..12
//   3   u8   day 1..31
//   4   u32  record count (written; ignored on reading, the file size counts)
//   8   u16  header length = offset of record 1
//   10  u16  record length including the deletion flag (written; recomputed)
//   12  2    reserved, preserved
//   14  u8   bit 0: a bulk append is under way (see kTransactionOpen); the
//            other bits preserved
//   15  13   reserved, preserved
//   28  u8   table flags: bit 0 structural index, bit 1 memo (extended kind)
//   29  u8   code page mark, preserved
//   30  2    reserved, preserved
//
// Field descriptor (32 bytes):
//   0   11   name, 0x00-padded; byte 10 always counts as 0x00
//   11  u8   type letter
//   12  u32  offset in the record (ignored on reading)
//   16  u8   length ("C": low byte of the length)
//   17  u8   decimals ("C": high byte of the length)
//   18  u8   flags (extended kind): 0x01 system, 0x02 nullable, 0x04 binary,
//            0x08 auto-increment
//   19  u32  auto-increment: next value
//   23  u8   auto-increment: step
//   24  8    reserved
//
// Record: deletion flag ("*" deleted, " " live), then the fields in
// descriptor order without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardello::storage::dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;

// Header offsets.
inline constexpr std::size_t kHdrVersion = 0;
inline constexpr std::size_t kHdrYear = 1;
inline constexpr std::size_t kHdrMonth = 2;
inline constexpr std::size_t kHdrDay = 3;
inline constexpr std::size_t kHdrRecordCount = 4;
inline constexpr std::size_t kHdrHeaderLength = 8;
inline constexpr std::size_t kHdrRecordLength = 10;
inline constexpr std::size_t kHdrTransaction = 14;
inline constexpr std::size_t kHdrTableFlags = 28;
inline constexpr std::size_t kHdrCodePage = 29;

// The transaction byte's bit 0: the records after the header's record count
// belong to a bulk append that has not finished, and are not part of the
// table. Set (and put on the disk) before such an append writes its first
// record; cleared by the header write that counts its records, once they
// are on the disk.
inline constexpr std::uint8_t kTransactionOpen = 0x01;

// Table flags.
inline constexpr std::uint8_t kFlagStructuralIndex = 0x01;
inline constexpr std::uint8_t kFlagMemo = 0x02;

// Descriptor offsets.
inline constexpr std::size_t kFldName = 0;
inline constexpr std::size_t kFldNameSize = 11;
inline constexpr std::size_t kFldType = 11;
inline constexpr std::size_t kFldOffset = 12;
inline constexpr std::size_t kFldLength = 16;
inline constexpr std::size_t kFldDecimals = 17;
inline constexpr std::size_t kFldFlags = 18;
inline constexpr std::size_t kFldAutoIncNext = 19;
inline constexpr std::size_t kFldAutoIncStep = 23;

// Descriptor flags (extended tables).
inline constexpr std::uint8_t kFieldSystem = 0x01;
inline constexpr std::uint8_t kFieldNullable = 0x02;
inline constexpr std::uint8_t kFieldBinary = 0x04;
inline constexpr std::uint8_t kFieldAutoInc = 0x08;

inline constexpr std::uint8_t kDescriptorEnd = 0x0D;
inline constexpr std::uint8_t kEofMark = 0x1A;
inline constexpr std::uint8_t kDeletedFlag = '*';
inline constexpr std::uint8_t kLiveFlag = ' ';
// Deletion flags of an enciphered record: deleted / live.
inline constexpr std::uint8_t kCipherDeletedFlag = 'D';
inline constexpr std::uint8_t kCipherLiveFlag = 'E';

inline constexpr std::size_t kMaxRecordLength = 65535;
inline constexpr std::size_t kMaxFieldNameLength = 10;

// Table kinds.
inline constexpr std::uint8_t kTableStandard = 1;
inline constexpr std::uint8_t kTableExtended = 2;

// Version bytes. A header write sets the first of each group from the
// table's state; the others are only read (0x07 is written back as 0x03, 0x87
// as 0x83, 0x32 as 0x30).
inline constexpr std::uint8_t kVersionStandard = 0x03;  // no memo file
inline constexpr std::uint8_t kVersionStandardAlt = 0x07;
inline constexpr std::uint8_t kVersionMemo1 = 0x83;  // memo kinds 1, 2, 3
inline constexpr std::uint8_t kVersionMemo1Alt = 0x87;
inline constexpr std::uint8_t kVersionMemo2 = 0xF5;
inline constexpr std::uint8_t kVersionMemo3 = 0xE5;
inline constexpr std::uint8_t kVersionExtended = 0x30;  // memo kind from the table flags
inline constexpr std::uint8_t kVersionExtendedAutoInc = 0x31;
inline constexpr std::uint8_t kVersionExtendedAlt = 0x32;
// An enciphered standard table: its version byte with 6 as the low four bits
// (0x06, 0x86, 0xF6, 0xE6).
inline constexpr std::uint8_t kVersionCipherNibble = 0x06;
constexpr std::uint8_t enciphered_version(std::uint8_t version) {
  return static_cast<std::uint8_t>((version & 0xF0) | kVersionCipherNibble);
}

// The code page mark of Windows ANSI 1252.
inline constexpr std::uint8_t kCodePageAnsi1252 = 0x03;

// Name of the system field that holds the null bits of an extended table.
inline constexpr char kNullFlagsName[] = "_NULLFLAGS";

// White space that a numeric field's text and a field name may start with.
inline bool is_blank_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Lock scheme 1 (the default): header/append lock at the base, the file lock
// just above it, record n at base + n.
inline constexpr std::uint64_t kLockBase = 1000000000;
inline constexpr std::uint64_t kFileLockLength = 1000000000;

}  // namespace vardello::storage::dbf
