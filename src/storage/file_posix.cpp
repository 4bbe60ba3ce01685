// POSIX side of the platform file interface.
//
// Windows share modes have no direct POSIX counterpart. An exclusive open
// takes a whole-file flock(LOCK_EX), a shared one flock(LOCK_SH), both
// without waiting, so an exclusive holder keeps every other open (in this
// process or another) out, and a failed flock reports 32 like a sharing
// violation. flock locks are separate from the fcntl byte-range locks used
// for record locks, so the two never interfere. Byte-range locks are
// open-file-description locks where the system has them: unlike classic
// fcntl locks they belong to the File, not to the process, and are not lost
// when some other descriptor of the same file is closed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "storage/file.h"

namespace vardello::storage {
namespace {

// errno in the Windows numbering of file.h.
int os_code(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EWOULDBLOCK:
      return 32;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 112;
    default:
      return 31;  // a device attached to the system is not functioning
  }
}

OsError last_error() { return OsError{os_code(errno)}; }

// A missing file whose directory is missing too is "path not found".
OsError open_error(const std::string& path) {
  const int err = errno;
  if (err == ENOENT) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      if (::stat(path.substr(0, slash).c_str(), &st) != 0) return OsError{3};
    }
  }
  return OsError{os_code(err)};
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool writable) : fd_(fd), writable_(writable) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    auto* p = static_cast<char*>(data);
    while (done < size) {
      const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) break;  // end of file
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    const auto* p = static_cast<const char*>(data);
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) return OsError{112};
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  OsError size(std::uint64_t& out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return last_error();
    out = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  OsError truncate(std::uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return last_error();
    }
    return {};
  }

  OsError commit() override {
    if (::fsync(fd_) != 0) return last_error();
    return {};
  }

  OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) override {
    struct flock fl {};
    fl.l_type = writable_ ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    while (::fcntl(fd_, wait ? kSetLockWait : kSetLock, &fl) != 0) {
      if (errno == EINTR && wait) continue;
      if (errno == EAGAIN || errno == EACCES) return OsError{33};
      return last_error();
    }
    return {};
  }

  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(fd_, kSetLock, &fl) != 0) return last_error();
    return {};
  }

 private:
#ifdef F_OFD_SETLK
  static constexpr int kSetLock = F_OFD_SETLK;
  static constexpr int kSetLockWait = F_OFD_SETLKW;
#else
  static constexpr int kSetLock = F_SETLK;
  static constexpr int kSetLockWait = F_SETLKW;
#endif
  int fd_;
  bool writable_;
};

// Applies the share mode to a freshly opened descriptor; closes it on failure.
OsError share(int fd, ShareMode mode) {
  const int op = (mode == ShareMode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return OsError{err == EWOULDBLOCK ? 32 : os_code(err)};
  }
  return {};
}

// Only regular files are tables, indexes or logs; a directory or a device
// opened by mistake is refused the way Windows refuses a directory.
OsError require_regular(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const OsError e = last_error();
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return OsError{5};
  }
  return {};
}

class PosixFileSystem final : public FileSystem {
 public:
  OsError open(const std::string& path, OpenMode mode, ShareMode share_mode,
               std::unique_ptr<File>& out) override {
    const bool writable = mode == OpenMode::read_write;
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return open_error(path);
    if (OsError e = require_regular(fd)) return e;
    if (OsError e = share(fd, share_mode)) return e;
    out = std::make_unique<PosixFile>(fd, writable);
    return {};
  }

  OsError create(const std::string& path, ShareMode share_mode, bool must_not_exist,
                 std::unique_ptr<File>& out) override {
    // Truncation waits until the share lock is held, so a file held by
    // another process is refused rather than emptied under it.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (must_not_exist ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return open_error(path);
    if (OsError e = require_regular(fd)) return e;
    if (OsError e = share(fd, share_mode)) return e;
    if (::ftruncate(fd, 0) != 0) {
      const OsError e = last_error();
      ::close(fd);
      return e;
    }
    out = std::make_unique<PosixFile>(fd, true);
    return {};
  }

  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override {
    const char* dir = std::getenv("TMPDIR");
    std::string name = dir && *dir ? dir : "/tmp";
    if (name.back() != '/') name += '/';
    name += "vardello-XXXXXX";
    // mkostemp picks an unpredictable name and creates it with O_EXCL.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return last_error();
    // Unlinked at once: the data lives as long as the descriptor, and nothing
    // is left behind if the process dies.
    ::unlink(name.c_str());
    if (OsError e = share(fd, ShareMode::exclusive)) return e;
    path = name;
    out = std::make_unique<PosixFile>(fd, true);
    return {};
  }

  OsError remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  OsError sync_folder(const std::string& path) override {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? OsError{3} : last_error();
    int err = 0;
    while (::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      // EINVAL: a file system that has no folder of its own to sync (it
      // keeps the entry with the file); anything else is a failure.
      if (errno != EINVAL) err = errno;
      break;
    }
    ::close(fd);
    return OsError{os_code(err)};
  }
};

}  // namespace

FileSystem& platform_file_system() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace vardello::storage
