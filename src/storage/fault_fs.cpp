// The fault-injecting file system. A failed write or read really transfers the
// part it reports, so a short write leaves a torn record or page on disk, as a
// full disk would.
#include "storage/fault_fs.h"

#include <iterator>
#include <utility>

namespace vardello::storage {
namespace {

// The order must match the enumerators of FileOp, since both functions below convert between index
// and enumerator by a plain cast.
constexpr const char* kOpNames[] = {"open",  "create",   "create_temporary", "read", "write",
                                    "size",  "truncate", "commit",           "lock", "unlock",
                                    "remove"};

// The code of a failure asked for with code 0: a device attached to the
// system is not functioning.
constexpr int kGeneralFailure = 31;

}  // namespace

const char* file_op_name(FileOp op) { return kOpNames[static_cast<int>(op)]; }

// The match is exact and case-sensitive; out is left unchanged when no name fits.
bool parse_file_op(const std::string& name, FileOp& out) {
  for (int i = 0; i < static_cast<int>(std::size(kOpNames)); ++i) {
    if (name == kOpNames[i]) {
      out = static_cast<FileOp>(i);
      return true;
    }
  }
  return false;
}

// Wraps a real file and asks the file system's Count before each operation, so all files share one
// numbering. It holds a reference to the FaultFileSystem, which must outlive every file it hands
// out.
class FaultFileSystem::FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> real, std::string path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    int code = 0;
    if (!fs_.Count(FileOp::read, path_, offset, size, code))
      return real_->read_at(offset, data, size, done);
    done = 0;
    // Code 0 is replaced here because an OsError of 0 would read as success although nothing was
    // transferred.
    if (!fs_.partial_) return OsError{code != 0 ? code : kGeneralFailure};
    // A request for 512 bytes transfers 256. A request for 1 byte rounds down to 0, so the real
    // file is not called and done stays 0.
    if (size / 2 > 0) {
      if (const OsError err = real_->read_at(offset, data, size / 2, done)) return err;
    }
    // Code 0 is passed through unchanged this time: the caller sees no error and can notice the
    // failure only from done.
    return OsError{code};
  }
  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    int code = 0;
    if (!fs_.Count(FileOp::write, path_, offset, size, code))
      return real_->write_at(offset, data, size, done);
    done = 0;
    if (!fs_.partial_) return OsError{code != 0 ? code : kGeneralFailure};
    // The first half really reaches the file, and what the second half would have overwritten
    // keeps its old content. An error from the real write takes precedence over the chosen code.
    if (size / 2 > 0) {
      if (const OsError err = real_->write_at(offset, data, size / 2, done)) return err;
    }
    return OsError{code};
  }
  OsError size(std::uint64_t& out) override {
    return Simple(FileOp::size, 0, [&] { return real_->size(out); });
  }
  // The new length is recorded in the offset field, so traces show it there.
  OsError truncate(std::uint64_t size) override {
    return Simple(FileOp::truncate, size, [&] { return real_->truncate(size); });
  }
  OsError commit() override {
    // The skip sits inside the callback, so a commit is numbered and can be made to fail even when
    // it is not passed on.
    return Simple(FileOp::commit, 0,
                  [&] { return fs_.commit_to_disk_ ? real_->commit() : OsError{}; });
  }
  OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) override {
    return Simple(FileOp::lock, offset, [&] { return real_->lock(offset, length, wait); });
  }
  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    return Simple(FileOp::unlock, offset, [&] { return real_->unlock(offset, length); });
  }

 private:
  // Shared path for operations that transfer no data. The partial setting has no effect here: a
  // chosen operation fails outright and the real file is not touched.
  template <typename Run>
  OsError Simple(FileOp op, std::uint64_t offset, Run run) {
    int code = 0;
    if (!fs_.Count(op, path_, offset, 0, code)) return run();
    return OsError{code != 0 ? code : kGeneralFailure};
  }

  FaultFileSystem& fs_;
  std::unique_ptr<File> real_;
  std::string path_;
};

FaultFileSystem::FaultFileSystem(FileSystem& base) : base_(base) {}
FaultFileSystem::~FaultFileSystem() = default;

// The operation count is not restarted, so n still counts from construction. If n has already
// passed, nothing fails unless sticky is set, and then the next operation does. Clearing tripped_
// lets on_trip fire again.
void FaultFileSystem::fail_at(std::uint64_t n, int code, bool partial, bool sticky) {
  fail_at_ = n;
  fail_code_ = code;
  partial_ = partial;
  sticky_ = sticky;
  tripped_ = false;
}

// Every numbered operation passes through here once, before the real call. The observer runs
// before the decision, so a fail_at or heal made inside it already applies to the current
// operation.
bool FaultFileSystem::Count(FileOp op, const std::string& path, std::uint64_t offset,
                            std::uint64_t size, int& code) {
  FileOpRecord record{++count_, op, path, offset, size};
  if (observer) observer(record);
  // With fail_at_ = 17, operation 16 passes, 17 fails, and 18 onward fail only when sticky.
  if (fail_at_ == 0 || count_ < fail_at_ || (count_ > fail_at_ && !sticky_)) return false;
  code = fail_code_;
  // Under sticky, failed_ and on_trip describe only the first failure, not the ones that follow.
  if (!tripped_) {
    tripped_ = true;
    failed_ = record;
    if (on_trip) on_trip(record);
  }
  return true;
}

OsError FaultFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                              std::unique_ptr<File>& out) {
  int code = 0;
  // The failure comes before the base is called, so no file is opened and out keeps its value.
  if (Count(FileOp::open, path, 0, 0, code)) return OsError{code != 0 ? code : kGeneralFailure};
  std::unique_ptr<File> real;
  const OsError err = base_.open(path, mode, share, real);
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                                std::unique_ptr<File>& out) {
  int code = 0;
  // A failed create leaves the disk as it was: no file appears, and an existing one is not
  // truncated.
  if (Count(FileOp::create, path, 0, 0, code)) return OsError{code != 0 ? code : kGeneralFailure};
  std::unique_ptr<File> real;
  const OsError err = base_.create(path, share, must_not_exist, real);
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  int code = 0;
  // Recorded with an empty path, since the base chooses the name only when it creates the file.
  // Later operations on the file carry the real name.
  if (Count(FileOp::create_temporary, "", 0, 0, code))
    return OsError{code != 0 ? code : kGeneralFailure};
  std::unique_ptr<File> real;
  const OsError err = base_.create_temporary(real, path);
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::remove(const std::string& path) {
  int code = 0;
  if (Count(FileOp::remove, path, 0, 0, code)) return OsError{code != 0 ? code : kGeneralFailure};
  return base_.remove(path);
}

}  // namespace vardello::storage
