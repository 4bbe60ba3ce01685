// The order layer of a work area through the user functions: the order
// stage of the register, focus and numbering, go top and bottom, skips,
// seeks, key positions and counts, key values, key upkeep on appends and
// changes, index creation and its errors, opening damaged files.
#include "storage/dbfntx1/ntx_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "common/bytes.h"
#include "common/date.h"
#include "ntx_support.h"
#include "register/order_stage.h"
#include "storage/dbfntx1/keys.h"
#include "storage/dbfntx1/ntx_format.h"
#include "storage/dbfntx1/verify.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// The register table with one record per date text ("" = empty date),
// REFERENCE "R<record number>".
void write_register(const std::vector<std::string>& dates) {
  TableBuilder b = register_table();
  for (std::size_t i = 0; i < dates.size(); ++i)
    b.records.push_back(b.record({dates[i], "R" + std::to_string(i + 1), "In Bound"}));
  b.write("zqvmailer.dbf");
}

void open_register() {
  ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
}

// Record numbers in the controlling order, from go top to end of file.
std::vector<RecordNumber> walk_order() {
  std::vector<RecordNumber> out;
  DBGOTOP();
  while (!EOF_() && out.size() < 100000) {
    out.push_back(RECNO());
    DBSKIP();
  }
  return out;
}

NtxArea& ntx_area() { return *dynamic_cast<NtxArea*>(current_area()); }

void expect_sound() {
  std::string problem, summary;
  EXPECT_TRUE(ntx_area().VerifyOrders(problem, summary)) << problem;
}

class NtxAreaTest : public ::testing::Test {
 protected:
  StorageDir dir;
  ErrorRecorder errors;
};

TEST_F(NtxAreaTest, OrderStageOnAnEmptyTable) {
  write_register({});
  open_register();
  reg::order_stage();
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_EQ(std::filesystem::file_size("theorder.ntx"), 2048u);
  EXPECT_EQ(std::filesystem::file_size("theorder2.ntx"), 2048u);
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_EQ(ORDKEYNO(), 0u);
  EXPECT_EQ(ORDKEYCOUNT(), 0u);
  EXPECT_TRUE(ORDKEYVAL().is_nil());
  DBSKIP(N(-1));
  EXPECT_TRUE(BOF());
  EXPECT_FALSE(EOF_());
  EXPECT_EQ(RECNO(), 1u);
  const std::string h = read_file("theorder.ntx");
  EXPECT_EQ(get_le16(reinterpret_cast<const std::uint8_t*>(h.data()) + 2), 1);  // version
  EXPECT_EQ(h.substr(22, 18), std::string("descend(senddate)\0", 18));
}

TEST_F(NtxAreaTest, OrderStageOrdersNewestFirstAndOldestFirst) {
  // Records 2, 4 and 6 share a date; 5 and 7 have none.
  write_register({"20240103", "20240110", "20231231", "20240110", "", "20240110", ""});
  open_register();
  reg::order_stage();
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_EQ(RECNO(), 2u);  // the newest date, lowest record number
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 4, 6, 1, 3, 5, 7}));
  EXPECT_EQ(ORDSETFOCUS(N(2)), "THEORDER");
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{5, 7, 3, 1, 2, 4, 6}));
  EXPECT_EQ(ORDSETFOCUS(N(1)), "THEORDER2");
  // The last record with the oldest real date sits before the empty dates.
  DBGOTO(N(3));
  EXPECT_EQ(ORDKEYNO(), ORDKEYCOUNT() - 2);
  EXPECT_EQ(ORDKEYCOUNT(), 7u);
  expect_sound();
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, OrderStageReplacesForeignFiles) {
  write_register({"20240101", "20240102"});
  write_file("theorder.ntx", "not an index at all");
  write_file("theorder2.ntx", std::string(5000, '\xff'));
  open_register();
  reg::order_stage();
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
  expect_sound();
}

