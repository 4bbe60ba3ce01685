// A register for timing the entry form's save on real files: a table of
// sample records written in a folder, opened as the program opens it (work
// area 1, exclusively, both indexes rebuilt), and saves made through
// save_entry as "Accept" makes them, each followed by the register view's
// move to the saved record. Portable: the native benchmark and the Windows
// timing program share it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/date.h"
#include "common/error.h"
#include "common/settings.h"
#include "register/order_stage.h"
#include "register/record_save.h"
#include "register/register.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"

namespace vardello::bench {

// Ends the program on any storage error: a timing over failed saves means
// nothing.
inline void stop_on_errors() {
  set_error_handler([](Error& e) {
    std::fprintf(stderr, "storage error %s/%d %s: %s (OS code %d)\n", e.subsystem.c_str(),
                 e.subcode, e.description.c_str(), e.filename.c_str(), e.oscode);
    std::exit(1);
    return ErrorAnswer::break_off;
  });
}

// The form's values of sample entry i.
inline reg::EntryValues sample_entry(int i) {
  reg::EntryValues v;
  v.senddate = Value::date(Date::from_julian(Date::from_ymd(2024, 1, 1).julian() + i % 400));
  v.reference = "REF/" + std::to_string(i) + "  ";
  v.type = reg::kDirections[i % 2];
  v.sendways = reg::kModes[i % 5];
  v.items = reg::kKinds[i % 6];
  v.from = "Origin office " + std::to_string(i % 97);
  v.descript = "Description of item number " + std::to_string(i);
  v.assignto = "Clerk " + std::to_string(i % 13);
  return v;
}

// Writes the register table with `records` sample records into the working
// directory, replacing one that is there.
inline void make_register(int records) {
  int y = 2024, m = 1, d = 5;
  Date::today().to_ymd(y, m, d);
  {
    std::ofstream out(reg::kRegisterFile, std::ios::binary | std::ios::trunc);
    out << reg::empty_register_table(y, m, d);
  }
  storage::DBUSEAREA(Value::logical(false), Value::character("DBF"),
                     Value::character(reg::kRegisterAlias), Value(), Value(),
                     Value::logical(false));
  const bool commit = settings().hard_commit;
  settings().hard_commit = false;  // the saves below would commit each
  for (int i = 0; i < records; ++i) reg::save_entry(sample_entry(i), false, Value());
  settings().hard_commit = commit;
  storage::DBCLOSEALL();
}

// Opens the register in the working directory as the program does.
inline void open_register() {
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterAlias), Value(),
                     Value(), Value::logical(false));
  reg::order_stage();
}

// One save of sample entry i: a new record, or record `amend_record` amended
// (0: add); then the register view's move to it.
inline void save(int i, storage::RecordNumber amend_record) {
  const storage::RecordNumber saved = reg::save_entry(
      sample_entry(i), amend_record != 0, Value::integer(static_cast<std::int64_t>(amend_record)));
  storage::DBGOTO(Value::integer(static_cast<std::int64_t>(saved)));
}

}  // namespace vardello::bench
