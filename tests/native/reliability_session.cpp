// One working session of the register, for the fault-injection test: run in a
// folder holding zqvmailer.dbf with records 1..BASE made by make_record(SEED,
// id, 0), under the real error handler, with every file operation passing
// through a FaultFileSystem.
//
//   reliability_session SEED BASE [--fail N CODE [--partial] [--sticky]] [--trace]
//                       [--spill]
//   reliability_session SEED BASE --make    writes that zqvmailer.dbf and ends
//
// The session opens the table as the program does, rebuilds both indexes,
// then appends, amends and searches records by a script drawn from SEED,
// each change followed by DBCOMMIT; at the end it appends and amends one
// record more without DBCOMMIT, as the program does, and closes every table,
// which saves those two. It prints
//   FAULT n op path     when operation n is failed (--fail)
//   op n op path off size   for every operation (--trace)
//   R count             once the indexes are rebuilt
//   a n / S n           appending record n / saved (after DBCOMMIT)
//   b r v / A r v       amending record r to version v / saved
//   F date recno        a search and the record it found (0: none)
//   WRONG ...           a search found the wrong record (exit code 3)
//   closed              after the last close
// --spill makes the index builds sort in runs of 16 keys, spilled to a
// temporary file, as they do for a large table.
// A failure goes to DEFERROR, which writes ErrorLog.Htm and ends the process
// with exit code 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/callstack.h"
#include "common/settings.h"
#include "errors/errorsys.h"
#include "register/order_stage.h"
#include "register/register_table.h"
#include "reliability_support.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/workarea.h"
#include "support/fault_fs.h"

using namespace vardello;
using namespace vardello::reliability;

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Records of each date in the order the ascending date index holds them:
// after a rebuild by record number; a record that gets a date by an append
// or an amend comes after those already there.
class DateModel {
 public:
  void add(Date d, std::uint32_t id) {
    if (!d.empty()) lists_[d.julian()].push_back(id);
  }
  void remove(Date d, std::uint32_t id) {
    if (d.empty()) return;
    std::deque<std::uint32_t>& list = lists_[d.julian()];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == id) {
        list.erase(it);
        return;
      }
    }
  }
  std::uint32_t first(Date d) const {
    auto it = lists_.find(d.julian());
    return it == lists_.end() || it->second.empty() ? 0 : it->second.front();
  }

 private:
  std::map<std::int32_t, std::deque<std::uint32_t>> lists_;
};

int session(std::uint64_t seed, std::uint32_t base) {
  ProcFrame procedure("SESSION");
  settings().date_format = "dd/mm/yyyy";
  std::vector<Date> dates;  // current date of each record
  std::vector<std::uint32_t> versions;
  DateModel model;
  for (std::uint32_t id = 1; id <= base; ++id) {
    dates.push_back(make_record(seed, id, 0).date);
    versions.push_back(0);
    model.add(dates.back(), id);
  }

  storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"), Value(),
                     Value(), Value::logical(false));
  reg::order_stage();
  say("R " + std::to_string(storage::RECCOUNT()));

  Random rnd(seed + 17);
  for (int step = 0; step < 60; ++step) {
    const std::uint32_t choice = rnd.below(20);
    const std::uint32_t count = static_cast<std::uint32_t>(dates.size());
    if (choice < 11) {
      const std::uint32_t n = count + 1;
      const RegisterRecord r = make_record(seed, n, 0);
      say("a " + std::to_string(n));
      storage::DBAPPEND();
      put_record(r);
      storage::DBCOMMIT();
      say("S " + std::to_string(n));
      dates.push_back(r.date);
      versions.push_back(0);
      model.add(r.date, n);
    } else if (choice < 16) {
      const std::uint32_t id = 1 + rnd.below(count);
      const std::uint32_t v = versions[id - 1] + 1;
      const RegisterRecord r = make_record(seed, id, v);
      say("b " + std::to_string(id) + " " + std::to_string(v));
      storage::DBGOTO(Value::integer(id));
      put_record(r);
      storage::DBCOMMIT();
      say("A " + std::to_string(id) + " " + std::to_string(v));
      versions[id - 1] = v;
      if (!(r.date == dates[id - 1])) {
        model.remove(dates[id - 1], id);
        model.add(r.date, id);
        dates[id - 1] = r.date;
      }
    } else {
      const Date d = Date::from_julian(Date::from_ymd(2024, 1, 1).julian() +
                                       static_cast<std::int32_t>(rnd.below(42)));
      storage::ORDSETFOCUS(Value::integer(2));
      const bool found = storage::DBSEEK(Value::date(d));
      const std::uint32_t at = found ? storage::RECNO() : 0;
      storage::ORDSETFOCUS(Value::integer(1));
      say("F " + d.to_dtos() + " " + std::to_string(at));
      const std::uint32_t expected = model.first(d);
      if (at != expected || (!found && !storage::EOF_())) {
        say("WRONG search for " + d.to_dtos() + ": expected " + std::to_string(expected));
        return 3;
      }
    }
  }
  // The program's own way: a new record is written and indexed when the
  // register view moves to it, an amended one stays hot, and the close
  // writes the rest (record, keys, header, commit).
  const std::uint32_t n = static_cast<std::uint32_t>(dates.size()) + 1;
  say("a " + std::to_string(n));
  storage::DBAPPEND();
  put_record(make_record(seed, n, 0));
  storage::DBGOTO(Value::integer(n));
  const std::uint32_t id = 1 + rnd.below(n);
  const std::uint32_t v = id == n ? 1 : versions[id - 1] + 1;
  say("b " + std::to_string(id) + " " + std::to_string(v));
  storage::DBGOTO(Value::integer(id));
  put_record(make_record(seed, id, v));
  storage::close_all_areas();
  say("S " + std::to_string(n));
  say("A " + std::to_string(id) + " " + std::to_string(v));
  say("closed");
  return 0;
}

}  // namespace

