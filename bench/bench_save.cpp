// The cost of the entry form's save on real files: one add or amend through
// save_entry (append or go to the record, eight field writes, DBCOMMIT with
// the table and both index files committed to the disk), then the register
// view's move to the record. The peer is the same save with the runtime's
// hard commit off: everything written, nothing asked of the disk, which is
// what the save cost before it committed.
//
//   bench_save                       a register of 1,000 records in $TMPDIR
//   bench_save --records=100000      a larger one
//
// One line per kind after the runs: microseconds per save with the commit,
// without it, and the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "save_session.h"

namespace {

using namespace vardello;

// Microseconds per save of each run, by "kind/commit".
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

int g_records = 1000;
int g_next = 0;  // sample entries are numbered on across runs

// range(0): 0 add, 1 amend; range(1): 1 with the commit to disk, 0 without.
void BM_Save(benchmark::State& state) {
  const bool amend = state.range(0) != 0;
  const bool commit = state.range(1) != 0;
  settings().hard_commit = commit;
  for (auto _ : state) {
    const int i = g_next++;
    const storage::RecordNumber record =
        amend ? static_cast<storage::RecordNumber>(1 + (i * 7919) % g_records) : 0;
    bench::save(i, record);
  }
  settings().hard_commit = true;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(amend ? "amend" : "add") +
                 (commit ? ", committed" : ", not committed"));
}

// Records the mean real time per save of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations == 0) continue;
      const double us = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations);
      results()[run.report_label] = us;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

BENCHMARK(BM_Save)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"amend", "commit"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      g_records = std::atoi(argv[i] + 10);
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  std::string folder = (std::filesystem::temp_directory_path() / "bench-save-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  std::filesystem::current_path(folder);
  bench::stop_on_errors();
  bench::make_register(g_records);
  bench::open_register();
  g_next = g_records;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  storage::DBCLOSEALL();

  std::printf("register of %d records, in %s\n", g_records, folder.c_str());
  for (const char* kind : {"add", "amend"}) {
    const auto with = results().find(std::string(kind) + ", committed");
    const auto without = results().find(std::string(kind) + ", not committed");
    if (with == results().end() || without == results().end()) continue;
    std::printf("%-6s %9.1f us/save committed, %7.1f us/save not committed, ratio %.1f\n", kind,
                with->second, without->second, with->second / without->second);
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(folder);
  return 0;
}
