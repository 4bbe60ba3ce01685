// The parts of find, export and report below their command lines: the table's
// code page texts, the date-range selection (against a plain model, whatever
// state the index files are in) and seek, and output files that are written
// whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/date.h"
#include "common/text.h"
#include "common/value.h"
#include "register/register_table.h"
#include "storage/dbf_fields.h"
#include "storage_support.h"
#include "support/scoped_error_handler.h"
#include "support/seed.h"
#include "tool/selection.h"
#include "tool/tool.h"
#include "tool/whole_file.h"

namespace vardello::tool {
namespace {

namespace fs = std::filesystem;
using storage::test::FaultFileSystem;
using storage::test::FileOp;
using storage::test::ScopedFileSystem;
using storage::test::StorageDir;

// ---- texts of the table's code page

TEST(AnsiTextTest, FoldsTheCaseOfEveryLetterOfTheCodePage) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Riverside BANK 42", "riverside bank 42"},
      {"\xC9T\xC9 \xC0 \xDE", "\xE9t\xE9 \xE0 \xFE"},  // accented capitals
      {"\xD7\xF7\xDF\xB5", "\xD7\xF7\xDF\xB5"},        // x sign, division, sharp s, micro
      {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},        // S, OE, Z with caron, Y diaeresis
      {"\x9A\x9C\x9E\xFF\x80", "\x9A\x9C\x9E\xFF\x80"},
      {"[@`{", "[@`{"},  // the neighbours of A-Z and a-z
  };
  for (const Case& c : cases) EXPECT_EQ(codepage::fold_case_bytes(1252, c.in), c.out) << c.in;
}

