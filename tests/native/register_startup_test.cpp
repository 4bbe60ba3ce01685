// The register's start-up sequence, run the way the program runs it: in a
// child process with its own working directory, ending through the error
// handler or after the window stage. The window stage here is a stand-in that
// prints what it finds, since the real one belongs to the Windows program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "app_support.h"
#include "common/callstack.h"
#include "common/date.h"
#include "common/settings.h"
#include "register/register.h"
#include "register/record_save.h"
#include "register/register_table.h"
#include "register/startup.h"
#include "storage/dbcmd.h"
#include "storage/file.h"
#include "support/fault_fs.h"
#include "support/scoped_error_handler.h"

namespace vardello::reg {

// The window stage this test program hands to MAIN: reports the state MAIN
// leaves behind. With a file "fail-in-window-stage" in the working directory
// it reads a field that does not exist, so the error is raised inside the
// window stage.
void reporting_window_stage(CallSite where) {
  ProcFrame procedure("TEST_WINDOW_STAGE", where);
  using namespace storage;
  std::printf("window stage\n");
  std::printf("date format %s\n", settings().date_format.c_str());
  std::printf("area %d alias %s\n", SELECT(), ALIAS().c_str());
  std::printf("order %d recno %u of %u eof %d bof %d\n", INDEXORD(), RECNO(), RECCOUNT(),
              EOF_() ? 1 : 0, BOF() ? 1 : 0);
  std::printf("BANNER %s\n", run_state.BANNER.c_str());
  std::printf("MARIEDIT %d RECORDER %lld GETOUT %d\n", run_state.amending ? 1 : 0,
              static_cast<long long>(run_state.remembered_record.as_numeric().integer),
              run_state.may_close ? 1 : 0);
  std::printf("BCOLOR %06x CCOLOR %06x\n", run_state.BCOLOR().native(),
              run_state.CCOLOR().native());
  std::fflush(stdout);
  if (std::filesystem::exists("fail-in-window-stage")) {
    FIELD_GET("NOSUCHFIELD");
  }
}

namespace {

namespace fs = std::filesystem;
using test::read_file;

struct ChildRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs the program's start (error handler, MAIN, close) in a child process
// whose working directory is `dir`; with `arm`, on the fault-injecting file
// system, which `arm` tells what to fail.
ChildRun run_program_in(const fs::path& dir,
                        const std::function<void(storage::test::FaultFileSystem&)>& arm = nullptr) {
  const fs::path out = dir / "child.out", err = dir / "child.err";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
      _exit(91);
    }
    storage::test::FaultFileSystem faults;
    storage::test::ScopedFileSystem use(faults);
    if (arm) arm(faults);
    const int code = start_program(reporting_window_stage);
    std::fflush(nullptr);
    _exit(code);
  }
  ChildRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  run.out = read_file(out);
  run.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Answers every error of the test's own table set-up with a failure.
class SetupErrors {
 public:
  SetupErrors()
      : handler_([](Error& e) {
          ADD_FAILURE() << "storage error " << e.gencode << "/" << e.subcode << " " << e.filename
                        << e.operation;
          return ErrorAnswer::break_off;
        }) {}

 private:
  ::vardello::test::ScopedErrorHandler handler_;
};

struct Rec {
  Date date;
  const char* type;
};

// zqvmailer.dbf in the working directory with `records`.
void make_register(const std::vector<Rec>& records) {
  ASSERT_FALSE(reg::create_register_table(reg::kRegisterFile));
  SetupErrors errors;
  using namespace storage;
  ASSERT_TRUE(DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterFile)));
  for (const Rec& r : records) {
    ASSERT_TRUE(DBAPPEND());
    FIELD_PUT(reg::kSendDate, Value::date(r.date));
    FIELD_PUT(reg::kType, Value::character(r.type));
    FIELD_PUT(reg::kReference, Value::character("REF"));
  }
  DBCLOSEALL();
}

