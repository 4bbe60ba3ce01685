// Fuzz target for the table driver: the input is written to a file and opened
// as a table; every field of every record (up to a cap) is read, the pointer
// is moved about, one record is appended and written, and the table closed.
// Whatever the bytes, the driver must raise its errors and never crash, hang
// or touch memory outside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "storage/dbcmd.h"

namespace {

using namespace vardello;
using namespace vardello::storage;

constexpr RecordNumber kMaxRecords = 200;

const std::string& table_path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz-dbf-" + std::to_string(getpid()) +
           ".dbf";
  }();
  return path;
}

void write_input(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(table_path().c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = [] {
    // Commits to disk only slow the search down.
    settings().hard_commit = false;
    // Give up quietly where allowed, else leave the operation; never retry.
    set_error_handler(
        [](Error& e) { return e.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off; });
    return true;
  }();
  (void)installed;

  write_input(data, size);
  if (!DBUSEAREA(Value::logical(false), Value::character("DBF"), Value::character(table_path()),
                 Value::character("FUZZ"), Value::logical(false), Value::logical(false)))
    return 0;

  const int fields = FCOUNT();
  const RecordNumber count = RECCOUNT();
  const RecordNumber last = count < kMaxRecords ? count : kMaxRecords;
  for (RecordNumber r = 1; r <= last + 1; ++r) {
    DBGOTO(Value::integer(r));
    DELETED();
    for (int i = 1; i <= fields; ++i) FIELDGET(i);
  }
  DBGOBOTTOM();
  DBSKIP(Value::integer(-3));
  DBSKIP(Value::integer(5));
  DBGOTOP();
  DBSKIP(Value::integer(-1));

  // One new record with a value of each kind in each field.
  if (DBAPPEND()) {
    const Value values[] = {Value::character("fuzz"), Value::integer(-12345),
                            Value::real(3.25, 10, 2), Value::logical(true),
                            Value::date(Date::from_ymd(2024, 1, 5))};
    for (int i = 1; i <= fields; ++i) FIELDPUT(i, values[static_cast<unsigned>(i) % 5]);
    for (int i = 1; i <= fields; ++i) FIELDGET(i);
    DBCOMMIT();
  }
  DBCLOSEAREA();
  return 0;
}
