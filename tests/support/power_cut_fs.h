// A file system in memory that knows what a power cut would leave on the
// disk. Every file has two images: the bytes the storage sees now, kept by an
// in-memory file system (support/memory_fs.h) with its share modes, locks and
// temporary files, and the bytes as of the file's last commit, which is all
// that a cut leaves of it. The power is cut at a chosen file operation,
// numbered by the fault file system (support/fault_fs.h), before that
// operation takes effect; from then on every operation fails with code 21
// ("the device is not ready"), so nothing the storage does afterwards reaches
// the disk. restart() then boots the machine again: every file is what its
// last commit left.
//
//   PowerCutFileSystem disk;
//   disk.put("zqvmailer.dbf", table_bytes);   // on the disk already
//   disk.cut_at(40);                          // or cut_at(40, CutMode::tear, seed),
//                                             // or cut_at(40, CutMode::tear_sectors, seed)
//   { ScopedFileSystem use(disk); ... the session ... }
//   disk.restart();                           // the files as a cut left them
//
// Files are named by the path the storage gives, byte for byte. Which files
// exist is kept on the disk at once (create and remove are durable), their
// bytes only at a commit. Temporary files live until closed and never survive
// a cut.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/file.h"
#include "support/fault_fs.h"
#include "support/memory_fs.h"

namespace vardello::storage::test {

enum class CutMode {
  drop,          // the operation at the cut does not happen
  tear,          // a write at the cut puts its first bytes on the disk (a random count
                 // from 0 to one fewer than asked), as far as the file on the disk
                 // reaches; other operations do not happen
  tear_sectors,  // a write at the cut reaches the disk by 512-byte sectors of
                 // the file, each kept or lost on its own (drawn at random),
                 // so a later sector may be there while an earlier one is
                 // not; a kept sector past the end of the file on the disk
                 // makes the file reach to it, the bytes in between zero.
                 // As with `tear`, a write that starts past the end of the
                 // file on the disk lands nowhere, and other operations do
                 // not happen
};

class PowerCutFileSystem final : public FileSystem {
 public:
  PowerCutFileSystem();
  ~PowerCutFileSystem() override;
  PowerCutFileSystem(const PowerCutFileSystem&) = delete;
  PowerCutFileSystem& operator=(const PowerCutFileSystem&) = delete;

  // Puts a file on the disk, committed, replacing one of that name.
  void put(const std::string& path, std::string bytes);
  // The bytes the storage sees now / those on the disk; nullopt when there is
  // no such file.
  std::optional<std::string> current(const std::string& path) const;
  std::optional<std::string> on_disk(const std::string& path) const;

  // Cuts the power at operation number `n`, counted over every kind since
  // construction or the last restart (0: never). With CutMode::tear the
  // count of bytes of a torn write is drawn from `seed`.
  void cut_at(std::uint64_t n, CutMode mode = CutMode::drop, std::uint64_t seed = 0);
  // True once the power has been cut.
  bool power_off() const { return off_; }
  // The operation the cut met and, for a torn write, how many of its bytes
  // reached the disk.
  const FileOpRecord& cut_operation() const { return cut_op_; }
  std::size_t torn_bytes() const { return torn_bytes_; }
  // For CutMode::tear_sectors: the sectors the torn write touched, in file
  // order from the one holding its first byte, and whether each reached the
  // disk (empty when the write landed nowhere).
  const std::vector<bool>& kept_sectors() const { return kept_sectors_; }

  // Sector size of the disk, for CutMode::tear_sectors.
  static constexpr std::size_t kSectorSize = 512;

  // Boots again after a cut (or simulates one now, when the power is on):
  // every file takes its image on the disk, temporary files are gone, files
  // still open from before can do nothing but fail, the operation count
  // starts again at 0 and no cut is armed.
  void restart();

  // Operations so far, of every kind and of one.
  std::uint64_t operations() const { return boot().counted.operations(); }
  std::uint64_t operations(FileOp op) const { return boot().counted.operations(op); }

  // Called for every operation before it runs (for traces); may be empty.
  std::function<void(const FileOpRecord&)> observer;

  OsError open(const std::string& path, OpenMode mode, ShareMode share,
               std::unique_ptr<File>& out) override;
  OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                 std::unique_ptr<File>& out) override;
  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override;
  OsError remove(const std::string& path) override;
  bool exists(const std::string& path) override;

  // Code of every operation once the power is off.
  static constexpr int kPowerOffCode = 21;

 private:
  class CutFile;
  friend class CutFile;

  // One boot of the machine: the files as the storage sees them and, in front
  // of them, the numbering of operations that trips the cut.
  struct Boot {
    MemoryFileSystem memory;
    FaultFileSystem counted{memory};
  };

  Boot& boot() const { return *boots_.back(); }
  // Starts a boot with every file as the disk holds it.
  void BootUp();

  // The storage's handle on `path` (a fresh file of `inner`), or the error.
  OsError Handle(OsError err, std::unique_ptr<File> inner, const std::string& path, bool temporary,
                 std::unique_ptr<File>& out);
  // What the cut at `op` does, once it has met it.
  void Trip(const FileOpRecord& op);

  // Every boot so far; the handles of an earlier one may still be open.
  std::vector<std::unique_ptr<Boot>> boots_;
  std::map<std::string, std::string> disk_;  // each file as its last commit left it
  CutMode mode_ = CutMode::drop;
  std::uint64_t seed_ = 0;
  bool off_ = false;
  bool tear_now_ = false;  // the cut met a write that is to be torn
  FileOpRecord cut_op_;
  std::size_t torn_bytes_ = 0;
  std::vector<bool> kept_sectors_;
};

}  // namespace vardello::storage::test
