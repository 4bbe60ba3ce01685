// The subcodes as the error log and the box show them ("DBFNTX/1001"): the
// other tests compare errors with the named codes, this one holds the names
// to their numbers.
#include <gtest/gtest.h>

#include "storage/error_codes.h"

namespace vardello::storage {
namespace {

// Proves R6: the subsystem and subcodes the log shows for each failure.
TEST(ErrorCodesTest, NumbersShownInTheLog) {
  struct Case {
    const char* name;
    int code, shown;
  } cases[] = {
      {"driver::kOpenTable", subcode::driver::kOpenTable, 1001},
      {"driver::kOpenIndex", subcode::driver::kOpenIndex, 1003},
      {"driver::kCreate", subcode::driver::kCreate, 1006},
      {"driver::kRead", subcode::driver::kRead, 1010},
      {"driver::kWrite", subcode::driver::kWrite, 1011},
      {"driver::kCorrupt", subcode::driver::kCorrupt, 1012},
      {"driver::kDataType", subcode::driver::kDataType, 1020},
      {"driver::kDataWidth", subcode::driver::kDataWidth, 1021},
      {"driver::kUnlocked", subcode::driver::kUnlocked, 1022},
      {"driver::kAppendLock", subcode::driver::kAppendLock, 1024},
      {"driver::kReadOnly", subcode::driver::kReadOnly, 1025},
      {"driver::kKeyType", subcode::driver::kKeyType, 1026},
      {"driver::kIndexLock", subcode::driver::kIndexLock, 1038},
      {"driver::kTempCreate", subcode::driver::kTempCreate, 1060},
      {"driver::kTempWrite", subcode::driver::kTempWrite, 1061},
      {"driver::kTempRead", subcode::driver::kTempRead, 1062},
      {"driver::kNotIndexed", subcode::driver::kNotIndexed, 1201},
      {"dbcmd::kArgSeek", subcode::dbcmd::kArgSeek, 1001},
      {"dbcmd::kArgGoTo", subcode::dbcmd::kArgGoTo, 1003},
      {"dbcmd::kArgFile", subcode::dbcmd::kArgFile, 1005},
      {"dbcmd::kArgCreate", subcode::dbcmd::kArgCreate, 1006},
      {"dbcmd::kArgBag", subcode::dbcmd::kArgBag, 1008},
      {"dbcmd::kBadAlias", subcode::dbcmd::kBadAlias, 1010},
      {"dbcmd::kDupAlias", subcode::dbcmd::kDupAlias, 1011},
      {"dbcmd::kArgDriver", subcode::dbcmd::kArgDriver, 1015},
      {"dbcmd::kNoTable", subcode::dbcmd::kNoTable, 2001},
      {"base::kNoAlias", subcode::base::kNoAlias, 1002},
      {"base::kNoVar", subcode::base::kNoVar, 1003},
      {"kNone", subcode::kNone, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.shown) << c.name;
  EXPECT_STREQ(kSubsystemDbcmd, "DBCMD");
  EXPECT_STREQ(kSubsystemBase, "BASE");
  EXPECT_STREQ(kSubsystemNtx, "DBFNTX");
}

}  // namespace
}  // namespace vardello::storage
