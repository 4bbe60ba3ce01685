#include <gtest/gtest.h>

#include "common/callstack.h"
#include "common/date.h"
#include "common/error.h"
#include "common/settings.h"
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

}  // namespace
}  // namespace vardello
