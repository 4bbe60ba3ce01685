// The register's two orders under random use, against a plain model: random
// appends, date changes, deletions and recalls (deleted records keep their
// keys), skips both ways from random places (short ones key by key, long ones
// by key position), seeks with and without soft seek and find-last, go top
// and bottom, key positions and counts, the key at a random position; every
// answer compared with the model, the structural verifier run along the way.
// Tables start at sizes that give trees of one to four levels.
//
// The seed is printed; VARDELLO_SEED=<n> replays one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "common/date.h"
#include "register/order_stage.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/dbfntx1/tree.h"
#include "storage/dbfntx1/verify.h"
#include "storage_support.h"
#include "support/seed.h"

namespace vardello::storage::test {
namespace {

// The key of a record in each order as a number whose order is the order of
// the key bytes: order 1 holds 5231808 minus the day number (empty dates
// last), order 2 the day number (empty dates first).
std::int64_t key_of(int order, Date d) { return order == 1 ? 5231808LL - d.julian() : d.julian(); }

// Entries of one order as the index must hold them: a key added later goes
// after every equal key already present.
class IntOrder {
 public:
  using Entry = std::pair<std::int64_t, RecordNumber>;
  void add(std::int64_t key, RecordNumber r) {
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), key,
                                     [](std::int64_t k, const Entry& e) { return k < e.first; });
    entries_.insert(it, {key, r});
  }
  bool remove(std::int64_t key, RecordNumber r) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::int64_t k) { return e.first < k; });
    for (; it != entries_.end() && it->first == key; ++it) {
      if (it->second == r) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Entries in record order, as an index creation orders them.
  void build(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    entries_ = std::move(entries);
  }
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  RecordNumber operator[](std::size_t i) const { return entries_[i].second; }

 private:
  std::vector<Entry> entries_;
};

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
    reg::order_stage();
    std::vector<IntOrder::Entry> e1, e2;
    for (int i = 0; i < n; ++i) {
      const Date d = dates_[static_cast<std::size_t>(i)];
      e1.emplace_back(key_of(1, d), i + 1);
      e2.emplace_back(key_of(2, d), i + 1);
    }
    order1_.build(std::move(e1));
    order2_.build(std::move(e2));
  }

  void step() {
    const unsigned op = rng_() % 100;
    if (op < 20) {
      append();
    } else if (op < 33) {
      change_date();
    } else if (op < 36) {
      delete_or_recall();
    } else if (op < 66) {
      skip();
    } else if (op < 78) {
      seek();
    } else if (op < 86) {
      position();
    } else if (op < 93) {
      key_at();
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
  IntOrder& model(int order) { return order == 1 ? order1_ : order2_; }

  void add_keys(RecordNumber r) {
    order1_.add(key_of(1, dates_[r - 1]), r);
    order2_.add(key_of(2, dates_[r - 1]), r);
  }

  // 0-based position of record r in the order.
  std::size_t position_of(int order, RecordNumber r) {
    const IntOrder& m = model(order);
    const auto& e = m.entries();
    const std::int64_t key = key_of(order, dates_[r - 1]);
    auto it =
        std::lower_bound(e.begin(), e.end(), key,
                         [](const IntOrder::Entry& x, std::int64_t k) { return x.first < k; });
    for (; it != e.end() && it->first == key; ++it)
      if (it->second == r) return static_cast<std::size_t>(it - e.begin());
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
      ASSERT_TRUE(order1_.remove(key_of(1, old), r));
      ASSERT_TRUE(order2_.remove(key_of(2, old), r));
      dates_[r - 1] = d;
      add_keys(r);
    }
  }

  void skip() {
    const int order = static_cast<int>(rng_() % 2) + 1;
    focus(order);
    const IntOrder& e = model(order);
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
    // Short skips, and long ones up to a little beyond either end.
    const long reach = static_cast<long>(e.size()) + 10;
    const long n = rng_() % 3 == 0 ? static_cast<long>(rng_() % (2 * reach + 1)) - reach
                                   : static_cast<long>(rng_() % 121) - 60;
    DBSKIP(N(n));
    const std::string what = "skip " + std::to_string(n) + " from " + std::to_string(p) +
                             " in order " + std::to_string(order);
    const long size = static_cast<long>(e.size());
    if (n == 0) return;
    const long target = p + n;
    if (n > 0) {
      if (target < size) {
        expect_at(e[static_cast<std::size_t>(target)], false, false, what);
      } else {
        expect_at(count() + 1, false, true, what);
      }
    } else if (size == 0) {
      expect_at(count() + 1, true, false, what);
    } else if (target >= 0) {
      expect_at(e[static_cast<std::size_t>(target)], false, false, what);
    } else {
      expect_at(e[0], true, false, what);
    }
  }

  // Deleted records stay visible and keep their keys in both orders.
  void delete_or_recall() {
    if (dates_.empty()) return;
    const RecordNumber r = static_cast<RecordNumber>(rng_() % count() + 1);
    DBGOTO(N(r));
    if (DELETED()) {
      ASSERT_TRUE(area().Recall());
    } else {
      DBDELETE();
    }
  }

  // The entry at a random key position, 0 and one past the last included,
  // found through the subtree counts, and its position read back.
  void key_at() {
    const int order = static_cast<int>(rng_() % 2) + 1;
    focus(order);
    const IntOrder& e = model(order);
    const std::uint32_t k = static_cast<std::uint32_t>(rng_() % (e.size() + 2));
    // A new record's keys go in when it is written.
    ASSERT_TRUE(area().GoCold());
    ntx::IndexTag& tag = *area().controlling_tag();
    tag.file->ReadLock();
    const bool there = ntx::GoToKeyNo(tag, k);
    const std::uint32_t record = tag.cur_rec;
    const std::uint32_t back = there ? ntx::KeyPosition(tag) : 0;
    tag.clear_position();
    tag.file->ReadUnlock();
    const std::string what = "key position " + std::to_string(k) + " in order " +
                             std::to_string(order) + " of " + std::to_string(e.size());
    if (k == 0 || k > e.size()) {
      ASSERT_FALSE(there) << what;
      return;
    }
    ASSERT_TRUE(there) << what;
    ASSERT_EQ(record, e[k - 1]) << what;
    ASSERT_EQ(back, k) << what;
  }

  void seek() {
    focus(2);
    const Date d = random_date();
    const bool soft = rng_() % 3 == 0;
    const bool last = rng_() % 3 == 0;
    const bool found = DBSEEK(Value::date(d), L(soft), L(last));
    const auto& e = order2_.entries();
    const std::int64_t key = key_of(2, d);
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
    const std::string what = "seek " + d.to_iso() + (soft ? " soft" : "") + (last ? " last" : "");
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
    const IntOrder& e = model(order);
    if (rng_() % 2) {
      DBGOTOP();
      if (e.empty()) {
        expect_at(count() + 1, true, true, "top of an empty order");
      } else {
        expect_at(e[0], false, false, "top");
      }
    } else {
      DBGOBOTTOM();
      if (e.empty()) {
        expect_at(count() + 1, true, true, "bottom of an empty order");
      } else {
        expect_at(e[e.size() - 1], false, false, "bottom");
        ASSERT_EQ(ORDKEYNO(), e.size());
      }
    }
  }

  std::mt19937 rng_;
  std::vector<Date> dates_;
  IntOrder order1_, order2_;
  std::set<int> depths_;
};

