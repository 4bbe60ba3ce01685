// The register table's creation (its fields are in register.h). The
// program itself never creates the table; the tool and the tests do, as a
// plain standard table that any DBF reader opens.
#pragma once

#include <cstdint>
#include <string>

#include "register/register.h"
#include "storage/dbf_format.h"
#include "storage/file.h"

namespace vardello::reg {

// The bytes of an empty register table: standard table (version 0x03), header
// dated `year`-`month`-`day`, header length 32 * 8 + 34 (0x0D then 0x00 after
// the descriptors), code page mark `code_page_mark` (0x03: Windows-1252),
// end-of-file mark.
std::string empty_register_table(int year, int month, int day,
                                 std::uint8_t code_page_mark = storage::dbf::kCodePageAnsi1252);

// Writes an empty register table dated today at `path` through the storage's
// file system. An existing file is left alone and gives OS code 80.
storage::OsError create_register_table(
    const std::string& path, std::uint8_t code_page_mark = storage::dbf::kCodePageAnsi1252);

}  // namespace vardello::reg
