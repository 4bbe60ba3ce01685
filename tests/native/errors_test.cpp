// The error handler and the HTML log: which errors pass, the message, the
// exact bytes of the log across runs, the box, and the end of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

#include "app_support.h"
#include "common/callstack.h"
#include "common/date.h"
#include "common/settings.h"
#include "errors/errorsys.h"
#include "register/order_stage.h"
#include "register/record_save.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/error_codes.h"
#include "storage/file.h"
#include "support/fault_fs.h"

namespace vardello::errors {
namespace {

namespace fs = std::filesystem;

struct ProcessEnded {};

struct Box {
  std::string text, title;
  int shown = 0;
};

// Runs in a fresh working directory with the box and the process end caught.
class ErrorSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_format_ = settings().date_format;
    settings().date_format = "dd/mm/yyyy";
    set_net_error(false);
    set_stop_box([this](const std::string& text, const std::string& title) {
      box_.text = text;
      box_.title = title;
      ++box_.shown;
    });
    set_process_end([] { throw ProcessEnded{}; });
    previous_handler_ = set_error_handler(DEFERROR);
  }
  void TearDown() override {
    set_error_handler(previous_handler_);
    set_stop_box(nullptr);
    set_process_end(nullptr);
    set_startup_hook(nullptr);
    settings().date_format = saved_format_;
  }

  // Hands `e` to the handler the way a storage operation does and reports
  // whether the process would have ended.
  bool ends_process(Error e) {
    try {
      raise_error(e);
    } catch (const ProcessEnded&) {
      return true;
    }
    return false;
  }

  std::string log_text() { return test::read_file("ErrorLog.Htm"); }

  test::ScopedWorkDir dir_;
  Box box_;
  std::string saved_format_;
  ErrorHandler previous_handler_;
};

Error open_error(const std::string& file, int oscode) {
  Error e = Error::make(EG_OPEN, storage::subcode::driver::kOpenTable, storage::kSubsystemNtx);
  e.filename = file;
  e.oscode = oscode;
  e.can_retry = e.can_default = true;
  return e;
}