TEST_F(NtxAreaTest, AllEmptyDatesGiveOneKeyInRecordOrder) {
  write_register({"", "", "", ""});
  open_register();
  reg::order_stage();
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{1, 2, 3, 4}));
  DBGOTOP();
  EXPECT_EQ(ORDKEYVAL().as_numeric().integer, 5231808);
  const std::string h = read_file("theorder.ntx");
  EXPECT_EQ(h.substr(1024 + 2 * 50 + 4 + 8, 10), "0005231808");
  ORDSETFOCUS(N(2));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{1, 2, 3, 4}));
  const std::string h2 = read_file("theorder2.ntx");
  EXPECT_EQ(h2.substr(1024 + 2 * 54 + 4 + 8, 8), "        ");
}

TEST_F(NtxAreaTest, DeletedRecordsAndUniqueOrders) {
  TableBuilder b = register_table();
  b.records.push_back(b.record({"20240102", "R1"}, '*'));
  b.records.push_back(b.record({"20240101", "R2"}));
  b.records.push_back(b.record({"20240102", "R3"}));
  b.records.push_back(b.record({"20240101", "R4"}, '*'));
  b.write("zqvmailer.dbf");
  open_register();
  DBCREATEINDEX(C("all"), C("senddate"));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 4, 1, 3}));
  DBCREATEINDEX(C("one"), C("senddate"), NIL(), L(true));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
  // A unique order refuses an equal key silently: the record has no entry.
  DBAPPEND();
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 1, 1)));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
  DBGOTO(N(5));
  EXPECT_EQ(ORDKEYNO(), 0u);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, FocusAndOrderNumbers) {
  write_register({"20240101"});
  open_register();
  reg::order_stage();
  EXPECT_EQ(ORDSETFOCUS(), "THEORDER");
  EXPECT_EQ(ORDSETFOCUS(N(2)), "THEORDER");
  EXPECT_EQ(INDEXORD(), 2);
  EXPECT_EQ(ORDSETFOCUS(C("theorder")), "THEORDER2");
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_EQ(ORDSETFOCUS(N(3)), "THEORDER");
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(ORDSETFOCUS(N(1)), "");
  EXPECT_EQ(ORDSETFOCUS(C("nosuch")), "THEORDER");
  EXPECT_EQ(INDEXORD(), 0);
  // Without an order: natural order, position = record number.
  EXPECT_EQ(ORDKEYNO(), RECNO());
  EXPECT_EQ(ORDKEYCOUNT(), 1u);
  EXPECT_FALSE(DBSEEK(Value::date(ymd(2024, 1, 1))));
  ASSERT_FALSE(errors.errors.empty());
  EXPECT_EQ(errors.last().gencode, EG_NOORDER);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kNotIndexed);
  EXPECT_TRUE(errors.last().can_default);
  // Adding an index that is already open changes nothing.
  errors.clear();
  ORDSETFOCUS(N(2));
  EXPECT_TRUE(ORDLISTADD(C("theorder")));
  EXPECT_EQ(INDEXORD(), 2);
  ORDLISTCLEAR();
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, SeeksInTheAscendingOrder) {
  write_register({"20240105", "20240103", "20240105", "20240107", "20240105"});
  open_register();
  reg::order_stage();
  ORDSETFOCUS(N(2));
  struct Case {
    Date key;
    Value soft, last;
    bool found;
    RecordNumber recno;
  } cases[] = {
      {ymd(2024, 1, 5), NIL(), NIL(), true, 1},     // first of several
      {ymd(2024, 1, 5), NIL(), L(true), true, 5},   // find last
      {ymd(2024, 1, 4), NIL(), NIL(), false, 6},    // none: end of file
      {ymd(2024, 1, 4), L(true), NIL(), false, 1},  // soft: the next higher key
      {ymd(2024, 1, 9), L(true), NIL(), false, 6},  // soft, beyond the last key
      {ymd(2024, 1, 4), NIL(), L(true), false, 6},
      {ymd(2024, 1, 6), L(true), L(true), false, 5},  // soft last: the last lower key
      {ymd(2024, 1, 3), NIL(), NIL(), true, 2},
      {Date(), NIL(), NIL(), false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.to_iso());
    EXPECT_EQ(DBSEEK(Value::date(c.key), c.soft, c.last), c.found);
    EXPECT_EQ(FOUND(), c.found);
    EXPECT_EQ(RECNO(), c.recno);
    EXPECT_EQ(EOF_(), c.recno == 6);
    EXPECT_FALSE(BOF());
  }
  // A move clears the found flag.
  DBSEEK(Value::date(ymd(2024, 1, 3)));
  DBSKIP();
  EXPECT_FALSE(FOUND());
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, SkipsInKeyOrder) {
  write_register({"20240101", "20240102", "20240103"});
  open_register();
  reg::order_stage();  // order 1: records 3, 2, 1
  EXPECT_EQ(RECNO(), 3u);
  DBSKIP(N(-1));
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_TRUE(BOF());
  EXPECT_FALSE(EOF_());
  DBSKIP(N(2));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(BOF());
  DBSKIP();
  EXPECT_TRUE(EOF_());
  EXPECT_FALSE(BOF());
  EXPECT_EQ(RECNO(), 4u);
  DBSKIP(N(-1));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(EOF_());
  DBGOTOP();
  DBSKIP(N(10));
  EXPECT_TRUE(EOF_());
  DBSKIP(N(-2));
  EXPECT_EQ(RECNO(), 2u);
  DBSKIP(N(-10));
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_TRUE(BOF());
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_EQ(ORDKEYNO(), 3u);
  EXPECT_EQ(ORDKEYVAL().as_numeric().integer, 5231808 - ymd(2024, 1, 1).julian());
  DBGOTO(N(4));
  EXPECT_TRUE(ORDKEYVAL().is_nil());
  EXPECT_EQ(ORDKEYNO(), 0u);
  ORDSETFOCUS(N(2));
  DBGOTO(N(2));
  EXPECT_EQ(ORDKEYVAL().as_date(), ymd(2024, 1, 2));
  EXPECT_EQ(ORDKEYNO(), 2u);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, AppendsAndChangesKeepBothOrders) {
  write_register({"20240101", "20240102", "20240102"});
  open_register();
  reg::order_stage();
  // A new record with an empty date: last in order 1, first in order 2.
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT("REFERENCE", C("new"));
  DBGOTOP();
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 3, 1, 4}));
  ORDSETFOCUS(N(2));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{4, 1, 2, 3}));
  // A record amended to a date others have comes after them.
  DBGOTO(N(1));
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 1, 2)));
  DBCOMMIT();
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{4, 2, 3, 1}));
  ORDSETFOCUS(N(1));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 3, 1, 4}));
  EXPECT_EQ(ORDKEYCOUNT(), 4u);
  expect_sound();
  // Amending another field touches no index file.
  const std::string before1 = read_file("theorder.ntx"), before2 = read_file("theorder2.ntx");
  DBGOTO(N(2));
  FIELD_PUT("DESCRIPT", C("changed"));
  DBCOMMIT();
  EXPECT_EQ(read_file("theorder.ntx"), before1);
  EXPECT_EQ(read_file("theorder2.ntx"), before2);
  EXPECT_TRUE(errors.errors.empty());
  // Closing and reopening keeps all of it.
  DBCLOSEAREA();
  open_register();
  ORDLISTADD(C("theorder"));
  ORDLISTADD(C("theorder2"));
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 3, 1, 4}));
  expect_sound();
}

