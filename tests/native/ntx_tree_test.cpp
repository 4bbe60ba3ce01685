// The B-tree of an order on an in-memory file: balancing, splits, deletes
// with merges and root changes, free-page reuse, and a randomized run of
// inserts, deletes and searches against a plain ordered model, with the
// structural verifier after every change. Changes left waiting in the cache
// of the (exclusive) file: nothing reaches the file until they are written
// or pass the limit, and an aborted change puts the waiting pages back.
#include <gtest/gtest.h>

#include <random>

#include "common/bytes.h"
#include "ntx_support.h"
#include "storage/dbfntx1/verify.h"
#include "support/seed.h"

namespace vardello::storage::ntx::test {
namespace {

struct Tree {
  MemIndex index;
  OrderModel model;

  explicit Tree(int key_len, bool unique = false, bool descending = false)
      : index(key_len, unique, descending), model(descending) {}

  IndexFile& file() { return *index.file; }
  IndexTag& tag() { return index.tag(); }
  std::size_t key_len() { return static_cast<std::size_t>(tag().layout.key_len); }

  // Each change is written to the file at once (the checks read the file's
  // bytes), unless changes are left waiting in the cache.
  bool write_each = true;

  bool add(const std::string& key, std::uint32_t rec) {
    const std::uint64_t lock = file().WriteLock();
    const bool added = AddKey(tag(), u8(key), rec);
    file().WriteUnlock(lock);
    if (write_each) file().WriteWaiting();
    if (added) model.add(key, rec);
    return added;
  }
  bool remove(const std::string& key, std::uint32_t rec) {
    const std::uint64_t lock = file().WriteLock();
    FindKey(tag(), u8(key), key_len(), FindMode::record, rec);
    const bool found = tag().cur_rec == rec && DeleteKey(tag());
    file().WriteUnlock(lock);
    if (write_each) file().WriteWaiting();
    EXPECT_EQ(found, model.remove(key, rec)) << key << " " << rec;
    return found;
  }
  // The same changes given up by an abort: the model stays as it is.
  void add_aborted(const std::string& key, std::uint32_t rec) {
    add_all_aborted(std::vector<std::string>{key}, rec);
  }
  // Several keys added under one lock (records rec, rec + 1, ...), then given up.
  void add_all_aborted(const std::vector<std::string>& keys, std::uint32_t rec) {
    const std::uint64_t lock = file().WriteLock();
    for (const std::string& key : keys) AddKey(tag(), u8(key), rec++);
    file().WriteAbort(lock);
  }
  void remove_aborted(const std::string& key, std::uint32_t rec) {
    const std::uint64_t lock = file().WriteLock();
    FindKey(tag(), u8(key), key_len(), FindMode::record, rec);
    if (tag().cur_rec == rec) DeleteKey(tag());
    file().WriteAbort(lock);
  }
  // The entries as the cache holds them, in order.
  std::vector<std::pair<std::string, std::uint32_t>> cached_entries() {
    file().ReadLock();
    auto entries = walk(tag());
    file().ReadUnlock();
    return entries;
  }
  VerifyResult verify() {
    MemFile view(index.bytes);
    return verify_index_file(view);
  }
  // The tree holds exactly the model's entries, in order, and obeys every
  // structural rule.
  void check() {
    const VerifyResult r = verify();
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.keys, model.entries().size());
    file().ReadLock();
    const auto entries = walk(tag());
    file().ReadUnlock();
    ASSERT_EQ(entries, model.entries());
  }
  int depth() { return verify().depth; }
};

std::string key8(int n) { return key_of(n, 8, 8); }

TEST(NtxTree, BalancePagesMovesKeysThroughTheParent) {
  Tree t(8);
  IndexFile& f = t.file();
  const Layout& l = t.tag().layout;
  const std::uint64_t lock = f.WriteLock();
  PageRef parent = f.NewPage(), left = f.NewPage(), right = f.NewPage();
  PageView pv(*parent.get(), l), lv(*left.get(), l), rv(*right.get(), l);
  for (int i = 1; i <= 54; ++i) lv.insert(i - 1, 0, static_cast<std::uint32_t>(i), u8(key8(i)));
  pv.insert(0, left.ref(), 55, u8(key8(55)));
  pv.set_child(1, right.ref());
  BalancePages(t.tag(), *parent.get(), 0, *left.get(), *right.get());
  ASSERT_EQ(lv.count(), 27);
  ASSERT_EQ(rv.count(), 27);
  EXPECT_EQ(pv.record(0), 28u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pv.key(0)), 8), key8(28));
  EXPECT_EQ(pv.child(0), left.ref());
  EXPECT_EQ(pv.child(1), right.ref());
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(lv.record(i), static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(rv.record(i), static_cast<std::uint32_t>(i + 29));
  }
  // Back the other way: right gives keys to an emptied left.
  for (int i = 26; i >= 0; --i) lv.remove(i);
  BalancePages(t.tag(), *parent.get(), 0, *left.get(), *right.get());
  EXPECT_EQ(lv.count(), 14);
  EXPECT_EQ(rv.count(), 13);
  EXPECT_EQ(lv.record(0), 28u);  // the old parent key comes down first
  EXPECT_EQ(pv.record(0), 42u);  // right's 14th entry moves up
  EXPECT_EQ(rv.record(0), 43u);
  parent.release();
  left.release();
  right.release();
  f.WriteAbort(lock);
}

