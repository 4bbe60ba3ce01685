// Any bytes opened as an index of a small register table, then walked both
// ways, searched, counted and maintained (an append and a date change). Every
// fault must come back as an error; none may crash or hang.
//
// Everything lives in an in-memory file system, so no disk is touched, and
// every file must be closed again at the end. The seed corpus
// (fuzz/corpus/ntx) holds sound index files of that table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "common/date.h"
#include "common/error.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "support/fault_fs.h"
#include "support/memory_fs.h"
#include "support/table_builder.h"

namespace {

using namespace vardello;
using namespace vardello::storage;

// The register table with 120 records over a few months, some dates empty.
std::string register_table() {
  test::TableBuilder table = test::register_table();
  table.day = 1;
  for (int r = 0; r < 120; ++r) {
    const std::string date =
        r % 9 != 4 ? Date::from_julian(2460000 + (r * 37) % 90).to_dtos() : std::string();
    table.records.push_back(table.record({date}));
  }
  return table.bytes();
}

// Errors the handler broke off since the count was last cleared.
int broken_off = 0;

// The file system and the error handler, set up once for the whole run.
test::MemoryFileSystem& memory() {
  static test::MemoryFileSystem fs;
  static const test::ScopedFileSystem use(fs);
  static const bool handler_installed = [] {
    set_error_handler([](Error& e) {
      if (e.can_default) return ErrorAnswer::use_default;
      ++broken_off;
      return ErrorAnswer::break_off;
    });
    return true;
  }();
  (void)handler_installed;
  return fs;
}

Value date(int offset) { return Value::date(Date::from_julian(2460000 + offset)); }

// Skips `n` at a time until the end of the order, for at most `limit` steps.
// A failed skip leaves the position where it was, so the walk ends at the
// first error instead of meeting the same damaged page again at every step.
void walk(long n, int limit) {
  const int errors_before = broken_off;
  for (int i = 0; i < limit && !(n > 0 ? EOF_() : BOF()) && broken_off == errors_before; ++i) {
    DBSKIP(Value::integer(n));
  }
}

// What is done with the index, in this order. Single steps cover a stretch at
// each end; the longer skips cross every page of a sound index of this table
// (120 keys) both ways without a call per key.
const std::function<void()> kSteps[] = {
    [] { DBGOTOP(); },
    [] { walk(1, 30); },
    [] { DBGOBOTTOM(); },
    [] { walk(-1, 30); },
    [] { walk(-7, 60); },
    [] { DBGOTO(Value::integer(121)); },
    [] { DBSKIP(Value::integer(-7)); },
    [] { DBSKIP(Value::integer(3)); },
    [] { ORDKEYCOUNT(); },
    [] {
      for (int offset : {-5, 0, 17, 45, 89, 200}) {
        DBSEEK(date(offset));
        ORDKEYNO();
        ORDKEYVAL();
        DBSEEK(date(offset), Value::logical(true), Value::logical(true));
      }
    },
    [] { DBSEEK(Value::character("2023"), Value::logical(true)); },
    // Upkeep: a changed date and an appended record.
    [] { DBGOTO(Value::integer(17)); },
    [] { FIELD_PUT(reg::kSendDate, date(3)); },
    [] { DBAPPEND(); },
    [] { FIELD_PUT(reg::kSendDate, date(44)); },
    [] { DBCOMMIT(); },
    [] { DBGOTOP(); },
    [] { walk(5, 300); },
    [] { ORDKEYCOUNT(); },
};

// The program closes its tables at the first error it does not pass by; the
// harness goes on after one, to try what follows a failed operation, and
// closes at the second. Going on further would only meet the same damaged
// page again and again.
constexpr int kErrorsBeforeClose = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string table = register_table();
  test::MemoryFileSystem& fs = memory();
  fs.put("zqvmailer.dbf", table);
  fs.put("fuzz.ntx", std::string_view(reinterpret_cast<const char*>(data), size));
  broken_off = 0;

  DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"), Value(), Value(),
            Value::logical(false));
  if (USED() && ORDLISTADD(Value::character("fuzz"))) {
    for (const auto& step : kSteps) {
      if (broken_off >= kErrorsBeforeClose) break;
      step();
    }
  }
  DBCLOSEAREA();
  if (fs.open_files() != 0) std::abort();
  return 0;
}
