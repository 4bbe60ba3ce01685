// Fuzz target for the table driver: the input is put in an in-memory file
// system and opened as a table; every field of every record (up to a cap) is
// read, the pointer is moved about, one record is appended and written, and
// the table closed. Whatever the bytes, the driver must raise its errors and
// never crash, hang, touch memory outside its buffers or leave a file open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "storage/dbcmd.h"
#include "support/fault_fs.h"
#include "support/memory_fs.h"

namespace {

using namespace vardello;
using namespace vardello::storage;

constexpr RecordNumber kMaxRecords = 200;
constexpr const char* kTable = "fuzz.dbf";

// The file system and the error handler, set up once for the whole run.
test::MemoryFileSystem& memory() {
  static test::MemoryFileSystem fs;
  static const test::ScopedFileSystem use(fs);
  static const bool handler_installed = [] {
    // Give up quietly where allowed, else leave the operation; never retry.
    set_error_handler(
        [](Error& e) { return e.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off; });
    return true;
  }();
  (void)handler_installed;
  return fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFileSystem& fs = memory();
  fs.put(kTable, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!DBUSEAREA(Value::logical(false), Value::character("DBF"), Value::character(kTable),
                 Value::character("FUZZ"), Value::logical(false), Value::logical(false))) {
    if (fs.open_files() != 0) std::abort();
    return 0;
  }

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
  if (fs.open_files() != 0) std::abort();
  return 0;
}
