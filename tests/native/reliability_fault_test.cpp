// Injected faults: a whole working session (open, both index rebuilds,
// appends with key maintenance, amends, searches, close) runs in a child
// process under the real error handler, once without faults and then once
// for every file operation it performs, with that operation failed. Each run
// must end cleanly (exit code 0, no signal, no hang) with the failure in
// ErrorLog.Htm as the error the storage names for it (open, create, read or
// write error, with the OS code), nothing reported as saved after it, and on
// restart every record saved before the fault intact, the indexes rebuilt by
// `vardello-tool reindex` and passing `vardello-tool check`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "storage_support.h"

namespace vardello::reliability {
namespace {

namespace fs = std::filesystem;
using storage::test::read_file;

constexpr std::uint64_t kSeed = 20240105;
constexpr std::uint32_t kBase = 120;  // records before the session: several index pages

// A scratch folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string base_table() {
  storage::test::TableBuilder b = storage::test::register_table();
  for (std::uint32_t id = 1; id <= kBase; ++id)
    b.records.push_back(record_image(make_record(kSeed, id, 0)));
  return b.bytes();
}

struct Session {
  int code = 0;
  bool timed_out = false;
  std::vector<std::string> lines;
  std::string log;  // ErrorLog.Htm, "" when none was written

  bool said(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  std::string transcript() const {
    std::string t;
    for (const std::string& l : lines) t += "  " + l + "\n";
    return t;
  }
};

Session run_session(const fs::path& dir, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {VARDELLO_SESSION_PATH, std::to_string(kSeed),
                                   std::to_string(kBase)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  ChildProcess child;
  Session s;
  if (!child.start(argv, dir.string())) {
    s.code = -1000;
    s.lines = {"cannot start " + argv[0] + ": " + child.start_error()};
    return s;
  }
  s.code = child.wait(30000);
  s.timed_out = child.timed_out();
  s.lines = split_lines(child.output());
  if (fs::exists(dir / "ErrorLog.Htm")) s.log = read_file((dir / "ErrorLog.Htm").string());
  return s;
}

// What the session reported saved, checked against the table file: every
// saved record holds exactly its bytes, the change in flight (if any) is
// there completely or not at all, and no other record exists. Returns the
// problems found ("" when none).
std::string check_saved_records(const fs::path& dir, const Session& s) {
  std::vector<std::uint32_t> versions(kBase, 0);
  std::map<std::uint32_t, std::uint32_t> in_flight;  // record -> version being written
  std::uint32_t appending = 0;
  for (const std::string& line : s.lines) {
    std::istringstream in(line);
    std::string tag;
    std::uint32_t a = 0, b = 0;
    in >> tag >> a >> b;
    if (tag == "a") {
      appending = a;
      in_flight[a] = 0;
    } else if (tag == "b") {
      in_flight[a] = b;
    } else if (tag == "S") {
      versions.push_back(0);
      appending = 0;
      in_flight.erase(a);
    } else if (tag == "A") {
      versions[a - 1] = b;
      in_flight.erase(a);
    }
  }
  const std::string bytes = read_file((dir / "zqvmailer.dbf").string());
  if (bytes.size() < static_cast<std::size_t>(kHeaderLength)) return "table shorter than header";
  const std::size_t whole = (bytes.size() - kHeaderLength) / kRecordLength;
  const std::size_t saved = versions.size();
  std::string problems;
  const std::size_t allowed = saved + (appending != 0 ? 1 : 0);
  if (whole < saved || whole > allowed) {
    problems += "the file holds " + std::to_string(whole) + " records, " + std::to_string(saved) +
                " were saved; ";
  }
  for (std::size_t i = 0; i < std::min(whole, allowed); ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(i + 1);
    const std::string on_disk = bytes.substr(kHeaderLength + i * kRecordLength, kRecordLength);
    if (i < saved && on_disk == record_image(make_record(kSeed, id, versions[i]))) continue;
    // A change in flight is there completely or not at all; a record appended
    // and amended in flight may hold either version.
    bool matched = false;
    if (auto it = in_flight.find(id); it != in_flight.end()) {
      matched = on_disk == record_image(make_record(kSeed, id, it->second)) ||
                (id == appending && on_disk == record_image(make_record(kSeed, id, 0)));
    }
    if (matched) continue;
    problems += "record " + std::to_string(id) + (i < saved ? " (saved)" : " (in flight)") +
                " is not intact; ";
  }
  return problems;
}

// Reindex and check by the tool, as the next start of the program would
// rebuild the indexes. "" when both succeed.
std::string reindex_and_check(const fs::path& dir) {
  std::string out;
  if (run_program({VARDELLO_TOOL_PATH, "reindex", "zqvmailer.dbf"}, dir.string(), out) != 0)
    return "reindex failed: " + out;
  if (run_program({VARDELLO_TOOL_PATH, "check", "zqvmailer.dbf"}, dir.string(), out) != 0)
    return "check failed: " + out;
  return "";
}

// The message lines of the log's entries ("Error DBFNTX/1011  Write error: ...").
std::vector<std::string> logged_messages(const std::string& log) {
  std::vector<std::string> messages;
  const std::vector<std::string> lines = split_lines(log);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("<p class=\"updated\">Date:", 0) == 0) {
      std::string m = lines[i + 1];
      const std::size_t end = m.find("</p><BR>");
      messages.push_back(end == std::string::npos ? m : m.substr(0, end));
    }
  }
  return messages;
}

struct Op {
  std::uint64_t number;
  std::string kind, path;
};

// The errors a failed operation of each kind may become.
const std::map<std::string, std::set<std::string>> kExpected = {
    {"open", {"Open error"}},
    {"create", {"Create error"}},
    {"create_temporary", {"Create error"}},
    {"read", {"Read error", "Corruption detected"}},
    {"write", {"Write error"}},
    {"size", {"Read error", "Write error"}},
    {"truncate", {"Write error"}},
    {"commit", {"Write error"}},
};

// How an operation is failed: with an OS code, or (`partial`) after moving
// half of its bytes, with an OS code or with none (a short count only).
struct Failure {
  int code;
  bool partial = false;
};

const std::map<std::string, std::vector<Failure>> kFailures = {
    {"open", {{5}}},
    {"create", {{5}}},
    {"create_temporary", {{3}}},
    {"read", {{23}, {0, true}}},
    {"write", {{112}, {112, true}, {0, true}}},
    {"size", {{6}}},
    {"truncate", {{112}}},
    {"commit", {{21}}},
    {"lock", {{33}}},
    {"unlock", {{158}}},
    {"remove", {{5}}},
};

std::string describe(const Failure& f) {
  return f.partial ? "half done, then code " + std::to_string(f.code)
                   : "code " + std::to_string(f.code);
}

class FaultWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ScratchDir dir;
    storage::test::write_file((dir.path() / "zqvmailer.dbf").string(), base_table());
    clean_ = new Session(run_session(dir.path(), {"--trace"}));
    for (const std::string& line : clean_->lines) {
      std::istringstream in(line);
      std::string tag;
      Op op;
      in >> tag >> op.number >> op.kind >> op.path;
      if (tag == "op") ops_.push_back(op);
    }
    clean_problems_ = check_saved_records(dir.path(), *clean_);
    for (const char* name : {"zqvmailer.dbf", "theorder.ntx", "theorder2.ntx"})
      clean_files_[name] = read_file((dir.path() / name).string());
    std::string out;
    clean_indexes_sound_ =
        run_program({VARDELLO_TOOL_PATH, "check", "zqvmailer.dbf"}, dir.path().string(), out) == 0;
  }
  static void TearDownTestSuite() {
    delete clean_;
    clean_ = nullptr;
  }

  // A run that went on to the end after its fault: only a short read may be
  // made up for (by reading again), and then every file must come out exactly
  // as without the fault.
  static bool Absorbed(const Op& op, const Failure& f, const fs::path& dir, const Session& s) {
    if (op.kind != "read" || !f.partial || f.code != 0 || !s.log.empty()) return false;
    for (const auto& [name, bytes] : clean_files_)
      if (read_file((dir / name).string()) != bytes) return false;
    return true;
  }

  // Runs the session with operation `op` failed and checks the outcome;
  // returns "" or what went wrong. `absorbed` is set for a fault the storage
  // made up for.
  static std::string FailOne(const Op& op, const Failure& f, bool sticky, bool& absorbed,
                             bool spill = false) {
    absorbed = false;
    ScratchDir dir;
    storage::test::write_file((dir.path() / "zqvmailer.dbf").string(), base_table());
    std::vector<std::string> args = {"--fail", std::to_string(op.number), std::to_string(f.code)};
    if (f.partial) args.push_back("--partial");
    if (sticky) args.push_back("--sticky");
    if (spill) args.push_back("--spill");
    const Session s = run_session(dir.path(), args);
    std::string where = "operation " + std::to_string(op.number) + " (" + op.kind + " " + op.path +
                        ", " + describe(f) + (sticky ? ", sticky" : "") + "): ";
    if (s.timed_out) return where + "the session hung\n" + s.transcript();
    if (s.code != 0) return where + "exit code " + std::to_string(s.code) + "\n" + s.transcript();
    // The path of the failed file, as this run named it (a temporary file's
    // name differs from run to run).
    const std::string fault = "FAULT " + std::to_string(op.number) + " " + op.kind + " ";
    std::string path;
    for (const std::string& line : s.lines)
      if (line.rfind(fault, 0) == 0) path = line.substr(fault.size());
    if (path.empty()) return where + "the fault was not met\n" + s.transcript();
    if (s.said("closed")) {
      absorbed = Absorbed(op, f, dir.path(), s);
      if (absorbed) return "";
      return where + "the session carried on as if nothing had failed\n" + s.transcript();
    }
    const std::vector<std::string> messages = logged_messages(s.log);
    if (messages.empty()) return where + "nothing logged\n" + s.transcript();
    // One failure, one entry: the failure itself, as the storage names it.
    // The close that follows neither logs it again nor logs what it did to
    // the files as another failure. A disk that has gone away fails the
    // close's writes too: each of those is a failure of its own, with the
    // disk's code, logged once, and none is taken for a damaged file.
    std::string all;
    for (const std::string& e : messages) all += "\n  " + e;
    if (!sticky && messages.size() != 1)
      return where + std::to_string(messages.size()) + " entries logged:" + all;
    const std::string dos_code = " (DOS Error " + std::to_string(f.code) + ")";
    for (std::size_t i = 1; i < messages.size(); ++i) {
      const std::string& later = messages[i];
      const bool repeated =
          std::find(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(i), later) !=
          messages.begin() + static_cast<std::ptrdiff_t>(i);
      if (repeated || later.find("Corruption detected") != std::string::npos ||
          later.size() < dos_code.size() ||
          later.compare(later.size() - dos_code.size(), dos_code.size(), dos_code) != 0)
        return where + "entries logged after the failure:" + all;
    }
    const std::string& m = messages.front();
    bool described = false;
    for (const std::string& d : kExpected.at(op.kind))
      described = described || m.find("  " + d + ": ") != std::string::npos;
    if (!described) return where + "logged \"" + m + "\"";
    // A temporary file that could not be created has no name yet: the error
    // names the index being built.
    const std::string file = path == "-" ? ".ntx" : fs::path(path).filename().string();
    if (m.find(": ") == std::string::npos || m.find(file, m.find(": ")) == std::string::npos)
      return where + "logged without the file name: \"" + m + "\"";
    const std::string dos = " (DOS Error " + std::to_string(f.code) + ")";
    const bool has_dos =
        m.size() >= dos.size() && m.compare(m.size() - dos.size(), dos.size(), dos) == 0;
    if (f.code != 0 && !has_dos) return where + "logged without the OS code: \"" + m + "\"";
    if (f.code == 0 && m.find("(DOS Error") != std::string::npos)
      return where + "a short count logged with an OS code: \"" + m + "\"";
    if (std::string p = check_saved_records(dir.path(), s); !p.empty())
      return where + p + "\n" + s.transcript();
    if (std::string p = reindex_and_check(dir.path()); !p.empty()) return where + p;
    return "";
  }

  static Session* clean_;
  static std::vector<Op> ops_;
  static std::string clean_problems_;
  static std::map<std::string, std::string> clean_files_;
  static bool clean_indexes_sound_;
};

