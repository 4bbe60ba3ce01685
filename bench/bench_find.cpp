// The paperwork commands of vardello-tool on a one-day range of a register of
// 1,000,000 sample records (the tool's `generate`, dates from 1990 to today,
// about 75 records a day), with both index files beside it. Each benchmark
// times the whole command as the tool runs it (open the table, find the
// records, write them, close) through the ascending date index, which is the
// reported time, and the same command reading the whole table instead, in the
// same run; it prints both and their ratio (index / table, below 1 = the index
// is faster):
//
//   FindDay     find "" --from D --to D --csv      (newest first)
//   ExportDay   export TABLE --from D --to D       (record-number order)
//   FindDayText find urgent --from D --to D        (aligned table)
//
// D is a different day of the register's span in every iteration. Output
// goes to the null device.
//
// Usage: bench_find [--records=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/error.h"
#include "storage/workarea.h"
#include "tool/find.h"
#include "tool/register_table.h"
#include "tool/selection.h"
#include "tool/tool.h"

namespace {

namespace fs = std::filesystem;
using namespace vardello;
using Clock = std::chrono::steady_clock;

std::uint64_t g_records = 1000000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path scratch_root() {
  static fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "bench-find-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  return root;
}

// The register, made once with the tool's own commands.
const std::string& register_table() {
  static const std::string table = [] {
    set_error_handler(
        [](Error& e) -> ErrorAnswer { throw tool::ToolError(tool::error_message(e)); });
    const std::string path = (scratch_root() / "zqvmailer.dbf").string();
    if (tool::create_register_table(path)) throw std::runtime_error("cannot create " + path);
    const auto start = Clock::now();
    tool::cmd_generate({path, std::to_string(g_records)});
    storage::close_all_areas();
    tool::cmd_reindex({path});
    storage::close_all_areas();
    std::fprintf(stderr, "register of %llu records made in %.1f s\n",
                 static_cast<unsigned long long>(g_records), seconds_since(start));
    return path;
  }();
  return table;
}

std::FILE* null_output() {
  static std::FILE* out = std::fopen("/dev/null", "wb");
  return out;
}

// Days spread over the generated span, the same in every run.
Date day_for(int iteration) {
  static std::vector<Date> days = [] {
    std::mt19937 rnd(7);
    const std::int32_t first = Date::from_ymd(1990, 1, 1).julian();
    const std::int32_t span = Date::today().julian() - first + 1;
    std::vector<Date> out;
    for (int i = 0; i < 256; ++i) {
      out.push_back(Date::from_julian(first + static_cast<std::int32_t>(rnd() % span)));
    }
    return out;
  }();
  return days[static_cast<std::size_t>(iteration) % days.size()];
}

// Runs `command` for one day through the index and through the table, and
// returns the two times.
template <typename Command>
void time_both(benchmark::State& state, Command command) {
  const std::string& table = register_table();
  double through_index = 0, through_table = 0;
  int iterations = 0;
  for (auto _ : state) {
    tool::RangeOptions options;
    options.range.from = options.range.to = day_for(iterations);
    auto start = Clock::now();
    command(table, options, true);
    storage::close_all_areas();
    const double took = seconds_since(start);
    through_index += took;
    state.SetIterationTime(took);

    start = Clock::now();
    command(table, options, false);
    storage::close_all_areas();
    through_table += seconds_since(start);
    ++iterations;
  }
  state.counters["index_ms"] = 1000 * through_index / iterations;
  state.counters["table_ms"] = 1000 * through_table / iterations;
  state.counters["ratio"] = through_table > 0 ? through_index / through_table : 0;
}

void FindDay(benchmark::State& state) {
  time_both(state, [](const std::string& table, const tool::RangeOptions& o, bool index) {
    tool::FindRequest request;
    request.table = table;
    request.options = o;
    request.csv = true;
    request.allow_index = index;
    tool::find_records(request, null_output());
  });
}

void FindDayText(benchmark::State& state) {
  time_both(state, [](const std::string& table, const tool::RangeOptions& o, bool index) {
    tool::FindRequest request;
    request.table = table;
    request.text = "urgent";
    request.options = o;
    request.allow_index = index;
    tool::find_records(request, null_output());
  });
}

void ExportDay(benchmark::State& state) {
  time_both(state, [](const std::string& table, const tool::RangeOptions& o, bool index) {
    tool::export_range(table, o, 0, null_output(), index);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      g_records = std::strtoull(argv[i] + 10, nullptr, 10);
    } else {
      args.push_back(argv[i]);
    }
  }
  for (auto* b : {benchmark::RegisterBenchmark("FindDay", FindDay),
                  benchmark::RegisterBenchmark("ExportDay", ExportDay),
                  benchmark::RegisterBenchmark("FindDayText", FindDayText)}) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch_root(), ec);
  return 0;
}
