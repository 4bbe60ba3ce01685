// Appending to and scanning the register table through the user-level
// functions, against a peer that moves the same record bytes with plain
// positioned writes and reads (the floor any table layer sits on).
//
//   bench_dbf                          100,000 and 1,000,000 records
//   bench_dbf --benchmark_filter=/100000/   the small size only
//
// Counter ns_per_record on each run; after the runs one line per operation
// and size gives ours, the peer's and the ratio ours / peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/error.h"
#include "register/register.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"

namespace {

using namespace vardello;
using namespace vardello::storage;

constexpr int kHeaderLength = reg::kRegisterHeaderLength;
constexpr int kRecordLength = reg::kRegisterRecordLength;

std::string bench_dir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-dbf-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

// Nanoseconds per record of each run, by "name/size", for the ratio lines.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

// Times the benchmark loop by hand to report ns_per_record.
class PerRecord {
 public:
  PerRecord(benchmark::State& state, const char* name, int n)
      : state_(state),
        key_(std::string(name) + "/" + std::to_string(n)),
        n_(n),
        start_(std::chrono::steady_clock::now()) {}
  ~PerRecord() {
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
    const double per = ns / (static_cast<double>(n_) * static_cast<double>(state_.iterations()));
    state_.counters["ns_per_record"] = per;
    state_.SetItemsProcessed(state_.iterations() * n_);
    results()[key_] = per;
  }
  PerRecord(const PerRecord&) = delete;
  PerRecord& operator=(const PerRecord&) = delete;

 private:
  benchmark::State& state_;
  std::string key_;
  int n_;
  std::chrono::steady_clock::time_point start_;
};

// An empty register table, as the tool creates it.
void create_table(const std::string& path) {
  const std::string out = reg::empty_register_table(2024, 1, 5);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
}

// The values of record i, made once per run so the loop measures storage.
struct Values {
  std::vector<Value> row[8];
};

const Values& values(int n) {
  static Values v;
  static int made = 0;
  if (made >= n) return v;
  const int base = Date::from_ymd(1990, 1, 1).julian();
  for (int i = made; i < n; ++i) {
    v.row[0].push_back(Value::date(Date::from_julian(base + i % 12000)));
    v.row[1].push_back(Value::character("REF/" + std::to_string(i)));
    v.row[2].push_back(Value::character(reg::kDirections[i % 2]));
    v.row[3].push_back(Value::character(reg::kModes[i % 5]));
    v.row[4].push_back(Value::character(reg::kKinds[i % 5]));
    v.row[5].push_back(Value::character("Origin office " + std::to_string(i % 97)));
    v.row[6].push_back(Value::character("Description of item number " + std::to_string(i)));
    v.row[7].push_back(Value::character("Clerk " + std::to_string(i % 13)));
  }
  made = n;
  return v;
}

void open_table(const std::string& path) {
  if (!DBUSEAREA(Value::logical(false), Value::character("DBF"), Value::character(path)))
    std::abort();
}

// Appends n register records with all eight fields through FIELDPUT.
void append_records(const std::string& path, int n) {
  const Values& v = values(n);
  create_table(path);
  open_table(path);
  for (int i = 0; i < n; ++i) {
    DBAPPEND();
    for (int f = 0; f < 8; ++f) FIELDPUT(f + 1, v.row[f][static_cast<std::size_t>(i)]);
  }
  DBCLOSEAREA();
}

void BM_Append(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench_dir() + "/append.dbf";
  values(n);
  PerRecord timer(state, "append", n);
  for (auto _ : state) append_records(path, n);
}

void BM_Scan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench_dir() + "/scan.dbf";
  append_records(path, n);
  std::size_t bytes = 0;
  PerRecord timer(state, "scan", n);
  for (auto _ : state) {
    open_table(path);
    for (DBGOTOP(); !EOF_(); DBSKIP()) {
      for (int f = 1; f <= 8; ++f) {
        const Value v = FIELDGET(f);
        bytes += v.is_character() ? v.as_character().size() : 8;
      }
    }
    DBCLOSEAREA();
  }
  benchmark::DoNotOptimize(bytes);
}

// The peer: the same record images written with one pwrite per record, and
// read back with one pread per record.
void BM_PeerAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench_dir() + "/peer.dbf";
  char record[kRecordLength];
  std::memset(record, ' ', sizeof record);
  PerRecord timer(state, "peer_append", n);
  for (auto _ : state) {
    create_table(path);
    const int fd = ::open(path.c_str(), O_RDWR);
    for (int i = 0; i < n; ++i) {
      std::snprintf(record + 9, 30, "REF/%d", i);
      if (::pwrite(fd, record, sizeof record,
                   kHeaderLength + static_cast<off_t>(i) * kRecordLength) != kRecordLength)
        std::abort();
    }
    ::fsync(fd);
    ::close(fd);
  }
}

void BM_PeerScan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench_dir() + "/scan.dbf";
  append_records(path, n);
  char record[kRecordLength];
  std::size_t sum = 0;
  PerRecord timer(state, "peer_scan", n);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (int i = 0; i < n; ++i) {
      if (::pread(fd, record, sizeof record,
                  kHeaderLength + static_cast<off_t>(i) * kRecordLength) != kRecordLength)
        std::abort();
      sum += static_cast<unsigned char>(record[9]);
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_Append)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeerAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeerScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  set_error_handler([](Error& e) {
    std::fprintf(stderr, "storage error %d/%d %s %s\n", e.gencode, e.subcode, e.description.c_str(),
                 e.filename.c_str());
    std::abort();
    return ErrorAnswer::break_off;
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ours against the peer, per size.
  for (const auto& [key, ns] : results()) {
    if (key.rfind("peer_", 0) == 0) continue;
    const auto peer = results().find("peer_" + key);
    if (peer == results().end()) continue;
    std::printf("%-16s %8.1f ns/record, peer %7.1f ns/record, ratio %.2f\n", key.c_str(), ns,
                peer->second, ns / peer->second);
  }
  std::filesystem::remove_all(bench_dir());
  return 0;
}
