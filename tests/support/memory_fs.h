// A file system in memory, for tests and fuzz targets that want the storage's
// real file handling without a disk: no temporary files, no system calls.
//
//   MemoryFileSystem memory;
//   memory.put("zqvmailer.dbf", table_bytes);
//   ScopedFileSystem use(memory);          // the storage now works in memory
//   ... DBUSEAREA(...) ...
//   memory.contents("zqvmailer.dbf");      // what the storage left there
//
// Files are named by the path the storage gives, byte for byte; there are no
// folders. Share modes behave as on Windows: an exclusive open keeps every
// other open out, and a file held open by anyone cannot be opened exclusively,
// created exclusively or removed (code 32). A read-only open refuses writes
// and truncation (code 5). Byte-range locks belong to the File that took them
// and conflict with other Files' locks (code 33); a waiting lock that would
// block fails the same way, since nothing else could ever release it. A file
// grows to at most the size limit; a write or truncation beyond it fails as a
// full disk (code 112). Commits do nothing: memory is the disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/file.h"

namespace vardello::storage::test {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr std::uint64_t kDefaultSizeLimit = 64u << 20;

  explicit MemoryFileSystem(std::uint64_t size_limit = kDefaultSizeLimit);
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Puts a file in, replacing the bytes of one of that name (open Files of it
  // see the new bytes).
  void put(const std::string& path, std::string_view bytes);
  // A file's bytes; nullopt when there is no such file.
  std::optional<std::string> contents(const std::string& path) const;
  // How many Files are open, on every file including temporary ones.
  std::size_t open_files() const;

  OsError open(const std::string& path, OpenMode mode, ShareMode share,
               std::unique_ptr<File>& out) override;
  OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                 std::unique_ptr<File>& out) override;
  // The temporary file has a fresh name and is never listed: it lives as long
  // as its File.
  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override;
  OsError remove(const std::string& path) override;
  bool exists(const std::string& path) override { return files_.count(path) != 0; }

 private:
  class MemoryFile;
  struct Node;

  // Code 32 when an open with `share` would conflict with the Files open on
  // `node`.
  static OsError ShareConflict(const Node& node, ShareMode share);

  std::uint64_t size_limit_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::uint64_t temporaries_ = 0;
  std::shared_ptr<std::size_t> open_files_;
};

}  // namespace vardello::storage::test
