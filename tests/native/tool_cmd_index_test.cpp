// The index commands of vardello-tool: reindex, check and seek, on a table in
// a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/bytes.h"
#include "storage_support.h"
#include "tool/tool.h"

namespace vardello::storage::test {
namespace {

// Runs the index commands in process on a small table under data/, so each test can compare exit
// code, printed text and the files left behind. SetUp writes the table without building its
// indexes, so a test must run reindex before check or seek.
class NtxToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("data");
    TableBuilder b = register_table();
    // Records 1 and 4 share a date and record 3 has none, which gives the tests a duplicate key
    // and an empty one.
    for (const char* d : {"20240105", "20240103", "", "20240105"})
      b.records.push_back(b.record({d, "R"}));
    b.write("data/zqvmailer.dbf");
  }
  // Returns the command's exit code and puts its stdout in out. A throw passes through to the
  // caller, but only after the areas are closed and the capture has ended, since GoogleTest allows
  // one stdout capture at a time.
  int run(int (*command)(const tool::Args&), const tool::Args& args, std::string& out) {
    ::testing::internal::CaptureStdout();
    try {
      const int code = command(args);
      close_all_areas();
      out = ::testing::internal::GetCapturedStdout();
      return code;
    } catch (...) {
      close_all_areas();
      out = ::testing::internal::GetCapturedStdout();
      throw;
    }
  }

  StorageDir dir;
  ErrorRecorder errors;
};

TEST_F(NtxToolTest, ReindexCheckAndSeek) {
  std::string out;
  ASSERT_EQ(run(tool::cmd_reindex, {"data/zqvmailer"}, out), 0);
  EXPECT_NE(out.find("4 records indexed in"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists("data/theorder.ntx"));
  EXPECT_TRUE(std::filesystem::exists("data/theorder2.ntx"));
  EXPECT_FALSE(std::filesystem::exists("theorder.ntx"));

  ASSERT_EQ(run(tool::cmd_check, {"data/zqvmailer.dbf"}, out), 0);
  // rfind from position 0 can match only at the start, so this checks a prefix and further text
  // may follow.
  EXPECT_EQ(out.rfind("sound: data/zqvmailer.dbf, 4 records; THEORDER: 4 keys", 0), 0u) << out;

  // Records 1 and 4 both have this date; the first is the answer.
  EXPECT_EQ(run(tool::cmd_seek, {"data/zqvmailer", "2024-01-05"}, out), 0);
  EXPECT_EQ(out, "1\n");
  // This date falls between two stored ones, so seek takes exact matches only.
  EXPECT_EQ(run(tool::cmd_seek, {"data/zqvmailer", "2024-01-04"}, out), 1);
  EXPECT_EQ(out, "not found\n");
  EXPECT_THROW(run(tool::cmd_seek, {"data/zqvmailer", "5 Jan"}, out), tool::ToolError);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxToolTest, CheckNamesTheFirstProblem) {
  std::string out;
  ASSERT_EQ(run(tool::cmd_reindex, {"data/zqvmailer"}, out), 0);
  // An entry pointing at another record than the one holding its key.
  std::string bytes = read_file("data/theorder2.ntx");
  auto* leaf = reinterpret_cast<std::uint8_t*>(bytes.data()) + 1024;
  // The blank key sorts first, so the first offset leads to its entry, whose record number follows
  // 4 bytes in. It changes from 3 to 2, and record 2 holds 20240103.
  put_le32(leaf + get_le16(leaf + 2) + 4, 2);  // the empty date's entry says record 2
  write_file("data/theorder2.ntx", bytes);
  EXPECT_EQ(run(tool::cmd_check, {"data/zqvmailer"}, out), 1);
  EXPECT_NE(out.find("theorder2.ntx"), std::string::npos) << out;
  EXPECT_NE(out.find("record 2"), std::string::npos) << out;

  // A file that is no index at all cannot be opened.
  write_file("data/theorder.ntx", "junk");
  EXPECT_THROW(run(tool::cmd_check, {"data/zqvmailer"}, out), tool::ToolError);
  std::filesystem::remove("data/theorder.ntx");
  EXPECT_THROW(run(tool::cmd_check, {"data/zqvmailer"}, out), tool::ToolError);
}

}  // namespace
}  // namespace vardello::storage::test
