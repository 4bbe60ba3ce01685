// Bad input at the user's hands, at the storage level: whatever the entry form
// can hand to FIELD_PUT (any byte in a text, texts longer than the field,
// dates from the date picker's earliest to its latest, thousands of records
// on one date) is saved and read back exactly, in key order in both register
// indexes, and touches nothing else in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "register/order_stage.h"
#include "reliability_support.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage_support.h"
#include "support/seed.h"

namespace vardello::reliability {
namespace {

using storage::test::ErrorRecorder;
using storage::test::read_file;
using storage::test::StorageDir;

const Date kEarliest = Date::from_ymd(1601, 1, 1);  // the date picker's range
const Date kLatest = Date::from_ymd(9999, 12, 31);

void reopen_register();

// The register with `base` records of make_record(seed, id, 0), opened as the
// program opens it (default driver, exclusive) with both indexes rebuilt.
void open_register(std::uint64_t seed, std::uint32_t base) {
  storage::test::TableBuilder b = storage::test::register_table();
  for (std::uint32_t id = 1; id <= base; ++id)
    b.records.push_back(record_image(make_record(seed, id, 0)));
  b.write("zqvmailer.dbf");
  reopen_register();
}

void reopen_register() {
  storage::close_all_areas();
  ASSERT_TRUE(storage::DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"),
                                 Value(), Value(), Value::logical(false)));
  reg::order_stage();
}

std::string record_bytes(std::uint32_t id) {
  const std::string file = read_file("zqvmailer.dbf");
  return file.substr(kHeaderLength + (id - 1) * std::size_t{kRecordLength}, kRecordLength);
}

std::string verify_orders() {
  auto* area = dynamic_cast<storage::NtxArea*>(storage::current_area());
  if (area == nullptr) return "not an index area";
  std::string problem, summary;
  return area->VerifyOrders(problem, summary) ? "" : problem;
}

// The records of order `order` from top to bottom; `dates` (if given)
// receives their dates.
std::vector<std::uint32_t> walk(int order, std::vector<Date>* dates = nullptr) {
  storage::ORDSETFOCUS(Value::integer(order));
  std::vector<std::uint32_t> out;
  for (storage::DBGOTOP(); !storage::EOF_(); storage::DBSKIP()) {
    out.push_back(storage::RECNO());
    if (dates) dates->push_back(storage::FIELD_GET("SENDDATE").as_date());
  }
  storage::ORDSETFOCUS(Value::integer(1));
  return out;
}

Date date_of(std::uint32_t id) {
  storage::DBGOTO(Value::integer(id));
  return storage::FIELD_GET("SENDDATE").as_date();
}

// Newest first (order 1) puts the empty date last; oldest first (order 2)
// puts it first.
std::int64_t order_rank(Date d, int order) {
  if (order == 1) return d.empty() ? INT64_MAX : -std::int64_t{d.julian()};
  return d.julian();
}

// Proves R9: every byte value 1 to 255 kept, overlong texts cut, nothing else touched.
TEST(BadInput, EveryByteAndOverlongTextsInEveryCharacterField) {
  StorageDir dir;
  ErrorRecorder errors;
  open_register(7, 3);
  const std::string before[3] = {record_bytes(1), record_bytes(2), record_bytes(3)};

  // Record 3 + b holds, in character field i, the bytes b, b+1, ... cycling
  // through 1..255, so every field sees every byte value. Then texts longer
  // than their fields.
  std::vector<std::string> expected;  // record images, from record 4 on
  for (int b = 1; b <= 255 + 8; ++b) {
    const bool overlong = b > 255;
    ASSERT_TRUE(storage::DBAPPEND());
    std::string image = " ";
    const Date d = Date::from_ymd(2024, 1, 1 + b % 28);
    storage::FIELD_PUT("SENDDATE", Value::date(d));
    image += d.to_dtos();
    for (int i = 1; i < kFieldCount; ++i) {
      const int width = reg::kRegisterFields[i].length;
      const int length = overlong ? width + 1 + (b - 256) * 13 : width;
      std::string text;
      for (int k = 0; k < length; ++k) text += static_cast<char>(1 + (b - 1 + k + i * 37) % 255);
      storage::FIELD_PUT(reg::kRegisterFields[i].name, Value::character(text));
      image += text.substr(0, static_cast<std::size_t>(width));
    }
    expected.push_back(image);
  }
  // An amendment to a shorter text pads with blanks and leaves the other
  // fields alone.
  storage::DBGOTO(Value::integer(10));
  storage::FIELD_PUT("FROM", Value::character("\x1A\r\n\xFF"));
  std::string& amended = expected[10 - 4];
  const std::size_t from_at = 1 + 8 + 30 + 9 + 8 + 15;
  amended.replace(from_at, 20, std::string("\x1A\r\n\xFF") + std::string(16, ' '));
  storage::DBCOMMIT();
  EXPECT_EQ(verify_orders(), "");

  // Restart: the file holds exactly those bytes, and reading gives them back.
  reopen_register();
  ASSERT_EQ(storage::RECCOUNT(), 3 + expected.size());
  for (std::uint32_t id = 1; id <= 3; ++id) EXPECT_EQ(record_bytes(id), before[id - 1]) << id;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const std::uint32_t id = static_cast<std::uint32_t>(k + 4);
    ASSERT_EQ(record_bytes(id), expected[k]) << "record " << id;
    storage::DBGOTO(Value::integer(id));
    std::size_t at = 1 + 8;
    for (int i = 1; i < kFieldCount; ++i) {
      const Value v = storage::FIELD_GET(reg::kRegisterFields[i].name);
      ASSERT_TRUE(v.is_character());
      EXPECT_EQ(v.as_character(),
                expected[k].substr(at, static_cast<std::size_t>(reg::kRegisterFields[i].length)))
          << "record " << id << " " << reg::kRegisterFields[i].name;
      at += static_cast<std::size_t>(reg::kRegisterFields[i].length);
    }
  }
  const std::string file = read_file("zqvmailer.dbf");
  EXPECT_EQ(file.size(), kHeaderLength + (3 + expected.size()) * kRecordLength + 1);
  EXPECT_EQ(file.back(), '\x1A');
  EXPECT_EQ(verify_orders(), "");
  EXPECT_TRUE(errors.errors.empty()) << errors.last().description;
}

