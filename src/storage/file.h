// The platform file interface: the one place where Windows and POSIX differ.
// Table and index code reach files only through FileSystem / File, so tests
// can put a fault-injecting file system in front of the real one.
//
// Error codes are reported in the Windows numbering on both platforms, since
// the error handler and the log speak it: 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 32 sharing violation (the file is
// held exclusively by another process), 33 lock violation, 80 file exists,
// 112 disk full.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vardello::storage {

enum class ShareMode {
  exclusive,  // no other open of the file, by any process, succeeds
  shared,     // others may open it too
};

enum class OpenMode { read_only, read_write };

struct OsError {
  int code = 0;  // 0 = success
  explicit operator bool() const { return code != 0; }
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes at `offset`; `done` receives the count actually
  // read (short at end of file, with no error).
  virtual OsError read_at(std::uint64_t offset, void* data, std::size_t size,
                          std::size_t& done) = 0;
  // Writes `size` bytes at `offset`; `done` receives the count written.
  virtual OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                           std::size_t& done) = 0;
  virtual OsError size(std::uint64_t& out) = 0;
  virtual OsError truncate(std::uint64_t size) = 0;
  // Commits the file's data to the disk.
  virtual OsError commit() = 0;
  // Byte-range locks; `wait` blocks until granted.
  virtual OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) = 0;
  virtual OsError unlock(std::uint64_t offset, std::uint64_t length) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file.
  virtual OsError open(const std::string& path, OpenMode mode, ShareMode share,
                       std::unique_ptr<File>& out) = 0;
  // Creates a file, truncating an existing one unless `must_not_exist`, in
  // which case an existing file fails with code 80.
  virtual OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                         std::unique_ptr<File>& out) = 0;
  // Creates a fresh file with an unpredictable name in the system's temporary
  // folder, exclusively; it is deleted when closed.
  virtual OsError create_temporary(std::unique_ptr<File>& out, std::string& path) = 0;
  virtual OsError remove(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // Puts on the disk the entry of `path` in its folder: that the file was
  // created, or renamed to that name. A file's commit puts its bytes on the
  // disk, not its name; without this step a power cut can take a file away
  // whose creation or rename was reported done. Call it after the file's own
  // commit (or after the rename). POSIX: the folder is synced (fsync). The
  // default does nothing, for file systems that need no such step: Windows,
  // where the file system journals folder entries and a rename asks for
  // write-through itself, and the file systems in memory of the tests.
  virtual OsError sync_folder(const std::string& path) {
    static_cast<void>(path);
    return {};
  }
};

// The real file system of the platform.
FileSystem& platform_file_system();

// The file system that storage code uses; the platform one unless a test put
// another in front of it. Returns the previous one.
FileSystem& file_system();
FileSystem* set_file_system(FileSystem* fs);

}  // namespace vardello::storage
