// The index layer against SQLite on the same rows, on the same machine, in the
// same run. Each benchmark times ours (the reported time) and SQLite's
// equivalent and prints both and their ratio (ours / SQLite, below 1 = ours
// faster):
//
//   Rebuild/N       both register indexes rebuilt by the order stage, N records
//                   (SQLite: CREATE INDEX on the date, descending and ascending;
//                   floor: the least any rebuild of the two does, see
//                   radix_floor, printed as floor_s and floor_ratio; and
//                   the file operations the build makes, with no sorting or
//                   key work, see io_floor, printed as io_floor_s and
//                   io_floor_ratio)
//   Append          100,000 appends with both indexes open, closed at the end,
//                   each record written when the next is appended, as the
//                   register program appends (SQLite: inserts in one
//                   transaction, both indexes, default cache; values_s: the
//                   field values of the same rows made alone, as ours makes
//                   them inside its loop and SQLite's binding does not)
//   BulkAppend      the same 100,000 appends the way vardello-tool import
//                   makes them: records collected and written in blocks of
//                   about 1 MiB, index pages waiting for the commit at the
//                   close (SQLite: the same one transaction)
//   Seek            100,000 random date seeks in the ascending order, 1,000,000
//                   records (SQLite: the first rowid of the date, memory mapping
//                   on)
//   KeyNoAndPage    the position of a random record in the newest-first order
//                   and the next 20 records, 1,000,000 records
//   ThumbJump       the register view's thumb released at a random place: the
//                   record at a random key position of the newest-first order
//                   (go top or bottom, then one long skip), its position and
//                   the page of 20 records from there, 1,000,000 records
//                   (SQLite: the same 20 rowids by LIMIT and OFFSET)
//   RebuildMemory/N peak memory of a rebuild, each in a fresh process
//
// Usage: bench_ntx [--large] [--cache-pages=N] [benchmark flags]. --large
// adds the 5,000,000-record cases (about 2 GB of scratch files in $TMPDIR);
// --cache-pages sets the initial room of each index file's page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/error.h"
#include "register/order_stage.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/dbf1.h"
#include "storage/dbfntx1/build.h"
#include "storage/dbfntx1/index_file.h"
#include "support/table_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vardello;
using namespace vardello::storage;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path scratch_root() {
  static fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "bench-ntx-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  return root;
}

// ---- the rows

struct Row {
  std::string date;  // YYYYMMDD or eight blanks
  std::string text[7];
};

class RowSource {
 public:
  explicit RowSource(std::uint32_t seed) : rng_(seed) {}
  Row next() {
    Row r;
    const std::int32_t first = Date::from_ymd(1990, 1, 1).julian();
    const std::int32_t last = Date::from_ymd(2026, 12, 31).julian();
    r.date = rng_() % 100 == 0
                 ? std::string(8, ' ')
                 : Date::from_julian(first + static_cast<std::int32_t>(rng_() % (last - first + 1)))
                       .to_dtos();
    r.text[0] = "REF/" + std::to_string(rng_() % 100000);
    r.text[1] = reg::kDirections[rng_() % 2];
    r.text[2] = reg::kModes[rng_() % 5];
    r.text[3] = reg::kKinds[rng_() % 5];
    r.text[4] = "Sender " + std::to_string(rng_() % 500);
    r.text[5] = "Description of the item number " + std::to_string(rng_());
    r.text[6] = "Clerk " + std::to_string(rng_() % 40);
    return r;
  }

 private:
  std::mt19937 rng_;
};