TEST(NtxTree, SplitOfAFullRootLeaf) {
  Tree t(8);
  for (int i = 1; i <= 54; ++i) t.add(key8(i), static_cast<std::uint32_t>(i));
  EXPECT_EQ(t.depth(), 1);
  EXPECT_EQ(t.tag().root, 1024u);
  t.add(key8(55), 55);
  t.check();
  EXPECT_EQ(t.depth(), 2);
  // New page with the first 27, separator 28 in a new root, 29..55 stay.
  const std::string& bytes = *t.index.bytes;
  const auto* root = reinterpret_cast<const std::uint8_t*>(bytes.data()) + t.tag().root;
  EXPECT_EQ(get_le16(root), 1);
  const std::uint8_t* item = root + get_le16(root + 2);
  EXPECT_EQ(get_le32(item + 4), 28u);
  const std::uint32_t left = get_le32(item);
  const std::uint32_t right = get_le32(root + get_le16(root + 4));
  EXPECT_EQ(right, 1024u);  // the old root keeps the upper half
  EXPECT_EQ(get_le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + left), 27);
  EXPECT_EQ(get_le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + right), 27);
}

TEST(NtxTree, EqualKeysGoAfterTheOnesPresent) {
  Tree t(8);
  for (std::uint32_t r : {5u, 3u, 9u, 1u}) t.add(key8(7), r);
  t.add(key8(6), 2);
  t.check();
  t.file().ReadLock();
  const auto entries = walk(t.tag());
  t.file().ReadUnlock();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].second, 5u);
  EXPECT_EQ(entries[4].second, 1u);
}

TEST(NtxTree, UniqueOrderRefusesAnEqualKeySilently) {
  Tree t(8, /*unique=*/true);
  EXPECT_TRUE(t.add(key8(1), 1));
  EXPECT_FALSE(t.add(key8(1), 2));
  EXPECT_TRUE(t.add(key8(2), 3));
  t.check();
}

TEST(NtxTree, DeletingEverythingCollapsesToOneLeafAndPagesAreReused) {
  Tree t(100);  // 8 keys a page: many levels from few keys
  const int n = 400;
  for (int i = 0; i < n; ++i) t.add(key_of(i, 100), static_cast<std::uint32_t>(i + 1));
  t.check();
  EXPECT_GE(t.depth(), 3);
  const std::size_t grown = t.index.bytes->size();
  for (int i = 0; i < n; ++i) {
    t.remove(key_of(i, 100), static_cast<std::uint32_t>(i + 1));
    if (i % 37 == 0) t.check();
  }
  t.check();
  EXPECT_EQ(t.depth(), 1);
  const VerifyResult r = t.verify();
  EXPECT_EQ(r.tree_pages, 1u);
  EXPECT_EQ(r.free_pages + 1, grown / kPageSize - 1);
  // Inserting again takes the free pages before the file grows.
  for (int i = 0; i < n; ++i) t.add(key_of(i, 100), static_cast<std::uint32_t>(i + 1));
  t.check();
  EXPECT_EQ(t.index.bytes->size(), grown);
}