TEST(AnsiTextTest, ConvertsToAndFromUtf8) {
  EXPECT_EQ(codepage::to_utf8(1252, "Caf\xE9 \x80 \x8A\x9F\xFF"),
            "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xA0\xC5\xB8\xC3\xBF");
  // The five bytes without a character are the controls of their numbers,
  // as Windows maps them, so distinct texts stay distinct; controls become
  // U+FFFD when they are not kept.
  EXPECT_EQ(codepage::to_utf8(1252, "\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(codepage::to_utf8(1252, "\x81\x8D\x8F\x90\x9D", false),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(codepage::to_utf8(1252, std::string("a\x01\tb\r\n\x7F", 7), true),
            std::string("a\x01\tb\r\n\x7F", 7));
  EXPECT_EQ(codepage::to_utf8(1252, std::string("a\x01\tb\r\n\x7F", 7), false),
            "a\xEF\xBF\xBD\tb\r\n\xEF\xBF\xBD");

  // Every byte with a character comes back from its UTF-8 form.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(codepage::from_utf8(1252, codepage::to_utf8(1252, one)), one) << b;
  }
  struct Case {
    const char* utf8;
    std::optional<std::string> ansi;
  } cases[] = {
      {"M\xC3\xBCller", "M\xFCller"},
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "\x93quoted\x94"},
      {"\xE6\x97\xA5", std::nullopt},      // a character the code page lacks
      {"M\xFCller", std::nullopt},         // not UTF-8: a lone upper-half byte
      {"\xC0\xAF", std::nullopt},          // overlong
      {"\xED\xA0\x80", std::nullopt},      // a surrogate
      {"\xC3", std::nullopt},              // cut short
      {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(codepage::from_utf8(1252, c.utf8), c.ansi) << c.utf8;
}

// The tool's UTF-8 and the storage's UTF-16 (a Unicode text field) give every
// byte of the code page the same character.
TEST(AnsiTextTest, AgreesWithTheStorageOnEveryByte) {
  storage::FieldInfo f;
  f.name = "U";
  f.type = 0x1A;
  f.length = 2;
  f.offset = 1;
  for (int b = 1; b < 256; ++b) {
    std::uint8_t record[3] = {' ', 0, 0};
    ASSERT_EQ(
        storage::dbf::encode_field({}, f, {}, Value::character(std::string(1, char(b))), record),
        storage::dbf::Encoded::stored);
    const char32_t unit = static_cast<char32_t>(record[1] | record[2] << 8);
    std::string utf8;  // the unit in UTF-8 (all are below U+0800 or three bytes)
    if (unit < 0x80) {
      utf8 = std::string(1, static_cast<char>(unit));
    } else if (unit < 0x800) {
      utf8 = {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
              static_cast<char>(0x80 | (unit & 0x3F))};
    }
    EXPECT_EQ(codepage::to_utf8(1252, std::string(1, static_cast<char>(b))), utf8) << b;
  }
}

TEST(AnsiTextTest, ArgumentsFromEitherKindOfCommandLine) {
  codepage::Unencodable why;
  EXPECT_EQ(argument_in_code_page("M\xC3\xBCller", 1252, why), "M\xFCller");  // a UTF-8 terminal
  EXPECT_EQ(argument_in_code_page("M\xFCller", 1252, why), "M\xFCller");      // the table's bytes
  EXPECT_EQ(argument_in_code_page("plain", 1252, why), "plain");
  EXPECT_EQ(argument_in_code_page("\xD0\x96", 1251, why), "\xC6");  // Cyrillic Zhe
  EXPECT_EQ(argument_in_code_page("\xE6\x97\xA5", 1252, why), std::nullopt);
  EXPECT_EQ(why.missing, U'\u65E5');
  EXPECT_EQ(unencodable_message(why, 1252),
            "holds \"\xE6\x97\xA5\" (U+65E5), which code page 1252 lacks");
  EXPECT_EQ(codepage::utf8_length("M\xC3\xBCller \xE2\x82\xAC"), 8u);
}

// ---- the records of a date range

// Raises storage errors as exceptions, as the tool's own handler does.
class ThrowingHandler {
 public:
  ThrowingHandler()
      : handler_([](Error& e) -> ErrorAnswer {
          throw std::runtime_error("storage error " + std::to_string(e.gencode) + "/" +
                                   std::to_string(e.subcode) + " " + e.filename);
        }) {}

 private:
  ::vardello::test::ScopedErrorHandler handler_;
};

struct ModelRecord {
  std::string date;  // YYYYMMDD or blanks
  std::string type;
};

// Proves R14 (the SelectionTest tests): every range and seek is the table's answer,
// whatever the index files hold.
class SelectionTest : public ::testing::Test {
 protected:
  static constexpr char kTable[] = "data/zqvmailer.dbf";

  void SetUp() override { fs::create_directory("data"); }

  void write_table() {
    storage::test::TableBuilder b = storage::test::register_table();
    for (const ModelRecord& r : model) b.records.push_back(b.record({r.date, "R", r.type}));
    b.write(kTable);
  }
  void reindex() {
    ::testing::internal::CaptureStdout();
    cmd_reindex({kTable});
    storage::close_all_areas();
    ::testing::internal::GetCapturedStdout();
  }
  // The record numbers the model puts in the range, with the direction.
  std::vector<storage::RecordNumber> expected(const RangeOptions& o) const {
    std::vector<storage::RecordNumber> out;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const Date d = Date::from_dtos(model[i].date);
      if (o.range.contains(d) &&
          (o.type.empty() || equal_ignoring_case(rtrim(model[i].type), o.type))) {
        out.push_back(static_cast<storage::RecordNumber>(i + 1));
      }
    }
    return out;
  }
  // select_records on the table, read the way `access` says, sorted by
  // record number. The index files beside the table are not touched.
  std::vector<storage::RecordNumber> selected(const RangeOptions& o, Access access) {
    open_table_to_read(kTable);
    const DirectionTest direction(kTable, o.type);
    std::vector<Hit> hits = select_records(kTable, o.range, direction, access);
    sort_hits(hits, HitOrder::record);
    std::vector<storage::RecordNumber> out;
    for (const Hit& h : hits) {
      storage::DBGOTO(Value::integer(h.record));
      EXPECT_EQ(storage::FIELDGET(1).as_date(), h.date) << "record " << h.record;
      out.push_back(h.record);
    }
    EXPECT_EQ(storage::INDEXORD(), 0) << "orders left open";
    storage::close_all_areas();
    return out;
  }
  // Checks a range both ways against the model.
  void check(const RangeOptions& o) {
    SCOPED_TRACE("from " + o.range.from.to_iso() + " to " + o.range.to.to_iso() + " type \"" +
                 o.type + "\"");
    EXPECT_EQ(selected(o, Access::dates), expected(o));
    EXPECT_EQ(selected(o, Access::records), expected(o));
  }
  // What `seek` answers for `date` on the table with both index files.
  storage::RecordNumber seek(const char* date) {
    open_table_to_read(kTable);
    for (const char* bag : {"data/theorder.ntx", "data/theorder2.ntx"})
      EXPECT_TRUE(storage::ORDLISTADD(Value::character(bag))) << bag;
    const storage::RecordNumber first = first_of_date(*Date::from_iso(date));
    storage::close_all_areas();
    return first;
  }
  static RangeOptions range(const char* from, const char* to, std::string type = "") {
    RangeOptions o;
    if (*from) o.range.from = *Date::from_iso(from);
    if (*to) o.range.to = *Date::from_iso(to);
    o.type = std::move(type);
    return o;
  }

  StorageDir dir;
  ThrowingHandler handler;
  std::vector<ModelRecord> model;
};

