// The paperwork commands of vardello-tool on a one-day range of a register of
// 1,000,000 sample records (the tool's `generate`, dates from 1990 to today,
// about 75 records a day), with both index files beside it. Each benchmark
// times the whole command as the tool runs it (open the table, find the
// records, write them, close), three ways in the same run:
//
//   dates    the tool's way, the reported time: the date of every record read
//            from the table in blocks, then only the day's records visited;
//            the answer is the table's whatever state the index files are in
//   index    the floor: the day looked up in theorder2.ntx and the index
//            trusted without proof, as the tool did before (it left out a
//            record whose date change the index had missed)
//   records  every record read through the work area one at a time, the
//            plain full scan
//
// and prints the three times and the ratios dates / index (the cost of an
// answer that no stale index can change) and dates / records:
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
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/error.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "tool/find.h"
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
    if (reg::create_register_table(path)) throw std::runtime_error("cannot create " + path);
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

// The floor: the range looked up in theorder2.ntx (seek to its first day,
// walk to its last) with the index trusted as it stands.
std::vector<tool::Hit> index_lookup(const std::string& table, const tool::DateRange& range,
                                    const std::function<bool()>& keep) {
  using namespace vardello::storage;
  if (!ORDLISTADD(Value::character((fs::path(table).parent_path() / "theorder2.ntx").string())))
    throw std::runtime_error("no theorder2.ntx");
  std::vector<tool::Hit> hits;
  DBSEEK(Value::date(range.from), Value::logical(true));
  for (; !EOF_(); DBSKIP(Value::integer(1))) {
    const Date date = FIELDGET(1).as_date();
    if (date > range.to) break;
    if (keep()) hits.push_back({date, RECNO()});
  }
  ORDLISTCLEAR();
  return hits;
}

std::vector<tool::Hit> record_scan(const std::string& table, const tool::DateRange& range,
                                   const std::function<bool()>& keep) {
  return tool::select_records(table, range, keep, tool::Access::records);
}

// Runs `command` for one day the tool's way, through the index alone and by
// reading every record, and reports the three times.
template <typename Command>
void time_three(benchmark::State& state, Command command) {
  const std::string& table = register_table();
  double dates = 0, index = 0, records = 0;
  int iterations = 0;
  auto timed = [&](const tool::RangeOptions& options, const tool::Selector& select) {
    const auto start = Clock::now();
    command(table, options, select);
    storage::close_all_areas();
    return seconds_since(start);
  };
  for (auto _ : state) {
    tool::RangeOptions options;
    options.range.from = options.range.to = day_for(iterations);
    const double took = timed(options, {});
    dates += took;
    state.SetIterationTime(took);
    index += timed(options, index_lookup);
    records += timed(options, record_scan);
    ++iterations;
  }
  state.counters["dates_ms"] = 1000 * dates / iterations;
  state.counters["index_ms"] = 1000 * index / iterations;
  state.counters["records_ms"] = 1000 * records / iterations;
  state.counters["dates/index"] = index > 0 ? dates / index : 0;
  state.counters["dates/records"] = records > 0 ? dates / records : 0;
}

void FindDay(benchmark::State& state) {
  time_three(state, [](const std::string& table, const tool::RangeOptions& o,
                       const tool::Selector& select) {
    tool::FindRequest request;
    request.table = table;
    request.options = o;
    request.csv = true;
    request.select = select;
    tool::find_records(request, null_output());
  });
}

void FindDayText(benchmark::State& state) {
  time_three(state, [](const std::string& table, const tool::RangeOptions& o,
                       const tool::Selector& select) {
    tool::FindRequest request;
    request.table = table;
    request.text = "urgent";
    request.options = o;
    request.select = select;
    tool::find_records(request, null_output());
  });
}

void ExportDay(benchmark::State& state) {
  time_three(state, [](const std::string& table, const tool::RangeOptions& o,
                       const tool::Selector& select) {
    tool::export_range(table, o, 0, null_output(), select);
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