// Proves R10: every date from 1601-01-01 to 9999-12-31, in both orders.
TEST(BadInput, DatesFromThePickersEarliestToItsLatest) {
  StorageDir dir;
  ErrorRecorder errors;
  open_register(11, 40);
  std::vector<std::string> before;
  for (std::uint32_t id = 1; id <= 40; ++id) before.push_back(record_bytes(id));

  // The ends of the range, the turns of the centuries, leap days, the day
  // on which the newest-first key turns negative (5231808 - day number), and
  // a sweep over the whole range, written in a shuffled order.
  std::vector<Date> dates = {kEarliest,
                             Date::from_julian(kEarliest.julian() + 1),
                             Date::from_ymd(1700, 2, 28),
                             Date::from_ymd(1752, 9, 14),
                             Date::from_ymd(1899, 12, 31),
                             Date::from_ymd(1900, 3, 1),
                             Date::from_ymd(2000, 2, 29),
                             Date::from_ymd(2100, 2, 28),
                             Date::from_julian(5231807),
                             Date::from_julian(5231808),
                             Date::from_julian(5231809),
                             Date::from_ymd(9999, 12, 30),
                             kLatest,
                             kLatest};
  for (std::int32_t jd = kEarliest.julian(); jd <= kLatest.julian(); jd += 997)
    dates.push_back(Date::from_julian(jd));
  const std::uint64_t seed = test::test_seed("random keys", 0x5EED);
  Random rnd(seed);
  for (std::size_t i = dates.size() - 1; i > 0; --i)
    std::swap(dates[i], dates[rnd.below(static_cast<std::uint32_t>(i + 1))]);

  for (const Date d : dates) {
    ASSERT_TRUE(storage::DBAPPEND());
    storage::FIELD_PUT("SENDDATE", Value::date(d));
    storage::FIELD_PUT("REFERENCE", Value::character(d.to_iso()));
  }
  storage::DBCOMMIT();
  ASSERT_EQ(verify_orders(), "") << "seed " << seed;

  // Both orders hold every record, by date, after key maintenance and again
  // after a rebuild.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "maintained" : "rebuilt");
    const std::uint32_t count = storage::RECCOUNT();
    ASSERT_EQ(count, 40 + dates.size());
    const std::string file = read_file("zqvmailer.dbf");
    for (std::uint32_t k = 0; k < dates.size(); ++k) {
      const std::uint32_t id = 41 + k;
      ASSERT_EQ(date_of(id), dates[k]) << "record " << id;
      EXPECT_EQ(file.substr(kHeaderLength + (id - 1) * std::size_t{kRecordLength} + 1, 8),
                dates[k].to_dtos());
    }
    for (int order : {1, 2}) {
      std::vector<Date> seen;
      const std::vector<std::uint32_t> ids = walk(order, &seen);
      ASSERT_EQ(ids.size(), count) << "order " << order;
      std::vector<std::uint32_t> sorted = ids;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
      for (std::size_t i = 1; i < ids.size(); ++i) {
        ASSERT_LE(order_rank(seen[i - 1], order), order_rank(seen[i], order))
            << "order " << order << " at " << i << ", seed " << seed;
      }
    }
    for (const Date d : {kEarliest, kLatest, Date::from_julian(5231808)}) {
      storage::ORDSETFOCUS(Value::integer(2));
      EXPECT_TRUE(storage::DBSEEK(Value::date(d))) << d.to_iso();
      EXPECT_EQ(storage::FIELD_GET("SENDDATE").as_date(), d);
      storage::ORDSETFOCUS(Value::integer(1));
    }
    for (std::uint32_t id = 1; id <= 40; ++id) EXPECT_EQ(record_bytes(id), before[id - 1]) << id;
    reopen_register();
  }
  EXPECT_EQ(verify_orders(), "");
  EXPECT_TRUE(errors.errors.empty()) << errors.last().description;
}

