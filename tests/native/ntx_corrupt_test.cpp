// Damaged index files: a child reference outside the file, a key count above
// max_keys, a page met twice on a path, a broken offsets table, a bad
// free-page list, an entry missing during key upkeep. Each raises
// "Corruption detected" (32, 1012) with the file name and fails the
// operation; none crashes or hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/bytes.h"
#include "register/order_stage.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/dbfntx1/ntx_format.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

using Bytes = std::string;

std::uint8_t* at(Bytes& b, std::size_t offset) {
  return reinterpret_cast<std::uint8_t*>(b.data()) + offset;
}

// Offset of the item at position i of the page at `page`.
std::size_t item(Bytes& b, std::size_t page, int i) {
  return page + get_le16(at(b, page + 2 + 2 * static_cast<std::size_t>(i)));
}

// Proves R12 (the NtxCorruptTest tests): damaged index files are refused with the
// storage's errors, never a crash or an endless walk.
class NtxCorruptTest : public ::testing::Test {
 protected:
  // theorder2.ntx over `n` records with ascending dates, two levels from 55
  // keys on.
  void SetUp() override {
    TableBuilder b = register_table();
    for (int i = 0; i < 600; ++i)
      b.records.push_back(b.record({Date::from_julian(2451545 + i).to_dtos(), "R"}));
    b.write("zqvmailer.dbf");
    ASSERT_TRUE(use("zqvmailer", "DBFNTX"));
    DBCREATEINDEX(C("theorder2"), C("senddate"));
    DBCLOSEAREA();
    bytes = read_file("theorder2.ntx");
    root = get_le32(at(bytes, 4));
    ASSERT_EQ(get_le16(at(bytes, root)), 10);  // 11 leaves under the root
  }

  // Writes the damaged bytes, opens them as the controlling order and runs
  // `operation`; expects exactly the corruption error.
  void expect_corruption(const std::function<void()>& operation) {
    write_file("theorder2.ntx", bytes);
    ASSERT_TRUE(use("zqvmailer", "DBFNTX"));
    ASSERT_TRUE(ORDLISTADD(C("theorder2")) || !errors.errors.empty());
    if (errors.errors.empty()) operation();
    ASSERT_FALSE(errors.errors.empty());
    EXPECT_EQ(errors.last().gencode, EG_CORRUPTION);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kCorrupt);
    EXPECT_EQ(errors.last().filename, "theorder2.ntx");
    EXPECT_EQ(errors.last().subsystem, "DBFNTX");
    // The work area is still usable.
    EXPECT_TRUE(USED());
    EXPECT_GE(RECCOUNT(), 600u);
  }

  std::uint32_t child(int i) { return get_le32(at(bytes, item(bytes, root, i))); }

  StorageDir dir;
  ErrorRecorder errors;
  Bytes bytes;
  std::uint32_t root = 0;
};

TEST_F(NtxCorruptTest, ChildReferenceOutsideTheFile) {
  put_le32(at(bytes, item(bytes, root, 0)), 0x7FFFFC00);
  expect_corruption([] { DBGOTOP(); });
}

TEST_F(NtxCorruptTest, ChildReferenceNotOnAPageBoundary) {
  put_le32(at(bytes, item(bytes, root, 3)), child(3) + 5);
  expect_corruption([] { DBSEEK(Value::date(Date::from_julian(2451545 + 200))); });
}

TEST_F(NtxCorruptTest, KeyCountAboveMaxKeys) {
  put_le16(at(bytes, child(2)), 55);
  expect_corruption([] { ORDKEYCOUNT(); });
}

TEST_F(NtxCorruptTest, PageReachedTwiceOnAPath) {
  // A leaf slot pointing back at the root makes a loop.
  const std::uint32_t leaf = child(0);
  for (int i = 0; i <= 54; ++i) put_le32(at(bytes, item(bytes, leaf, i)), root);
  expect_corruption([] { DBGOTOP(); });
}

TEST_F(NtxCorruptTest, SharedSubtreesDoNotMakeCountingEndless) {
  // Every slot of the root refers to one page: a walk would visit it eleven
  // times, which a tree cannot do.
  const std::uint32_t leaf = child(0);
  for (int i = 0; i <= 10; ++i) put_le32(at(bytes, item(bytes, root, i)), leaf);
  expect_corruption([] { ORDKEYCOUNT(); });
}

TEST_F(NtxCorruptTest, BrokenOffsetsTable) {
  const std::uint32_t leaf = child(4);
  put_le16(at(bytes, leaf + 2), get_le16(at(bytes, leaf + 4)));  // two keys in one slot
  expect_corruption([] {
    DBGOBOTTOM();
    DBGOTO(N(250));
    ORDKEYNO();
  });
}

TEST_F(NtxCorruptTest, RootOutsideTheFile) {
  put_le32(at(bytes, 4), 1024 * 4000);
  expect_corruption([] { DBGOTOP(); });
}

TEST_F(NtxCorruptTest, FreeListEntryOutsideTheFile) {
  put_le32(at(bytes, 8), 1024 * 4000);
  // A key at the front: the full first leaf and its full neighbour split.
  expect_corruption([] {
    DBAPPEND();
    FIELD_PUT("SENDDATE", Value::date(Date::from_julian(2451000)));
    DBCOMMIT();
  });
}

TEST_F(NtxCorruptTest, FreeListEntryInTheTree) {
  put_le32(at(bytes, 8), child(5));
  expect_corruption([] {
    DBAPPEND();
    FIELD_PUT("SENDDATE", Value::date(Date::from_julian(2451000)));
    DBCOMMIT();
  });
}

TEST_F(NtxCorruptTest, MissingEntryDuringUpkeepStillAddsTheNewKey) {
  // The first leaf loses its last key (record 54).
  const std::uint32_t leaf = child(0);
  put_le16(at(bytes, leaf), 53);
  errors.always(ErrorAnswer::use_default);
  expect_corruption([] {
    DBGOTO(N(54));
    FIELD_PUT("SENDDATE", Value::date(Date::from_julian(2451000)));
    DBCOMMIT();
  });
  EXPECT_EQ(errors.errors.size(), 1u);
  // The record is found under its new date.
  EXPECT_TRUE(DBSEEK(Value::date(Date::from_julian(2451000))));
  EXPECT_EQ(RECNO(), 54u);
}

TEST_F(NtxCorruptTest, CheckNamesTheFirstProblem) {
  // The order stage's files are sound; a swapped pair of keys is not.
  const std::uint32_t leaf = child(1);
  Bytes first(at(bytes, item(bytes, leaf, 0)) + 8, at(bytes, item(bytes, leaf, 0)) + 16);
  std::memcpy(at(bytes, item(bytes, leaf, 0)) + 8, at(bytes, item(bytes, leaf, 1)) + 8, 8);
  std::memcpy(at(bytes, item(bytes, leaf, 1)) + 8, first.data(), 8);
  write_file("theorder2.ntx", bytes);
  ASSERT_TRUE(use("zqvmailer", "DBFNTX"));
  ASSERT_TRUE(ORDLISTADD(C("theorder2")));
  std::string problem, summary;
  EXPECT_FALSE(dynamic_cast<NtxArea*>(current_area())->VerifyOrders(problem, summary));
  EXPECT_NE(problem.find("out of order"), std::string::npos) << problem;
}

}  // namespace
}  // namespace vardello::storage::test
