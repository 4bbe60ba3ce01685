// The register's two orders under random use, against a plain model: random
// appends, date changes, skips both ways from random places, seeks with and
// without soft seek and find-last, go top and bottom, key positions and
// counts; every answer compared with the model, the structural verifier run
// along the way. Tables start at sizes that give trees of one to four levels.
//
// The seed is printed; NTX_SEED=<n> replays one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "app/order_stage.h"
#include "common/date.h"
#include "ntx_support.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/dbfntx1/verify.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

using ntx::test::OrderModel;

std::string key2(Date d) { return d.to_dtos(); }
std::string key1(Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010lld", 5231808LL - d.julian());
  return buf;
}

NtxArea& area() { return *dynamic_cast<NtxArea*>(current_area()); }

class RegisterModel {
 public:
  explicit RegisterModel(std::uint32_t seed) : rng_(seed) {}

  Date random_date() {
    if (rng_() % 10 == 0) return Date();
    return Date::from_julian(2451545 + static_cast<std::int32_t>(rng_() % 400));
  }

  // The table of `n` records, indexed by the order stage.
  void start(int n) {
    TableBuilder b = register_table();
    for (int i = 0; i < n; ++i) {
      const Date d = random_date();
      dates_.push_back(d);
      b.records.push_back(b.record({d.to_dtos(), "R" + std::to_string(i + 1)}));
    }
    b.write("zqvmailer.dbf");
    ASSERT_TRUE(DBUSEAREA(L(false), NIL(), C("zqvmailer"), NIL(), NIL(), L(false)));
    app::order_stage();
    for (int i = 0; i < n; ++i) add_keys(static_cast<RecordNumber>(i + 1));
  }

  void step() {
    const unsigned op = rng_() % 100;
    if (op < 20) {
      append();
    } else if (op < 35) {
      change_date();
    } else if (op < 70) {
      skip();
    } else if (op < 85) {
      seek();
    } else if (op < 93) {
      position();
    } else {
      top_or_bottom();
    }
  }

  void verify() {
    std::string problem, summary;
    ASSERT_TRUE(area().VerifyOrders(problem, summary)) << problem;
    for (std::size_t i = 0; i < area().index_count(); ++i)
      depths_.insert(ntx::verify_index_file(area().index(i).file()).depth);
  }
  const std::set<int>& depths() const { return depths_; }

 private:
  RecordNumber count() const { return static_cast<RecordNumber>(dates_.size()); }
  OrderModel& model(int order) { return order == 1 ? order1_ : order2_; }

  void add_keys(RecordNumber r) {
    order1_.add(key1(dates_[r - 1]), r);
    order2_.add(key2(dates_[r - 1]), r);
  }