std::string entries_without_clock(const std::string& log) {
  static const std::regex kClock(R"(Date:\d\d/\d\d/\d{4}  Time: \d\d:\d\d:\d\d)");
  return std::regex_replace(log, kClock, "Date:DATE  Time: TIME");
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StartupTest : public ::testing::Test {
 protected:
  test::ScopedWorkDir dir_;
};

TEST_F(StartupTest, MissingTableIsLoggedShownAndEndsWithExitCodeZero) {
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const ChildRun run = run_program_in(dir_.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("window stage"), std::string::npos) << run.out;
    // The box: its title and text (standard error stands in for it natively).
    EXPECT_NE(run.err.find("Program Error\nError DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error "
                           "2)\r\n\r\nCalled from MAIN("),
              std::string::npos)
        << run.err;
  }
  const std::string log = entries_without_clock(read_file("ErrorLog.Htm"));
  const std::regex entry(
      "<p class=\"updated\">Date:DATE  Time: TIME<BR>\r\n"
      "Error DBFNTX/1001  Open error: zqvmailer.dbf \\(DOS Error 2\\)</p><BR>\r\n"
      "Called from MAIN\\(\\d+\\)\r\n<BR>\r\n<HR>\r\n");
  EXPECT_EQ(count_of(log, "<TITLE>Vexa Errorlog File</TITLE>"), 1) << log;
  EXPECT_EQ(
      std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator()), 2)
      << log;
  EXPECT_FALSE(fs::exists(reg::kNewestFirstIndexFile));
  EXPECT_FALSE(fs::exists(reg::kOldestFirstIndexFile));
}

TEST_F(StartupTest, EmptyTableReachesTheWindowStageOnThePhantomRecord) {
  make_register({});
  const ChildRun run = run_program_in(dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "window stage\n"
            "date format dd/mm/yyyy\n"
            "area 1 alias ZQVMAILER\n"
            "order 1 recno 1 of 0 eof 1 bof 1\n"
            "BANNER " +
                std::string(kBanner) +
                "\n"
                "MARIEDIT 0 RECORDER 0 GETOUT 0\n"
                // A blank TYPE is incoming (light blue), an empty date grey.
                "BCOLOR ffe1ca CCOLOR dcdcdc\n");
  EXPECT_FALSE(fs::exists("ErrorLog.Htm"));
  EXPECT_EQ(fs::file_size(reg::kNewestFirstIndexFile), 2048u);
  EXPECT_EQ(fs::file_size(reg::kOldestFirstIndexFile), 2048u);
}

TEST_F(StartupTest, StartsOnTheNewestRecordInOrderOne) {
  const Date today = Date::today();
  make_register({{Date::from_ymd(2001, 5, 1), "In Bound"},
                 {today, "Out Bound"},
                 {Date(), "Out Bound"},
                 {Date::from_ymd(2020, 2, 29), "In Bound"}});
  const std::string before = read_file(reg::kRegisterFile);
  const ChildRun run = run_program_in(dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("order 1 recno 2 of 4 eof 0 bof 0\n"), std::string::npos) << run.out;
  // Record 2: outgoing (yellow) and dated today (light green).
  EXPECT_NE(run.out.find("BCOLOR 00ffff CCOLOR 2fffad\n"), std::string::npos) << run.out;
  // The start-up reads the table and writes only the index files.
  EXPECT_EQ(read_file(reg::kRegisterFile), before);
}

TEST_F(StartupTest, TableHeldByAnotherProcessEndsInWorkareaNotInUse) {
  make_register({{Date::from_ymd(2010, 1, 1), "In Bound"}});
  const std::string before = read_file(reg::kRegisterFile);
  std::unique_ptr<storage::File> held;
  ASSERT_FALSE(storage::platform_file_system().open(
      reg::kRegisterFile, storage::OpenMode::read_write, storage::ShareMode::exclusive, held));
  const ChildRun run = run_program_in(dir_.path());
  held.reset();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("window stage"), std::string::npos) << run.out;
  const std::string log = read_file("ErrorLog.Htm");
  // The sharing violation itself passed quietly: only the order stage's
  // error is in the log.
  EXPECT_EQ(log.find("Open error"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "Workarea not in use"), 1) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("Error DBCMD/2001  Workarea not in use"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("Called from MAIN\\(\\d+\\)\r\n<BR>\r\n<HR>")))
      << log;
  EXPECT_NE(run.err.find("Workarea not in use"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(reg::kRegisterFile), before);
}