void write_table(const fs::path& path, std::uint32_t n, std::uint32_t seed) {
  // The header and descriptors; the records follow in blocks.
  storage::test::TableBuilder table = storage::test::register_table();
  table.day = 1;
  table.header_count = n;
  table.eof_mark = false;
  const std::string out = table.bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  RowSource rows(seed);
  std::string block;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Row r = rows.next();
    std::vector<std::string> values{r.date};
    values.insert(values.end(), std::begin(r.text), std::end(r.text));
    block += table.record(values);
    if (block.size() > (1 << 20)) {
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  block += '\x1A';
  file.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// ---- SQLite

class Sqlite {
 public:
  explicit Sqlite(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~Sqlite() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string what = error ? error : "sqlite error";
      sqlite3_free(error);
      throw std::runtime_error(what + " in " + sql);
    }
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
};

void insert_rows(Sqlite& db, std::uint32_t n, std::uint32_t seed) {
  sqlite3_stmt* ins = db.prepare("INSERT INTO reg VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  RowSource rows(seed);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Row r = rows.next();
    sqlite3_bind_text(ins, 1, r.date.c_str(), 8, SQLITE_TRANSIENT);
    for (int f = 0; f < 7; ++f)
      sqlite3_bind_text(ins, f + 2, r.text[f].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error("insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
}

// A register table of n records and the same rows in SQLite (no indexes),
// made once per size.
struct Dataset {
  fs::path dir, dbf, db;
};

const Dataset& dataset(std::uint32_t n) {
  static std::map<std::uint32_t, Dataset> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  Dataset d;
  d.dir = scratch_root() / ("n" + std::to_string(n));
  fs::create_directories(d.dir);
  d.dbf = d.dir / "zqvmailer.dbf";
  d.db = d.dir / "register.db";
  write_table(d.dbf, n, n);
  Sqlite db(d.db);
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  db.exec(
      "CREATE TABLE reg(senddate TEXT, reference TEXT, type TEXT, sendways TEXT,"
      " items TEXT, sender TEXT, descript TEXT, assignto TEXT)");
  db.exec("BEGIN");
  insert_rows(db, n, n);
  db.exec("COMMIT");
  return made.emplace(n, d).first->second;
}

// ---- ours

class WorkingDir {
 public:
  explicit WorkingDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~WorkingDir() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

void fail_on_error() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  set_error_handler([](Error& e) -> ErrorAnswer {
    std::fprintf(stderr, "storage error %d/%d %s %s\n", e.gencode, e.subcode, e.description.c_str(),
                 e.filename.c_str());
    std::abort();
  });
}

void open_register() {
  fail_on_error();
  DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"), Value(), Value(),
            Value::logical(false));
}

// The floor of a rebuild of both date orders: the table read in blocks of
// 1 MiB, each record's date and number packed into one word, two stable
// radix sorts of the dates (ascending, then descending), and the leaf volume
// of each order (16 bytes an entry) written to a scratch file. No pages, no
// headers, no checks: what no rebuild can do without. Returns its seconds.
double radix_floor(const fs::path& dbf, const fs::path& scratch) {
  const auto start = Clock::now();
  std::vector<std::uint64_t> entries;
  {
    std::ifstream in(dbf, std::ios::binary);
    std::vector<char> block(std::size_t{1} << 20);
    in.read(block.data(), reg::kRegisterHeaderLength);
    const std::size_t per_block = block.size() / reg::kRegisterRecordLength;
    std::uint32_t record = 0;
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(per_block * reg::kRegisterRecordLength));
      const std::size_t got = static_cast<std::size_t>(in.gcount()) / reg::kRegisterRecordLength;
      for (std::size_t i = 0; i < got; ++i) {
        const char* date = block.data() + i * reg::kRegisterRecordLength + 1;
        std::uint32_t day = 0;  // YYYYMMDD as a number; blanks are 0, first
        for (int c = 0; c < 8; ++c) day = day * 10 + (date[c] == ' ' ? 0 : date[c] - '0');
        entries.push_back(std::uint64_t{day} << 32 | ++record);
      }
    }
  }
  std::vector<std::uint64_t> scratch_words(entries.size());
  auto sort_by_day = [&](bool descending) {
    // Three stable passes of 11 bits over the day; equal days keep record order.
    for (int shift = 32; shift < 65; shift += 11) {
      std::size_t count[2049] = {};
      auto digit = [&](std::uint64_t e) {
        const std::uint64_t d = (e >> shift) & 2047;
        return static_cast<std::size_t>(descending ? 2047 - d : d);
      };
      for (std::uint64_t e : entries) ++count[digit(e) + 1];
      for (int v = 0; v < 2048; ++v) count[v + 1] += count[v];
      for (std::uint64_t e : entries) scratch_words[count[digit(e)]++] = e;
      entries.swap(scratch_words);
    }
  };
  std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
  std::vector<char> leaves;
  for (bool descending : {false, true}) {
    sort_by_day(descending);
    leaves.assign(entries.size() * 16, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) std::memcpy(&leaves[i * 16], &entries[i], 8);
    out.write(leaves.data(), static_cast<std::streamsize>(leaves.size()));
  }
  out.close();
  benchmark::DoNotOptimize(entries.data());
  return seconds_since(start);
}

// The file operations a rebuild of the two date orders makes, with no key,
// sort or page work between them: for each order the table read in blocks of
// the whole records that fit 64 KiB, the entries (key and record number,
// key_len + 4 bytes each) written in runs of the planned size to a temporary
// file in the folder the build uses ($TMPDIR, else /tmp), read back in the
// shares the merge refills, and the volume of the index's full pages written
// in 64 KiB blocks. What the build's own work is set beside. Returns its
// seconds.
double io_floor(const fs::path& dbf, const fs::path& index, std::uint32_t n) {
  const auto start = Clock::now();
  const int table = ::open(dbf.c_str(), O_RDONLY | O_CLOEXEC);
  if (table < 0) throw std::runtime_error("io_floor: open table");
  const std::size_t per_block = 65536 / reg::kRegisterRecordLength;
  std::vector<char> block(per_block * reg::kRegisterRecordLength);
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  for (const int key_len : {10, 8}) {
    const std::size_t entry = static_cast<std::size_t>(key_len) + 4;
    std::size_t min_run = 0;
    const std::size_t run = ntx::planned_run_size(n, key_len, min_run);
    std::vector<char> runs(2 * run * entry);
    std::string name = folder + "/vardello-XXXXXX";
    const int temp = ::mkostemp(name.data(), O_CLOEXEC);
    if (temp < 0) throw std::runtime_error("io_floor: temporary file");
    ::unlink(name.c_str());
    // The table, and a run written whenever one is full.
    std::uint64_t written = 0;
    std::size_t in_run = 0, run_count = 0;
    for (std::uint32_t first = 0; first < n; first += static_cast<std::uint32_t>(per_block)) {
      const std::size_t records = std::min<std::size_t>(per_block, n - first);
      const std::size_t bytes = records * reg::kRegisterRecordLength;
      const off_t at = static_cast<off_t>(reg::kRegisterHeaderLength) +
                       static_cast<off_t>(first) * reg::kRegisterRecordLength;
      if (::pread(table, block.data(), bytes, at) != static_cast<ssize_t>(bytes))
        throw std::runtime_error("io_floor: table read");
      for (std::size_t left = records; left > 0;) {
        const std::size_t take = std::min(left, run - in_run);
        in_run += take;
        left -= take;
        if (in_run == run) {
          if (::pwrite(temp, runs.data(), run * entry, static_cast<off_t>(written)) < 0)
            throw std::runtime_error("io_floor: run write");
          written += run * entry;
          in_run = 0;
          ++run_count;
        }
      }
    }
    std::vector<std::uint64_t> run_bytes(run_count, run * entry);
    if (run_count > 0 && in_run > 0) {
      if (::pwrite(temp, runs.data(), in_run * entry, static_cast<off_t>(written)) < 0)
        throw std::runtime_error("io_floor: run write");
      run_bytes.push_back(in_run * entry);
      written += in_run * entry;
    }
    // The runs read back, each in shares of the buffer.
    if (!run_bytes.empty()) {
      const std::size_t share = std::max<std::size_t>(1, 2 * run / run_bytes.size()) * entry;
      std::uint64_t at = 0;
      for (const std::uint64_t size : run_bytes) {
        for (std::uint64_t done = 0; done < size;) {
          const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(share, size - done));
          if (::pread(temp, runs.data(), take, static_cast<off_t>(at + done)) !=
              static_cast<ssize_t>(take))
            throw std::runtime_error("io_floor: run read");
          done += take;
        }
        at += size;
      }
    }
    ::close(temp);
    // The pages: every key in a full page, behind the header block.
    const std::size_t keys_a_page = static_cast<std::size_t>(ntx::max_keys_for(key_len));
    const std::uint64_t volume = (n + keys_a_page - 1) / keys_a_page * ntx::kPageSize;
    const int out = ::open(index.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("io_floor: index file");
    std::vector<char> pages(65536, 0);
    for (std::uint64_t done = 0; done < volume;) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(65536, volume - done));
      if (::pwrite(out, pages.data(), take, static_cast<off_t>(ntx::kBlockSize + done)) < 0)
        throw std::runtime_error("io_floor: page write");
      done += take;
    }
    ::close(out);
  }
  ::close(table);
  return seconds_since(start);
}