  std::vector<RecordNumber> entries(int order) {
    std::vector<RecordNumber> out;
    for (const auto& e : model(order).entries()) out.push_back(e.second);
    return out;
  }
  // 0-based position of record r in the order.
  std::size_t position_of(int order, RecordNumber r) {
    const auto& e = model(order).entries();
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i].second == r) return i;
    ADD_FAILURE() << "record " << r << " missing from model";
    return 0;
  }

  void focus(int order) { ORDSETFOCUS(N(order)); }

  void expect_at(RecordNumber recno, bool bof, bool eof, const std::string& what) {
    ASSERT_EQ(RECNO(), recno) << what;
    ASSERT_EQ(BOF(), bof) << what;
    ASSERT_EQ(EOF_(), eof) << what;
  }

  void append() {
    const Date d = random_date();
    ASSERT_TRUE(DBAPPEND());
    if (!d.empty()) FIELD_PUT("SENDDATE", Value::date(d));
    FIELD_PUT("REFERENCE", C("A" + std::to_string(count() + 1)));
    dates_.push_back(d);
    add_keys(count());
  }

  void change_date() {
    if (dates_.empty()) return;
    const RecordNumber r = static_cast<RecordNumber>(rng_() % count() + 1);
    const Date d = random_date();
    DBGOTO(N(r));
    FIELD_PUT("SENDDATE", Value::date(d));
    FIELD_PUT("DESCRIPT", C("changed"));
    const Date old = dates_[r - 1];
    if (old != d) {
      ASSERT_TRUE(order1_.remove(key1(old), r));
      ASSERT_TRUE(order2_.remove(key2(old), r));
      dates_[r - 1] = d;
      order1_.add(key1(d), r);
      order2_.add(key2(d), r);
    }
  }

  void skip() {
    const int order = static_cast<int>(rng_() % 2) + 1;
    focus(order);
    const std::vector<RecordNumber> e = entries(order);
    // From a random record, the top, or end of file.
    long p;
    const unsigned from = rng_() % 10;
    if (from == 0 || e.empty()) {
      DBGOTO(N(count() + 1));
      p = static_cast<long>(e.size());
    } else if (from == 1) {
      DBGOTOP();
      p = 0;
    } else {
      const RecordNumber r = static_cast<RecordNumber>(rng_() % count() + 1);
      DBGOTO(N(r));
      p = static_cast<long>(position_of(order, r));
    }
    const long n = static_cast<long>(rng_() % 121) - 60;
    DBSKIP(N(n));
    const std::string what = "skip " + std::to_string(n) + " from " + std::to_string(p) +
                             " in order " + std::to_string(order);
    const long size = static_cast<long>(e.size());
    if (n == 0) return;
    const long target = p + n;
    if (n > 0) {
      if (target < size) {
        expect_at(e[target], false, false, what);
      } else {
        expect_at(count() + 1, false, true, what);
      }
    } else if (size == 0) {
      expect_at(count() + 1, true, false, what);
    } else if (target >= 0) {
      expect_at(e[target], false, false, what);
    } else {
      expect_at(e[0], true, false, what);
    }
  }

  void seek() {
    focus(2);
    const Date d = random_date();
    const bool soft = rng_() % 3 == 0;
    const bool last = rng_() % 3 == 0;
    const bool found = DBSEEK(Value::date(d), L(soft), L(last));
    const auto& e = order2_.entries();
    const std::string key = key2(d);
    RecordNumber want = count() + 1;
    bool want_found = false;
    if (!last) {
      std::size_t i = 0;
      while (i < e.size() && e[i].first < key) ++i;
      want_found = i < e.size() && e[i].first == key;
      if (i < e.size() && (want_found || soft)) want = e[i].second;
    } else {
      long j = static_cast<long>(e.size()) - 1;
      while (j >= 0 && e[j].first > key) --j;
      want_found = j >= 0 && e[j].first == key;
      if (j >= 0 && (want_found || soft)) want = e[j].second;
    }
    const std::string what = "seek " + key + (soft ? " soft" : "") + (last ? " last" : "");
    ASSERT_EQ(found, want_found) << what;
    ASSERT_EQ(FOUND(), want_found) << what;
    ASSERT_EQ(RECNO(), want) << what;
    ASSERT_EQ(EOF_(), want == count() + 1) << what;
    focus(1);
  }

  void position() {
    const int order = static_cast<int>(rng_() % 2) + 1;
    focus(order);
    ASSERT_EQ(ORDKEYCOUNT(), count());
    if (dates_.empty()) {
      ASSERT_EQ(ORDKEYNO(), 0u);
      return;
    }
    const RecordNumber r = static_cast<RecordNumber>(rng_() % count() + 1);
    DBGOTO(N(r));
    ASSERT_EQ(ORDKEYNO(), position_of(order, r) + 1) << "record " << r << " order " << order;
    const Value key = ORDKEYVAL();
    if (order == 2) {
      ASSERT_EQ(key.as_date(), dates_[r - 1]);
    } else {
      ASSERT_EQ(key.as_numeric().integer, 5231808 - dates_[r - 1].julian());
    }
  }

  void top_or_bottom() {
    const int order = static_cast<int>(rng_() % 2) + 1;
    focus(order);
    const std::vector<RecordNumber> e = entries(order);
    if (rng_() % 2) {
      DBGOTOP();
      if (e.empty()) {
        expect_at(count() + 1, true, true, "top of an empty order");
      } else {
        expect_at(e.front(), false, false, "top");
      }
    } else {
      DBGOBOTTOM();
      if (e.empty()) {
        expect_at(count() + 1, true, true, "bottom of an empty order");
      } else {
        expect_at(e.back(), false, false, "bottom");
        ASSERT_EQ(ORDKEYNO(), e.size());
      }
    }
  }

  std::mt19937 rng_;
  std::vector<Date> dates_;
  OrderModel order1_, order2_;
  std::set<int> depths_;
};

std::uint32_t seed_for(std::uint32_t fallback) {
  const char* env = std::getenv("NTX_SEED");
  return env ? static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10)) : fallback;
}

void run(int start_records, int steps, int verify_every, std::uint32_t seed) {
  SCOPED_TRACE("NTX_SEED=" + std::to_string(seed) + " start " + std::to_string(start_records));
  std::printf("seed %u, %d records to start\n", seed, start_records);
  StorageDir dir;
  ErrorRecorder errors;
  RegisterModel model(seed);
  model.start(start_records);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  model.verify();
  for (int i = 0; i < steps; ++i) {
    model.step();
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << i;
    if (i % verify_every == verify_every - 1) {
      model.verify();
      ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << i;
    }
  }
  model.verify();
  EXPECT_TRUE(errors.errors.empty());
  std::string depths;
  for (int d : model.depths()) depths += " " + std::to_string(d);
  std::printf("levels seen:%s\n", depths.c_str());
}

TEST(NtxModel, FromAnEmptyTable) { run(0, 3000, 25, seed_for(101)); }

TEST(NtxModel, TwoLevels) { run(1500, 3000, 100, seed_for(202)); }

TEST(NtxModel, ThreeLevels) { run(9000, 2000, 200, seed_for(303)); }

TEST(NtxModel, FourLevels) {
  const std::uint32_t seed = seed_for(404);
  run(170000, 800, 400, seed);
}

}  // namespace
}  // namespace vardello::storage::test
