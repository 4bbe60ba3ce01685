// The working session of the register that the power-cut tests run on the
// power-cutting file system (support/power_cut_fs.h): the table it starts
// from, its saves drawn from a seed, and the entry form's values that save a
// record. Each test draws its own session shape; a seed gives the same
// session on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/value.h"
#include "register/record_save.h"
#include "register/register.h"
#include "register/register_table.h"
#include "reliability_support.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "support/power_cut_fs.h"

namespace vardello::reliability {

// One save of the session: a new record, or an amendment of record `id`.
struct Save {
  bool amend = false;
  std::uint32_t id = 0;
  std::uint32_t version = 0;
};

// How a session's saves are drawn.
struct SessionShape {
  std::uint32_t base_records = 0;  // records 1..base_records in the table at the start
  int saves = 0;
  std::uint64_t seed_offset = 0;   // the draw uses Random(seed + seed_offset)
  std::uint32_t amend_one_in = 2;  // a save amends with odds 1 in this
};

// The saves of a session of `shape` under `seed`: the amends spread over the
// records there at that moment, each amend the record's next version.
inline std::vector<Save> draw_saves(std::uint64_t seed, const SessionShape& shape) {
  Random rnd(seed + shape.seed_offset);
  std::vector<std::uint32_t> versions(shape.base_records, 0);
  std::vector<Save> saves;
  for (int i = 0; i < shape.saves; ++i) {
    Save s;
    if (rnd.below(shape.amend_one_in) == 0) {
      s.amend = true;
      s.id = 1 + rnd.below(static_cast<std::uint32_t>(versions.size()));
      s.version = ++versions[s.id - 1];
    } else {
      versions.push_back(0);
      s.id = static_cast<std::uint32_t>(versions.size());
    }
    saves.push_back(s);
  }
  return saves;
}

// The entry form's values that save record `r`.
inline reg::EntryValues entry_values(const RegisterRecord& r) {
  reg::EntryValues v;
  v.senddate = Value::date(r.date);
  v.reference = r.texts[0];
  v.type = r.texts[1];
  v.sendways = r.texts[2];
  v.items = r.texts[3];
  v.from = r.texts[4];
  v.descript = r.texts[5];
  v.assignto = r.texts[6];
  return v;
}

// Opens the register as the program does: exclusively, under its alias.
inline void open_register() {
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterAlias), Value(),
                     Value(), Value::logical(false));
}

// The table as a fresh tool would make it, with records 1..`records` of
// version 0 under `seed`, committed. Storage errors go to the handler in
// place.
inline std::string base_table(std::uint64_t seed, std::uint32_t records) {
  int y = 2024, m = 1, d = 5;
  Date::today().to_ymd(y, m, d);
  storage::test::PowerCutFileSystem disk;
  disk.put(reg::kRegisterFile, reg::empty_register_table(y, m, d));
  {
    storage::test::ScopedFileSystem use(disk);
    storage::DBUSEAREA(Value::logical(false), Value::character("DBF"),
                       Value::character(reg::kRegisterAlias), Value(), Value(),
                       Value::logical(false));
    for (std::uint32_t id = 1; id <= records; ++id) {
      storage::DBAPPEND();
      put_record(make_record(seed, id, 0));
    }
    storage::close_all_areas();
  }
  return disk.on_disk(reg::kRegisterFile).value_or("");
}

}  // namespace vardello::reliability
