// Windows side of the platform file interface: share modes are the native
// ones, so a table held exclusively by another process fails with 32.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>
#include <string>

#include "storage/file.h"

namespace vardello::storage {
namespace {

OsError last_error() {
  const DWORD code = GetLastError();
  return OsError{code == 0 ? 31 : static_cast<int>(code)};
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// Puts the handle's file pointer at `offset`, where the next read or write
// of the handle starts.
bool seek(HANDLE h, std::uint64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) != 0;
}

// Largest single transfer; bigger requests are split.
constexpr std::size_t kChunk = 1u << 30;

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override { CloseHandle(h_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  // Reads and writes go through the handle's file pointer, set first, rather
  // than an offset in an OVERLAPPED: the handle is synchronous, so both end
  // with the same bytes moved and the pointer after them, but under Wine an
  // OVERLAPPED transfer also asks the Wine server to queue its completion
  // (a request to the server for every read and write, several times the
  // cost of the transfer itself), while the pointer is kept in the process.

  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    auto* p = static_cast<char*>(data);
    if (size != 0 && !seek(h_, offset)) return last_error();
    while (done < size) {
      const DWORD want = static_cast<DWORD>(size - done < kChunk ? size - done : kChunk);
      DWORD got = 0;
      if (!ReadFile(h_, p + done, want, &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return last_error();
      }
      if (got == 0) break;  // end of file
      done += got;
    }
    return {};
  }

  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    done = 0;
    const auto* p = static_cast<const char*>(data);
    if (size != 0 && !seek(h_, offset)) return last_error();
    while (done < size) {
      const DWORD want = static_cast<DWORD>(size - done < kChunk ? size - done : kChunk);
      DWORD put = 0;
      if (!WriteFile(h_, p + done, want, &put, nullptr)) return last_error();
      if (put == 0) return OsError{112};
      done += put;
    }
    return {};
  }

  OsError size(std::uint64_t& out) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return last_error();
    out = static_cast<std::uint64_t>(li.QuadPart);
    return {};
  }

  OsError truncate(std::uint64_t size) override {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) return last_error();
    if (!SetEndOfFile(h_)) return last_error();
    return {};
  }

  OsError commit() override {
    if (!FlushFileBuffers(h_)) return last_error();
    return {};
  }

  OsError lock(std::uint64_t offset, std::uint64_t length, bool wait) override {
    OVERLAPPED ov = at(offset);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(h_, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                    &ov))
      return last_error();
    return {};
  }

  OsError unlock(std::uint64_t offset, std::uint64_t length) override {
    OVERLAPPED ov = at(offset);
    if (!UnlockFileEx(h_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov))
      return last_error();
    return {};
  }

 private:
  HANDLE h_;
};

DWORD share_flags(ShareMode mode) {
  return mode == ShareMode::exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

class Win32FileSystem final : public FileSystem {
 public:
  OsError open(const std::string& path, OpenMode mode, ShareMode share,
               std::unique_ptr<File>& out) override {
    const DWORD access = mode == OpenMode::read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = CreateFileA(path.c_str(), access, share_flags(share), nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    out = std::make_unique<Win32File>(h);
    return {};
  }

  // sync_folder keeps the interface's default, which does nothing: NTFS
  // journals a new file's folder entry, and FlushFileBuffers on the file
  // (its commit) puts its metadata on the disk with it; a rename asks for
  // MOVEFILE_WRITE_THROUGH.
  OsError create(const std::string& path, ShareMode share, bool must_not_exist,
                 std::unique_ptr<File>& out) override {
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_flags(share), nullptr,
                    must_not_exist ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    out = std::make_unique<Win32File>(h);
    return {};
  }

  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override {
    char dir[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > MAX_PATH) return last_error();
    for (int attempt = 0; attempt < 16; ++attempt) {
      unsigned int r1 = 0, r2 = 0;
      if (rand_s(&r1) != 0 || rand_s(&r2) != 0) return OsError{31};
      char name[64];
      wsprintfA(name, "vardello-%08x%08x.tmp", r1, r2);
      std::string candidate = std::string(dir) + name;
      HANDLE h =
          CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return last_error();
      }
      path = candidate;
      out = std::make_unique<Win32File>(h);
      return {};
    }
    return OsError{80};
  }

  OsError remove(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return last_error();
    return {};
  }

  bool exists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
};

}  // namespace

FileSystem& platform_file_system() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace vardello::storage