// A register table with records 1..base of make_record(seed, id, 0).
int make_table(std::uint64_t seed, std::uint32_t base) {
  int y = 2024, m = 1, d = 5;
  Date::today().to_ymd(y, m, d);
  std::FILE* f = std::fopen("zqvmailer.dbf", "wb");
  const std::string empty = reg::empty_register_table(y, m, d);
  if (f == nullptr || std::fwrite(empty.data(), 1, empty.size(), f) != empty.size()) return 1;
  std::fclose(f);
  storage::DBUSEAREA(Value::logical(false), Value::character("DBF"), Value::character("zqvmailer"),
                     Value(), Value(), Value::logical(false));
  for (std::uint32_t id = 1; id <= base; ++id) {
    storage::DBAPPEND();
    put_record(make_record(seed, id, 0));
  }
  storage::close_all_areas();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: reliability_session SEED BASE [--fail N CODE [--partial] [--sticky]] "
                 "[--trace] [--spill]\n       reliability_session SEED BASE --make\n");
    return 2;
  }
  const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  const std::uint32_t base = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  std::uint64_t fail_at = 0;
  int code = 0;
  bool partial = false, sticky = false, trace = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fail" && i + 2 < argc) {
      fail_at = std::strtoull(argv[i + 1], nullptr, 10);
      code = std::atoi(argv[i + 2]);
      i += 2;
    } else if (a == "--partial") {
      partial = true;
    } else if (a == "--sticky") {
      sticky = true;
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--make") {
      errors::ERRORSYS();
      return make_table(seed, base);
    } else if (a == "--spill") {
      storage::NtxArea::set_build_run_size(16);
    } else {
      std::fprintf(stderr, "reliability_session: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  storage::test::FaultFileSystem faults;
  faults.set_commit_to_disk(false);
  if (trace) {
    faults.observer = [](const storage::test::FileOpRecord& r) {
      say("op " + std::to_string(r.number) + " " + storage::test::file_op_name(r.op) + " " +
          (r.path.empty() ? "-" : r.path) + " " + std::to_string(r.offset) + " " +
          std::to_string(r.size));
    };
  }
  faults.on_trip = [](const storage::test::FileOpRecord& r) {
    say("FAULT " + std::to_string(r.number) + " " + storage::test::file_op_name(r.op) + " " +
        (r.path.empty() ? "-" : r.path));
  };
  if (fail_at != 0) faults.fail_at(fail_at, code, partial, sticky);
  storage::test::ScopedFileSystem use(faults);

  errors::ERRORSYS();
  return session(seed, base);
}
