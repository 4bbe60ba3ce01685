// The cost of the entry form's save, timed by hand: for the Windows build,
// which has no benchmark library, run under Wine; it builds natively too.
// In FOLDER (created if missing; its register table is replaced) it writes a
// register of RECORDS sample records, opens it as the program does, then
// times N adds and N amends through save_entry, each followed by the register
// view's move, once with the commit to disk and once with the runtime's hard
// commit off (the peer: everything written, nothing asked of the disk).
//
//   save_timing FOLDER [N] [RECORDS]       defaults: 200 saves, 1,000 records
//   scripts/wine-run build/windows/bench/save_timing.exe work 200
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "save_session.h"

namespace {

using namespace vardello;

// Microseconds per save of n saves from sample entry `first` on.
double time_saves(int n, int first, int records, bool amend, bool commit) {
  settings().hard_commit = commit;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) {
    const int i = first + k;
    bench::save(i, amend ? static_cast<storage::RecordNumber>(1 + (i * 7919) % records) : 0);
  }
  const auto end = std::chrono::steady_clock::now();
  settings().hard_commit = true;
  return std::chrono::duration<double, std::micro>(end - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: save_timing FOLDER [N] [RECORDS]\n");
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 200;
  const int records = argc > 3 ? std::atoi(argv[3]) : 1000;
  if (n < 2 || records < 1) return 2;
  std::filesystem::create_directories(argv[1]);
  std::filesystem::current_path(argv[1]);
  bench::stop_on_errors();
  bench::make_register(records);
  bench::open_register();

  int next = records;
  std::printf("register of %d records, %d saves of each kind\n", records, n);
  for (const bool amend : {false, true}) {
    // Alternating halves, so that a drift of the machine falls on both.
    double with = 0, without = 0;
    for (int half = 0; half < 2; ++half) {
      with += time_saves(n / 2, next, records, amend, true) / 2;
      next += n / 2;
      without += time_saves(n / 2, next, records, amend, false) / 2;
      next += n / 2;
    }
    std::printf("%-6s %9.1f us/save committed, %7.1f us/save not committed, ratio %.1f\n",
                amend ? "amend" : "add", with, without, with / without);
  }
  storage::DBCLOSEALL();
  return 0;
}