Session* FaultWalk::clean_ = nullptr;
std::vector<Op> FaultWalk::ops_;
std::string FaultWalk::clean_problems_;
std::map<std::string, std::string> FaultWalk::clean_files_;
bool FaultWalk::clean_indexes_sound_ = false;

// Proves R5, R6 and R7 (the FaultWalk tests): every failed operation is its named
// error, one log entry, exit code 0, the saved records intact, and the rebuilt
// indexes pass the check.
TEST_F(FaultWalk, SessionWithoutFaultsSavesEverything) {
  ASSERT_EQ(clean_->code, 0) << clean_->transcript();
  EXPECT_TRUE(clean_->said("closed")) << clean_->transcript();
  EXPECT_EQ(clean_->log, "");
  EXPECT_EQ(clean_problems_, "");
  // Key maintenance alone, without a rebuild, leaves sound indexes.
  EXPECT_TRUE(clean_indexes_sound_);
  std::map<std::string, int> kinds;
  for (const Op& op : ops_) ++kinds[op.kind];
  std::string summary;
  for (const auto& [kind, n] : kinds) summary += " " + kind + " " + std::to_string(n);
  std::printf("session: %zu file operations:%s\n", ops_.size(), summary.c_str());
  // Every kind the storage needs for a session is in it.
  for (const char* kind : {"open", "create", "read", "write", "truncate", "commit"})
    EXPECT_GT(kinds[kind], 0) << kind;
}

