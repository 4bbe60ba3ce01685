#include "tool/whole_file.h"

#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "storage/file.h"
#include "tool/tool.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vardello::tool {
namespace {

// Puts `from` in the place of `to`, replacing an existing file; the OS error
// code, 0 on success.
int replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // A plain rename refuses an existing target on Windows.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return static_cast<int>(GetLastError());
#else
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec.value();
#endif
}

}  // namespace

void write_whole_file(const std::string& path, std::string_view bytes) {
  storage::FileSystem& fs = storage::file_system();
  auto failed = [&](const char* what, int code) {
    return ToolError("cannot write " + path + ": " + what + " (error " + std::to_string(code) +
                     ")");
  };

  // A fresh name beside the target, so that the rename stays on one disk.
  std::random_device seed;
  std::mt19937 rnd(seed());
  std::unique_ptr<storage::File> file;
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = path + "." + std::to_string(rnd() % 1000000) + ".tmp";
    const storage::OsError err =
        fs.create(temporary, storage::ShareMode::exclusive, /*must_not_exist=*/true, file);
    if (!err) break;
    if (err.code != 80 || attempt == 20)
      throw failed("the temporary file cannot be created", err.code);
  }

  std::size_t done = 0;
  storage::OsError err = file->write_at(0, bytes.data(), bytes.size(), done);
  if (!err && done != bytes.size()) err.code = 112;  // a short write: the disk is full
  if (!err) err = file->commit();
  file.reset();
  int code = err.code;
  if (code == 0) code = replace_file(temporary, path);
  if (code != 0) {
    fs.remove(temporary);
    throw failed(err ? "the temporary file cannot be written" : "it cannot be replaced", code);
  }
  // The rename on the disk too, or a power cut may bring back the old file
  // (or none) after the new one was reported written.
  if (const storage::OsError synced = fs.sync_folder(path)) {
    throw failed("its folder cannot be put on the disk", synced.code);
  }
}

}  // namespace vardello::tool