// Random inserts (duplicates included), deletes and searches against the
// model; the verifier and a full walk along the way.
// A page cache of 8 pages, so that pages are dropped and read again.
struct SmallCache {
  SmallCache() { IndexFile::set_initial_cache_pages(8); }
  ~SmallCache() { IndexFile::set_initial_cache_pages(0); }
};

void RandomRun(int key_len, bool descending, std::uint32_t fixed_seed, int steps, int key_range) {
  const auto seed =
      static_cast<std::uint32_t>(::vardello::test::test_seed("NtxTree random run", fixed_seed));
  SCOPED_TRACE("seed " + std::to_string(seed) + " key_len " + std::to_string(key_len));
  SmallCache small_cache;
  std::mt19937 rng(seed);
  Tree t(key_len, false, descending);
  std::uint32_t next_rec = 1;
  int max_depth = 0;
  for (int step = 0; step < steps; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || t.model.entries().empty()) {
      t.add(key_of(static_cast<int>(rng() % key_range), key_len), next_rec++);
    } else if (op < 8) {
      const auto& e = t.model.entries()[rng() % t.model.entries().size()];
      const auto victim = e;
      t.remove(victim.first, victim.second);
    } else {
      // A search for a key, maybe partial, and the position of what it finds.
      const std::string probe = key_of(static_cast<int>(rng() % (key_range + 2)), key_len);
      const std::size_t len = rng() % 3 == 0 ? 4 : static_cast<std::size_t>(key_len);
      t.file().ReadLock();
      const bool found = FindKey(t.tag(), u8(probe), len, FindMode::normal);
      const std::size_t at = t.model.lower(probe, len);
      const auto& entries = t.model.entries();
      if (at == entries.size()) {
        EXPECT_FALSE(found);
        EXPECT_EQ(t.tag().cur_rec, 0u);
      } else {
        EXPECT_EQ(found, entries[at].first.compare(0, len, probe, 0, len) == 0);
        EXPECT_EQ(t.tag().cur_rec, entries[at].second);
        EXPECT_EQ(KeyPosition(t.tag()), at + 1);
      }
      EXPECT_EQ(CountKeys(t.tag(), t.tag().root), entries.size());
      t.file().ReadUnlock();
      continue;
    }
    // A full check after every change while the tree is small, then every
    // 16th step; the searches above run at every step.
    if (t.model.entries().size() < 64 || step % 16 == 0) {
      t.check();
      if (::testing::Test::HasFatalFailure()) return;
      max_depth = std::max(max_depth, t.depth());
    }
  }
  t.check();
  EXPECT_GE(max_depth, key_len >= 100 ? 4 : 2);
}

TEST(NtxTree, RandomAgainstModelNarrowPages) {
  for (std::uint32_t seed : {1u, 2u, 3u}) RandomRun(256, false, seed, 700, 300);
}

TEST(NtxTree, RandomAgainstModelEightKeysAPage) {
  for (std::uint32_t seed : {11u, 12u}) RandomRun(100, false, seed, 5000, 4000);
  RandomRun(100, true, 13, 5000, 4000);
}

TEST(NtxTree, RandomAgainstModelDateSizedKeys) { RandomRun(8, false, 21, 2500, 500); }

TEST(NtxTree, WaitingChangesReachTheFileOnlyWhenWritten) {
  Tree t(8);
  t.write_each = false;
  const std::string created = *t.index.bytes;
  std::mt19937 rng(5);
  for (std::uint32_t i = 1; i <= 3000; ++i) t.add(key8(static_cast<int>(rng() % 700)), i);
  for (std::uint32_t i = 1; i <= 3000; i += 3) t.remove(t.model.entries()[i % 900].first,
                                                        t.model.entries()[i % 900].second);
  EXPECT_EQ(*t.index.bytes, created) << "a waiting change reached the file";
  EXPECT_EQ(t.cached_entries(), t.model.entries());
  t.file().WriteWaiting();
  EXPECT_NE(*t.index.bytes, created);
  t.check();
}

