// A file system in front of another that can put every file written through
// it back as it was: for a change of several files (a table and its indexes)
// that must happen whole or not at all, when the work that wrote part of it
// has failed.
//
//   UndoFileSystem journal(file_system());
//   FileSystem* before = set_file_system(&journal);
//   ... the change; on failure, once its files are closed:
//   std::string path;
//   OsError err = journal.Undo(path);   // every file as it was
//   set_file_system(before);
//
// For every file opened or created through it, it keeps the file's size at
// that first open and, before a write or a truncation reaches bytes within
// that size, those bytes as they were: read first, in blocks of kBlockSize,
// each block once. Appended bytes need no copy: Undo cuts the file back to
// its first size, writes the kept blocks again and commits the file. A file
// that did not exist before is removed. Memory grows with the bytes
// overwritten, not with the bytes appended.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/file.h"

namespace vardello::storage {

class UndoFileSystem final : public FileSystem {
 public:
  explicit UndoFileSystem(FileSystem& base);
  ~UndoFileSystem() override;
  UndoFileSystem(const UndoFileSystem&) = delete;
  UndoFileSystem& operator=(const UndoFileSystem&) = delete;

  // Blocks in which overwritten bytes are kept: one index page.
  static constexpr std::size_t kBlockSize = 1024;

  // Puts back every file written through this one, newest first; every file
  // must be closed. The first failure stops it and is returned, with the
  // file's name in `failed_path`.
  OsError Undo(std::string& failed_path);
  // The files it would put back, in the order they were first opened.
  std::vector<std::string> journaled_paths() const;

  OsError open(const std::string& path, OpenMode mode, ShareMode share,
               std::unique_ptr<File>& out) override;
  OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                 std::unique_ptr<File>& out) override;
  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override;
  OsError remove(const std::string& path) override;
  bool exists(const std::string& path) override;
  OsError sync_folder(const std::string& path) override;

 private:
  // What one file was before the change.
  struct Journal {
    std::string path;
    bool existed = true;
    std::uint64_t size = 0;  // at the first open
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;  // by block number
  };
  class JournaledFile;

  // The journal of `path`, made with `file` (the base's, just opened) at its
  // first open; nullptr with the error when the file's size is not to be had.
  Journal* JournalOf(const std::string& path, File& file, bool existed, OsError& err);
  OsError PutBack(Journal& journal);

  FileSystem& base_;
  std::vector<std::unique_ptr<Journal>> journals_;
};

}  // namespace vardello::storage
