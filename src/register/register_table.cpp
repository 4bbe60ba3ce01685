#include "register/register_table.h"

#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "common/date.h"
#include "storage/dbf_format.h"

namespace vardello::reg {

std::string empty_register_table(int year, int month, int day, std::uint8_t code_page_mark) {
  namespace dbf = storage::dbf;
  const std::size_t header_length = kRegisterHeaderLength;
  const std::size_t record_length = kRegisterRecordLength;

  std::string bytes(header_length + 1, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  p[dbf::kHdrVersion] = dbf::kVersionStandard;
  p[dbf::kHdrYear] = static_cast<std::uint8_t>(year - 1900);
  p[dbf::kHdrMonth] = static_cast<std::uint8_t>(month);
  p[dbf::kHdrDay] = static_cast<std::uint8_t>(day);
  put_le32(p + dbf::kHdrRecordCount, 0);
  put_le16(p + dbf::kHdrHeaderLength, static_cast<std::uint16_t>(header_length));
  put_le16(p + dbf::kHdrRecordLength, static_cast<std::uint16_t>(record_length));
  p[dbf::kHdrCodePage] = code_page_mark;

  std::uint8_t* d = p + dbf::kHeaderSize;
  for (const RegisterField& f : kRegisterFields) {
    std::memcpy(d + dbf::kFldName, f.name, std::strlen(f.name));
    d[dbf::kFldType] = static_cast<std::uint8_t>(f.type);
    d[dbf::kFldLength] = static_cast<std::uint8_t>(f.length);
    d[dbf::kFldDecimals] = 0;
    d += dbf::kDescriptorSize;
  }
  d[0] = dbf::kDescriptorEnd;
  d[1] = 0x00;
  p[header_length] = dbf::kEofMark;
  return bytes;
}

storage::OsError create_register_table(const std::string& path, std::uint8_t code_page_mark) {
  int y, m, d;
  Date::today().to_ymd(y, m, d);
  const std::string bytes = empty_register_table(y, m, d, code_page_mark);
  std::unique_ptr<storage::File> file;
  storage::OsError err = storage::file_system().create(path, storage::ShareMode::exclusive,
                                                       /*must_not_exist=*/true, file);
  if (err) return err;
  std::size_t done = 0;
  err = file->write_at(0, bytes.data(), bytes.size(), done);
  if (!err && done != bytes.size()) err.code = 112;  // a short write: the disk is full
  if (!err) err = file->commit();
  // The new name on the disk too: a table reported created survives a power
  // cut.
  if (!err) err = storage::file_system().sync_folder(path);
  if (err) {
    // A half-written table would open as a corrupt one, and one whose name
    // may not survive is not created; leave nothing instead.
    file.reset();
    storage::file_system().remove(path);
  }
  return err;
}

}  // namespace vardello::reg
