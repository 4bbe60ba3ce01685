// Any bytes opened as an index of a small register table, then walked both
// ways, searched, counted and maintained (an append and a date change). Every
// fault must come back as an error; none may crash or hang.
//
// Everything lives in an in-memory file system, so no disk is touched. The
// seed corpus (fuzz/corpus/ntx) holds sound index files of that table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "common/date.h"
#include "common/error.h"
#include "storage/dbcmd.h"
#include "storage/file.h"

namespace {

using namespace vardello;
using namespace vardello::storage;

class MemFile final : public File {
 public:
  explicit MemFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  OsError read_at(std::uint64_t offset, void* data, std::size_t size, std::size_t& done) override {
    done = 0;
    if (offset < bytes_->size()) {
      done = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_->size() - offset));
      std::memcpy(data, bytes_->data() + offset, done);
    }
    return {};
  }
  OsError write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::size_t& done) override {
    // The fuzzer's files stay small; a write far out is refused as a full disk.
    if (offset + size > (64u << 20)) {
      done = 0;
      return OsError{112};
    }
    if (bytes_->size() < offset + size) bytes_->resize(static_cast<std::size_t>(offset + size));
    std::memcpy(bytes_->data() + offset, data, size);
    done = size;
    return {};
  }
  OsError size(std::uint64_t& out) override {
    out = bytes_->size();
    return {};
  }
  OsError truncate(std::uint64_t size) override {
    if (size > (64u << 20)) return OsError{112};
    bytes_->resize(static_cast<std::size_t>(size));
    return {};
  }
  OsError commit() override { return {}; }
  OsError lock(std::uint64_t, std::uint64_t, bool) override { return {}; }
  OsError unlock(std::uint64_t, std::uint64_t) override { return {}; }

 private:
  std::shared_ptr<std::string> bytes_;
};

class MemFileSystem final : public FileSystem {
 public:
  OsError open(const std::string& path, OpenMode, ShareMode, std::unique_ptr<File>& out) override {
    auto it = files.find(path);
    if (it == files.end()) return OsError{2};
    out = std::make_unique<MemFile>(it->second);
    return {};
  }
  OsError create(const std::string& path, ShareMode, bool must_not_exist,
                 std::unique_ptr<File>& out) override {
    if (must_not_exist && files.count(path)) return OsError{80};
    auto bytes = std::make_shared<std::string>();
    files[path] = bytes;
    out = std::make_unique<MemFile>(bytes);
    return {};
  }
  OsError create_temporary(std::unique_ptr<File>& out, std::string& path) override {
    path = "temporary";
    out = std::make_unique<MemFile>(std::make_shared<std::string>());
    return {};
  }
  OsError remove(const std::string& path) override {
    files.erase(path);
    return {};
  }
  bool exists(const std::string& path) override { return files.count(path) != 0; }

  std::map<std::string, std::shared_ptr<std::string>> files;
};

// The register table with 120 records over a few months, some dates empty.
std::string register_table() {
  const char* names[] = {"SENDDATE", "REFERENCE", "TYPE",     "SENDWAYS",
                         "ITEMS",    "FROM",      "DESCRIPT", "ASSIGNTO"};
  const char types[] = {'D', 'C', 'C', 'C', 'C', 'C', 'C', 'C'};
  const int lengths[] = {8, 30, 9, 8, 15, 20, 60, 20};
  const int header_length = 32 * 8 + 34;
  int record_length = 1;
  for (int len : lengths) record_length += len;
  const int records = 120;
  std::string out(static_cast<std::size_t>(header_length), '\0');
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  auto put16 = [&](std::size_t at, int v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  out[4] = static_cast<char>(records);
  put16(8, header_length);
  put16(10, record_length);
  out[29] = 0x03;
  for (int i = 0; i < 8; ++i) {
    const std::size_t d = 32 + 32 * static_cast<std::size_t>(i);
    std::memcpy(&out[d], names[i], std::strlen(names[i]));
    out[d + 11] = types[i];
    out[d + 16] = static_cast<char>(lengths[i]);
  }
  out[32 + 32 * 8] = 0x0D;
  for (int r = 0; r < records; ++r) {
    std::string rec(static_cast<std::size_t>(record_length), ' ');
    if (r % 9 != 4) {
      const std::string date = Date::from_julian(2460000 + (r * 37) % 90).to_dtos();
      std::memcpy(&rec[1], date.data(), 8);
    }
    out += rec;
  }
  out += '\x1A';
  return out;
}

MemFileSystem& file_system_for_fuzzing() {
  static MemFileSystem* fs = [] {
    auto* f = new MemFileSystem;
    set_file_system(f);
    set_error_handler(
        [](Error& e) { return e.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off; });
    return f;
  }();
  return *fs;
}

Value date(int offset) { return Value::date(Date::from_julian(2460000 + offset)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string table = register_table();
  MemFileSystem& fs = file_system_for_fuzzing();
  fs.files["zqvmailer.dbf"] = std::make_shared<std::string>(table);
  fs.files["fuzz.ntx"] = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);

  DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"), Value(), Value(),
            Value::logical(false));
  if (USED() && ORDLISTADD(Value::character("fuzz"))) {
    // Walks, bounded: a sound index of this table has 120 keys.
    DBGOTOP();
    for (int i = 0; i < 300 && !EOF_(); ++i) DBSKIP();
    DBGOBOTTOM();
    for (int i = 0; i < 300 && !BOF(); ++i) DBSKIP(Value::integer(-1));
    DBGOTO(Value::integer(121));
    DBSKIP(Value::integer(-7));
    DBSKIP(Value::integer(3));
    ORDKEYCOUNT();
    for (int offset : {-5, 0, 17, 45, 89, 200}) {
      DBSEEK(date(offset));
      ORDKEYNO();
      ORDKEYVAL();
      DBSEEK(date(offset), Value::logical(true), Value::logical(true));
    }
    DBSEEK(Value::character("2023"), Value::logical(true));
    // Upkeep: a changed date and an appended record.
    DBGOTO(Value::integer(17));
    FIELD_PUT("SENDDATE", date(3));
    DBAPPEND();
    FIELD_PUT("SENDDATE", date(44));
    DBCOMMIT();
    DBGOTOP();
    for (int i = 0; i < 300 && !EOF_(); ++i) DBSKIP(Value::integer(5));
    ORDKEYCOUNT();
  }
  DBCLOSEAREA();
  return 0;
}