void report(benchmark::State& state, double ours, double sqlite, int iterations) {
  state.counters["ours_s"] = ours / iterations;
  state.counters["sqlite_s"] = sqlite / iterations;
  state.counters["ratio"] = sqlite > 0 ? ours / sqlite : 0;
}

// ---- the benchmarks

void Rebuild(benchmark::State& state) {
  const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
  const Dataset& d = dataset(n);
  double ours = 0, theirs = 0, floor = 0, io = 0;
  int iterations = 0;
  for (auto _ : state) {
    floor += radix_floor(d.dbf, d.dir / "floor.bin");
    io += io_floor(d.dbf, d.dir / "io_floor.ntx", n);
    {
      WorkingDir in(d.dir);
      open_register();
      const auto start = Clock::now();
      reg::order_stage();
      const double took = seconds_since(start);
      ours += took;
      state.SetIterationTime(took);
      DBCLOSEAREA();
    }
    {
      Sqlite db(d.db);
      db.exec("DROP INDEX IF EXISTS d_desc; DROP INDEX IF EXISTS d_asc;");
      const auto start = Clock::now();
      db.exec("CREATE INDEX d_desc ON reg(senddate DESC)");
      db.exec("CREATE INDEX d_asc ON reg(senddate)");
      theirs += seconds_since(start);
    }
    ++iterations;
  }
  report(state, ours, theirs, iterations);
  state.counters["floor_s"] = floor / iterations;
  state.counters["floor_ratio"] = floor > 0 ? ours / floor : 0;
  state.counters["io_floor_s"] = io / iterations;
  state.counters["io_floor_ratio"] = io > 0 ? ours / io : 0;
}

