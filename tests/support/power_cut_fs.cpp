// The power-cutting file system. The bytes the storage sees live in the
// current boot's in-memory file system, what each file's last commit left in
// `disk_`; the fault file system in front of the memory numbers the
// operations and, from the cut on, fails every one of them. A restart starts
// a new boot from `disk_`.
#include "support/power_cut_fs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/random.h"

namespace vardello::storage::test {
namespace {

// Writes `size` bytes at `offset` into `bytes`, growing it with zero bytes
// as a file grows.
void put_bytes(std::string& bytes, std::uint64_t offset, const void* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  std::memcpy(bytes.data() + at, data, size);
}

}  // namespace

// A handle of one boot. After a restart it fails every operation, uncounted:
// the machine it was opened on is gone.
class PowerCutFileSystem::CutFile final : public File {
 public:
  CutFile(PowerCutFileSystem& fs, std::unique_ptr<File> inner, std::string path, bool temporary)
      : fs_(fs),
        inner_(std::move(inner)),
        path_(std::move(path)),
        temporary_(temporary),
        boot_(fs.boots_.size()) {}

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    return Stale() ? OsError{kPowerOffCode} : inner_->read_at(offset, data, size, done);
  }

  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    if (Stale()) return OsError{kPowerOffCode};
    const OsError err = inner_->write_at(offset, data, size, done);
    if (err && fs_.tear_now_) Tear(offset, data, size);
    return err;
  }

  OsError size(std::uint64_t& out) override {
    return Stale() ? OsError{kPowerOffCode} : inner_->size(out);
  }

  OsError truncate(std::uint64_t size) override {
    return Stale() ? OsError{kPowerOffCode} : inner_->truncate(size);
  }

  // What the file holds now is what a cut will leave of it.
  OsError commit() override {
    if (Stale()) return OsError{kPowerOffCode};
    const OsError err = inner_->commit();
    if (!err && !temporary_) fs_.disk_[path_] = fs_.boot().memory.contents(path_).value_or("");
    return err;
  }

  OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) override {
    return Stale() ? OsError{kPowerOffCode} : inner_->lock(offset, length, wait);
  }
  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    return Stale() ? OsError{kPowerOffCode} : inner_->unlock(offset, length);
  }

 private:
  bool Stale() const { return boot_ != fs_.boots_.size(); }

  // The write the power cut: its first bytes reach the disk, in order, as
  // far as the file on the disk reaches (a write beyond the end of the file
  // on the disk lands nowhere: the file's new length was never recorded).
  // Torn by sectors, each sector's part of the write reaches the disk or not,
  // whatever happens to the others.
  void Tear(std::uint64_t offset, const void* data, std::size_t size) {
    fs_.tear_now_ = false;
    fs_.torn_bytes_ = 0;
    fs_.kept_sectors_.clear();
    const auto on_disk = fs_.disk_.find(path_);
    if (temporary_ || on_disk == fs_.disk_.end() || offset > on_disk->second.size()) return;
    if (fs_.mode_ != CutMode::tear_sectors) {
      const std::size_t keep =
          size == 0 ? 0 : static_cast<std::size_t>(Random(fs_.seed_).next() % size);
      put_bytes(on_disk->second, offset, data, keep);
      fs_.torn_bytes_ = keep;
      return;
    }
    if (size == 0) return;
    const std::uint64_t end = offset + size;
    for (std::uint64_t sector = offset / kSectorSize; sector * kSectorSize < end; ++sector) {
      const bool keep =
          (Random(fs_.seed_ + 0x632BE59BD9B4E019ULL * (fs_.kept_sectors_.size() + 1)).next() & 1) !=
          0;
      fs_.kept_sectors_.push_back(keep);
      if (!keep) continue;
      const std::uint64_t from = std::max(offset, sector * kSectorSize);
      const std::uint64_t to = std::min(end, (sector + 1) * kSectorSize);
      put_bytes(on_disk->second, from, static_cast<const char*>(data) + (from - offset),
                static_cast<std::size_t>(to - from));
      fs_.torn_bytes_ += static_cast<std::size_t>(to - from);
    }
  }

  PowerCutFileSystem& fs_;
  std::unique_ptr<File> inner_;
  std::string path_;
  bool temporary_;
  std::size_t boot_;  // the number of boots when it was opened
};

PowerCutFileSystem::PowerCutFileSystem() { BootUp(); }
PowerCutFileSystem::~PowerCutFileSystem() = default;

void PowerCutFileSystem::BootUp() {
  boots_.push_back(std::make_unique<Boot>());
  Boot& fresh = boot();
  for (const auto& [path, bytes] : disk_) fresh.memory.put(path, bytes);
  fresh.counted.observer = [this](const FileOpRecord& op) {
    if (observer) observer(op);
  };
  fresh.counted.on_trip = [this](const FileOpRecord& op) { Trip(op); };
  off_ = false;
  tear_now_ = false;
}

void PowerCutFileSystem::Trip(const FileOpRecord& op) {
  off_ = true;
  cut_op_ = op;
  torn_bytes_ = 0;
  kept_sectors_.clear();
  tear_now_ = (mode_ == CutMode::tear || mode_ == CutMode::tear_sectors) && op.op == FileOp::write;
}

void PowerCutFileSystem::put(const std::string& path, std::string bytes) {
  boot().memory.put(path, bytes);
  disk_[path] = std::move(bytes);
}

std::optional<std::string> PowerCutFileSystem::current(const std::string& path) const {
  return boot().memory.contents(path);
}

std::optional<std::string> PowerCutFileSystem::on_disk(const std::string& path) const {
  const auto it = disk_.find(path);
  if (it == disk_.end()) return std::nullopt;
  return it->second;
}

void PowerCutFileSystem::cut_at(std::uint64_t n, CutMode mode, std::uint64_t seed) {
  mode_ = mode;
  seed_ = seed;
  boot().counted.fail_at(n, kPowerOffCode, /*partial=*/false, /*sticky=*/true);
}

void PowerCutFileSystem::restart() { BootUp(); }

OsError PowerCutFileSystem::Handle(OsError err, std::unique_ptr<File> inner,
                                   const std::string& path, bool temporary,
                                   std::unique_ptr<File>& out) {
  if (!err) out = std::make_unique<CutFile>(*this, std::move(inner), path, temporary);
  return err;
}

OsError PowerCutFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                                 std::unique_ptr<File>& out) {
  std::unique_ptr<File> inner;
  const OsError err = boot().counted.open(path, mode, share, inner);
  return Handle(err, std::move(inner), path, false, out);
}

// A new file's name is on the disk at once, its bytes only with a commit; an
// existing file emptied keeps its bytes on the disk until then.
OsError PowerCutFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                                   std::unique_ptr<File>& out) {
  std::unique_ptr<File> inner;
  const OsError err = boot().counted.create(path, share, must_not_exist, inner);
  if (!err) disk_.try_emplace(path);
  return Handle(err, std::move(inner), path, false, out);
}

OsError PowerCutFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  std::unique_ptr<File> inner;
  const OsError err = boot().counted.create_temporary(inner, path);
  return Handle(err, std::move(inner), path, true, out);
}

OsError PowerCutFileSystem::remove(const std::string& path) {
  const OsError err = boot().counted.remove(path);
  if (!err) disk_.erase(path);
  return err;
}

bool PowerCutFileSystem::exists(const std::string& path) { return boot().memory.exists(path); }

}  // namespace vardello::storage::test