TEST_F(FaultWalk, EveryOperationFailedOnce) {
  ASSERT_FALSE(ops_.empty());
  int runs = 0, absorbed_runs = 0, failures = 0;
  for (const Op& op : ops_) {
    for (const Failure& f : kFailures.at(op.kind)) {
      ++runs;
      bool absorbed = false;
      const std::string problem = FailOne(op, f, false, absorbed);
      absorbed_runs += absorbed ? 1 : 0;
      if (!problem.empty()) {
        ++failures;
        ADD_FAILURE() << problem;
        if (failures >= 10) FAIL() << "stopping after 10 failures";
      }
    }
  }
  std::printf("%d runs, one per operation and way of failing; %d short reads read again\n", runs,
              absorbed_runs);
}

// The start of a session whose index builds spill sorted runs to a temporary
// file, as they do for a large table: every operation up to the rebuilt
// orders (table open, run files written and read back, pages written),
// failed in every way.
TEST_F(FaultWalk, EveryOperationOfSpillingRebuildsFailedOnce) {
  ScratchDir dir;
  storage::test::write_file((dir.path() / "zqvmailer.dbf").string(), base_table());
  const Session clean = run_session(dir.path(), {"--trace", "--spill"});
  std::vector<Op> start;
  std::map<std::string, int> kinds;
  for (const std::string& line : clean.lines) {
    if (line.rfind("R ", 0) == 0) break;
    std::istringstream in(line);
    std::string tag;
    Op op;
    in >> tag >> op.number >> op.kind >> op.path;
    if (tag != "op") continue;
    start.push_back(op);
    ++kinds[op.kind];
  }
  ASSERT_GT(kinds["create_temporary"], 0);
  int failures = 0;
  for (const Op& op : start) {
    for (const Failure& f : kFailures.at(op.kind)) {
      bool absorbed = false;
      const std::string problem = FailOne(op, f, false, absorbed, true);
      if (!problem.empty()) {
        ++failures;
        ADD_FAILURE() << problem;
        if (failures >= 10) FAIL() << "stopping after 10 failures";
      }
    }
  }
  std::printf("%zu operations up to the rebuilt orders, %d with the temporary file\n", start.size(),
              kinds["create_temporary"]);
}

// A disk that goes away: from operation n on, everything fails. The process
// must still end cleanly with its log entry; what was saved stays.
TEST_F(FaultWalk, DiskGoneFromEveryTenthOperation) {
  ASSERT_FALSE(ops_.empty());
  int failures = 0;
  for (std::size_t i = 0; i < ops_.size(); i += 10) {
    const Op& op = ops_[i];
    bool absorbed = false;
    const std::string problem = FailOne(op, kFailures.at(op.kind).front(), true, absorbed);
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << problem;
      if (failures >= 10) FAIL() << "stopping after 10 failures";
    }
  }
}

}  // namespace
}  // namespace vardello::reliability
