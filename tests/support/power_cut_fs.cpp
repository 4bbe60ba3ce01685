// The power-cutting file system. A file's bytes live in `data`, what its last
// commit left in `disk`; a cut freezes `disk` (apart from the first bytes of a
// torn write) and a restart copies it back into `data`.
#include "support/power_cut_fs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vardello::storage::test {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kFileExists = 80;

// splitmix64, for the length of a torn write.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Writes `size` bytes at `offset` into `bytes`, growing it with zero bytes
// as a file grows.
void put_bytes(std::string& bytes, std::uint64_t offset, const void* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  std::memcpy(bytes.data() + at, data, size);
}

}  // namespace

struct PowerCutFileSystem::Node {
  std::string path;
  std::string data;        // what the storage reads now
  std::string disk;        // what the last commit left on the disk
  bool temporary = false;  // never on the disk
  int handles = 0;         // open handles
  bool exclusive = false;  // one of them holds the file exclusively
};

class PowerCutFileSystem::MemoryFile final : public File {
 public:
  MemoryFile(PowerCutFileSystem& fs, std::shared_ptr<Node> node, bool writable)
      : fs_(fs), node_(std::move(node)), boot_(fs.boot_), writable_(writable) {}
  ~MemoryFile() override {
    if (boot_ != fs_.boot_) return;  // the machine has restarted since
    --node_->handles;
    node_->exclusive = false;
    if (node_->temporary) fs_.files_.erase(node_->path);
  }

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    if (Dead(FileOp::read, offset, size)) return OsError{kPowerOffCode};
    const std::string& bytes = node_->data;
    if (offset < bytes.size()) {
      done = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(data, bytes.data() + offset, done);
    }
    return {};
  }

  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    if (Dead(FileOp::write, offset, size)) {
      if (fs_.tear_now_) Tear(offset, data, size);
      return OsError{kPowerOffCode};
    }
    if (!writable_) return OsError{kAccessDenied};
    put_bytes(node_->data, offset, data, size);
    done = size;
    return {};
  }

  OsError size(std::uint64_t& out) override {
    if (Dead(FileOp::size, 0, 0)) return OsError{kPowerOffCode};
    out = node_->data.size();
    return {};
  }

  OsError truncate(std::uint64_t size) override {
    if (Dead(FileOp::truncate, size, 0)) return OsError{kPowerOffCode};
    if (!writable_) return OsError{kAccessDenied};
    node_->data.resize(static_cast<std::size_t>(size), '\0');
    return {};
  }

  OsError commit() override {
    if (Dead(FileOp::commit, 0, 0)) return OsError{kPowerOffCode};
    if (!node_->temporary) node_->disk = node_->data;
    return {};
  }

  // One process holds every file exclusively or not at all here, so a lock
  // is always granted.
  OsError lock(std::uint64_t offset, std::uint64_t, bool) override {
    return Dead(FileOp::lock, offset, 0) ? OsError{kPowerOffCode} : OsError{};
  }
  OsError unlock(std::uint64_t offset, std::uint64_t) override {
    return Dead(FileOp::unlock, offset, 0) ? OsError{kPowerOffCode} : OsError{};
  }

 private:
  // Counts the operation; true when it cannot run: the power is off, or the
  // file was opened before the last restart.
  bool Dead(FileOp op, std::uint64_t offset, std::uint64_t size) {
    if (boot_ != fs_.boot_) return true;
    return fs_.Count(op, node_->path, offset, size);
  }

  // The write the power cut: its first bytes reach the disk, in order, as
  // far as the file on the disk reaches (a write beyond the end of the file
  // on the disk lands nowhere: the file's new length was never recorded).
  void Tear(std::uint64_t offset, const void* data, std::size_t size) {
    fs_.tear_now_ = false;
    const std::size_t keep = size == 0 ? 0 : static_cast<std::size_t>(mix(fs_.seed_) % size);
    fs_.torn_bytes_ = 0;
    if (node_->temporary || offset > node_->disk.size()) return;
    put_bytes(node_->disk, offset, data, keep);
    fs_.torn_bytes_ = keep;
  }

  PowerCutFileSystem& fs_;
  std::shared_ptr<Node> node_;
  std::uint64_t boot_;
  bool writable_;
};

