// The file system in memory: a map from names to shared nodes, each holding
// the bytes, how the node is held open, and the byte-range locks on it.
#include "support/memory_fs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace vardello::storage::test {
namespace {

// Keeps files as byte strings in memory and answers with Windows error codes. The map and every
// open MemoryFile share a Node, so what one File writes the others see at once. Opening and
// creating check the share mode against the Node's open count, which each MemoryFile raises when
// built and lowers when destroyed. Locks lie in the Node as well, tagged with the File that took
// them, and vanish with it.
constexpr int kNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kFileExists = 80;
constexpr int kDiskFull = 112;

// The end of the range [offset, offset + length), saturated.
std::uint64_t range_end(std::uint64_t offset, std::uint64_t length) {
  // Compares before adding, so the sum cannot wrap: offset 100 and length 50 give 150, while a
  // length reaching past the largest 64-bit value gives that value.
  return length > std::numeric_limits<std::uint64_t>::max() - offset
             ? std::numeric_limits<std::uint64_t>::max()
             : offset + length;
}

}  // namespace

struct MemoryFileSystem::Node {
  struct Lock {
    // Serves only as an identity and is never dereferenced.
    const void* owner;
    std::uint64_t offset, end;
  };
  std::string bytes;
  std::size_t open = 0;  // Files open on the node
  // While this is set, open is 1, since ShareConflict lets an exclusive File in only alone and
  // nobody in after it.
  bool exclusive = false;
  std::vector<Lock> locks;
};

class MemoryFileSystem::MemoryFile final : public File {
 public:
  // Registers the open without checking it; callers must run ShareConflict first, or pass a new
  // node that nobody else holds.
  MemoryFile(std::shared_ptr<Node> node, bool writable, std::uint64_t size_limit,
             std::shared_ptr<std::size_t> open_files, ShareMode share)
      : node_(std::move(node)),
        writable_(writable),
        size_limit_(size_limit),
        open_files_(std::move(open_files)) {
    ++node_->open;
    if (share == ShareMode::exclusive) node_->exclusive = true;
    ++*open_files_;
  }
  ~MemoryFile() override {
    // The locks must go with their owner, or they would block other Files for good, and a later
    // File at the same address would pass for their owner.
    std::erase_if(node_->locks, [this](const Node::Lock& l) { return l.owner == this; });
    if (--node_->open == 0) node_->exclusive = false;
    --*open_files_;
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    const std::string& bytes = node_->bytes;
    // Reading at or past the end is a success with 0 bytes. In a 10-byte file, 8 bytes asked at
    // offset 6 give 4.
    if (offset < bytes.size()) {
      done = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
      std::memcpy(data, bytes.data() + offset, done);
    }
    return {};
  }

  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    if (!writable_) return OsError{kAccessDenied};
    // Returning here keeps an empty write beyond the end from growing the file.
    if (size == 0) return {};
    const std::uint64_t end = range_end(offset, size);
    // A write over the limit transfers nothing: with a limit of 100, 8 bytes at offset 96 would
    // end at 104 and are refused whole.
    if (end > size_limit_) return OsError{kDiskFull};
    std::string& bytes = node_->bytes;
    // Growing fills any gap between the old end and offset with zero bytes.
    if (bytes.size() < end) bytes.resize(static_cast<std::size_t>(end));
    std::memcpy(bytes.data() + offset, data, size);
    done = size;
    return {};
  }

  OsError size(std::uint64_t& out) override {
    out = node_->bytes.size();
    return {};
  }

  OsError truncate(std::uint64_t size) override {
    if (!writable_) return OsError{kAccessDenied};
    if (size > size_limit_) return OsError{kDiskFull};
    // A larger size extends the file with zero bytes, up to the limit.
    node_->bytes.resize(static_cast<std::size_t>(size));
    return {};
  }

  OsError commit() override { return {}; }

  OsError lock(std::uint64_t offset, std::uint64_t length, bool) override {
    const std::uint64_t end = range_end(offset, length);
    for (const Node::Lock& l : node_->locks) {
      // Ranges are half-open, so [0, 10) and [10, 20) do not conflict. A File's own locks are
      // passed over, so it may lock the same bytes twice and then holds two entries.
      if (l.owner != this && l.offset < end && offset < l.end) return OsError{kLockViolation};
    }
    node_->locks.push_back(Node::Lock{this, offset, end});
    return {};
  }

  // Releases this File's locks that lie inside the range.
  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    const std::uint64_t end = range_end(offset, length);
    // A lock goes only when it lies wholly inside: unlocking [0, 5) leaves a lock on [0, 10) in
    // place. One call may drop several locks, and dropping none is still a success.
    std::erase_if(node_->locks, [&](const Node::Lock& l) {
      return l.owner == this && offset <= l.offset && l.end <= end;
    });
    return {};
  }

 private:
  std::shared_ptr<Node> node_;
  bool writable_;
  std::uint64_t size_limit_;
  // Shared with the file system, so a File can still lower the count if it outlives the
  // MemoryFileSystem.
  std::shared_ptr<std::size_t> open_files_;
};

