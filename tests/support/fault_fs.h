// A fault-injecting file system for the tests: it stands in front of another
// FileSystem, numbers every file operation the storage performs (open,
// create, read, write, size, truncate, commit, lock, unlock, remove, sync of a
// file's folder), counts
// them by kind, and makes a chosen one fail, either with an operating-system
// error code or, for a read or write, by transferring fewer bytes than asked.
//
//   FaultFileSystem faults;                   // in front of the platform's
//   ScopedFileSystem use(faults);             // the storage now goes through it
//   faults.fail_at(17, 112);                  // operation 17 fails with "disk full"
//   faults.fail_next(FileOp::write, 1, 112);  // or: the next write does
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/file.h"

namespace vardello::storage::test {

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
  sync_folder,
};
inline constexpr std::size_t kFileOpCount = 12;

// "open", "read", ... as printed in traces.
const char* file_op_name(FileOp op);

// One operation as the fault file system saw it.
struct FileOpRecord {
  std::uint64_t number = 0;  // 1-based, in the order performed
  FileOp op = FileOp::open;
  std::string path;  // the file's name as opened or created
  std::uint64_t offset = 0, size = 0;
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base = platform_file_system());
  ~FaultFileSystem() override;
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // Fails operation number `n`, counted over every kind from construction
  // (0: none).
  // Without `partial` the operation transfers nothing and reports `code` (0
  // stands for 31, "a device attached to the system is not functioning").
  // With `partial`, a read or write first transfers half of the bytes (at
  // least one fewer than asked), as a disk filling up in the middle of a write
  // does, and then reports `code`, where 0 means no error at all: only the
  // count is short. With `sticky` every later operation of the same choice
  // fails the same way too, like a disk that has gone away.
  void fail_at(std::uint64_t n, int code, bool partial = false, bool sticky = false);
  // Fails the `n`-th operation of kind `op` from now on (1 = the next one);
  // with `sticky` every later one of that kind too.
  void fail_next(FileOp op, std::uint64_t n, int code, bool partial = false, bool sticky = false);
  // No further failures.
  void heal() { armed_ = false; }
  // With false, a commit is counted (and may be failed) but not passed on:
  // a session of hundreds of commits then runs in milliseconds. What reaches
  // the disk on a power loss is not what these tests look at.
  void set_commit_to_disk(bool on) { commit_to_disk_ = on; }

  // Operations so far, of every kind and of one.
  std::uint64_t operations() const { return count_; }
  std::uint64_t operations(FileOp op) const { return by_kind_[static_cast<std::size_t>(op)]; }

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
  OsError sync_folder(const std::string& path) override;

 private:
  class FaultFile;
  friend class FaultFile;

  // Numbers the operation; true when it is to fail.
  bool Count(FileOp op, const std::string& path, std::uint64_t offset, std::uint64_t size);
  // The error of a failed operation that transfers nothing.
  OsError Refusal() const;

  struct Failure {
    int code = 0;
    bool partial = false;
    bool sticky = false;
  };

  FileSystem& base_;
  std::uint64_t count_ = 0;
  std::array<std::uint64_t, kFileOpCount> by_kind_{};
  bool armed_ = false;
  std::optional<FileOp> kind_;  // the kind counted towards target_; none = every kind
  std::uint64_t target_ = 0;
  Failure failure_;
  bool commit_to_disk_ = true;
  bool tripped_ = false;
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

}  // namespace vardello::storage::test