// Thousands of records on one date, added one by one with key maintenance
// among records of other dates, some amended onto the date and off it again:
// both orders must list each date's records in the order of their entries
// (a record that gets a date goes after those that have it), checked against
// a plain model after every hundred changes; a rebuild puts each date's
// records in record-number order.
// Proves R11: thousands of records on one date keep their order in both indexes.
TEST(BadInput, ThousandsOfRecordsOnOneDate) {
  StorageDir dir;
  ErrorRecorder errors;
  const std::uint64_t seed = test::test_seed("random changes", 424242);
  constexpr std::uint32_t kBase = 300;
  open_register(seed, kBase);
  const Date crowded = Date::from_ymd(2024, 1, 5);

  std::vector<Date> dates{Date()};                           // dates[id]; index 0 unused
  std::map<std::int32_t, std::vector<std::uint32_t>> model;  // day number -> entries in order
  for (std::uint32_t id = 1; id <= kBase; ++id) {
    dates.push_back(date_of(id));
    model[dates[id].julian()].push_back(id);
  }
  auto expected_order = [&](int order) {
    std::vector<std::pair<std::int64_t, std::int32_t>> keys;
    for (const auto& [jd, ids] : model)
      if (!ids.empty()) keys.push_back({order_rank(Date::from_julian(jd), order), jd});
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> out;
    for (const auto& key : keys)
      out.insert(out.end(), model[key.second].begin(), model[key.second].end());
    return out;
  };
  auto set_date = [&](std::uint32_t id, Date d) {
    std::vector<std::uint32_t>& old = model[dates[id].julian()];
    old.erase(std::find(old.begin(), old.end(), id));
    model[d.julian()].push_back(id);
    dates[id] = d;
  };

  Random rnd(seed);
  for (int step = 1; step <= 4000; ++step) {
    const std::uint32_t choice = rnd.below(100);
    const std::uint32_t count = static_cast<std::uint32_t>(dates.size() - 1);
    if (choice < 85) {
      const Date d =
          choice < 70
              ? crowded
              : Date::from_julian(crowded.julian() - 20 + static_cast<std::int32_t>(rnd.below(40)));
      ASSERT_TRUE(storage::DBAPPEND());
      storage::FIELD_PUT("SENDDATE", Value::date(d));
      storage::FIELD_PUT("REFERENCE", Value::character("step " + std::to_string(step)));
      dates.push_back(d);
      model[d.julian()].push_back(count + 1);
    } else {
      const std::uint32_t id = 1 + rnd.below(count);
      const Date d = choice < 93 ? crowded : Date::from_ymd(2023, 12, 31);
      storage::DBGOTO(Value::integer(id));
      storage::FIELD_PUT("SENDDATE", Value::date(d));
      if (!(d == dates[id])) set_date(id, d);
    }
    if (step % 100 == 0) {
      storage::DBCOMMIT();
      ASSERT_EQ(walk(2), expected_order(2)) << "step " << step << ", seed " << seed;
      ASSERT_EQ(walk(1), expected_order(1)) << "step " << step << ", seed " << seed;
    }
  }
  ASSERT_EQ(verify_orders(), "");
  std::printf("%zu records on %s of %zu\n", model[crowded.julian()].size(),
              crowded.to_iso().c_str(), dates.size() - 1);
  ASSERT_GT(model[crowded.julian()].size(), 2500u);

  // The date search finds the first of them; the position counts are right.
  storage::ORDSETFOCUS(Value::integer(2));
  ASSERT_TRUE(storage::DBSEEK(Value::date(crowded)));
  EXPECT_EQ(storage::RECNO(), model[crowded.julian()].front());
  const std::vector<std::uint32_t> ascending = expected_order(2);
  EXPECT_EQ(storage::ORDKEYNO(), std::find(ascending.begin(), ascending.end(), storage::RECNO()) -
                                     ascending.begin() + 1);
  EXPECT_EQ(storage::ORDKEYCOUNT(), dates.size() - 1);
  storage::ORDSETFOCUS(Value::integer(1));

  // After a restart the rebuilt orders hold each date's records by number.
  reopen_register();
  for (auto& [jd, ids] : model) std::sort(ids.begin(), ids.end());
  EXPECT_EQ(walk(2), expected_order(2));
  EXPECT_EQ(walk(1), expected_order(1));
  for (std::uint32_t id = 1; id < dates.size(); ++id) ASSERT_EQ(date_of(id), dates[id]) << id;
  EXPECT_EQ(verify_orders(), "");
  EXPECT_TRUE(errors.errors.empty()) << errors.last().description;
}

}  // namespace
}  // namespace vardello::reliability