// Aborted changes among waiting ones, on wide pages and on a deep tree of
// narrow ones (splits, merges, root changes and freed pages under the
// aborted lock): after each abort the cache holds what it held before, and
// the file, once written, holds the changes that were not aborted.
TEST(NtxTree, AbortPutsTheWaitingPagesBack) {
  for (const int key_len : {8, 100}) {
    SCOPED_TRACE("key_len " + std::to_string(key_len));
    Tree t(key_len);
    t.write_each = false;
    std::mt19937 rng(static_cast<std::uint32_t>(key_len));
    std::uint32_t next_rec = 1;
    for (int step = 0; step < 3000; ++step) {
      const bool abort = step % 3 == 0;
      const bool remove = !t.model.entries().empty() && rng() % 5 < 2;
      if (remove) {
        const auto victim = t.model.entries()[rng() % t.model.entries().size()];
        if (abort) {
          t.remove_aborted(victim.first, victim.second);
        } else {
          t.remove(victim.first, victim.second);
        }
      } else {
        const std::string key = key_of(static_cast<int>(rng() % 500), key_len);
        if (abort) {
          t.add_aborted(key, next_rec++);
        } else {
          t.add(key, next_rec++);
        }
      }
      ASSERT_EQ(t.cached_entries(), t.model.entries()) << "step " << step;
      if (step % 250 == 249) {
        t.file().WriteWaiting();
        t.check();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    EXPECT_GE(t.depth(), key_len >= 100 ? 3 : 2);
  }
}

// An aborted change leaves every byte of the waiting pages as it found them,
// the free slots included, whether the lock only put a key into a leaf with
// room (for which the leaf keeps only the bytes the insert changes) or then
// split that same leaf: the file written afterwards is the file of the same
// changes made without the aborted ones.
TEST(NtxTree, AbortedInsertsLeaveTheWaitingBytesAsTheyWere) {
  for (const int keys_per_abort : {1, 2, 40}) {
    SCOPED_TRACE("keys under the aborted lock: " + std::to_string(keys_per_abort));
    Tree plain(8), aborted(8);
    plain.write_each = aborted.write_each = false;
    std::mt19937 rng(static_cast<std::uint32_t>(keys_per_abort));
    for (std::uint32_t rec = 1; rec <= 3000; ++rec) {
      const std::string key = key_of(static_cast<int>(rng() % 700), 8);
      plain.add(key, rec);
      aborted.add(key, rec);
      // Keys beside the one just added, so that they go into a leaf waiting
      // with its change, and with 40 keys split it.
      std::vector<std::string> given_up;
      for (int k = 0; k < keys_per_abort; ++k) given_up.push_back(key);
      aborted.add_all_aborted(given_up, 100000 + rec);
      if (rec % 500 == 0) {
        plain.file().WriteWaiting();
        aborted.file().WriteWaiting();
        ASSERT_EQ(*aborted.index.bytes, *plain.index.bytes) << "after record " << rec;
      }
    }
    aborted.check();
  }
}

// Past the limit of waiting pages the changes are written without being
// asked for, and the file then holds the whole tree.
TEST(NtxTree, WaitingPagesPastTheLimitAreWritten) {
  Tree t(256);  // three keys a page
  t.write_each = false;
  const std::size_t created = t.index.bytes->size();
  std::uint32_t rec = 0;
  while (t.index.bytes->size() == created) {
    ASSERT_LT(rec, 4 * IndexFile::kWaitingPageLimit) << "nothing was written";
    ++rec;
    t.add(key_of(static_cast<int>(rec * 7919 % 100000), 256), rec);
  }
  EXPECT_GT(t.index.bytes->size(), IndexFile::kWaitingPageLimit * kPageSize);
  t.check();
}

}  // namespace
}  // namespace vardello::storage::ntx::test