TEST_F(NtxAreaTest, HeaderIsWrittenOnlyWhenTheStructureChanges) {
  std::vector<std::string> dates(54, "20240101");
  write_register(dates);
  open_register();
  reg::order_stage();
  auto version = [](const char* file) {
    const std::string h = read_file(file);
    return get_le16(reinterpret_cast<const std::uint8_t*>(h.data()) + 2);
  };
  EXPECT_EQ(version("theorder2.ntx"), 1);
  // Order 2 is one full leaf: the next key splits it, a new page and a new
  // root change the header (its first 12 bytes only).
  const std::string before = read_file("theorder2.ntx");
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 2, 1)));
  DBCOMMIT();
  const std::string after = read_file("theorder2.ntx");
  EXPECT_EQ(version("theorder2.ntx"), 2);
  EXPECT_EQ(after.substr(12, 1012), before.substr(12, 1012));
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(after.data()) + 4), 3072u);
  // A key that fits into a leaf leaves the header alone.
  ASSERT_TRUE(DBAPPEND());
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 2, 2)));
  DBCOMMIT();
  EXPECT_EQ(version("theorder2.ntx"), 2);
  expect_sound();
}

TEST_F(NtxAreaTest, OpenErrors) {
  write_register({"20240101"});
  open_register();
  EXPECT_FALSE(ORDLISTADD(C("missing")));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_OPEN);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kOpenIndex);
  EXPECT_EQ(errors.last().oscode, 2);
  EXPECT_EQ(errors.last().filename, "missing.ntx");
  EXPECT_EQ(errors.last().subsystem, "DBFNTX");
  EXPECT_TRUE(errors.last().can_retry);
  EXPECT_TRUE(errors.last().can_default);

  // Refused headers and key texts that name no field.
  DBCREATEINDEX(C("good"), C("senddate"));
  ORDLISTCLEAR();
  std::string good = read_file("good.ntx");
  std::string bad_flags = good, bad_text = good, bad_root = good;
  bad_flags[0] = 0x02;
  bad_text.replace(22, 9, std::string("nofield\0\0", 9));
  bad_root.replace(4, 4, std::string(4, '\0'));
  write_file("flags.ntx", bad_flags);
  write_file("text.ntx", bad_text);
  write_file("root.ntx", bad_root);
  write_file("short.ntx", good.substr(0, 100));
  for (const char* name : {"flags", "text", "root"}) {
    errors.clear();
    EXPECT_FALSE(ORDLISTADD(C(name)));
    ASSERT_EQ(errors.errors.size(), 1u) << name;
    EXPECT_EQ(errors.last().gencode, EG_CORRUPTION);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kCorrupt);
    EXPECT_EQ(errors.last().filename, std::string(name) + ".ntx");
    EXPECT_EQ(INDEXORD(), 0);
  }
  errors.clear();
  EXPECT_FALSE(ORDLISTADD(C("short")));
  EXPECT_EQ(errors.last().gencode, EG_READ);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kRead);
  // None of them stayed in the list: the good one becomes order 1.
  errors.clear();
  EXPECT_TRUE(ORDLISTADD(C("good")));
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(NtxAreaTest, CreateErrors) {
  write_register({"20240101", "20240102"});
  open_register();
  // A folder that does not exist yet: retry after it was made succeeds.
  errors.answer = [](Error& e) {
    std::filesystem::create_directory("sub");
    return e.tries == 1 ? ErrorAnswer::retry : ErrorAnswer::break_off;
  };
  DBCREATEINDEX(C("sub/idx"), C("senddate"));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_CREATE);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kCreate);
  EXPECT_EQ(errors.last().oscode, 3);
  EXPECT_EQ(errors.last().filename, "sub/idx.ntx");
  EXPECT_EQ(INDEXORD(), 1);
  expect_sound();

  // A key text that names no field fails the creation.
  errors.always(ErrorAnswer::break_off);
  errors.clear();
  DBCREATEINDEX(C("other"), C("nosuchfield"));
  EXPECT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(INDEXORD(), 1);
  EXPECT_FALSE(std::filesystem::exists("other.ntx"));

  // A failed page write: the new file leaves the list, the table stays.
  errors.clear();
  {
    FaultFileSystem fs;
    ScopedFileSystem use_faults(fs);
    fs.fail_next(FileOp::write, 1, 112);
    DBCREATEINDEX(C("third"), C("descend(senddate)"));
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.last().gencode, EG_WRITE);
  EXPECT_EQ(errors.last().subcode, subcode::driver::kWrite);
  EXPECT_EQ(errors.last().oscode, 112);
  // The order open before stays in control; the failed file is not listed.
  EXPECT_EQ(ORDSETFOCUS(), "IDX");
  EXPECT_EQ(ORDSETFOCUS(N(2)), "IDX");
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_TRUE(USED());
  EXPECT_EQ(RECCOUNT(), 2u);
}