// Both sides start from a copy of 100,000 indexed records. `bulk` appends
// the way vardello-tool import does: the table collects the appended records
// and writes them in blocks (DbfArea::SetAppendBuffering), and each index
// lets up to 65,536 changed pages wait for the commit at the close.
void AppendRecords(benchmark::State& state, bool bulk) {
  const std::uint32_t base = 100000, added = 100000;
  const Dataset& d = dataset(base);
  const fs::path work = scratch_root() / "append";
  double ours = 0, theirs = 0, values = 0;
  int iterations = 0;
  for (auto _ : state) {
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(d.dbf, work / "zqvmailer.dbf");
    fs::copy_file(d.db, work / "register.db");
    {
      WorkingDir in(work);
      open_register();
      reg::order_stage();
      DBCLOSEAREA();
      Sqlite db(work / "register.db");
      db.exec("DROP INDEX IF EXISTS d_desc; DROP INDEX IF EXISTS d_asc;");
      db.exec("CREATE INDEX d_desc ON reg(senddate DESC); CREATE INDEX d_asc ON reg(senddate)");
    }
    // The copies reach the disk now, so neither side's final commit pays for
    // them.
    ::sync();
    RowSource rows(77);
    std::vector<Row> batch;
    for (std::uint32_t i = 0; i < added; ++i) batch.push_back(rows.next());
    {
      const auto start = Clock::now();
      for (const Row& r : batch) {
        Value date = Value::date(Date::from_dtos(r.date));
        benchmark::DoNotOptimize(date);
        for (int f = 0; f < 7; ++f) {
          Value text = Value::character(r.text[f]);
          benchmark::DoNotOptimize(text);
        }
      }
      values += seconds_since(start);
    }
    {
      WorkingDir in(work);
      open_register();
      if (bulk) ntx::IndexFile::set_waiting_page_limit(65536);
      ORDLISTADD(Value::character("theorder"));
      ORDLISTADD(Value::character("theorder2"));
      if (bulk) dynamic_cast<DbfArea&>(*current_area()).SetAppendBuffering(true);
      const auto start = Clock::now();
      for (const Row& r : batch) {
        DBAPPEND();
        FIELD_PUT(reg::kSendDate, Value::date(Date::from_dtos(r.date)));
        for (int f = 0; f < 7; ++f)
          FIELD_PUT(reg::kRegisterFields[f + 1].name, Value::character(r.text[f]));
      }
      DBCLOSEAREA();
      const double took = seconds_since(start);
      if (bulk) ntx::IndexFile::set_waiting_page_limit(0);
      ours += took;
      state.SetIterationTime(took);
    }
    {
      Sqlite db(work / "register.db");
      sqlite3_stmt* ins = db.prepare("INSERT INTO reg VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
      const auto start = Clock::now();
      db.exec("BEGIN");
      for (const Row& r : batch) {
        sqlite3_bind_text(ins, 1, r.date.c_str(), 8, SQLITE_STATIC);
        for (int f = 0; f < 7; ++f)
          sqlite3_bind_text(ins, f + 2, r.text[f].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      db.exec("COMMIT");
      sqlite3_finalize(ins);
      theirs += seconds_since(start);
    }
    ++iterations;
  }
  report(state, ours, theirs, iterations);
  state.counters["values_s"] = values / iterations;
}

void Append(benchmark::State& state) { AppendRecords(state, false); }
void BulkAppend(benchmark::State& state) { AppendRecords(state, true); }

// The 1,000,000-record table with both indexes on both sides, made once.
const Dataset& indexed_million() {
  static bool done = false;
  const Dataset& d = dataset(1000000);
  if (!done) {
    WorkingDir in(d.dir);
    open_register();
    reg::order_stage();
    DBCLOSEAREA();
    Sqlite db(d.db);
    db.exec("DROP INDEX IF EXISTS d_desc; DROP INDEX IF EXISTS d_asc;");
    db.exec("CREATE INDEX d_desc ON reg(senddate DESC); CREATE INDEX d_asc ON reg(senddate)");
    done = true;
  }
  return d;
}

std::vector<Date> random_dates(std::size_t n) {
  std::mt19937 rng(5);
  const std::int32_t first = Date::from_ymd(1990, 1, 1).julian();
  const std::int32_t last = Date::from_ymd(2027, 3, 31).julian();
  std::vector<Date> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(Date::from_julian(first + static_cast<std::int32_t>(rng() % (last - first + 1))));
  return out;
}

void Seek(benchmark::State& state) {
  const Dataset& d = indexed_million();
  const std::vector<Date> dates = random_dates(100000);
  double ours = 0, theirs = 0;
  int iterations = 0;
  for (auto _ : state) {
    std::uint64_t ours_sum = 0, their_sum = 0;
    {
      WorkingDir in(d.dir);
      open_register();
      ORDLISTADD(Value::character("theorder"));
      ORDLISTADD(Value::character("theorder2"));
      ORDSETFOCUS(Value::integer(2));
      const auto start = Clock::now();
      for (const Date& date : dates)
        if (DBSEEK(Value::date(date))) ours_sum += RECNO();
      const double took = seconds_since(start);
      ours += took;
      state.SetIterationTime(took);
      DBCLOSEAREA();
    }
    {
      Sqlite db(d.db);
      db.exec("PRAGMA mmap_size=4294967296");
      sqlite3_stmt* find = db.prepare("SELECT rowid FROM reg WHERE senddate = ?1 LIMIT 1");
      const auto start = Clock::now();
      for (const Date& date : dates) {
        const std::string key = date.to_dtos();
        sqlite3_bind_text(find, 1, key.c_str(), 8, SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW)
          their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(find, 0));
        sqlite3_reset(find);
      }
      theirs += seconds_since(start);
      sqlite3_finalize(find);
    }
    if (ours_sum != their_sum) state.SkipWithError("the two sides found different records");
    ++iterations;
  }
  report(state, ours, theirs, iterations);
}

// ORDKEYNO of a random record in the newest-first order, then a page of 20
// skips from there, as the register view does.
void KeyNoAndPage(benchmark::State& state) {
  const Dataset& d = indexed_million();
  constexpr int kProbes = 2000, kPage = 20;
  std::mt19937 rng(9);
  std::vector<RecordNumber> probes;
  for (int i = 0; i < kProbes; ++i) probes.push_back(1 + rng() % 1000000);
  double ours = 0, theirs = 0;
  int iterations = 0;
  for (auto _ : state) {
    std::uint64_t ours_sum = 0, their_sum = 0;
    std::vector<std::string> probe_dates;
    {
      WorkingDir in(d.dir);
      open_register();
      ORDLISTADD(Value::character("theorder"));
      ORDLISTADD(Value::character("theorder2"));
      for (RecordNumber r : probes) {
        DBGOTO(Value::integer(r));
        probe_dates.push_back(FIELD_GET(reg::kSendDate).as_date().to_dtos());
      }
      const auto start = Clock::now();
      for (RecordNumber r : probes) {
        DBGOTO(Value::integer(r));
        ours_sum += ORDKEYNO();
        for (int k = 0; k < kPage && !EOF_(); ++k) {
          DBSKIP();
          ours_sum += RECNO();
        }
      }
      const double took = seconds_since(start);
      ours += took;
      state.SetIterationTime(took);
      DBCLOSEAREA();
    }
    {
      Sqlite db(d.db);
      db.exec("PRAGMA mmap_size=4294967296");
      sqlite3_stmt* later = db.prepare("SELECT count(*) FROM reg WHERE senddate > ?1");
      sqlite3_stmt* same = db.prepare(
          "SELECT count(*) FROM reg INDEXED BY d_desc WHERE senddate = ?1 AND rowid <= ?2");
      sqlite3_stmt* rest_of_day = db.prepare(
          "SELECT rowid FROM reg INDEXED BY d_desc WHERE senddate = ?1 AND rowid > ?2"
          " ORDER BY senddate DESC, rowid LIMIT ?3");
      sqlite3_stmt* next_days = db.prepare(
          "SELECT rowid FROM reg INDEXED BY d_desc WHERE senddate < ?1"
          " ORDER BY senddate DESC, rowid LIMIT ?2");
      const auto start = Clock::now();
      for (std::size_t i = 0; i < probes.size(); ++i) {
        const std::string& key = probe_dates[i];
        sqlite3_bind_text(later, 1, key.c_str(), 8, SQLITE_STATIC);
        sqlite3_step(later);
        their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(later, 0));
        sqlite3_reset(later);
        sqlite3_bind_text(same, 1, key.c_str(), 8, SQLITE_STATIC);
        sqlite3_bind_int64(same, 2, probes[i]);
        sqlite3_step(same);
        their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(same, 0));
        sqlite3_reset(same);
        int got = 0;
        sqlite3_bind_text(rest_of_day, 1, key.c_str(), 8, SQLITE_STATIC);
        sqlite3_bind_int64(rest_of_day, 2, probes[i]);
        sqlite3_bind_int(rest_of_day, 3, kPage);
        while (sqlite3_step(rest_of_day) == SQLITE_ROW) {
          their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(rest_of_day, 0));
          ++got;
        }
        sqlite3_reset(rest_of_day);
        if (got < kPage) {
          sqlite3_bind_text(next_days, 1, key.c_str(), 8, SQLITE_STATIC);
          sqlite3_bind_int(next_days, 2, kPage - got);
          while (sqlite3_step(next_days) == SQLITE_ROW) {
            their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(next_days, 0));
            ++got;
          }
          sqlite3_reset(next_days);
        }
        // Past the last record our side stands at end of file.
        their_sum += static_cast<std::uint64_t>(kPage - got) * 1000001u;
      }
      theirs += seconds_since(start);
      for (sqlite3_stmt* s : {later, same, rest_of_day, next_days}) sqlite3_finalize(s);
    }
    if (ours_sum != their_sum) state.SkipWithError("the two sides disagree on positions");
    ++iterations;
  }
  report(state, ours, theirs, iterations);
}

