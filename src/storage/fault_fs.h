// A fault-injecting file system: it stands in front of another FileSystem,
// numbers every file operation the storage performs (open, create, read,
// write, size, truncate, commit, lock, unlock, remove), and makes a chosen one
// fail, either with an operating-system error code or, for a read or write, by
// transferring fewer bytes than asked without an error. Tests use it to walk a
// failure over every operation of a session and check what the storage makes
// of it.
//
//   FaultFileSystem faults(platform_file_system());
//   ScopedFileSystem use(faults);
//   faults.fail_at(17, 112);   // the 17th operation fails with "disk full"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/file.h"

namespace vardello::storage {

enum class FileOp {
  open,
  create,
  create_temporary,
  read,
  write,
  size,
  truncate,
  commit,
  lock,
  unlock,
  remove,
};

// "open", "read", ... as used in traces and on command lines; nullptr-safe
// parse gives false for an unknown name.
const char* file_op_name(FileOp op);
bool parse_file_op(const std::string& name, FileOp& out);

// One operation as the fault file system saw it.
struct FileOpRecord {
  std::uint64_t number = 0;  // 1-based, in the order performed
  FileOp op = FileOp::open;
  std::string path;  // the file's name as opened or created
  std::uint64_t offset = 0, size = 0;
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base);
  ~FaultFileSystem() override;
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // Makes operation number `n` (counted from construction) fail with `code`
  // (0 stands for 31, "a device attached to the system is not functioning").
  // With `partial`, a read or write first transfers half of the bytes (at
  // least one fewer than asked), as a disk filling up in the middle of a
  // write does, and then reports `code`, where 0 means no error at all: only
  // the count is short. With `sticky` every later operation fails the same
  // way too, like a disk that has gone away.
  void fail_at(std::uint64_t n, int code, bool partial = false, bool sticky = false);
  // No further failures.
  void heal() { fail_at_ = 0; }
  // With false, a commit is counted (and may be failed) but not passed on:
  // a session of hundreds of commits then runs in milliseconds. What reaches
  // the disk on a power loss is not what these tests look at.
  void set_commit_to_disk(bool on) { commit_to_disk_ = on; }

  std::uint64_t operations() const { return count_; }
  // True once the chosen operation has been failed; `failed()` describes it.
  bool tripped() const { return tripped_; }
  const FileOpRecord& failed() const { return failed_; }

  // Called for every operation before it runs (for traces); may be empty.
  std::function<void(const FileOpRecord&)> observer;
  // Called once when the chosen operation is failed, before the failure is
  // returned to the storage.
  std::function<void(const FileOpRecord&)> on_trip;

  OsError open(const std::string& path, OpenMode mode, ShareMode share,
               std::unique_ptr<File>& out) override;
  OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                 std::unique_ptr<File>& out) override;
  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override;
  OsError remove(const std::string& path) override;
  bool exists(const std::string& path) override { return base_.exists(path); }

 private:
  class FaultFile;
  friend class FaultFile;

  // Numbers the operation; true (with `code`) when it is to fail.
  bool Count(FileOp op, const std::string& path, std::uint64_t offset, std::uint64_t size,
             int& code);

  FileSystem& base_;
  std::uint64_t count_ = 0;
  std::uint64_t fail_at_ = 0;  // 0 = none
  int fail_code_ = 0;
  bool partial_ = false;
  bool sticky_ = false;
  bool commit_to_disk_ = true;
  bool tripped_ = false;
  FileOpRecord failed_;
};

// Puts a file system in front of the storage for the lifetime of the object.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs) : previous_(set_file_system(&fs)) {}
  ~ScopedFileSystem() { set_file_system(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace vardello::storage
