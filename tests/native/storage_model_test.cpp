// Randomized model test: appends, amendments, deletions, moves, commits and
// reopenings applied to a register table and to a plain vector of records;
// the pointer, the flags and every field are compared after each step, and
// the file's bytes at the end. Set VARDELLO_SEED to replay one seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "common/date.h"
#include "register/register.h"
#include "storage_support.h"
#include "support/seed.h"

namespace vardello::storage::test {
namespace {

// Each step draws an operation from a seeded generator, runs it through the storage commands and
// repeats it on Model, then check_state compares the two. Record holds fields as their stored
// text, so one rendering, Record::bytes, both builds the starting table and checks the final file.
// The two sides never exchange data: an operation added to one must be added to the other with the
// same argument. Storage errors are collected along the way, and a single one ends the run.
constexpr int kFields = reg::kRegisterFieldCount;

struct Record {
  bool deleted = false;
  // The stored text of each field (date fields as YYYYMMDD or blanks).
  std::string text[kFields];

  static Record blank() {
    Record r;
    for (int i = 0; i < kFields; ++i) r.text[i] = std::string(reg::kRegisterFields[i].length, ' ');
    return r;
  }
  // The record as it lies in the file: one flag byte, '*' when deleted, then the fields in order
  // with no separators.
  std::string bytes() const {
    std::string out(1, deleted ? '*' : ' ');
    for (const std::string& t : text) out += t;
    return out;
  }
};

// The expected pointer and flags. Any position outside 1..count becomes count + 1 with both flags
// set, so an empty table sits at record 1 with bof and eof true.
struct Model {
  std::vector<Record> records;
  RecordNumber recno = 1;
  bool bof = true, eof = true;

  RecordNumber count() const { return static_cast<RecordNumber>(records.size()); }
  void go_to(std::int64_t n) {
    if (n >= 1 && n <= count()) {
      recno = static_cast<RecordNumber>(n);
      bof = eof = false;
    } else {
      recno = count() + 1;
      bof = eof = true;
    }
  }
  // Skipping 0 leaves the flags alone. Forward stops at count + 1 with only eof set. Backward past
  // the start stays on record 1 with bof set: with 5 records and recno 6, -2 lands on 4, while -6
  // lands on 1 with bof.
  void skip(long n) {
    if (n == 0) return;
    if (n > 0) {
      go_to(std::min<std::int64_t>(std::int64_t{recno} + n, count() + 1));
      bof = false;
      return;
    }
    if (-n < static_cast<std::int64_t>(recno)) {
      go_to(recno + n);
    } else {
      go_to(1);
      bof = true;
    }
    if (bof) {
      go_to(1);
      bof = true;
    }
    eof = false;
  }
  // Goes by recno and not by the flags, since record 1 is still current when bof is set. Null
  // means past the end or an empty table.
  Record* current() { return recno >= 1 && recno <= count() ? &records[recno - 1] : nullptr; }
};

std::string random_text(std::mt19937& rng, int max_len) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789-/";
  std::uniform_int_distribution<int> len(0, max_len);
  // The upper bound is inclusive; minus 2 leaves out the string's closing NUL.
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s(static_cast<std::size_t>(len(rng)), ' ');
  for (char& c : s) c = kChars[pick(rng)];
  return s;
}

// Assigns a random value to field `f` of the current record in both.
void assign_random(std::mt19937& rng, Model& m, int f) {
  Record* r = m.current();
  // Field 0 is the date field. A draw of 0 stores an empty date, 1 stores 1990-01-02.
  if (f == 0) {
    std::uniform_int_distribution<int> day(0, 20000);
    const int d = day(rng);
    const Date date = d == 0 ? Date() : Date::from_julian(Date::from_ymd(1990, 1, 1).julian() + d);
    FIELD_PUT(reg::kRegisterFields[f].name, Value::date(date));
    if (r) r->text[0] = date.to_dtos();
    return;
  }
  // Up to 5 characters too long, so that cutting is tried as well as padding: in a field of 30, 33
  // characters keep the first 30 and 4 gain 26 blanks.
  std::string text = random_text(rng, reg::kRegisterFields[f].length + 5);
  FIELD_PUT(reg::kRegisterFields[f].name, Value::character(text));
  // With no current record the put still runs, but the model stays unchanged.
  if (r) {
    text.resize(static_cast<std::size_t>(reg::kRegisterFields[f].length), ' ');
    r->text[f] = text;
  }
}

void check_state(Model& m, int step) {
  SCOPED_TRACE(testing::Message() << "step " << step);
  ASSERT_EQ(RECCOUNT(), m.count());
  ASSERT_EQ(RECNO(), m.recno);
  ASSERT_EQ(BOF(), m.bof);
  ASSERT_EQ(EOF_(), m.eof);
  // Past the end the fields must read as blanks and the record as not deleted.
  const Record expected = m.current() ? *m.current() : Record::blank();
  ASSERT_EQ(DELETED(), expected.deleted);
  for (int f = 0; f < kFields; ++f) {
    const Value v = FIELD_GET(reg::kRegisterFields[f].name);
    if (f == 0) {
      ASSERT_EQ(v.as_date().to_dtos(), expected.text[0]);
    } else {
      ASSERT_EQ(v.as_character(), expected.text[f]) << reg::kRegisterFields[f].name;
    }
  }
}

// A seed replays only while the order of draws stays the same; an added or moved draw changes
// every later step.
void run_model(std::uint32_t seed, int steps) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (VARDELLO_SEED=" << seed
                                  << " replays it)");
  StorageDir dir;
  ErrorRecorder errors;
  TableBuilder b = register_table();
  Model m;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> initial(0, 30);
  for (int i = initial(rng); i > 0; --i) {
    Record r = Record::blank();
    r.text[1] = random_text(rng, 30);
    r.text[1].resize(30, ' ');
    m.records.push_back(r);
    b.records.push_back(r.bytes());
  }
  b.write("zqvmailer.dbf");
  ASSERT_TRUE(use("zqvmailer"));
  m.go_to(1);
  check_state(m, 0);