TEST_F(NtxAreaTest, KeyTextForms) {
  write_register({"20240102", "20240101", "20240103"});
  open_register();
  struct Case {
    const char* text;
    std::vector<RecordNumber> order;  // empty: refused
  } cases[] = {
      {"senddate", {2, 1, 3}},
      {"  SendDate ", {2, 1, 3}},
      {"ZQVMAILER->senddate", {2, 1, 3}},
      {"field->SENDDATE", {2, 1, 3}},
      {"_FIELD -> senddate", {2, 1, 3}},
      {"DESCEND( senddate )", {3, 1, 2}},
      {"descend(descend(senddate))", {2, 1, 3}},
      {"reference", {1, 2, 3}},
      {"OTHER->senddate", {}},
      {"senddate + 1", {}},
      {"descend senddate", {}},
      {"descend(nosuch)", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    errors.clear();
    ORDLISTCLEAR();
    DBCREATEINDEX(C("k"), C(c.text));
    if (c.order.empty()) {
      EXPECT_EQ(errors.errors.size(), 1u);
      EXPECT_EQ(INDEXORD(), 0);
    } else {
      EXPECT_TRUE(errors.errors.empty());
      EXPECT_EQ(walk_order(), c.order);
      // The text stored in the header opens again.
      ORDLISTCLEAR();
      EXPECT_TRUE(ORDLISTADD(C("k")));
      EXPECT_EQ(walk_order(), c.order);
    }
  }
}

// An explicit tag name is kept as the tag's name: upper case, at most 10
// characters, NUL-terminated in the header.
TEST_F(NtxAreaTest, ExplicitTagNameInTheHeader) {
  write_register({"20240102", "20240101"});
  open_register();
  DBCREATEINDEX(C("named"), C("senddate"), NIL(), NIL(), C(" averylongtagname"));
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_EQ(ORDSETFOCUS(), "AVERYLONGT");
  const std::string h = read_file("named.ntx");
  EXPECT_EQ(h.substr(ntx::kHdrTagName, ntx::kTagNameSize), std::string("AVERYLONGT\0\0", 12));
  ORDLISTCLEAR();
  ASSERT_TRUE(ORDLISTADD(C("named")));
  EXPECT_EQ(ORDSETFOCUS(), "AVERYLONGT");
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
}

TEST_F(NtxAreaTest, ReadOnlyTableCanBeIndexedButNotChanged) {
  write_register({"20240102", "20240101"});
  ASSERT_TRUE(use("zqvmailer", "DBFNTX", false, /*read_only=*/true));
  DBCREATEINDEX(C("theorder2"), C("senddate"));
  EXPECT_TRUE(errors.errors.empty());
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
  DBGOTOP();
  FIELD_PUT("SENDDATE", Value::date(ymd(2030, 1, 1)));
  ASSERT_FALSE(errors.errors.empty());
  EXPECT_EQ(errors.errors.front().gencode, EG_READONLY);
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1}));
}