// Replaces the date and time of every entry, which depend on the clock.
std::string mask_clock(const std::string& log) {
  static const std::regex kClock(R"(Date:\d\d/\d\d/\d{4}  Time: \d\d:\d\d:\d\d)");
  return std::regex_replace(log, kClock, "Date:DATE  Time: TIME");
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string regex_quote(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

const char kHeader[] =
    "<HTML><HEAD><TITLE>Vexa Errorlog File</TITLE></HEAD><style> body{ font-family: "
    "sans-serif;background-color: #ffffff;font-size: 75%;color: #000000;}h1{font-family: "
    "sans-serif;font-size: 150%;color: #0000cc;font-weight: bold;background-color: "
    "#f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style><BODY>\r\n"
    "<H1 Align=Center>Vexa Errorlog File</H1><BR>\r\n"
    "<HR>\r\n";

TEST(ErrorMessageTest, PartsInOrder) {
  struct Case {
    int severity;
    std::string subsystem, description, filename, operation;
    const char* expected;
  } cases[] = {
      {2, "DBFNTX", "Open error", "zqvmailer.dbf", "",
       "Error DBFNTX/1001  Open error: zqvmailer.dbf"},
      {2, "DBCMD", "Workarea not in use", "", "DBCREATEINDEX",
       "Error DBCMD/1001  Workarea not in use: DBCREATEINDEX"},
      {2, "BASE", "Open error", "a.dbf", "FIELD", "Error BASE/1001  Open error: a.dbf"},
      {2, "BASE", "Open error", "", "", "Error BASE/1001  Open error"},
      {1, "BASE", "Open error", "", "", "Warning BASE/1001  Open error"},
      {0, "BASE", "Open error", "", "", "Warning BASE/1001  Open error"},
      {3, "", "Open error", "", "", "Error ?\?\?/1001  Open error"},
  };
  for (const Case& c : cases) {
    Error e = Error::make(EG_OPEN, 1001, c.subsystem);
    e.severity = c.severity;
    e.description = c.description;
    e.filename = c.filename;
    e.operation = c.operation;
    e.oscode = 2;  // the operating-system part is DEFERROR's, not the message's
    EXPECT_EQ(ERRORMESSAGE(e), c.expected);
  }
}

TEST_F(ErrorSysTest, PassingErrorsSetNetErrAndLeaveNoLog) {
  struct Case {
    int gencode, oscode;
    bool can_default, passes, neterr;
  } cases[] = {
      {EG_ZERODIV, 0, true, true, false},   {EG_OPEN, 32, true, true, true},
      {EG_APPENDLOCK, 0, true, true, true}, {EG_OPEN, 32, false, false, false},
      {EG_OPEN, 2, true, false, false},     {EG_APPENDLOCK, 0, false, false, false},
      {EG_CREATE, 32, true, false, false},  {EG_NOTABLE, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gencode " << c.gencode << " oscode " << c.oscode);
    fs::remove("ErrorLog.Htm");
    set_net_error(false);
    box_ = Box{};
    Error e = Error::make(c.gencode, 1001, "DBFNTX");
    e.oscode = c.oscode;
    e.can_default = c.can_default;
    if (c.passes) {
      EXPECT_EQ(DEFERROR(e), ErrorAnswer::use_default);
      EXPECT_FALSE(fs::exists("ErrorLog.Htm"));
      EXPECT_EQ(box_.shown, 0);
    } else {
      EXPECT_TRUE(ends_process(e));
      EXPECT_TRUE(fs::exists("ErrorLog.Htm"));
      EXPECT_EQ(box_.shown, 1);
    }
    EXPECT_EQ(net_error(), c.neterr);
  }
}

TEST_F(ErrorSysTest, FirstRunWritesHeaderLaterRunsAppendEntries) {
  {
    ProcFrame procedure("MAIN");
    ASSERT_TRUE(ends_process(open_error("zqvmailer.dbf", 2)));
  }
  const std::string first_entry =
      "<p class=\"updated\">Date:DATE  Time: TIME<BR>\r\n"
      "Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)</p><BR>\r\n";
  const std::string log1 = mask_clock(log_text());
  ASSERT_EQ(log1.rfind(kHeader + first_entry, 0), 0u) << log1;
  // One call line for MAIN and the separator.
  EXPECT_TRUE(std::regex_match(log1.substr(sizeof(kHeader) - 1 + first_entry.size()),
                               std::regex("Called from MAIN\\(\\d+\\)\r\n<BR>\r\n<HR>\r\n")))
      << log1;
  EXPECT_EQ(box_.title, "Program Error");
  EXPECT_EQ(box_.text.rfind("Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)\r\n\r\n"
                            "Called from MAIN(",
                            0),
            0u)
      << box_.text;

  // The next failing run appends after the separator, no second header, and
  // a warning ends the process just the same.
  Error warning =
      Error::make(EG_NOTABLE, storage::subcode::dbcmd::kNoTable, storage::kSubsystemDbcmd);
  warning.operation = "DBCREATEINDEX";
  warning.severity = ES_WARNING;
  ASSERT_TRUE(ends_process(warning));
  const std::string log2 = mask_clock(log_text());
  EXPECT_EQ(log2, log1 +
                      "<p class=\"updated\">Date:DATE  Time: TIME<BR>\r\n"
                      "Warning DBCMD/2001  Workarea not in use: DBCREATEINDEX</p><BR>\r\n"
                      "<HR>\r\n");
  EXPECT_EQ(box_.text, "Warning DBCMD/2001  Workarea not in use: DBCREATEINDEX\r\n\r\n");
  EXPECT_EQ(box_.shown, 2);
}

TEST_F(ErrorSysTest, EmptyLogFileGetsTheHeaderFirst) {
  test::write_file("ErrorLog.Htm", "");
  ASSERT_TRUE(ends_process(open_error("zqvmailer.dbf", 2)));
  const std::string log = mask_clock(log_text());
  EXPECT_EQ(
      log.rfind(std::string(kHeader) + "<p class=\"updated\">Date:DATE  Time: TIME<BR>\r\n", 0), 0u)
      << log;
}

TEST_F(ErrorSysTest, EntryShowsTheDateInTheFormatInForce) {
  ASSERT_TRUE(ends_process(open_error("x.dbf", 3)));
  const std::string today = Date::today().to_text();  // dd/mm/yyyy
  EXPECT_NE(log_text().find("<p class=\"updated\">Date:" + today + "  Time: "), std::string::npos);
}

TEST_F(ErrorSysTest, CallLinesInnermostFirstInLogAndBox) {
  ProcFrame main_procedure("MAIN");
  const int main_line = __LINE__ + 1;
  ProcFrame::note(CallSite());
  {
    ProcFrame replacer_procedure("REPLACER");
    const int replacer_line = __LINE__ + 1;
    ProcFrame::note(CallSite());
    Error e = Error::make(EG_WRITE, storage::subcode::driver::kWrite, storage::kSubsystemNtx);
    e.filename = "zqvmailer.dbf";
    e.oscode = 112;
    ASSERT_TRUE(ends_process(e));
    const std::string calls = "Called from REPLACER(" + std::to_string(replacer_line) +
                              ")\r\nCalled from MAIN(" + std::to_string(main_line) + ")\r\n";
    EXPECT_EQ(box_.text,
              "Error DBFNTX/1011  Write error: zqvmailer.dbf (DOS Error 112)\r\n\r\n" + calls);
    const std::string log = log_text();
    EXPECT_NE(log.find("Called from REPLACER(" + std::to_string(replacer_line) +
                       ")\r\n<BR>\r\nCalled from MAIN(" + std::to_string(main_line) +
                       ")\r\n<BR>\r\n<HR>\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(ErrorSysTest, OutsideTextIsEscapedInTheLogOnly) {
  const std::string name = "<b>R&D \"mail\"</b>.dbf";
  ASSERT_TRUE(ends_process(open_error(name, 2)));
  const std::string log = log_text();
  EXPECT_NE(
      log.find("Open error: &lt;b&gt;R&amp;D &quot;mail&quot;&lt;/b&gt;.dbf (DOS Error 2)</p>"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("<b>"), std::string::npos);
  EXPECT_EQ(box_.text, "Error DBFNTX/1001  Open error: " + name + " (DOS Error 2)\r\n\r\n");

  EXPECT_THROW(MSGVEXAERROR("Control: <x> Of Form_1 Not defined. Program Terminated"),
               ProcessEnded);
  EXPECT_NE(log_text().find("Control: &lt;x&gt; Of Form_1"), std::string::npos);
}

TEST_F(ErrorSysTest, DefinitionErrorEntry) {
  const std::string text = "Window: Form_9 is not defined. Program terminated";
  try {
    ProcFrame procedure("_ACTIVATEWINDOW");
    MSGVEXAERROR(text);
  } catch (const ProcessEnded&) {
  }
  EXPECT_EQ(box_.title, "Program Error");
  EXPECT_EQ(
      box_.text.rfind(VEXAVERSION() + "\r\n" + text + "\r\n\r\nCalled from _ACTIVATEWINDOW(", 0),
      0u)
      << box_.text;
  const std::string log = mask_clock(log_text());
  EXPECT_TRUE(std::regex_search(
      log, std::regex("<HR>\r\nDate:DATE  Time: TIME<BR>\r\nError: " + regex_quote(VEXAVERSION()) +
                      "<BR>\r\n" + text +
                      "<BR>\r\nCalled from _ACTIVATEWINDOW\\(\\d+\\)\r\n<BR>\r\n"
                      "<HR>\r\n$")))
      << log;
}

TEST_F(ErrorSysTest, VersionTextHasNameNumberAndDate) {
  EXPECT_TRUE(std::regex_match(VEXAVERSION(), std::regex(R"(.+ \d+\.\d+ \(\d{4}\.\d\d\.\d\d\))")))
      << VEXAVERSION();
}

TEST_F(ErrorSysTest, TrailingBlanksCutBeforeTheBreak) {
  LogHandle log = HTML_INI("lines.htm", "T");
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(HTML_LINETEXT(log, "text   "));
  EXPECT_TRUE(HTML_LINETEXT(log, "call\r\n"));
  EXPECT_TRUE(HTML_LINETEXT(log, "   "));
  EXPECT_TRUE(HTML_LINE(log));
  std::fclose(log);
  const std::string text = test::read_file("lines.htm");
  const std::string style = std::string(kHeader).substr(
      std::string(kHeader).find("<style>"),
      std::string(kHeader).find("<BODY>") - std::string(kHeader).find("<style>"));
  EXPECT_EQ(text, "<HTML><HEAD><TITLE>T</TITLE></HEAD>" + style +
                      "<BODY>\r\n<H1 Align=Center>T</H1><BR>\r\n"
                      "text<BR>\r\ncall\r\n<BR>\r\n<BR>\r\n<HR>\r\n");
}

TEST_F(ErrorSysTest, UnwritableLogStillShowsTheBoxAndEnds) {
  fs::create_directory("ErrorLog.Htm");  // neither openable nor creatable as a file
  EXPECT_TRUE(ends_process(open_error("zqvmailer.dbf", 2)));
  EXPECT_EQ(box_.shown, 1);
  EXPECT_EQ(box_.text, "Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)\r\n\r\n");
}

TEST_F(ErrorSysTest, ErrorsysInstallsTheHandlerThenStartsTheWindowLayer) {
  set_error_handler(nullptr);
  std::vector<std::string> order;
  set_startup_hook([&] {
    // The handler is in place when the window layer starts.
    Error e = open_error("zqvmailer.dbf", 32);
    order.push_back(raise_error(e) == ErrorAnswer::use_default ? "handler" : "none");
    order.push_back("window layer");
  });
  ERRORSYS();
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "window layer"}));
  EXPECT_TRUE(net_error());
  EXPECT_TRUE(ends_process(open_error("zqvmailer.dbf", 2)));
}

TEST_F(ErrorSysTest, FatalErrorClosesTablesBeforeTheEnd) {
  ASSERT_FALSE(reg::create_register_table("zqvmailer.dbf"));
  using namespace storage;
  ASSERT_TRUE(DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer.dbf")));
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT("REFERENCE", Value::character("kept"));
  const auto size_before = fs::file_size("zqvmailer.dbf");
  ASSERT_TRUE(ends_process(open_error("other.dbf", 2)));
  EXPECT_FALSE(USED());
  // The appended record reached the file, with the header and the mark.
  const std::string table = vardello::test::read_file("zqvmailer.dbf");
  EXPECT_EQ(table.size(), size_before + 171);
  EXPECT_EQ(table[4], 1);
  EXPECT_NE(table.find("kept"), std::string::npos);
  EXPECT_EQ(table.back(), '\x1A');
}

TEST_F(ErrorSysTest, ErrorWhileClosingIsLoggedWithoutStartingOver) {
  ASSERT_FALSE(reg::create_register_table("zqvmailer.dbf"));
  using namespace storage;
  {
    storage::test::FaultFileSystem failing;
    storage::test::ScopedFileSystem use(failing);
    ASSERT_TRUE(DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer.dbf")));
    ASSERT_TRUE(DBAPPEND());
    // Every write from now on fails with "disk full": the record written back
    // by the close does.
    failing.fail_next(storage::test::FileOp::write, 1, 112, /*partial=*/false, /*sticky=*/true);
    EXPECT_TRUE(ends_process(open_error("other.dbf", 2)));
  }
  EXPECT_FALSE(USED());
  // One box, for the error that ended the run; both errors in the log, the
  // one from the close after it.
  EXPECT_EQ(box_.shown, 1);
  EXPECT_EQ(box_.text, "Error DBFNTX/1001  Open error: other.dbf (DOS Error 2)\r\n\r\n");
  const std::string log = log_text();
  const auto first = log.find("Open error: other.dbf");
  const auto second = log.find("Write error: zqvmailer.dbf (DOS Error 112)");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
}

// A close whose writes fail reports the failure once: the error that ends
// the process, not again for each step of the close and for the close of
// every table that follows it.
// Proves R7: a failure during the close is one log entry.
TEST_F(ErrorSysTest, FailedCloseWritesOneEntry) {
  using storage::test::FileOp;
  struct Case {
    const char* name;
    FileOp op;
    bool sticky;
    const char* error;
  } cases[] = {
      {"record write refused", FileOp::write, false, "Write error: zqvmailer.dbf (DOS Error 112)"},
      {"every write refused", FileOp::write, true, "Write error: zqvmailer.dbf (DOS Error 112)"},
      {"commit refused", FileOp::commit, false, "Write error: zqvmailer.dbf (DOS Error 112)"},
  };
  struct Close {
    const char* name;
    std::function<void()> run;
    int entries;  // in the log afterwards
  } closes[] = {
      {"DBCLOSEAREA", [] { storage::DBCLOSEAREA(); }, 1},
      {"DBCLOSEALL", [] { storage::DBCLOSEALL(); }, 1},
      // Another error ends the process, which closes the table: that error
      // and the close's.
      {"after another error",
       [] {
         Error e = open_error("other.dbf", 2);
         raise_error(e);
       },
       2},
  };
  for (const Case& c : cases) {
    for (const Close& close : closes) {
      SCOPED_TRACE(std::string(c.name) + ", " + close.name);
      fs::remove("ErrorLog.Htm");
      fs::remove("zqvmailer.dbf");
      box_ = Box{};
      ASSERT_FALSE(reg::create_register_table("zqvmailer.dbf"));
      storage::test::FaultFileSystem failing;
      storage::test::ScopedFileSystem use(failing);
      ASSERT_TRUE(
          storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer.dbf")));
      reg::order_stage();
      ASSERT_TRUE(storage::DBAPPEND());
      storage::FIELD_PUT("SENDDATE", Value::date(Date::from_ymd(2024, 1, 5)));
      failing.fail_next(c.op, 1, 112, /*partial=*/false, c.sticky);
      bool ended = false;
      try {
        close.run();
      } catch (const ProcessEnded&) {
        ended = true;
      }
      failing.heal();
      EXPECT_TRUE(ended);
      EXPECT_EQ(box_.shown, 1);
      const std::string log = log_text();
      EXPECT_EQ(count_of(log, "<p class=\"updated\">"), close.entries) << log;
      EXPECT_NE(log.find(c.error), std::string::npos) << log;
      // The end hook of the test left the close by an exception; the real
      // one ends the process.
      storage::DBCLOSEALL();
    }
  }
}

// One failed index write during a save is one entry in the log: the close
// that the handler runs finishes the key update the failure interrupted (it
// does not take the index for damaged because its cache no longer holds the
// record's old key) and commits the table; the index files it leaves are
// sound.
// Proves R7 and R8: one entry for a failed index write, and the close commits.
TEST_F(ErrorSysTest, FailedIndexWriteDuringASaveIsOneEntryAndTheCloseCommitsTheTable) {
  using storage::test::FileOp;
  using storage::test::FileOpRecord;
  for (const char* index : {"theorder.ntx", "theorder2.ntx"}) {
    SCOPED_TRACE(index);
    fs::remove("ErrorLog.Htm");
    fs::remove("zqvmailer.dbf");
    box_ = Box{};
    ASSERT_FALSE(reg::create_register_table("zqvmailer.dbf"));
    storage::test::FaultFileSystem failing;
    storage::test::ScopedFileSystem use(failing);
    ASSERT_TRUE(
        storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer.dbf")));
    for (int n = 1; n <= 120; ++n) {
      ASSERT_TRUE(storage::DBAPPEND());
      storage::FIELD_PUT("SENDDATE", Value::date(Date::from_ymd(2024, 1 + n % 12, 1 + n % 28)));
    }
    reg::order_stage();
    ASSERT_EQ(box_.shown, 0);

    // The amend moves record 7 to another date; the first page write of the
    // index fails, and every commit after it is noted.
    bool failed = false;
    std::vector<std::string> committed;
    failing.observer = [&](const FileOpRecord& r) {
      if (failed && r.op == FileOp::commit) committed.push_back(r.path);
      if (failed || r.op != FileOp::write || r.path != index || r.offset == 0) return;
      failed = true;
      failing.fail_at(r.number, 112);
    };
    reg::EntryValues values;
    values.senddate = Value::date(Date::from_ymd(2023, 3, 3));
    values.reference = "amended";
    bool ended = false;
    try {
      reg::save_entry(values, true, Value::integer(7));
    } catch (const ProcessEnded&) {
      ended = true;
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(ended);
    failing.heal();
    failing.observer = nullptr;
    EXPECT_FALSE(storage::USED());
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "<p class=\"updated\">"), 1) << log;
    EXPECT_NE(log.find(std::string("Write error: ") + index + " (DOS Error 112)"),
              std::string::npos)
        << log;
    EXPECT_NE(std::find(committed.begin(), committed.end(), "zqvmailer.dbf"), committed.end())
        << "the close did not commit the table";

    // What the close left: the amended record, and both indexes sound.
    ASSERT_TRUE(
        storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer.dbf")));
    ASSERT_TRUE(storage::ORDLISTADD(Value::character("theorder")));
    ASSERT_TRUE(storage::ORDLISTADD(Value::character("theorder2")));
    storage::DBGOTO(Value::integer(7));
    EXPECT_EQ(storage::FIELD_GET("SENDDATE").as_date(), Date::from_ymd(2023, 3, 3));
    auto* area = dynamic_cast<storage::NtxArea*>(storage::current_area());
    ASSERT_NE(area, nullptr);
    std::string problem, summary;
    EXPECT_TRUE(area->VerifyOrders(problem, summary)) << problem;
    storage::DBCLOSEALL();
    EXPECT_EQ(box_.shown, 1);
  }
}

}  // namespace
}  // namespace vardello::errors
