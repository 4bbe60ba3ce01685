#include <gtest/gtest.h>

#include "common/callstack.h"
#include "common/date.h"
#include "common/error.h"
#include "common/random.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/value.h"

namespace vardello {
namespace {

TEST(DateTest, JulianAnchorsAndRoundTrips) {
  EXPECT_EQ(Date::from_ymd(2000, 1, 1).julian(), 2451545);
  EXPECT_EQ(Date::from_ymd(2012, 1, 1).julian(), 2455928);
  // Every day of a stretch that crosses century and leap-year rules.
  for (int jd = Date::from_ymd(1899, 12, 1).julian(); jd < Date::from_ymd(2101, 3, 1).julian();
       ++jd) {
    int y, m, d;
    Date::from_julian(jd).to_ymd(y, m, d);
    ASSERT_EQ(Date::from_ymd(y, m, d).julian(), jd) << y << "-" << m << "-" << d;
  }
}

TEST(DateTest, DtosFormsAndInvalidDates) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"        ", false}, {"00000000", false}, {"20230229", false}, {"2024-1-5", false},
      {"20240229", true},  {"19000229", false}, {"20000229", true},  {"99991231", true},
  };
  for (const auto& c : cases) {
    Date d = Date::from_dtos(c.text);
    EXPECT_EQ(!d.empty(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(d.to_dtos(), c.text);
    }
  }
  EXPECT_EQ(Date().to_dtos(), "        ");
}

TEST(DateTest, TextFollowsTheDateFormat) {
  const std::string saved = settings().date_format;
  settings().date_format = "dd/mm/yyyy";
  EXPECT_EQ(Date::from_ymd(2024, 1, 5).to_text(), "05/01/2024");
  EXPECT_EQ(Date().to_text(), "          ");
  // Every part zero-padded to its width, the year's last two digits for a
  // short year, other characters as they stand.
  const struct {
    const char* format;
    int y, m, d;
    const char* text;
  } cases[] = {
      {"dd/mm/yyyy", 1, 1, 1, "01/01/0001"},     {"dd/mm/yyyy", 987, 12, 31, "31/12/0987"},
      {"dd/mm/yyyy", 9999, 10, 9, "09/10/9999"}, {"mm/dd/yy", 2005, 3, 7, "03/07/05"},
      {"mm/dd/yy", 2000, 11, 30, "11/30/00"},    {"yyyy.mm.dd", 1999, 2, 28, "1999.02.28"},
      {"YY-MM-DD", 1901, 1, 10, "01-01-10"},     {"d m y", 2024, 6, 20, "20 06 24"},
  };
  for (const auto& c : cases) {
    settings().date_format = c.format;
    EXPECT_EQ(Date::from_ymd(c.y, c.m, c.d).to_text(), c.text) << c.format;
  }
  settings().date_format = saved;
}

TEST(DateTest, IsoParsingIsStrict) {
  EXPECT_EQ(Date::from_iso("2024-01-05")->to_dtos(), "20240105");
  EXPECT_TRUE(Date::from_iso("")->empty());
  for (const char* bad : {"2024-1-05", "2024-02-30", "20240105", "2024/01/05", "abcd-ef-gh"})
    EXPECT_FALSE(Date::from_iso(bad).has_value()) << bad;
}

TEST(ValueTest, NonExactTextComparison) {
  EXPECT_TRUE(text_equals("In Bound ", "In Bound"));
  EXPECT_TRUE(text_equals("anything", ""));
  EXPECT_FALSE(text_equals("In", "In Bound"));
  EXPECT_FALSE(text_equals("Out Bound", "In Bound"));
  EXPECT_TRUE(Value::character("Letter   ").equals(Value::character("Letter")));
  EXPECT_FALSE(Value::character("Letter").equals(Value::character("Letter   "), true));
}

TEST(ErrorTest, AnswersNotAllowedByTheErrorBecomeBreak) {
  auto previous = set_error_handler([](Error&) { return ErrorAnswer::retry; });
  Error e = Error::make(EG_OPEN, 1001, "DBFNTX");
  EXPECT_EQ(e.description, "Open error");
  EXPECT_EQ(raise_error(e), ErrorAnswer::break_off);
  e.can_retry = true;
  EXPECT_EQ(raise_error(e), ErrorAnswer::retry);
  EXPECT_EQ(e.tries, 2);
  set_error_handler(previous);
}

// An operation that can fail, as the storage and the window layer declare
// them: it notes the place it is called from.
int fallible_operation(CallSite where = CallSite()) {
  ProcFrame::note(where);
  return where.line;
}