// Two areas share the table and its index: what one appends, the other
// finds, because a shared index re-reads its header before it is used.
TEST_F(NtxAreaTest, SharedAreasSeeEachOthersKeys) {
  write_register({"20240105", "20240101"});
  ASSERT_TRUE(DBUSEAREA(L(true), C("DBFNTX"), C("zqvmailer"), C("ONE"), L(true), L(false)));
  DBCREATEINDEX(C("theorder2"), C("senddate"));
  EXPECT_EQ(INDEXORD(), 1);
  ASSERT_TRUE(DBUSEAREA(L(true), C("DBFNTX"), C("zqvmailer"), C("TWO"), L(true), L(false)));
  ASSERT_TRUE(ORDLISTADD(C("theorder2")));
  EXPECT_FALSE(DBSEEK(Value::date(ymd(2024, 1, 3))));
  DBSELECTAREA(C("ONE"));
  ASSERT_TRUE(DBAPPEND());
  ASSERT_TRUE(DBRLOCK(N(3)));
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 1, 3)));
  DBCOMMIT();
  DBSELECTAREA(C("TWO"));
  EXPECT_TRUE(DBSEEK(Value::date(ymd(2024, 1, 3))));
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_EQ(ORDKEYCOUNT(), 3u);
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 3, 1}));
  EXPECT_TRUE(errors.errors.empty()) << errors.last().description;
  DBCLOSEALL();
}

