// Crash test of the register table: a writer process that appends and amends
// records through the storage, and a campaign that kills it at random moments
// (SIGKILL on Linux, TerminateProcess on Windows) and checks what survived.
//
//   crash_writer write SEED          the writer, in the table's folder
//   crash_writer campaign [--kills N] [--seed S] [--max-delay MS]
//                         [--tool PATH] [--dir DIR] [--keep]
//
// The writer starts like the register program: it opens zqvmailer.dbf
// exclusively under the real error handler and rebuilds both indexes. Then it
// appends and amends records for ever, each followed by DBCOMMIT; it prints a
// line before it touches the table and one once DBCOMMIT has returned:
//   R count             ready: table open, indexes rebuilt
//   a n / S n           appending record n / record n saved
//   b r v / A r v       amending record r to version v / saved
// Any storage error ends it through the error handler, with ErrorLog.Htm.
//
// The campaign creates a register table with vardello-tool, then for every
// kill: starts the writer, waits a random time, kills it, and checks
//   - the writer reported no error (no ErrorLog.Htm);
//   - every record reported saved holds exactly its bytes; the record that was
//     in flight holds its old or its new bytes; no other record exists;
//   - the table opens and counts exactly those records, also when a torn
//     partial record is left at the end of the file (half of the kills put
//     one there, as a write cut short by a power loss would);
//   - vardello-tool reindex and check succeed.
// It prints one line per kill and a summary; exit code 0 when every check
// held. N defaults to VARDELLO_CRASH_KILLS or 10, the seed to VARDELLO_SEED or
// the clock.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/settings.h"
#include "errors/errorsys.h"
#include "register/order_stage.h"
#include "reliability_support.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "support/seed.h"

namespace fs = std::filesystem;
using namespace vardello;
using namespace vardello::reliability;

namespace {

constexpr const char* kTable = "zqvmailer.dbf";

void say(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// ---- the writer

int run_writer(std::uint64_t seed, std::uint64_t run) {
  errors::ERRORSYS();
  settings().date_format = "dd/mm/yyyy";
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"), Value(),
                     Value(), Value::logical(false));
  reg::order_stage();
  say("R " + std::to_string(storage::RECCOUNT()));

  Random rnd(seed ^ (run * 0x5851F42D4C957F2DULL));
  for (;;) {
    const std::uint32_t count = storage::RECCOUNT();
    if (count == 0 || rnd.below(4) != 0) {
      const std::uint32_t n = count + 1;
      say("a " + std::to_string(n));
      storage::DBAPPEND();
      put_record(make_record(seed, n, 0));
      storage::DBCOMMIT();
      say("S " + std::to_string(n));
    } else {
      const std::uint32_t r = 1 + rnd.below(count);
      storage::DBGOTO(Value::integer(r));
      // The reference starts with "id/version": the next version follows
      // whatever is on disk, saved or not.
      const std::string ref = storage::FIELD_GET("REFERENCE").as_character();
      const std::uint32_t v =
          static_cast<std::uint32_t>(std::strtoul(ref.c_str() + ref.find('/') + 1, nullptr, 10)) +
          1;
      say("b " + std::to_string(r) + " " + std::to_string(v));
      put_record(make_record(seed, r, v));
      storage::DBCOMMIT();
      say("A " + std::to_string(r) + " " + std::to_string(v));
    }
  }
}

// Proves R1, R2 and R5 (reliability.CrashKill; reliability.CrashKillWine under
// Wine): the campaign below checks them after every kill.
// ---- the campaign

std::string self_path() {
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, n);
#else
  return fs::read_symlink("/proc/self/exe").string();
#endif
}