void ThumbJump(benchmark::State& state) {
  const Dataset& d = indexed_million();
  constexpr int kJumps = 200, kPage = 20, kSteppedJumps = 5;
  constexpr std::int64_t kCount = 1000000;
  std::mt19937 rng(11);
  std::vector<std::int64_t> targets;
  for (int i = 0; i < kJumps; ++i) targets.push_back(1 + rng() % (kCount - kPage));
  double ours = 0, theirs = 0, stepped = 0;
  int iterations = 0;
  for (auto _ : state) {
    std::uint64_t ours_sum = 0, their_sum = 0, stepped_sum = 0;
    {
      WorkingDir in(d.dir);
      open_register();
      ORDLISTADD(Value::character("theorder"));
      ORDLISTADD(Value::character("theorder2"));
      ORDSETFOCUS(Value::integer(1));
      // The view has counted the keys before a thumb can be dragged.
      const std::int64_t count = static_cast<std::int64_t>(ORDKEYCOUNT());
      const auto start = Clock::now();
      for (const std::int64_t t : targets) {
        // As the thumb jump goes to the t-th key.
        if (2 * t > count) {
          DBGOBOTTOM();
          DBSKIP(Value::integer(-(count - t)));
        } else {
          DBGOTOP();
          DBSKIP(Value::integer(t - 1));
        }
        ours_sum += ORDKEYNO();
        for (int k = 0; k < kPage; ++k) {
          ours_sum += RECNO();
          DBSKIP();
        }
      }
      const double took = seconds_since(start);
      ours += took;
      state.SetIterationTime(took);
      // The way before: key by key, in skips too short to go by position.
      const auto stepped_start = Clock::now();
      for (int i = 0; i < kSteppedJumps; ++i) {
        DBGOTOP();
        for (std::int64_t left = targets[static_cast<std::size_t>(i)] - 1; left > 0; left -= 63)
          DBSKIP(Value::integer(std::min<std::int64_t>(left, 63)));
        stepped_sum += RECNO();
      }
      stepped += seconds_since(stepped_start);
      DBCLOSEAREA();
    }
    {
      Sqlite db(d.db);
      db.exec("PRAGMA mmap_size=4294967296");
      sqlite3_stmt* page = db.prepare(
          "SELECT rowid FROM reg INDEXED BY d_desc ORDER BY senddate DESC, rowid"
          " LIMIT ?1 OFFSET ?2");
      const auto start = Clock::now();
      for (const std::int64_t t : targets) {
        their_sum += static_cast<std::uint64_t>(t);
        sqlite3_bind_int(page, 1, kPage);
        sqlite3_bind_int64(page, 2, t - 1);
        while (sqlite3_step(page) == SQLITE_ROW)
          their_sum += static_cast<std::uint64_t>(sqlite3_column_int64(page, 0));
        sqlite3_reset(page);
      }
      theirs += seconds_since(start);
      sqlite3_finalize(page);
    }
    if (ours_sum != their_sum) state.SkipWithError("the two sides disagree on the pages");
    benchmark::DoNotOptimize(stepped_sum);
    ++iterations;
  }
  report(state, ours, theirs, iterations);
  state.counters["ours_ms_per_jump"] = ours / iterations / kJumps * 1000;
  state.counters["stepped_ms_per_jump"] = stepped / iterations / kSteppedJumps * 1000;
  state.counters["stepped_ratio"] = stepped > 0 ? (ours / kJumps) / (stepped / kSteppedJumps) : 0;
}