TEST_F(SelectionTest, BothWaysAgreeWithTheModel) {
  const std::uint64_t seed = test::test_seed("SelectionTest.BothWaysAgreeWithTheModel", 13);
  std::mt19937_64 rnd(seed);
  const std::int32_t first = Date::from_ymd(2023, 12, 20).julian();
  const char* const types[] = {"In Bound", "Out Bound", "out bound", "Internal", ""};
  // Enough records for a tree of several levels, many on the same day.
  for (int i = 0; i < 3000; ++i) {
    ModelRecord r;
    r.date = rnd() % 25 == 0
                 ? std::string(8, ' ')
                 : Date::from_julian(first + static_cast<std::int32_t>(rnd() % 90)).to_dtos();
    r.type = types[rnd() % 5];
    model.push_back(r);
  }
  // Date bytes that are not eight digits read as the storage reads them: some
  // as a date ("2024011:" is 2024-01-20), the others as none.
  const char* const odd[] = {
      "2024011:", "2024010/", "20240230", "2024-1-5",
      "2024013 ", "0000000:", "99991231", "\x32\x30\x32\x34\x30\x32\x30\xff"};
  for (std::size_t i = 0; i < std::size(odd); ++i) model[7 + 31 * i].date = odd[i];
  write_table();
  reindex();
  std::vector<RangeOptions> cases = {
      range("2024-01-20", "2024-01-20"),  // "2024011:"
      range("2024-01-09", "2024-01-11"),  // "2024010/"
      range("2024-02-28", "2024-03-02"),  // "20240230"
      range("9999-12-31", ""),
      range("", ""),                      // every record, the dateless ones too
      range("2023-12-20", "2023-12-20"),  // the first day
      range("2024-03-18", "2024-03-18"),  // the last day
      range("2024-01-07", "2024-01-07", "Out Bound"),
      range("2023-01-01", "2023-12-19"),  // before every date
      range("2024-03-19", "2030-01-01"),  // after every date
      range("", "2024-01-01"),            // open at the start
      range("2024-02-28", ""),            // open at the end
      range("", "", "In Bound"),
  };
  for (int i = 0; i < 40; ++i) {
    RangeOptions o;
    const std::int32_t a = first - 3 + static_cast<std::int32_t>(rnd() % 96);
    const std::int32_t b = a + static_cast<std::int32_t>(rnd() % 20);
    if (rnd() % 6 != 0) o.range.from = Date::from_julian(a);
    if (rnd() % 6 != 0) o.range.to = Date::from_julian(b);
    if (rnd() % 3 == 0) o.type = rnd() % 2 ? "In Bound" : "Out Bound";
    cases.push_back(o);
  }
  for (const RangeOptions& o : cases) check(o);
}

// Index files that lag behind the table (changes made without their upkeep,
// as a kill or a power cut between the table's write and theirs leaves them)
// or that are damaged change no answer: every range and every seek is the
// table's.
TEST_F(SelectionTest, IndexFilesBehindTheTableChangeNoAnswer) {
  for (int i = 0; i < 400; ++i) {
    model.push_back(
        {Date::from_ymd(2024, 1, 1 + i % 28).to_dtos(), i % 2 ? "In Bound" : "Out Bound"});
  }
  write_table();
  reindex();
  const std::string good_index = storage::test::read_file("data/theorder2.ntx");

  struct Case {
    const char* what;
    std::function<void()> spoil;
    // A date and the record that seek must find for it afterwards (0: none).
    const char* seek_date;
    storage::RecordNumber seek_record;
  } cases[] = {
      {"as indexed", [] {}, "2024-01-10", 10},
      {"records appended without index upkeep",
       [&] {
         // Dates inside the range, so that a walk of the old index misses them.
         for (int i = 0; i < 3; ++i) model.push_back({"20240110", "In Bound"});
         write_table();
       },
       "2024-01-10", 10},
      {"a date moved later without index upkeep",
       [&] {
         model[9].date = "20240120";  // was 2024-01-10; its entry still says so
         write_table();
       },
       "2024-01-10", 38},
      {"a date moved earlier without index upkeep",
       [&] {
         model[12].date = "20240102";  // was 2024-01-13
         write_table();
       },
       "2024-01-02", 2},
      {"the first record moved to a day of its own without index upkeep",
       [&] {
         model[0].date = "20240215";  // was 2024-01-01, the index has no 2024-02-15
         write_table();
       },
       "2024-02-15", 1},
      {"a date emptied without index upkeep",
       [&] {
         model[27].date = "        ";  // was 2024-01-28, the only one of the first 28
         write_table();
       },
       "2024-01-28", 56},
      {"theorder.ntx missing", [] { fs::remove("data/theorder.ntx"); }, nullptr, 0},
      {"theorder2.ntx no index at all",
       [] { storage::test::write_file("data/theorder2.ntx", "junk"); }, nullptr, 0},
      {"theorder2.ntx keyed newest first",
       [] {
         fs::copy_file("data/theorder.ntx", "data/theorder2.ntx",
                       fs::copy_options::overwrite_existing);
       },
       nullptr, 0},
      {"a damaged page below the root",
       [&] {
         std::string damaged = good_index;
         for (std::size_t at = 2048; at < std::min<std::size_t>(damaged.size(), 4096); ++at)
           damaged[at] = '\xFF';
         storage::test::write_file("data/theorder2.ntx", damaged);
       },
       "2024-01-10", 10},
  };
  const std::vector<ModelRecord> original = model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model = original;
    write_table();
    reindex();
    c.spoil();
    for (const RangeOptions& o :
         {range("2024-01-08", "2024-01-14"), range("2024-01-02", "2024-01-02"),
          range("2024-01-10", "2024-01-10"), range("2024-01-20", "2024-01-20"),
          range("2024-02-15", "2024-02-15"), range("2024-01-28", "2024-01-28", "Out Bound"),
          range("2024-01-01", "")}) {
      check(o);
    }
    if (c.seek_date != nullptr) {
      EXPECT_EQ(seek(c.seek_date), c.seek_record) << c.seek_date;
    }
  }
}