std::uint32_t seed_for(const char* test, std::uint32_t fallback) {
  return static_cast<std::uint32_t>(::vardello::test::test_seed(test, fallback));
}

void run(int start_records, int steps, int verify_every, std::uint32_t seed) {
  SCOPED_TRACE("VARDELLO_SEED=" + std::to_string(seed) + " start " + std::to_string(start_records));
  std::printf("%d records to start\n", start_records);
  StorageDir dir;
  ErrorRecorder errors;
  RegisterModel model(seed);
  model.start(start_records);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  model.verify();
  for (int i = 0; i < steps; ++i) {
    model.step();
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << i;
    if (i % verify_every == verify_every - 1 && i + 1 < steps) {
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

TEST(NtxModel, FromAnEmptyTable) { run(0, 3000, 25, seed_for("NtxModel.FromAnEmptyTable", 101)); }

TEST(NtxModel, TwoLevels) { run(1500, 3000, 100, seed_for("NtxModel.TwoLevels", 202)); }

TEST(NtxModel, ThreeLevels) { run(9000, 2000, 200, seed_for("NtxModel.ThreeLevels", 303)); }

TEST(NtxModel, FourLevels) {
  // Four levels need about 130,000 keys in a built tree; the verifier runs
  // at the start and the end only.
  run(170000, 800, 800, seed_for("NtxModel.FourLevels", 404));
}

}  // namespace
}  // namespace vardello::storage::test
