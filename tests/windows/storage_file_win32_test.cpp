// The table storage on Windows: the Win32 side of the platform file layer
// (share modes, also against a second process, positioned I/O, truncation,
// byte-range locks, temporary files, error codes) and a table round trip.
//
// Run with "--open-exclusive FILE" the program is the second process of the
// sharing tests: it opens FILE exclusively and exits with the OS code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "register/register.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"
#include "storage/file.h"
#include "support/share_modes.h"

namespace vardello::storage {
namespace {

// Tests the platform file layer and a table on real files in the temporary directory, and doubles
// as its own helper program. A sharing test holds a file open and starts this executable again
// with a switch; main() sees the switch before GoogleTest starts, tries to open the same file and
// hands back the OS code as its exit code, which the test compares. The table test collects
// runtime errors through a handler and then checks the raw bytes of the closed file.
std::string temp_dir() {
  char dir[MAX_PATH + 1];
  GetTempPathA(sizeof dir, dir);
  return dir;
}

// The process id keeps runs that overlap from using each other's files. GetTempPathA ends its
// result with a backslash, so the name is appended directly.
std::string scratch(const char* name) {
  return temp_dir() + "vst_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// Runs this program again as the second process; returns its exit code.
DWORD run_second_process(const std::string& path, bool as_table) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The quotes keep a path with spaces in one argument; main() accepts a switch only when argc is
  // 3.
  std::string cmd = std::string("\"") + self + "\" " +
                    (as_table ? "--use-table " : "--open-exclusive ") + "\"" + path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Handle inheritance is off, so the child does not receive the test's open file handles and has
  // to open the file by itself.
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 1000;
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1001 if the exit code can't be read. Like the 1000 for a failed start, it differs from
  // the 0 and 32 the tests expect.
  DWORD code = 1001;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A file that can't be opened gives an empty string, the same as an empty file, so callers check
// the size before looking at the content.
std::string read_bytes(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// An OsError tests false on success, hence EXPECT_FALSE for calls that must work. The codes are
// Win32's: 2 file not found, 3 path not found, 80 file exists.
TEST(Win32Files, ErrorCodes) {
  FileSystem& fs = platform_file_system();
  std::unique_ptr<File> f;
  EXPECT_EQ(fs.open(scratch("missing.dbf"), OpenMode::read_write, ShareMode::exclusive, f).code, 2);
  EXPECT_EQ(
      fs.open(temp_dir() + "no-such-dir\\x.dbf", OpenMode::read_write, ShareMode::exclusive, f)
          .code,
      3);
  const std::string path = scratch("exists.bin");
  ASSERT_FALSE(fs.create(path, ShareMode::shared, false, f));
  f.reset();
  EXPECT_EQ(fs.create(path, ShareMode::shared, true, f).code, 80);
  EXPECT_FALSE(fs.remove(path));
  EXPECT_FALSE(fs.exists(path));
}

TEST(Win32Files, ReadWriteSizeTruncateCommit) {
  FileSystem& fs = platform_file_system();
  const std::string path = scratch("rw.bin");
  std::unique_ptr<File> f;
  ASSERT_FALSE(fs.create(path, ShareMode::exclusive, false, f));
  std::size_t done = 0;
  // Writing 5 bytes at offset 10 of an empty file makes it 10 + 5 = 15 bytes long; the gap before
  // them reads as zeros.
  ASSERT_FALSE(f->write_at(10, "hello", 5, done));
  EXPECT_EQ(done, 5u);
  std::uint64_t size = 0;
  ASSERT_FALSE(f->size(size));
  EXPECT_EQ(size, 15u);
  char buf[32] = {};
  // Asks for 32 bytes at offset 8, but only 15 - 8 = 7 are there: two zeros of the gap and
  // "hello". A short read is a success.
  ASSERT_FALSE(f->read_at(8, buf, sizeof buf, done));
  EXPECT_EQ(done, 7u);
  // The explicit length is needed because the literal starts with NULs and would otherwise give an
  // empty string.
  EXPECT_EQ(std::string(buf, 7), std::string("\0\0hello", 7));
  // Reading wholly past the end is also no error; it reports 0 bytes.
  ASSERT_FALSE(f->read_at(100, buf, 4, done));
  EXPECT_EQ(done, 0u);
  ASSERT_FALSE(f->truncate(12));
  ASSERT_FALSE(f->size(size));
  EXPECT_EQ(size, 12u);
  EXPECT_FALSE(f->commit());
  f.reset();
  fs.remove(path);
}

TEST(Win32Files, ShareModes) {
  FileSystem& fs = platform_file_system();
  const std::string path = scratch("share.bin");
  write_bytes(path, "data");
  for (const storage::test::ShareCase& c : storage::test::kShareCases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that both files are closed before the next case opens the path
    // again.
    std::unique_ptr<File> a, b;
    ASSERT_FALSE(fs.open(path, OpenMode::read_write, c.first, a));
    const OsError e = fs.open(path, OpenMode::read_write, c.second, b);
    EXPECT_EQ(!e, c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(e.code, storage::test::kSharingViolation);
    }
  }
  std::unique_ptr<File> held;
  ASSERT_FALSE(fs.open(path, OpenMode::read_write, ShareMode::exclusive, held));
  // 32 is ERROR_SHARING_VIOLATION, here as the exit code of the other process. Once the file is
  // released, the same call must give 0.
  EXPECT_EQ(run_second_process(path, false), 32u);
  held.reset();
  EXPECT_EQ(run_second_process(path, false), 0u);
  fs.remove(path);
}

TEST(Win32Files, ByteRangeLocks) {
  FileSystem& fs = platform_file_system();
  const std::string path = scratch("locks.bin");
  write_bytes(path, "data");
  std::unique_ptr<File> a, b;
  ASSERT_FALSE(fs.open(path, OpenMode::read_write, ShareMode::shared, a));
  ASSERT_FALSE(fs.open(path, OpenMode::read_write, ShareMode::shared, b));
  // The locked bytes lie far beyond the 4 bytes of the file. Windows allows this, so a lock can
  // act as a mere signal without covering data.
  const std::uint64_t base = 1000000000;
  ASSERT_FALSE(a->lock(base + 5, 1, false));
  // Win32 locks belong to the file handle, so a second handle conflicts even within one process;
  // 33 is ERROR_LOCK_VIOLATION. The neighbouring byte stays free.
  EXPECT_EQ(b->lock(base + 5, 1, false).code, 33);
  EXPECT_FALSE(b->lock(base + 6, 1, false));
  ASSERT_FALSE(a->unlock(base + 5, 1));
  EXPECT_FALSE(b->lock(base + 5, 1, false));
  a.reset();
  b.reset();
  fs.remove(path);
}

TEST(Win32Files, TemporaryFilesGoAwayWhenClosed) {
  FileSystem& fs = platform_file_system();
  std::unique_ptr<File> f1, f2;
  std::string p1, p2;
  ASSERT_FALSE(fs.create_temporary(f1, p1));
  ASSERT_FALSE(fs.create_temporary(f2, p2));
  EXPECT_NE(p1, p2);
  // rfind with start position 0 can match only at the beginning, so this tests that the path
  // starts with the temporary directory.
  EXPECT_EQ(p1.rfind(temp_dir(), 0), 0u) << p1;
  EXPECT_TRUE(fs.exists(p1));
  std::size_t done = 0;
  ASSERT_FALSE(f1->write_at(0, "run", 3, done));
  char buf[3];
  ASSERT_FALSE(f1->read_at(0, buf, 3, done));
  EXPECT_EQ(std::string(buf, 3), "run");
  f1.reset();
  f2.reset();
  // No remove() came before this: closing the files alone has to delete them.
  EXPECT_FALSE(fs.exists(p1));
  EXPECT_FALSE(fs.exists(p2));
}

// An empty register table, as the tool creates it.
std::string register_table_bytes() { return reg::empty_register_table(2024, 1, 5); }

TEST(Win32Tables, AppendCloseAndExclusiveOpen) {
  const std::string path = scratch("zqvmailer.dbf");
  write_bytes(path, register_table_bytes());
  std::vector<Error> errors;
  set_error_handler([&](Error& e) {
    errors.push_back(e);
    return ErrorAnswer::break_off;
  });
  ASSERT_TRUE(DBUSEAREA(Value::logical(false), Value(), Value::character(path)));
  // A second process gets "Open error" with OS code 32.
  EXPECT_EQ(run_second_process(path, true), 32u);
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT(reg::kSendDate, Value::date(Date::from_ymd(2024, 1, 5)));
  FIELD_PUT(reg::kType, Value::character("In Bound"));
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty());
  set_error_handler(nullptr);
  const std::string bytes = read_bytes(path);
  // Header, one record and the single end-of-file byte 0x1A, which is checked last.
  ASSERT_EQ(bytes.size(), reg::kRegisterHeaderLength + reg::kRegisterRecordLength + 1u);
  // A DBF header keeps its record count in bytes 4 to 7, low byte first; one append gives 1.
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 1u);
  // The record begins with its deletion flag, a space for a live record, followed by the date as
  // eight digits: 1 + 8 = 9 characters.
  EXPECT_EQ(bytes.substr(reg::kRegisterHeaderLength, 9), " 20240105");
  EXPECT_EQ(bytes.back(), '\x1A');
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace vardello::storage

int main(int argc, char** argv) {
  using namespace vardello;
  if (argc == 3 && std::strcmp(argv[1], "--open-exclusive") == 0) {
    std::unique_ptr<storage::File> f;
    // The code of a successful open is 0, so it serves directly as the exit code.
    return storage::platform_file_system()
        .open(argv[2], storage::OpenMode::read_write, storage::ShareMode::exclusive, f)
        .code;
  }
  if (argc == 3 && std::strcmp(argv[1], "--use-table") == 0) {
    // Remains -1 if the open fails without calling the handler, so such a failure can't pass for
    // success.
    int oscode = -1;
    set_error_handler([&](Error& e) {
      oscode = e.oscode;
      return ErrorAnswer::use_default;
    });
    const bool opened =
        storage::DBUSEAREA(Value::logical(false), Value(), Value::character(argv[2]));
    return opened ? 0 : oscode;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
