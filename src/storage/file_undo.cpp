// The journaling file system of file_undo.h.
#include "storage/file_undo.h"

#include <algorithm>
#include <utility>

namespace vardello::storage {

// A file of the base file system whose writes and truncations first keep
// the bytes they reach within the file's first size.
class UndoFileSystem::JournaledFile final : public File {
 public:
  JournaledFile(std::unique_ptr<File> inner, Journal& journal)
      : inner_(std::move(inner)), journal_(journal) {}

  OsError read_at(std::uint64_t offset, void* data, std::size_t size,
                  std::size_t& done) override {
    return inner_->read_at(offset, data, size, done);
  }
  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    if (OsError err = Keep(offset, offset + size)) return err;
    return inner_->write_at(offset, data, size, done);
  }
  OsError size(std::uint64_t& out) override { return inner_->size(out); }
  OsError truncate(std::uint64_t size) override {
    if (OsError err = Keep(size, journal_.size)) return err;
    return inner_->truncate(size);
  }
  OsError commit() override { return inner_->commit(); }
  OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) override {
    return inner_->lock(offset, length, wait);
  }
  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    return inner_->unlock(offset, length);
  }

  // Keeps the blocks of [from, to) that lie within the first size and are
  // not kept yet, as the file holds them now (which is as they were: every
  // change passes through here first). A run of blocks not kept yet is read
  // in one request: a write-back writes many neighbouring pages at once.
  OsError Keep(std::uint64_t from, std::uint64_t to) {
    to = std::min(to, journal_.size);
    if (from >= to) return {};
    const std::uint64_t last = (to - 1) / kBlockSize;
    for (std::uint64_t block = from / kBlockSize; block <= last;) {
      if (journal_.blocks.count(block) != 0) {
        ++block;
        continue;
      }
      std::uint64_t end = block + 1;
      while (end <= last && journal_.blocks.count(end) == 0) ++end;
      if (OsError err = KeepRun(block, end)) return err;
      block = end;
    }
    return {};
  }

 private:
  // Reads blocks [first, end) and keeps each; the last may be short, at the
  // first size's end or where the file already ends.
  OsError KeepRun(std::uint64_t first, std::uint64_t end) {
    const std::uint64_t at = first * kBlockSize;
    const std::uint64_t stop = std::min(end * kBlockSize, journal_.size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stop - at));
    std::size_t done = 0;
    if (OsError err = inner_->read_at(at, bytes.data(), bytes.size(), done)) return err;
    for (std::uint64_t block = first; block < end; ++block) {
      const std::size_t from = static_cast<std::size_t>((block - first) * kBlockSize);
      const std::size_t to = std::min(done, from + kBlockSize);
      journal_.blocks.emplace(
          block, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    return {};
  }

  std::unique_ptr<File> inner_;
  Journal& journal_;
};

UndoFileSystem::UndoFileSystem(FileSystem& base) : base_(base) {}
UndoFileSystem::~UndoFileSystem() = default;

UndoFileSystem::Journal* UndoFileSystem::JournalOf(const std::string& path, File& file,
                                                   bool existed, OsError& err) {
  for (auto& j : journals_)
    if (j->path == path) return j.get();
  auto journal = std::make_unique<Journal>();
  journal->path = path;
  journal->existed = existed;
  if (existed && (err = file.size(journal->size))) return nullptr;
  journals_.push_back(std::move(journal));
  return journals_.back().get();
}

OsError UndoFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                             std::unique_ptr<File>& out) {
  std::unique_ptr<File> inner;
  if (OsError err = base_.open(path, mode, share, inner)) return err;
  if (mode == OpenMode::read_only) {
    out = std::move(inner);
    return {};
  }
  OsError err;
  Journal* journal = JournalOf(path, *inner, true, err);
  if (journal == nullptr) return err;
  out = std::make_unique<JournaledFile>(std::move(inner), *journal);
  return {};
}

OsError UndoFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                               std::unique_ptr<File>& out) {
  // A file that a create would empty is kept whole first.
  if (!must_not_exist && base_.exists(path)) {
    std::unique_ptr<File> before;
    if (OsError err = open(path, OpenMode::read_write, share, before)) return err;
    std::uint64_t size = 0;
    if (OsError err = before->size(size)) return err;
    if (OsError err = static_cast<JournaledFile&>(*before).Keep(0, size)) return err;
  }
  std::unique_ptr<File> inner;
  if (OsError err = base_.create(path, share, must_not_exist, inner)) return err;
  OsError err;
  Journal* journal = JournalOf(path, *inner, false, err);
  if (journal == nullptr) return err;
  out = std::make_unique<JournaledFile>(std::move(inner), *journal);
  return {};
}

OsError UndoFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  return base_.create_temporary(out, path);
}

OsError UndoFileSystem::remove(const std::string& path) { return base_.remove(path); }
bool UndoFileSystem::exists(const std::string& path) { return base_.exists(path); }
OsError UndoFileSystem::sync_folder(const std::string& path) { return base_.sync_folder(path); }

std::vector<std::string> UndoFileSystem::journaled_paths() const {
  std::vector<std::string> paths;
  for (const auto& j : journals_) paths.push_back(j->path);
  return paths;
}

OsError UndoFileSystem::PutBack(Journal& journal) {
  if (!journal.existed) {
    const OsError err = base_.remove(journal.path);
    return err.code == 2 ? OsError{} : err;  // gone already
  }
  std::unique_ptr<File> file;
  if (OsError err = base_.open(journal.path, OpenMode::read_write, ShareMode::exclusive, file))
    return err;
  // Cut first: that frees what the change added, which a full disk needs
  // before anything else can be written.
  if (OsError err = file->truncate(journal.size)) return err;
  for (const auto& [block, bytes] : journal.blocks) {
    std::size_t done = 0;
    OsError err = file->write_at(block * kBlockSize, bytes.data(), bytes.size(), done);
    if (!err && done != bytes.size()) err.code = 112;
    if (err) return err;
  }
  return file->commit();
}

OsError UndoFileSystem::Undo(std::string& failed_path) {
  for (auto j = journals_.rbegin(); j != journals_.rend(); ++j) {
    if (OsError err = PutBack(**j)) {
      failed_path = (*j)->path;
      return err;
    }
  }
  return {};
}

}  // namespace vardello::storage