std::string default_tool() {
  const fs::path here = fs::path(self_path()).parent_path();
#ifdef _WIN32
  const char* name = "vardello-tool.exe";
#else
  const char* name = "vardello-tool";
#endif
  for (const fs::path& p : {here / name, here.parent_path() / name,
                            here.parent_path().parent_path() / "src" / "tool" / name}) {
    if (fs::exists(p)) return p.string();
  }
  return name;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Expected {
  std::uint32_t version = 0;  // last version reported saved
};

struct KillResult {
  bool ok = true;
  std::string problems;
  int lost = 0;
};

class Campaign {
 public:
  Campaign(fs::path dir, std::uint64_t seed, std::string tool, int max_delay)
      : dir_(std::move(dir)), seed_(seed), tool_(std::move(tool)), max_delay_(max_delay) {}

  bool Setup() {
    std::string out;
    const int code = run_program({tool_, "create", kTable}, dir_.string(), out);
    if (code != 0) {
      std::printf("cannot create the table: %s\n", out.c_str());
      return false;
    }
    return true;
  }

  // One writer run killed after a random delay, then every check.
  KillResult Kill(int k, Random& rnd) {
    KillResult result;
    auto problem = [&](const std::string& what) {
      result.ok = false;
      result.problems += "\n    " + what;
    };
    const int delay = static_cast<int>(rnd.below(static_cast<std::uint32_t>(max_delay_) + 1));
    ChildProcess writer;
    if (!writer.start({self_path(), "write", std::to_string(seed_), std::to_string(k)},
                      dir_.string())) {
      problem("cannot start the writer: " + writer.start_error());
      return result;
    }
    sleep_ms(delay);
    writer.kill_hard();
    const int code = writer.wait(60000);
    const std::vector<std::string> lines = split_lines(writer.output());

    // What the writer reported: saved versions, the operation in flight.
    bool ready = false;
    std::uint32_t in_flight = 0, in_flight_version = 0;
    int saved_now = 0;
    for (const std::string& line : lines) {
      std::istringstream in(line);
      char tag = 0;
      std::uint32_t r = 0, v = 0;
      in >> tag >> r;
      if (tag == 'A' || tag == 'b') in >> v;
      switch (tag) {
        case 'R':
          ready = true;
          break;
        case 'a':
        case 'b':
          in_flight = r;
          in_flight_version = v;
          break;
        case 'S':
          if (r != records_.size() + 1)
            problem("saved record " + std::to_string(r) + " out of turn");
          records_.push_back(0);
          in_flight = 0;
          ++saved_now;
          break;
        case 'A':
          if (r == 0 || r > records_.size()) {
            problem("amended record " + std::to_string(r) + " does not exist");
          } else {
            records_[r - 1] = v;
          }
          in_flight = 0;
          ++saved_now;
          break;
        default:
          problem("writer said: " + line);
      }
    }
    if (code != 9 && code != -9) problem("writer ended with code " + std::to_string(code));
    if (fs::exists(dir_ / "ErrorLog.Htm")) {
      problem("the writer hit an error:\n" + read_bytes(dir_ / "ErrorLog.Htm"));
      fs::remove(dir_ / "ErrorLog.Htm");
    }

    // The table's bytes against what was reported.
    std::string bytes = read_bytes(dir_ / kTable);
    if (bytes.size() < static_cast<std::size_t>(kHeaderLength)) {
      problem("the table is shorter than its header");
      return result;
    }
    const std::size_t whole = (bytes.size() - kHeaderLength) / kRecordLength;
    const bool append_in_flight = in_flight == records_.size() + 1;
    const std::size_t saved = records_.size();
    if (whole < saved) {
      problem("the file holds " + std::to_string(whole) + " whole records, " +
              std::to_string(saved) + " were saved");
    }
    const std::size_t allowed = saved + (append_in_flight ? 1 : 0);
    if (whole > allowed) {
      problem("the file holds " + std::to_string(whole) + " records, at most " +
              std::to_string(allowed) + " were written");
    }
    for (std::size_t i = 0; i < std::min(whole, allowed); ++i) {
      const std::uint32_t id = static_cast<std::uint32_t>(i + 1);
      const std::string on_disk = bytes.substr(kHeaderLength + i * kRecordLength, kRecordLength);
      if (i == saved) {  // the append in flight: complete if there at all
        if (on_disk != record_image(make_record(seed_, id, 0))) {
          problem("record " + std::to_string(id) + " (in flight) is torn");
        } else {
          records_.push_back(0);
          ++in_flight_on_disk_;
        }
        continue;
      }
      const std::uint32_t v = records_[i];
      if (on_disk == record_image(make_record(seed_, id, v))) continue;
      if (id == in_flight && on_disk == record_image(make_record(seed_, id, in_flight_version))) {
        records_[i] = in_flight_version;  // written, not yet reported
        ++in_flight_on_disk_;
        continue;
      }
      ++result.lost;
      problem("record " + std::to_string(id) + " version " + std::to_string(v) +
              " was saved and is not intact");
    }

    // Half the time a torn record is left at the end, as a write cut short by
    // a power loss would leave it; the table must not count it.
    std::size_t torn = 0;
    if (rnd.below(2) == 0) {
      fs::resize_file(dir_ / kTable, kHeaderLength + records_.size() * kRecordLength);
      torn = 1 + rnd.below(kRecordLength - 1);
      std::string tail;
      for (std::size_t i = 0; i < torn; ++i) tail += static_cast<char>(rnd.below(256));
      std::ofstream(dir_ / kTable, std::ios::binary | std::ios::app) << tail;
    }

    // The table opens and counts exactly the records.
    {
      const fs::path previous = fs::current_path();
      fs::current_path(dir_);
      std::string raised;
      const ErrorHandler old = set_error_handler([&](Error& e) {
        raised = errors::ERRORMESSAGE(e);
        return ErrorAnswer::break_off;
      });
      const bool opened =
          storage::DBUSEAREA(Value::logical(false), Value::character("DBF"),
                             Value::character(kTable), Value(), Value(), Value::logical(true));
      if (!opened || !raised.empty()) {
        problem("the table does not open: " + raised);
      } else if (storage::RECCOUNT() != records_.size()) {
        problem("the table counts " + std::to_string(storage::RECCOUNT()) + " records, " +
                std::to_string(records_.size()) + " are whole");
      }
      storage::close_all_areas();
      set_error_handler(old);
      fs::current_path(previous);
    }

    // The indexes as the writer left them (informational), then rebuilt.
    std::string out;
    const bool sound_as_left = run_program({tool_, "check", kTable}, dir_.string(), out) == 0;
    if (sound_as_left) ++indexes_sound_;
    if (run_program({tool_, "reindex", kTable}, dir_.string(), out) != 0)
      problem("reindex failed: " + out);
    if (run_program({tool_, "check", kTable}, dir_.string(), out) != 0)
      problem("check failed after reindex: " + out);

    if (!ready) ++during_start_;
    if (in_flight != 0) ++in_flight_kills_;
    total_lost_ += result.lost;
    std::printf("kill %2d after %4d ms: %s %4d saved this run, %6zu records%s%s, lost %d%s%s\n", k,
                delay, ready ? "writing, " : "starting,", saved_now, records_.size(),
                torn ? ", torn tail " : "", torn ? std::to_string(torn).c_str() : "", result.lost,
                sound_as_left ? "" : ", indexes stale until reindex",
                result.ok ? "" : result.problems.c_str());
    std::fflush(stdout);
    return result;
  }

  void Summary(int kills, int failed) const {
    std::size_t amended = 0;
    for (std::uint32_t v : records_) amended += v > 0;
    std::printf(
        "\n%d kills (%d while starting, %d with a change under way, %d of those changes on "
        "disk), %zu records (%zu amended), records lost: %d, indexes sound as left: %d of %d, "
        "kills with a failed check: %d\n",
        kills, during_start_, in_flight_kills_, in_flight_on_disk_, records_.size(), amended,
        total_lost_, indexes_sound_, kills, failed);
  }

 private:
  fs::path dir_;
  std::uint64_t seed_;
  std::string tool_;
  int max_delay_;
  std::vector<std::uint32_t> records_;  // saved version of each record
  int total_lost_ = 0;
  int during_start_ = 0;
  int in_flight_kills_ = 0;    // kills while a change was under way
  int in_flight_on_disk_ = 0;  // of those, changes that had reached the file
  int indexes_sound_ = 0;
};

fs::path make_temp_dir() {
  Random rnd(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const fs::path p =
        fs::temp_directory_path() / ("vardello-crash-" + std::to_string(rnd.below(1u << 30)));
    if (fs::create_directory(p)) return p;
  }
}

int run_campaign(const std::vector<std::string>& args) {
  int kills = 10;
  if (const char* env = std::getenv("VARDELLO_CRASH_KILLS"); env && *env) kills = std::atoi(env);
  std::uint64_t seed = 0;
  bool seed_given = false;
#ifdef _WIN32
  int max_delay = 1500;  // the writer takes longer to start under Wine
#else
  int max_delay = 300;
#endif
  std::string tool = default_tool();
  fs::path dir;
  bool keep = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--kills" && has_value) {
      kills = std::atoi(args[++i].c_str());
    } else if (args[i] == "--seed" && has_value) {
      seed = std::strtoull(args[++i].c_str(), nullptr, 10);
      seed_given = true;
    } else if (args[i] == "--max-delay" && has_value) {
      max_delay = std::atoi(args[++i].c_str());
    } else if (args[i] == "--tool" && has_value) {
      tool = args[++i];
    } else if (args[i] == "--dir" && has_value) {
      dir = args[++i];
    } else if (args[i] == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "crash_writer campaign: unknown argument %s\n", args[i].c_str());
      return 2;
    }
  }
  if (!seed_given) {
    seed =
        test::test_seed("crash campaign",
                        static_cast<std::uint64_t>(
                            std::chrono::system_clock::now().time_since_epoch().count() % 1000000));
  }
  // The writer and the tool run in the table's folder.
  if (fs::exists(tool)) tool = fs::absolute(tool).string();
  if (dir.empty()) {
    dir = make_temp_dir();
  } else {
    fs::create_directories(dir);
    fs::remove(dir / kTable);
  }
  std::printf("crash campaign: %d kills, seed %llu, delays up to %d ms, in %s\n", kills,
              static_cast<unsigned long long>(seed), max_delay, dir.string().c_str());
  std::fflush(stdout);

  Campaign campaign(dir, seed, tool, max_delay);
  if (!campaign.Setup()) return 1;
  Random rnd(seed);
  int failed = 0;
  for (int k = 1; k <= kills; ++k) failed += campaign.Kill(k, rnd).ok ? 0 : 1;
  campaign.Summary(kills, failed);
  if (failed == 0 && !keep) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  } else {
    std::printf("files kept in %s\n", dir.string().c_str());
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "write")
    return run_writer(std::strtoull(args[1].c_str(), nullptr, 10),
                      std::strtoull(args[2].c_str(), nullptr, 10));
  if (!args.empty() && args[0] == "campaign")
    return run_campaign(std::vector<std::string>(args.begin() + 1, args.end()));
  std::fprintf(stderr,
               "usage: crash_writer write SEED RUN\n"
               "       crash_writer campaign [--kills N] [--seed S] [--max-delay MS] "
               "[--tool PATH] [--dir DIR] [--keep]\n");
  return 2;
}