// seek answers as the ascending order of a sound index does, also where that
// order is not by record number (a date changed since the index was built
// comes after the records that had it), and as the rebuilt index would once
// the index lags behind.
TEST_F(SelectionTest, SeekFollowsASoundIndexAndTheTableOtherwise) {
  for (int i = 0; i < 60; ++i)
    model.push_back({Date::from_ymd(2024, 3, 1 + i % 10).to_dtos(), "In Bound"});
  write_table();
  reindex();
  EXPECT_EQ(seek("2024-03-04"), 4u);
  EXPECT_EQ(seek("2024-03-11"), 0u);
  // Record 2 dated 2024-03-04 through the tool: the index puts it last.
  ::testing::internal::CaptureStdout();
  cmd_set({kTable, "2", "SENDDATE=2024-03-04"});
  storage::close_all_areas();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(seek("2024-03-04"), 4u);
  EXPECT_EQ(seek("2024-03-02"), 12u);
  // Record 1 moved there behind the index's back: the lowest record number.
  model[1].date = "20240304";
  model[0].date = "20240304";
  write_table();
  EXPECT_EQ(seek("2024-03-04"), 1u);
  EXPECT_EQ(seek("2024-03-01"), 11u);
}

TEST_F(SelectionTest, SortOrders) {
  const Date a = *Date::from_iso("2024-01-05"), b = *Date::from_iso("2024-02-01");
  const std::vector<Hit> hits = {{b, 4}, {Date(), 2}, {a, 3}, {b, 1}, {Date(), 5}, {a, 6}};
  struct Case {
    HitOrder order;
    std::vector<storage::RecordNumber> records;
  } cases[] = {
      {HitOrder::record, {1, 2, 3, 4, 5, 6}},
      {HitOrder::newest_first, {1, 4, 3, 6, 2, 5}},
      {HitOrder::oldest_first, {2, 5, 3, 6, 1, 4}},
  };
  for (const Case& c : cases) {
    std::vector<Hit> sorted = hits;
    sort_hits(sorted, c.order);
    std::vector<storage::RecordNumber> records;
    for (const Hit& h : sorted) records.push_back(h.record);
    EXPECT_EQ(records, c.records) << static_cast<int>(c.order);
  }
}

TEST(RangeOptionsTest, ParsesAndRefuses) {
  RangeOptions o;
  const Args args = {"--from", "2024-02-29", "--to", "2024-03-31", "--type", "OUT BOUND"};
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(take_range_option(args, i, o));
  EXPECT_EQ(o.range.from, Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(o.range.to, Date::from_ymd(2024, 3, 31));
  EXPECT_EQ(o.type, "Out Bound");
  check_range(o);

  const Args bad[] = {{"--from", "2023-02-29"},
                      {"--to", "2024-13-01"},
                      {"--from", "05/01/2024"},
                      {"--from", ""},
                      {"--to"},
                      {"--type", "Sideways"},
                      {"--type"}};
  for (const Args& a : bad) {
    RangeOptions unused;
    std::size_t i = 0;
    try {
      take_range_option(a, i, unused);
      ADD_FAILURE() << a[0] << " accepted";
    } catch (const ToolError& e) {
      EXPECT_EQ(e.exit_code(), 2) << e.what();
    }
  }
  std::size_t i = 0;
  EXPECT_FALSE(take_range_option({"--csv"}, i, o));
  o.range.from = *Date::from_iso("2024-04-01");
  try {
    check_range(o);
    ADD_FAILURE() << "--from after --to accepted";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.exit_code(), 2);
    EXPECT_STREQ(e.what(), "--from 2024-04-01 is after --to 2024-03-31");
  }
}