// Another program holds a freshly built index for a moment as the order stage
// reopens it: the open's sharing violation is reported like any other
// failure of the start-up, not let pass, which would leave the register
// without that order.
TEST_F(StartupTest, IndexHeldWhenReopenedEndsInItsOpenError) {
  struct Case {
    std::uint64_t open;  // the table's open is the first, the indexes' follow
    const char* file;
  } cases[] = {{2, "theorder.ntx"}, {3, "theorder2.ntx"}};
  make_register({{Date::from_ymd(2010, 1, 1), "In Bound"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove("ErrorLog.Htm");
    const ChildRun run = run_program_in(dir_.path(), [&](storage::test::FaultFileSystem& faults) {
      faults.fail_next(storage::test::FileOp::open, c.open, 32);
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("window stage"), std::string::npos) << run.out;
    const std::string message =
        "Error DBFNTX/1003  Open error: " + std::string(c.file) + " (DOS Error 32)";
    const std::string log = read_file("ErrorLog.Htm");
    EXPECT_EQ(count_of(log, "<p class=\"updated\">"), 1) << log;
    EXPECT_NE(log.find(message + "</p><BR>\r\nCalled from "), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Called from MAIN\\(\\d+\\)\r\n<BR>\r\n<HR>")))
        << log;
    EXPECT_NE(run.err.find("Program Error\n" + message + "\r\n\r\nCalled from "), std::string::npos)
        << run.err;
  }
}

TEST_F(StartupTest, ErrorInTheWindowStageNamesBothProcedures) {
  make_register({{Date::from_ymd(2010, 1, 1), "In Bound"}});
  test::write_file("fail-in-window-stage", "");
  const ChildRun run = run_program_in(dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  const std::string log = read_file("ErrorLog.Htm");
  EXPECT_TRUE(std::regex_search(
      log, std::regex("Error BASE/1003  Variable does not exist: NOSUCHFIELD</p><BR>\r\n"
                      "Called from TEST_WINDOW_STAGE\\(\\d+\\)\r\n<BR>\r\n"
                      "Called from MAIN\\(\\d+\\)\r\n<BR>\r\n<HR>\r\n$")))
      << log;
  // The tables were closed before the process ended: the table is whole.
  EXPECT_EQ(read_file(reg::kRegisterFile).back(), '\x1A');
}

TEST_F(StartupTest, ColourCallbacksFollowTypeAndDate) {
  const Date today = Date::today();
  make_register({{today, "Out Bound"},
                 {Date::from_julian(today.julian() - 1), "In Bound"},
                 {Date(), ""},
                 {Date::from_julian(today.julian() + 1), "Others"},
                 {today, "O"}});
  SetupErrors errors;
  using namespace storage;
  ASSERT_TRUE(DBUSEAREA(Value::logical(false), Value(), Value::character(reg::kRegisterFile)));
  const Colour yellow{255, 255, 0}, blue{202, 225, 255}, green{173, 255, 47}, grey{220, 220, 220};
  // "Others" starts with "O" as well: the test is on the first letter only.
  const Colour expected[][2] = {
      {yellow, green}, {blue, grey}, {blue, grey}, {yellow, grey}, {yellow, green}};
  for (RecordNumber n = 1; n <= 5; ++n) {
    DBGOTO(Value::integer(n));
    EXPECT_EQ(COLOROW(), expected[n - 1][0]) << "record " << n;
    EXPECT_EQ(COLOROW2(), expected[n - 1][1]) << "record " << n;
  }
  DBCLOSEALL();
}

}  // namespace
}  // namespace vardello::reg

namespace vardello::reg {
namespace {

// The form's save cuts a text that is longer than its field after its last
// whole character: in a double-byte code page not between the two bytes of
// one, in a single-byte one exactly at the field's length, as the storage
// would.
TEST(EntrySaveTest, ATooLongTextIsCutAfterItsLastWholeCharacter) {
  test::ScopedWorkDir dir;
  make_register({});
  SetupErrors errors;
  ASSERT_TRUE(storage::DBUSEAREA(Value::logical(false), Value(),
                                 Value::character(kRegisterFile)));
  // FROM holds 20 bytes: "a" and nine-and-a-half 税 (90 C5) in 932.
  std::string origin = "a";
  for (int i = 0; i < 10; ++i) origin += "\x90\xC5";
  struct Case {
    int code_page;
    std::string stored;
  } cases[] = {
      {932, origin.substr(0, 19) + " "},  // the lone lead byte left out
      {1252, origin.substr(0, 20)},
      {1251, origin.substr(0, 20)},
  };
  for (const Case& c : cases) {
    EntryValues values;
    values.senddate = Value::date(Date::from_ymd(2024, 3, 1));
    values.from = origin;
    values.code_page = c.code_page;
    save_entry(values, false, Value());
    EXPECT_EQ(storage::FIELD_GET(kFrom).as_character(), c.stored) << c.code_page;
  }
  storage::DBCLOSEALL();
}

}  // namespace
}  // namespace vardello::reg
