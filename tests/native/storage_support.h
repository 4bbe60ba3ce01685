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
  ErrorRecorder() {
    previous_ = set_error_handler([this](Error& e) {
      errors.push_back(e);
      return answer ? answer(e) : ErrorAnswer::break_off;
    });
  }
  ~ErrorRecorder() { set_error_handler(previous_); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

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
  ErrorHandler previous_;
};

// One field of a table to build.
struct FieldSpec {
  std::string name;
  char type;
  std::uint8_t length;
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;
};

// Builds a table file byte by byte: header, descriptors, terminator and the
// 0x00 of a standard table, records, end-of-file mark.
struct TableBuilder {
  std::uint8_t version = 0x03;
  std::uint8_t table_flags = 0;
  std::uint32_t header_count = 0xFFFFFFFF;  // default: the real record count
  int header_length = -1;                   // default: 32 * n + 34
  bool terminator = true;
  bool eof_mark = true;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // full record images, deletion flag first

  // Bytes a field takes in the record (the length rules of the common types).
  static int effective(const FieldSpec& f) {
    switch (f.type) {
      case 'C':
        return f.length + 256 * f.decimals;
      case 'L':
        return 1;
      case 'D':
        return f.length == 3 || f.length == 4 ? f.length : 8;
      case 'I':
        return f.length == 1 || f.length == 2 || f.length == 3 || f.length == 8 ? f.length : 4;
      case '2':
        return 2;
      case '4':
        return 4;
      case '0':
        return f.length;
      default:
        return f.length;
    }
  }
  int record_length() const {
    int n = 1;
    for (const FieldSpec& f : fields) n += effective(f);
    return n;
  }
  // A record from per-field texts, each padded with blanks to its length.
  std::string record(const std::vector<std::string>& values, char flag = ' ') const {
    std::string r(1, flag);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < values.size() ? values[i] : "";
      v.resize(static_cast<std::size_t>(effective(fields[i])), ' ');
      r += v;
    }
    return r;
  }
  std::string bytes() const {
    const int hl = header_length >= 0 ? header_length : static_cast<int>(32 * fields.size() + 34);
    std::string out(32, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(out.data());
    h[0] = version;
    h[1] = 124;
    h[2] = 1;
    h[3] = 5;
    put_le32(h + 4, header_count == 0xFFFFFFFF ? static_cast<std::uint32_t>(records.size())
                                               : header_count);
    put_le16(h + 8, static_cast<std::uint16_t>(hl));
    put_le16(h + 10, static_cast<std::uint16_t>(record_length()));
    h[28] = table_flags;
    h[29] = 0x03;
    for (const FieldSpec& f : fields) {
      std::string d(32, '\0');
      d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
      d[11] = f.type;
      d[16] = static_cast<char>(f.length);
      d[17] = static_cast<char>(f.decimals);
      d[18] = static_cast<char>(f.flags);
      out += d;
    }
    if (terminator) out += '\x0D';
    if (static_cast<int>(out.size()) < hl) out.resize(static_cast<std::size_t>(hl), '\0');
    if (static_cast<int>(out.size()) > hl) out.resize(static_cast<std::size_t>(hl));
    for (const std::string& r : records) out += r;
    if (eof_mark) out += '\x1A';
    return out;
  }
  void write(const std::string& path) const { write_file(path, bytes()); }
};

// The register's table: SENDDATE D8, REFERENCE C30, TYPE C9, SENDWAYS C8,
// ITEMS C15, FROM C20, DESCRIPT C60, ASSIGNTO C20.
inline TableBuilder register_table() {
  TableBuilder b;
  b.fields = {{"SENDDATE", 'D', 8},  {"REFERENCE", 'C', 30}, {"TYPE", 'C', 9},
              {"SENDWAYS", 'C', 8},  {"ITEMS", 'C', 15},     {"FROM", 'C', 20},
              {"DESCRIPT", 'C', 60}, {"ASSIGNTO", 'C', 20}};
  return b;
}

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