MemoryFileSystem::MemoryFileSystem(std::uint64_t size_limit)
    : size_limit_(size_limit), open_files_(std::make_shared<std::size_t>(0)) {}

MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::put(const std::string& path, std::string_view bytes) {
  std::shared_ptr<Node>& node = files_[path];
  // An existing node is kept and only its bytes are replaced, because open Files hold that node.
  // Neither share modes nor the size limit are consulted here.
  if (!node) node = std::make_shared<Node>();
  node->bytes.assign(bytes.data(), bytes.size());
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second->bytes;
}

std::size_t MemoryFileSystem::open_files() const { return *open_files_; }

OsError MemoryFileSystem::ShareConflict(const Node& node, ShareMode share) {
  // Shared opens may pile up on a node; an exclusive one needs an open count of 0.
  if (node.exclusive || (share == ShareMode::exclusive && node.open > 0))
    return OsError{kSharingViolation};
  return {};
}

OsError MemoryFileSystem::open(const std::string& path, OpenMode mode, ShareMode share,
                               std::unique_ptr<File>& out) {
  const auto it = files_.find(path);
  if (it == files_.end()) return OsError{kNotFound};
  if (const OsError e = ShareConflict(*it->second, share)) return e;
  out = std::make_unique<MemoryFile>(it->second, mode == OpenMode::read_write, size_limit_,
                                     open_files_, share);
  return {};
}

OsError MemoryFileSystem::create(const std::string& path, ShareMode share, bool must_not_exist,
                                 std::unique_ptr<File>& out) {
  // Indexing inserts an empty pointer for a new name, which the else branch must fill, since other
  // methods dereference the map's entries unchecked.
  std::shared_ptr<Node>& node = files_[path];
  if (node) {
    // Tested before the share mode, so an existing file gives code 80 here even while it is held
    // exclusively.
    if (must_not_exist) return OsError{kFileExists};
    // As on the disk: a file held by another is refused, not emptied under it.
    if (const OsError e = ShareConflict(*node, share)) return e;
    // Emptied in place, so Files sharing the node see a length of 0 too.
    node->bytes.clear();
  } else {
    node = std::make_shared<Node>();
  }
  out = std::make_unique<MemoryFile>(node, true, size_limit_, open_files_, share);
  return {};
}

OsError MemoryFileSystem::create_temporary(std::unique_ptr<File>& out, std::string& path) {
  path = "memory-temporary-" + std::to_string(++temporaries_);
  // The node never enters files_, so the File holds the only reference and its bytes are freed
  // with it.
  out = std::make_unique<MemoryFile>(std::make_shared<Node>(), true, size_limit_, open_files_,
                                     ShareMode::exclusive);
  return {};
}

OsError MemoryFileSystem::remove(const std::string& path) {
  const auto it = files_.find(path);
  if (it == files_.end()) return OsError{kNotFound};
  // Even a shared open blocks removal, so a named node stays in the map as long as a File is open
  // on it.
  if (it->second->open > 0) return OsError{kSharingViolation};
  files_.erase(it);
  return {};
}

}  // namespace vardello::storage::test