PowerCutFileSystem::PowerCutFileSystem() = default;
PowerCutFileSystem::~PowerCutFileSystem() = default;

void PowerCutFileSystem::put(const std::string& path, std::string bytes) {
  auto node = std::make_shared<Node>();
  node->path = path;
  node->data = bytes;
  node->disk = std::move(bytes);
  files_[path] = std::move(node);
}

std::optional<std::string> PowerCutFileSystem::current(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second->data;
}

std::optional<std::string> PowerCutFileSystem::on_disk(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end() || it->second->temporary) return std::nullopt;
  return it->second->disk;
}

void PowerCutFileSystem::cut_at(std::uint64_t n, CutMode mode, std::uint64_t seed) {
  cut_ = n;
  mode_ = mode;
  seed_ = seed;
}

void PowerCutFileSystem::restart() {
  ++boot_;
  std::map<std::string, std::shared_ptr<Node>> booted;
  for (const auto& [path, node] : files_) {
    if (node->temporary) continue;
    auto fresh = std::make_shared<Node>();
    fresh->path = path;
    fresh->data = node->disk;
    fresh->disk = node->disk;
    booted[path] = std::move(fresh);
  }
  files_ = std::move(booted);
  count_ = 0;
  by_kind_ = {};
  cut_ = 0;
  off_ = false;
  tear_now_ = false;
}

bool PowerCutFileSystem::Count(FileOp op, const std::string& path, std::uint64_t offset,
                               std::uint64_t size) {
  ++count_;
  ++by_kind_[static_cast<std::size_t>(op)];
  const FileOpRecord record{count_, op, path, offset, size};
  if (observer) observer(record);
  if (off_) return true;
  if (count_ != cut_) return false;
  off_ = true;
  cut_op_ = record;
  torn_bytes_ = 0;
  tear_now_ = mode_ == CutMode::tear && op == FileOp::write;
  return true;
}

OsError PowerCutFileSystem::Open(std::shared_ptr<Node> node, bool writable, ShareMode share,
                                 std::unique_ptr<File>& out) {
  if (node->exclusive || (share == ShareMode::exclusive && node->handles > 0))
    return OsError{kSharingViolation};
  ++node->handles;
  node->exclusive = share == ShareMode::exclusive;
  out = std::make_unique<MemoryFile>(*this, std::move(node), writable);
  return {};
}

OsError PowerCutFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                                 std::unique_ptr<File>& out) {
  if (Count(FileOp::open, path, 0, 0)) return OsError{kPowerOffCode};
  auto it = files_.find(path);
  if (it == files_.end()) return OsError{kFileNotFound};
  return Open(it->second, mode == OpenMode::read_write, share, out);
}

OsError PowerCutFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                                   std::unique_ptr<File>& out) {
  if (Count(FileOp::create, path, 0, 0)) return OsError{kPowerOffCode};
  auto it = files_.find(path);
  if (it != files_.end()) {
    if (must_not_exist) return OsError{kFileExists};
    Node& node = *it->second;
    if (node.handles > 0) return OsError{kSharingViolation};
    // The file is emptied; its bytes on the disk go only with a commit.
    node.data.clear();
    return Open(it->second, true, share, out);
  }
  auto node = std::make_shared<Node>();
  node->path = path;
  files_[path] = node;
  return Open(std::move(node), true, share, out);
}

OsError PowerCutFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  if (Count(FileOp::create_temporary, "", 0, 0)) return OsError{kPowerOffCode};
  path = "temporary/vardello-" + std::to_string(++temporaries_) + ".tmp";
  auto node = std::make_shared<Node>();
  node->path = path;
  node->temporary = true;
  files_[path] = node;
  return Open(std::move(node), true, ShareMode::exclusive, out);
}

OsError PowerCutFileSystem::remove(const std::string& path) {
  if (Count(FileOp::remove, path, 0, 0)) return OsError{kPowerOffCode};
  auto it = files_.find(path);
  if (it == files_.end()) return OsError{kFileNotFound};
  if (it->second->handles > 0) return OsError{kSharingViolation};
  files_.erase(it);
  return {};
}

bool PowerCutFileSystem::exists(const std::string& path) { return files_.count(path) != 0; }

}  // namespace vardello::storage::test