  std::uniform_int_distribution<int> op(0, 99);
  std::uniform_int_distribution<int> field(0, kFields - 1);
  for (int step = 1; step <= steps; ++step) {
    // One draw out of 100 picks the operation, so each bound minus the one before is its weight:
    // 15 appends, 25 amendments, 5 deletions or recalls.
    const int o = op(rng);
    if (o < 15) {
      ASSERT_TRUE(DBAPPEND());
      m.records.push_back(Record::blank());
      m.go_to(m.count());
      for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k)
        assign_random(rng, m, field(rng));
    } else if (o < 40) {
      for (int k = std::uniform_int_distribution<int>(1, 3)(rng); k > 0; --k)
        assign_random(rng, m, field(rng));
    } else if (o < 45) {
      const bool del = op(rng) < 70;
      if (del) {
        DBDELETE();
      } else {
        current_area()->Recall();
      }
      if (Record* r = m.current()) r->deleted = del;
    } else if (o < 60) {
      // Runs from -2 to count + 3 to reach invalid numbers on both sides.
      const std::int64_t n =
          std::uniform_int_distribution<std::int64_t>(-2, std::int64_t{m.count()} + 3)(rng);
      DBGOTO(N(n));
      m.go_to(n);
    } else if (o < 85) {
      const long n = std::uniform_int_distribution<long>(-6, 6)(rng);
      DBSKIP(N(n));
      m.skip(n);
    } else if (o < 90) {
      DBGOTOP();
      m.go_to(1);
    } else if (o < 94) {
      DBGOBOTTOM();
      m.go_to(m.count());
    } else if (o < 97) {
      DBCOMMIT();
    } else {
      // Reopening makes the following checks read what reached the file.
      DBCLOSEAREA();
      ASSERT_TRUE(use("zqvmailer"));
      m.go_to(1);
    }
    check_state(m, step);
    ASSERT_TRUE(errors.errors.empty()) << errors.last().description;
  }
  DBCLOSEAREA();

  // The file: header count, every record byte for byte, the end mark.
  const std::string bytes = read_file("zqvmailer.dbf");
  // The header length, 290, is fixed here and not derived from kFields.
  const std::size_t hl = 32 * 8 + 34;
  const std::size_t rl = static_cast<std::size_t>(b.record_length());
  ASSERT_EQ(bytes.size(), hl + rl * m.records.size() + 1);
  EXPECT_EQ(get_le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), m.count());
  for (std::size_t i = 0; i < m.records.size(); ++i)
    ASSERT_EQ(bytes.substr(hl + rl * i, rl), m.records[i].bytes()) << "record " << i + 1;
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST(StorageModelTest, RandomOperationsAgainstAVectorOfRecords) {
  // A given seed gets 3000 steps, whose first 1500 match those of an ordinary run.
  if (::vardello::test::seed_given()) {
    run_model(static_cast<std::uint32_t>(::vardello::test::test_seed("storage model", 0)), 3000);
    return;
  }
  std::random_device rd;
  const std::uint32_t base = rd();
  // A failed ASSERT leaves only run_model, so the loop itself must stop before the next seed.
  for (std::uint32_t i = 0; i < 12 && !HasFatalFailure(); ++i) {
    ::vardello::test::print_seed("storage model run", base + i);
    run_model(base + i, 1500);
  }
}

}  // namespace
}  // namespace vardello::storage::test
