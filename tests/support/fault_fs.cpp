// The fault-injecting file system. A failed write or read really transfers the
// part it reports, so a short write leaves a torn record or page on disk, as a
// full disk would.
#include "support/fault_fs.h"

#include <utility>

namespace vardello::storage::test {
namespace {

// Passes each file operation on to another file system unless an armed failure picks it out. Every
// operation that is counted goes through Count, which numbers it, tells the observer and answers
// whether it must fail; the caller then either forwards it or returns the error. Files opened here
// come back wrapped in a FaultFile that reports to the same counters, so one numbering runs across
// all files and the file system itself. The names below stand in the order of FileOp, whose value
// is the index.
constexpr const char* kOpNames[kFileOpCount] = {
    "open",   "create", "create_temporary", "read",   "write",      "size", "truncate",
    "commit", "lock",   "unlock",           "remove", "sync_folder"};

// The code of a failure asked for with code 0: a device attached to the
// system is not functioning.
constexpr int kGeneralFailure = 31;

}  // namespace

const char* file_op_name(FileOp op) { return kOpNames[static_cast<std::size_t>(op)]; }

// Wraps one open file of the base file system, which it owns. It keeps a reference to the
// FaultFileSystem for counting, so that object must outlive every file it handed out.
class FaultFileSystem::FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> real, std::string path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    if (!fs_.Count(FileOp::read, path_, offset, size))
      return real_->read_at(offset, data, size, done);
    done = 0;
    if (!fs_.failure_.partial) return fs_.Refusal();
    // Half of the request goes through: 512 bytes asked gives 256. For a single byte the half is
    // 0, so the real file is not called and done stays 0.
    if (size / 2 > 0) {
      // An error of the real file takes precedence over the injected one, and done is then what
      // the real file set.
      if (const OsError err = real_->read_at(offset, data, size / 2, done)) return err;
    }
    // The code is returned as it stands, not through Refusal, because 0 here means a short count
    // without an error.
    return OsError{fs_.failure_.code};
  }
  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    if (!fs_.Count(FileOp::write, path_, offset, size))
      return real_->write_at(offset, data, size, done);
    done = 0;
    if (!fs_.failure_.partial) return fs_.Refusal();
    if (size / 2 > 0) {
      // These bytes really reach the file underneath, so a later read finds the first half new and
      // the rest as it was.
      if (const OsError err = real_->write_at(offset, data, size / 2, done)) return err;
    }
    return OsError{fs_.failure_.code};
  }
  OsError size(std::uint64_t& out) override {
    return Simple(FileOp::size, 0, [&] { return real_->size(out); });
  }
  OsError truncate(std::uint64_t size) override {
    return Simple(FileOp::truncate, size, [&] { return real_->truncate(size); });
  }
  OsError commit() override {
    // The choice is made inside the callback, so a commit is numbered and can fail even when it is
    // not passed on; an unforwarded one reports success.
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
  // Shared path of the operations that move no data. A partial failure has no meaning here, so it
  // ends in Refusal, where code 0 becomes 31.
  template <typename Run>
  OsError Simple(FileOp op, std::uint64_t offset, Run run) {
    if (!fs_.Count(op, path_, offset, 0)) return run();
    return fs_.Refusal();
  }

  FaultFileSystem& fs_;
  std::unique_ptr<File> real_;
  std::string path_;
};

FaultFileSystem::FaultFileSystem(FileSystem& base) : base_(base) {}
FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::fail_at(std::uint64_t n, int code, bool partial, bool sticky) {
  // An n of 0 disarms. Otherwise n is an absolute number: after 20 operations, 17 has already
  // passed and only a sticky failure would still strike.
  armed_ = n != 0;
  kind_.reset();
  target_ = n;
  failure_ = Failure{code, partial, sticky};
  tripped_ = false;
}

void FaultFileSystem::fail_next(FileOp op, std::uint64_t n, int code, bool partial, bool sticky) {
  armed_ = true;
  kind_ = op;
  // The target is turned into a running total of that kind: with 5 writes done and n = 1 it is 6,
  // whatever other operations come between.
  target_ = operations(op) + n;
  failure_ = Failure{code, partial, sticky};
  // Clearing this lets on_trip be called again for the newly armed failure.
  tripped_ = false;
}

OsError FaultFileSystem::Refusal() const {
  return OsError{failure_.code != 0 ? failure_.code : kGeneralFailure};
}

bool FaultFileSystem::Count(FileOp op, const std::string& path, std::uint64_t offset,
                            std::uint64_t size) {
  // Counting comes first, so failed operations use up a number too, and the observer sees totals
  // that already include this one.
  const FileOpRecord record{++count_, op, path, offset, size};
  const std::uint64_t of_kind = ++by_kind_[static_cast<std::size_t>(op)];
  if (observer) observer(record);
  if (!armed_ || (kind_ && *kind_ != op)) return false;
  // The number compared must be of the same sort as target_: the count of one kind after
  // fail_next, the overall count after fail_at.
  const std::uint64_t n = kind_ ? of_kind : count_;
  // With target 6, operation 5 passes, 6 fails, and 7 fails only when sticky.
  if (n < target_ || (n > target_ && !failure_.sticky)) return false;
  if (!tripped_) {
    tripped_ = true;
    if (on_trip) on_trip(record);
  }
  return true;
}

OsError FaultFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                              std::unique_ptr<File>& out) {
  if (Count(FileOp::open, path, 0, 0)) return Refusal();
  std::unique_ptr<File> real;
  const OsError err = base_.open(path, mode, share, real);
  // The caller's pointer is set only on success; after a refusal or a real error it is left alone.
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                                std::unique_ptr<File>& out) {
  if (Count(FileOp::create, path, 0, 0)) return Refusal();
  std::unique_ptr<File> real;
  const OsError err = base_.create(path, share, must_not_exist, real);
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  // The name does not exist until the base has made the file, so this record has an empty path;
  // later operations on the file carry the real one.
  if (Count(FileOp::create_temporary, "", 0, 0)) return Refusal();
  std::unique_ptr<File> real;
  const OsError err = base_.create_temporary(real, path);
  if (!err) out = std::make_unique<FaultFile>(*this, std::move(real), path);
  return err;
}

OsError FaultFileSystem::remove(const std::string& path) {
  if (Count(FileOp::remove, path, 0, 0)) return Refusal();
  return base_.remove(path);
}

OsError FaultFileSystem::sync_folder(const std::string& path) {
  if (Count(FileOp::sync_folder, path, 0, 0)) return Refusal();
  return base_.sync_folder(path);
}

}  // namespace vardello::storage::test