// ---- memory, measured in fresh processes

std::string g_self;

// Runs this program again as "--child WHAT DIR", which reports the peak
// resident set of its own image (VmHWM) in KiB; -1 on failure. A fresh
// program, so nothing of this process counts.
long child_peak_kib(const std::string& what, const fs::path& dir) {
  const std::string command = "'" + g_self + "' --child " + what + " '" + dir.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  long kib = -1;
  if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
  return pclose(pipe) == 0 ? kib : -1;
}

long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int run_child(const std::string& what, const fs::path& dir) {
  if (what == "ours-open" || what == "ours-rebuild") {
    WorkingDir in(dir);
    open_register();
    if (what == "ours-rebuild") reg::order_stage();
    DBCLOSEAREA();
  } else {
    Sqlite db(dir / "register.db");
    if (what == "sqlite-rebuild") {
      db.exec("DROP INDEX IF EXISTS d_desc; DROP INDEX IF EXISTS d_asc;");
      db.exec("CREATE INDEX d_desc ON reg(senddate DESC); CREATE INDEX d_asc ON reg(senddate)");
    } else {
      db.exec("SELECT count(*) FROM reg WHERE rowid = 1");
    }
  }
  std::printf("%ld\n", own_peak_kib());
  return 0;
}

void RebuildMemory(benchmark::State& state) {
  const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
  const Dataset& d = dataset(n);
  long ours = 0, ours_base = 0, theirs = 0, their_base = 0;
  for (auto _ : state) {
    ours_base = child_peak_kib("ours-open", d.dir);
    ours = child_peak_kib("ours-rebuild", d.dir);
    their_base = child_peak_kib("sqlite-open", d.dir);
    theirs = child_peak_kib("sqlite-rebuild", d.dir);
    state.SetIterationTime(1);
  }
  state.counters["ours_peak_MB"] = static_cast<double>(ours) / 1024;
  state.counters["ours_build_MB"] = static_cast<double>(ours - ours_base) / 1024;
  state.counters["sqlite_peak_MB"] = static_cast<double>(theirs) / 1024;
  state.counters["sqlite_build_MB"] = static_cast<double>(theirs - their_base) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = fs::canonical("/proc/self/exe").string();
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv[2], argv[3]);
  bool large = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strncmp(argv[i], "--cache-pages=", 14) == 0) {
      ntx::IndexFile::set_initial_cache_pages(std::strtoul(argv[i] + 14, nullptr, 10));
    } else {
      args.push_back(argv[i]);
    }
  }
  auto* rebuild = benchmark::RegisterBenchmark("Rebuild", Rebuild);
  rebuild->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  if (large) {
    benchmark::RegisterBenchmark("Rebuild", Rebuild)
        ->Arg(5000000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::RegisterBenchmark("Append", Append)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("BulkAppend", BulkAppend)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("Seek", Seek)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("KeyNoAndPage", KeyNoAndPage)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("ThumbJump", ThumbJump)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  auto* memory = benchmark::RegisterBenchmark("RebuildMemory", RebuildMemory);
  memory->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1);
  if (large) memory->Arg(5000000);

  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch_root(), ec);
  return 0;
}