// In shared mode the header goes out with every write-back that wrote a page,
// and only then: a key the unique order refuses changes nothing in the file.
TEST_F(NtxAreaTest, SharedHeaderIsWrittenOnlyWithAPage) {
  write_register({"20240105", ""});
  ASSERT_TRUE(DBUSEAREA(L(true), C("DBFNTX"), C("zqvmailer"), NIL(), L(true), L(false)));
  DBCREATEINDEX(C("uniq"), C("senddate"), NIL(), L(true));
  auto version = [] {
    const std::string h = read_file("uniq.ntx");
    return get_le16(reinterpret_cast<const std::uint8_t*>(h.data()) + 2);
  };
  EXPECT_EQ(version(), 1);
  ASSERT_TRUE(DBAPPEND());  // goes cold at once; its empty date is refused
  EXPECT_EQ(version(), 1);
  FIELD_PUT("SENDDATE", Value::date(ymd(2024, 1, 7)));
  DBCOMMIT();
  EXPECT_EQ(version(), 2);
  EXPECT_EQ(walk_order(), (std::vector<RecordNumber>{2, 1, 3}));
  EXPECT_TRUE(errors.errors.empty());
  DBCLOSEALL();
}

// The register's orders read their keys straight from the date field's
// bytes; every key must be the one the field's value gives through DESCEND
// and the key encoding, whatever the field holds: valid dates, the 29th of
// February in leap and common years, impossible months and days, blanks,
// and bytes that are not digits.
TEST_F(NtxAreaTest, KeysReadFromTheFieldAreThoseOfItsValue) {
  const std::vector<std::string> texts = {
      "",         "20240229", "20230229", "19000229", "20000229", "21000229",    "00000101",
      "00000229", "00001231", "99991231", "20241301", "20240001", "20240100",    "20240132",
      "20240431", "20240430", "1:000101", "abcdefgh", "2024 101", "0000000 ",    "19700101",
      "20241231", "20240301", "20240228", "20230301", "20230228", "\1770240101", "2024013",
      "20240101", "18991231", "00010101", "20240230", "19991301", "2000022:",    "/9991231"};
  write_register(texts);
  open_register();
  reg::order_stage();
  ASSERT_TRUE(errors.errors.empty());
  struct Order {
    const char* file;
    ntx::KeyInfo key;
    bool descend;
  } orders[] = {{"theorder.ntx", {'N', 10, 0}, true}, {"theorder2.ntx", {'D', 8, 0}, false}};
  for (const Order& order : orders) {
    SCOPED_TRACE(order.file);
    std::map<RecordNumber, std::string> keys;
    ntx::test::MemFile view(std::make_shared<std::string>(read_file(order.file)));
    const ntx::VerifyResult r =
        ntx::verify_index_file(view, [&](const std::uint8_t* k, std::uint32_t rec) {
          keys[rec] = std::string(reinterpret_cast<const char*>(k),
                                  static_cast<std::size_t>(order.key.length));
        });
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(keys.size(), texts.size());
    for (RecordNumber rec = 1; rec <= texts.size(); ++rec) {
      DBGOTO(Value::integer(rec));
      Value value = FIELD_GET("SENDDATE");
      if (order.descend) value = ntx::descend(value);
      std::string want(static_cast<std::size_t>(order.key.length), '\0');
      ntx::encode_key(value, order.key, reinterpret_cast<std::uint8_t*>(want.data()));
      EXPECT_EQ(keys[rec], want) << "record " << rec << " holding \"" << texts[rec - 1] << "\"";
    }
  }
}

TEST_F(NtxAreaTest, SpilledBuildsGiveTheSameFiles) {
  std::vector<std::string> dates;
  for (int i = 0; i < 3000; ++i)
    dates.push_back(i % 11 == 0 ? "" : Date::from_julian(2451545 + (i * 7919) % 900).to_dtos());
  write_register(dates);
  open_register();
  reg::order_stage();
  const std::string whole1 = read_file("theorder.ntx"), whole2 = read_file("theorder2.ntx");
  NtxArea::set_build_run_size(97);
  reg::order_stage();
  NtxArea::set_build_run_size(0);
  EXPECT_EQ(read_file("theorder.ntx"), whole1);
  EXPECT_EQ(read_file("theorder2.ntx"), whole2);
  expect_sound();
  EXPECT_TRUE(errors.errors.empty());
}

}  // namespace
}  // namespace vardello::storage::test
