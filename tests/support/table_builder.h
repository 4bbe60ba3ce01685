// Table files built byte by byte for the tests, the fuzz targets and the
// benchmarks: header, descriptors, terminator and the 0x00 of a standard
// table, records, end-of-file mark, at the offsets of storage/dbf_format.h.
// Every byte the driver reads can be set, so a test can also build a table
// that is malformed in one chosen way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "register/register.h"
#include "storage/dbf_format.h"

namespace vardello::storage::test {

// One field of a table to build.
struct FieldSpec {
  std::string name;
  char type;
  std::uint8_t length;
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;
};

struct TableBuilder {
  std::uint8_t version = dbf::kVersionStandard;
  std::uint8_t table_flags = 0;
  int year = 2024, month = 1, day = 5;      // of the last header write
  std::uint32_t header_count = 0xFFFFFFFF;  // default: the real record count
  int header_length = -1;                   // default: 32 * n + 34
  bool terminator = true;
  bool eof_mark = true;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // full record images, deletion flag first

  // Bytes a field takes in the record (the length rules of the common types).
  static int effective(const FieldSpec& f) {
    switch (f.type) {
      case 'C':
        return f.length + 256 * f.decimals;
      case 'L':
        return 1;
      case 'D':
        return f.length == 3 || f.length == 4 ? f.length : 8;
      case 'I':
        return f.length == 1 || f.length == 2 || f.length == 3 || f.length == 8 ? f.length : 4;
      case '2':
        return 2;
      case '4':
        return 4;
      case '0':
        return f.length;
      default:
        return f.length;
    }
  }
  int record_length() const {
    int n = 1;
    for (const FieldSpec& f : fields) n += effective(f);
    return n;
  }
  // A record from per-field texts, each padded with blanks to its length.
  std::string record(const std::vector<std::string>& values,
                     char flag = static_cast<char>(dbf::kLiveFlag)) const {
    std::string r(1, flag);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < values.size() ? values[i] : "";
      v.resize(static_cast<std::size_t>(effective(fields[i])), ' ');
      r += v;
    }
    return r;
  }
  std::string bytes() const {
    const int hl =
        header_length >= 0
            ? header_length
            : static_cast<int>(dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 2);
    std::string out(dbf::kHeaderSize, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(out.data());
    h[dbf::kHdrVersion] = version;
    h[dbf::kHdrYear] = static_cast<std::uint8_t>(year - 1900);
    h[dbf::kHdrMonth] = static_cast<std::uint8_t>(month);
    h[dbf::kHdrDay] = static_cast<std::uint8_t>(day);
    put_le32(h + dbf::kHdrRecordCount, header_count == 0xFFFFFFFF
                                           ? static_cast<std::uint32_t>(records.size())
                                           : header_count);
    put_le16(h + dbf::kHdrHeaderLength, static_cast<std::uint16_t>(hl));
    put_le16(h + dbf::kHdrRecordLength, static_cast<std::uint16_t>(record_length()));
    h[dbf::kHdrTableFlags] = table_flags;
    h[dbf::kHdrCodePage] = dbf::kCodePageAnsi1252;
    for (const FieldSpec& f : fields) {
      std::string d(dbf::kDescriptorSize, '\0');
      d.replace(dbf::kFldName, std::min(f.name.size(), dbf::kFldNameSize),
                f.name.substr(0, dbf::kFldNameSize));
      d[dbf::kFldType] = f.type;
      d[dbf::kFldLength] = static_cast<char>(f.length);
      d[dbf::kFldDecimals] = static_cast<char>(f.decimals);
      d[dbf::kFldFlags] = static_cast<char>(f.flags);
      out += d;
    }
    if (terminator) out += static_cast<char>(dbf::kDescriptorEnd);
    out.resize(static_cast<std::size_t>(hl), '\0');
    for (const std::string& r : records) out += r;
    if (eof_mark) out += static_cast<char>(dbf::kEofMark);
    return out;
  }
  void write(const std::string& path) const {
    const std::string b = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
  }
};

// The register's table (register/register.h), without records.
inline TableBuilder register_table() {
  TableBuilder b;
  for (const reg::RegisterField& f : reg::kRegisterFields)
    b.fields.push_back({f.name, f.type, static_cast<std::uint8_t>(f.length)});
  return b;
}

}  // namespace vardello::storage::test