// ---- output files

TEST(WholeFileTest, AFailedStepLeavesTheOldFileAndNoTemporary) {
  StorageDir dir;
  storage::test::write_file("page.html", "old page");
  const std::string page(100000, 'x');
  struct Case {
    const char* what;
    FileOp op;
    int code;
    bool partial;
  } cases[] = {
      {"create refused", FileOp::create, 5, false},
      {"disk full while writing", FileOp::write, 112, false},
      {"short write", FileOp::write, 0, true},
      {"commit fails", FileOp::commit, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultFileSystem faults;
    ScopedFileSystem use(faults);
    faults.fail_next(c.op, 1, c.code, c.partial);
    EXPECT_THROW(write_whole_file("page.html", page), ToolError);
    EXPECT_EQ(storage::test::read_file("page.html"), "old page");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"page.html"});
  }
  // A target that cannot be replaced (a folder): the temporary goes again.
  fs::create_directory("folder.html");
  EXPECT_THROW(write_whole_file("folder.html", page), ToolError);
  EXPECT_TRUE(fs::is_directory("folder.html"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);

  write_whole_file("page.html", page);
  EXPECT_EQ(storage::test::read_file("page.html"), page);
  write_whole_file("new.html", "");
  EXPECT_TRUE(fs::exists("new.html"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
}

// A table the tool creates and a file it writes whole (the report's -o) have
// their folder synced after their bytes are committed (after the rename, for
// the file written whole), so that a power cut cannot take away what was
// reported done; a folder that cannot be synced is a failure, reported as
// one.
// Proves R15: create and a file written whole sync their folder; a failed sync fails.
TEST(FolderSyncTest, CreatedAndRenamedFilesHaveTheirFolderSynced) {
  StorageDir dir;
  auto operations = [](const std::function<void()>& run) {
    FaultFileSystem faults;
    ScopedFileSystem use(faults);
    std::vector<std::string> ops;
    faults.observer = [&](const storage::test::FileOpRecord& r) {
      // Temporary names differ from run to run: only their ending is kept.
      const bool temporary = r.path.size() > 4 && r.path.substr(r.path.size() - 4) == ".tmp";
      ops.push_back(std::string(storage::test::file_op_name(r.op)) + " " +
                    (temporary ? "(temporary)" : r.path));
    };
    run();
    return ops;
  };
  EXPECT_EQ(operations([] { EXPECT_FALSE(reg::create_register_table("reg.dbf")); }),
            (std::vector<std::string>{"create reg.dbf", "write reg.dbf", "commit reg.dbf",
                                      "sync_folder reg.dbf"}));
  EXPECT_EQ(operations([] { write_whole_file("page.html", "<p>"); }),
            (std::vector<std::string>{"create (temporary)", "write (temporary)",
                                      "commit (temporary)", "sync_folder page.html"}));
  EXPECT_EQ(storage::test::read_file("page.html"), "<p>");

  // The sync fails: the table is not reported created and not left behind,
  // the page is reported not written.
  FaultFileSystem faults;
  ScopedFileSystem use(faults);
  faults.fail_next(FileOp::sync_folder, 1, 31);
  EXPECT_EQ(reg::create_register_table("two.dbf").code, 31);
  EXPECT_FALSE(fs::exists("two.dbf"));
  faults.fail_next(FileOp::sync_folder, 1, 31);
  try {
    cmd_create({"three.dbf"});
    ADD_FAILURE() << "create reported success";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "cannot create three.dbf (DOS Error 31)");
  }
  EXPECT_FALSE(fs::exists("three.dbf"));
  faults.fail_next(FileOp::sync_folder, 1, 31);
  try {
    write_whole_file("page.html", "<p>new");
    ADD_FAILURE() << "the page reported written";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(),
                 "cannot write page.html: its folder cannot be put on the disk (error 31)");
  }
  faults.heal();
  ::testing::internal::CaptureStdout();
  cmd_create({"four.dbf"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "four.dbf: created, 8 fields, no records\n");
}

}  // namespace
}  // namespace vardello::tool