// A procedure with a frame of its own, taking its caller's place.
std::vector<std::string> inner_procedure(int& line, CallSite where = CallSite()) {
  ProcFrame procedure("INNER", where);
  line = fallible_operation();
  return call_lines();
}

// A helper without a frame: its calls belong to no procedure.
int helper_without_frame() { return fallible_operation(); }

TEST(CallStackTest, EachLineIsTheLastCallOfTheProcedureItNames) {
  ProcFrame procedure("OUTER");
  int inner_line = 0;
  const int outer_line = __LINE__ + 1;
  const std::vector<std::string> lines = inner_procedure(inner_line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Called from INNER(" + std::to_string(inner_line) + ")\r\n");
  EXPECT_EQ(lines[1], "Called from OUTER(" + std::to_string(outer_line) + ")\r\n");
}

TEST(CallStackTest, CallsOutsideTheProcedureLeaveItsLine) {
  ProcFrame procedure("OUTER");
  const int line = fallible_operation();
  // A call from a helper stands in another function, and a lambda is another
  // function too: neither may show its line under OUTER.
  const int helper_line = helper_without_frame();
  const int lambda_line = [] { return fallible_operation(); }();
  ASSERT_NE(helper_line, line);
  ASSERT_NE(lambda_line, line);
  EXPECT_EQ(call_lines(),
            std::vector<std::string>{"Called from OUTER(" + std::to_string(line) + ")\r\n"});
}

TEST(CallStackTest, AFrameShowsWhereItOpensUntilACallIsNoted) {
  const int line = __LINE__ + 1;
  ProcFrame procedure("ONLY");
  EXPECT_EQ(call_lines(),
            std::vector<std::string>{"Called from ONLY(" + std::to_string(line) + ")\r\n"});
}

// ---- text helpers

TEST(TextTest, UpperFoldsAsciiLettersOnly) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"zqvMailer.dbf", "ZQVMAILER.DBF"},
      {"a-z_0@[`{", "A-Z_0@[`{"},
      // Bytes 0x80 and above (code page letters among them) stay as they are.
      {"\xe9t\xe9 \xff\x80", "\xe9T\xe9 \xff\x80"},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(upper(c.in), c.out) << c.in;
}

TEST(TextTest, TrimCutsBlanksAtBothEndsOnly) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},           {"   ", ""},        {"a", "a"},
      {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {" \xa0x\xa0 ", "\xa0x\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(TextTest, EqualIgnoringCase) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"theorder", "THEORDER", true},
      {"THEORDER", "theOrder", true},
      {"theorder", "theorder2", false},
      {"a", "", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
      {"@", "`", false},
      {"\xe9", "\xc9", false},  // no folding above ASCII
      {"\xe9", "\xe9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(TextTest, SplitFileName) {
  const struct {
    std::string_view path, folder, base, extension;
  } cases[] = {
      {"", "", "", ""},
      {"zqvmailer", "", "zqvmailer", ""},
      {"zqvmailer.dbf", "", "zqvmailer", ".dbf"},
      {"run/zqvmailer.dbf", "run/", "zqvmailer", ".dbf"},
      {"C:\\data\\theorder.ntx", "C:\\data\\", "theorder", ".ntx"},
      {"C:theorder", "C:", "theorder", ""},
      {"a.b/c", "a.b/", "c", ""},  // a dot in the folder is no extension
      {"a.tar.gz", "", "a.tar", ".gz"},
      {"name.", "", "name", "."},
      {".hidden", "", "", ".hidden"},
      {"dir/", "dir/", "", ""},
      {"d\xe9j\xe0/\xe9t\xe9.dbf", "d\xe9j\xe0/", "\xe9t\xe9", ".dbf"},
  };
  for (const auto& c : cases) {
    const FileNameParts parts = split_file_name(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.base, c.base) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

// ---- the seeded generator

TEST(RandomTest, GivesTheSplitmix64Sequence) {
  // The published first outputs of splitmix64 for these seeds: the tool's
  // sample records and the replayed seeds of the tests depend on them.
  Random zero(0);
  EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(zero.next(), 0x06C45D188009454FULL);
  Random other(1234567);
  EXPECT_EQ(other.next(), 6457827717110365317ULL);
  EXPECT_EQ(other.next(), 3203168211198807973ULL);
}

TEST(RandomTest, BelowStaysInRange) {
  Random rnd(42);
  bool seen[7] = {};
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t n = rnd.below(7);
    ASSERT_LT(n, 7u);
    seen[n] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  Random one(7);
  EXPECT_EQ(one.below(1), 0u);
}

}  // namespace
}  // namespace vardello
