// The register table's layout and its creation. The program itself never
// creates the table; the tool and the tests do, as a plain standard table that
// any DBF reader opens.
#pragma once

#include <string>

#include "storage/file.h"

namespace vardello::tool {

struct RegisterField {
  const char* name;
  char type;
  int length;
};

// The fields of zqvmailer.dbf in table order, each character field as wide as
// the longest text the entry form writes into it.
inline constexpr RegisterField kRegisterFields[] = {
    {"SENDDATE", 'D', 8}, {"REFERENCE", 'C', 30}, {"TYPE", 'C', 9},      {"SENDWAYS", 'C', 8},
    {"ITEMS", 'C', 15},   {"FROM", 'C', 20},      {"DESCRIPT", 'C', 60}, {"ASSIGNTO", 'C', 20},
};
inline constexpr int kRegisterFieldCount = 8;

// The bytes of an empty register table: standard table (version 0x03), header
// dated `year`-`month`-`day`, header length 32 * 8 + 34 (0x0D then 0x00 after
// the descriptors), code page mark 0x03 (Windows ANSI), end-of-file mark.
std::string empty_register_table(int year, int month, int day);

// Writes an empty register table dated today at `path` through the storage's
// file system. An existing file is left alone and gives OS code 80.
storage::OsError create_register_table(const std::string& path);

}  // namespace vardello::tool
