// Helpers of the storage tests: a scratch directory, an error handler that
// records what it is given and answers as told, a builder of raw table files;
// and, from the test support library, the file system that counts operations
// and fails the chosen one.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "storage/dbcmd.h"
#include "storage/error_codes.h"
#include "storage/file.h"
#include "storage/workarea.h"
#include "support/fault_fs.h"
#include "support/scoped_error_handler.h"
#include "support/table_builder.h"

namespace vardello::storage::test {

// A fresh directory made the working directory; removed afterwards. Every
// area is closed first so no file is left open in it.
class StorageDir {
 public:
  StorageDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vst-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~StorageDir() {
    close_all_areas();
    select_area_number(1);
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  StorageDir(const StorageDir&) = delete;
  StorageDir& operator=(const StorageDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Installs itself as the error handler; records every error and answers
// with `answer` (break by default). Restores the previous handler.
class ErrorRecorder {
 public:
  ErrorRecorder()
      : handler_([this](Error& e) {
          errors.push_back(e);
          return answer ? answer(e) : ErrorAnswer::break_off;
        }) {}

  // Answers every error with `a`.
  void always(ErrorAnswer a) {
    answer = [a](Error&) { return a; };
  }
  // Retries `n` times, then answers `then`.
  void retry_then(int n, ErrorAnswer then) {
    answer = [n, then](Error& e) { return e.tries <= n ? ErrorAnswer::retry : then; };
  }
  const Error& last() const { return errors.back(); }
  void clear() { errors.clear(); }

  std::vector<Error> errors;
  std::function<ErrorAnswer(Error&)> answer;

 private:
  ::vardello::test::ScopedErrorHandler handler_;
};

// Shorthands for the Value arguments of the user functions.
inline Value C(std::string s) { return Value::character(std::move(s)); }
inline Value N(std::int64_t n) { return Value::integer(n); }
inline Value L(bool b) { return Value::logical(b); }
inline Value NIL() { return Value(); }

// Opens `file` exclusively in the current area with the given driver.
inline bool use(const std::string& file, const std::string& driver = "DBF", bool shared = false,
                bool read_only = false, const std::string& alias = "") {
  return DBUSEAREA(L(false), C(driver), C(file), alias.empty() ? NIL() : C(alias), L(shared),
                   L(read_only));
}

}  // namespace vardello::storage::test
