// Index creation from (key, record) entries: the exact bytes of small
// builds, equal keys in record order, unique orders, and builds that spill
// sorted runs to the temporary file giving the same file as an in-memory
// sort; failures of the temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/bytes.h"
#include "ntx_support.h"
#include "storage/dbfntx1/build.h"
#include "storage/dbfntx1/verify.h"
#include "storage_support.h"

namespace vardello::storage::ntx::test {
namespace {

using storage::test::ErrorRecorder;
using storage::test::FaultFileSystem;
using storage::test::FileOp;
using storage::test::ScopedFileSystem;

// Counts the write requests that reach the file and their largest size.
class CountingFile final : public File {
 public:
  explicit CountingFile(std::shared_ptr<std::string> bytes) : mem_(std::move(bytes)) {}
  OsError read_at(std::uint64_t o, void* d, std::size_t s, std::size_t& done) override {
    return mem_.read_at(o, d, s, done);
  }
  OsError write_at(std::uint64_t o, const void* d, std::size_t s, std::size_t& done) override {
    ++writes;
    largest = std::max(largest, s);
    return mem_.write_at(o, d, s, done);
  }
  OsError size(std::uint64_t& out) override { return mem_.size(out); }
  OsError truncate(std::uint64_t s) override { return mem_.truncate(s); }
  OsError commit() override { return {}; }
  OsError lock(std::uint64_t, std::uint64_t, bool) override { return {}; }
  OsError unlock(std::uint64_t, std::uint64_t) override { return {}; }
  int writes = 0;
  std::size_t largest = 0;

 private:
  MemFile mem_;
};

struct Built {
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  std::size_t runs = 0;
  int writes = 0;
  std::size_t largest_write = 0;
  bool ok = false;

  const std::uint8_t* at(std::size_t offset) const {
    return reinterpret_cast<const std::uint8_t*>(bytes->data()) + offset;
  }
};

Built build(const std::vector<std::string>& keys, int key_len, std::size_t run_size = 0,
            bool unique = false, bool descending = false) {
  Built out;
  auto counting = std::make_unique<CountingFile>(out.bytes);
  CountingFile* counter = counting.get();
  IndexFile file("b.ntx", std::move(counting), false, false, RaiseFunction());
  HeaderFields fields;
  fields.key_text = "senddate";
  fields.key = KeyInfo{'C', key_len, 0};
  fields.unique = unique;
  fields.descending = descending;
  std::uint64_t lock = 0;
  try {
    lock = file.WriteLock();
    file.file().truncate(kBlockSize);
    file.InitHeader(fields, "B");
    IndexBuilder builder(file, static_cast<std::uint32_t>(keys.size()), run_size);
    for (std::size_t i = 0; i < keys.size(); ++i)
      builder.Add(u8(keys[i]), static_cast<std::uint32_t>(i + 1));
    builder.Finish();
    out.runs = builder.runs_spilled();
    file.WriteUnlock(lock);
    out.ok = true;
  } catch (const OperationFailed&) {
    // An error under the lock was raised with the lock given back already.
    file.WriteAbort(lock);
  }
  out.writes = counter->writes;
  out.largest_write = counter->largest;
  return out;
}

std::vector<std::pair<std::string, std::uint32_t>> entries_of(const Built& b) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  MemFile view(b.bytes);
  const std::size_t key_len = get_le16(b.at(kHdrKeyLen));
  const VerifyResult r = verify_index_file(view, [&](const std::uint8_t* k, std::uint32_t rec) {
    out.emplace_back(std::string(reinterpret_cast<const char*>(k), key_len), rec);
  });
  EXPECT_TRUE(r.ok()) << r.problem;
  return out;
}

std::vector<std::string> dates(int n, int first_day = 1) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Date::from_julian(2451545 + first_day + i).to_dtos());
  return out;
}

TEST(NtxBuild, EmptyTableGivesTwoBlocks) {
  const Built b = build({}, 8);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.bytes->size(), 2048u);
  EXPECT_EQ(get_le16(b.at(kHdrFlags)), 0x0006);
  EXPECT_EQ(get_le16(b.at(kHdrVersion)), 1);
  EXPECT_EQ(get_le32(b.at(kHdrRoot)), 1024u);
  EXPECT_EQ(get_le32(b.at(kHdrFree)), 0u);
  EXPECT_EQ(get_le16(b.at(kHdrItemLen)), 16);
  EXPECT_EQ(get_le16(b.at(kHdrKeyLen)), 8);
  EXPECT_EQ(get_le16(b.at(kHdrMaxKeys)), 54);
  EXPECT_EQ(get_le16(b.at(kHdrHalfKeys)), 27);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.at(kHdrKeyText))), "senddate");
  EXPECT_EQ(*b.at(kHdrUnique), 0);
  EXPECT_EQ(*b.at(kHdrDescending), 0);
  // The root: no keys, a fresh offsets table, rightmost child 0.
  EXPECT_EQ(get_le16(b.at(1024)), 0);
  for (int i = 0; i <= 54; ++i) EXPECT_EQ(get_le16(b.at(1024 + 2 + 2 * i)), 112 + 16 * i);
  EXPECT_EQ(get_le32(b.at(1024 + 112)), 0u);
}

TEST(NtxBuild, FiftyFourKeysFillOneLeaf) {
  const Built b = build(dates(54), 8);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.bytes->size(), 2048u);
  EXPECT_EQ(get_le32(b.at(kHdrRoot)), 1024u);
  EXPECT_EQ(get_le16(b.at(1024)), 54);
}

TEST(NtxBuild, FiftyFiveKeysSplitAndRebalanceTheRightEdge) {
  const std::vector<std::string> keys = dates(55);
  const Built b = build(keys, 8);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.bytes->size(), 4096u);
  EXPECT_EQ(get_le32(b.at(kHdrRoot)), 3072u);
  EXPECT_EQ(get_le16(b.at(kHdrVersion)), 1);
  const std::uint8_t* root = b.at(3072);
  ASSERT_EQ(get_le16(root), 1);
  const std::uint8_t* sep = root + get_le16(root + 2);
  EXPECT_EQ(get_le32(sep + kItemChild), 1024u);
  EXPECT_EQ(get_le32(sep + kItemRecord), 28u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sep + kItemKey), 8), keys[27]);
  EXPECT_EQ(get_le32(root + get_le16(root + 4) + kItemChild), 2048u);
  const std::uint8_t* left = b.at(1024);
  const std::uint8_t* right = b.at(2048);
  ASSERT_EQ(get_le16(left), 27);
  ASSERT_EQ(get_le16(right), 27);
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(get_le32(left + get_le16(left + 2 + 2 * i) + kItemRecord),
              static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(get_le32(right + get_le16(right + 2 + 2 * i) + kItemRecord),
              static_cast<std::uint32_t>(i + 29));
  }
  EXPECT_EQ(entries_of(b).size(), 55u);
}

TEST(NtxBuild, EqualKeysInRecordOrder) {
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) keys.push_back(i % 3 == 0 ? "        " : dates(1, i % 7)[0]);
  const auto entries = entries_of(build(keys, 8));
  ASSERT_EQ(entries.size(), keys.size());
  for (std::size_t i = 1; i < entries.size(); ++i) {
    ASSERT_LE(entries[i - 1].first, entries[i].first);
    if (entries[i - 1].first == entries[i].first) {
      ASSERT_LT(entries[i - 1].second, entries[i].second);
    }
  }
  EXPECT_EQ(entries.front().first, "        ");  // empty dates first
}

TEST(NtxBuild, UniqueKeepsTheLowestRecordOfEachKey) {
  const std::vector<std::string> keys = {"b", "a", "b", "c", "a", "a"};
  const auto entries = entries_of(build(keys, 1, 0, /*unique=*/true));
  const std::vector<std::pair<std::string, std::uint32_t>> want = {{"a", 2}, {"b", 1}, {"c", 4}};
  EXPECT_EQ(entries, want);
}

// The sort of the build against a stable sort of the same keys, for every
// way the entries can be held (keys of up to 12 bytes packed, longer ones as
// bytes), for keys whose bytes take few values at each place (numbered and
// radix sorted) and many (sorted a byte at a time), ascending and
// descending, unique or not, in memory and through spilled runs.
TEST(NtxBuild, EveryKeyShapeSortsLikeAStableSort) {
  storage::test::StorageDir dir;
  struct Alphabet {
    const char* name;
    std::string bytes;
  };
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const Alphabet alphabets[] = {
      {"digits and blank", "0123456789 "},
      {"every byte", every_byte},
      {"two bytes", std::string("\x00\xFF", 2)},
      {"one byte", "7"},
  };
  std::mt19937 rng(19);
  for (int key_len : {1, 5, 8, 10, 12, 13, 40}) {
    for (const Alphabet& alphabet : alphabets) {
      std::vector<std::string> keys;
      for (int i = 0; i < 2000; ++i) {
        std::string key;
        for (int b = 0; b < key_len; ++b) key += alphabet.bytes[rng() % alphabet.bytes.size()];
        keys.push_back(key);
      }
      for (bool descending : {false, true}) {
        for (bool unique : {false, true}) {
          std::vector<std::pair<std::string, std::uint32_t>> want;
          for (std::size_t i = 0; i < keys.size(); ++i) want.emplace_back(keys[i], i + 1);
          std::stable_sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
            return descending ? a.first > b.first : a.first < b.first;
          });
          if (unique) {
            // The first of each key in index order is its lowest record.
            want.erase(std::unique(want.begin(), want.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       want.end());
          }
          for (std::size_t run : {0u, 97u}) {
            SCOPED_TRACE(std::to_string(key_len) + " " + alphabet.name + " descending " +
                         std::to_string(descending) + " unique " + std::to_string(unique) +
                         " run " + std::to_string(run));
            const Built b = build(keys, key_len, run, unique, descending);
            ASSERT_TRUE(b.ok);
            EXPECT_EQ(b.runs, run == 0 ? 0u : (keys.size() + run - 1) / run);
            EXPECT_EQ(entries_of(b), want);
          }
        }
      }
    }
  }
}

// Spilled runs merged again give the file an in-memory sort gives, byte for
// byte, for packed and wide keys, ascending and descending.
TEST(NtxBuild, SpilledRunsGiveTheSameFile) {
  storage::test::StorageDir dir;
  std::mt19937 rng(7);
  for (int key_len : {8, 10, 30}) {
    for (bool descending : {false, true}) {
      std::vector<std::string> keys;
      for (int i = 0; i < 3000; ++i) keys.push_back(key_of(static_cast<int>(rng() % 400), key_len));
      const Built whole = build(keys, key_len, 0, false, descending);
      ASSERT_EQ(whole.runs, 0u);
      for (std::size_t run : {7u, 128u, 1000u}) {
        const Built spilled = build(keys, key_len, run, false, descending);
        ASSERT_TRUE(spilled.ok);
        EXPECT_GE(spilled.runs, 3u);
        EXPECT_EQ(*spilled.bytes, *whole.bytes) << key_len << " " << descending << " " << run;
      }
      // And the order is the stable sort of the input.
      std::vector<std::pair<std::string, std::uint32_t>> want;
      for (std::size_t i = 0; i < keys.size(); ++i) want.emplace_back(keys[i], i + 1);
      std::stable_sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
        return descending ? a.first > b.first : a.first < b.first;
      });
      EXPECT_EQ(entries_of(whole), want);
    }
  }
}

TEST(NtxBuild, PagesGoOutInWriteBehindBlocks) {
  const Built b = build(dates(54 * 300), 8);
  ASSERT_TRUE(b.ok);
  const std::size_t pages = b.bytes->size() / kPageSize - 1;
  EXPECT_EQ(b.largest_write, 64 * kPageSize);
  // One request per 64 pages, the rebalanced right edge, the header.
  EXPECT_LE(static_cast<std::size_t>(b.writes), (pages + 63) / 64 + 4);
}

TEST(NtxBuild, RunSizeRule) {
  std::size_t min_run = 0;
  // theorder (key 10, L = 14): every table up to 74898 records in one run.
  EXPECT_EQ(planned_run_size(74898, 10, min_run), 74898u);
  EXPECT_LT(planned_run_size(74899 * 2, 10, min_run), 74899u * 2);
  EXPECT_EQ(planned_run_size(1000000, 10, min_run), 137216u);
  EXPECT_EQ(min_run, 1000u);
  EXPECT_EQ(planned_run_size(5000000, 10, min_run), 76544u);
}

TEST(NtxBuild, TemporaryFileFailures) {
  ErrorRecorder errors;
  const std::vector<std::string> keys = dates(100);
  {
    // Temporary files cannot be created.
    FaultFileSystem fs;
    ScopedFileSystem use(fs);
    fs.fail_next(FileOp::create_temporary, 1, 112, /*partial=*/false, /*sticky=*/true);
    EXPECT_FALSE(build(keys, 8, 10).ok);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.last().gencode, EG_CREATE);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kTempCreate);
    EXPECT_EQ(errors.last().oscode, 112);
  }
  {
    FaultFileSystem fs;
    ScopedFileSystem use(fs);
    fs.fail_next(FileOp::write, 3, 112);
    EXPECT_FALSE(build(keys, 8, 10).ok);
    EXPECT_EQ(errors.last().gencode, EG_WRITE);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kTempWrite);
  }
  {
    FaultFileSystem fs;
    ScopedFileSystem use(fs);
    fs.fail_next(FileOp::read, 2, 0, /*partial=*/true);  // a short read
    EXPECT_FALSE(build(keys, 8, 10).ok);
    EXPECT_EQ(errors.last().gencode, EG_READ);
    EXPECT_EQ(errors.last().subcode, subcode::driver::kTempRead);
  }
  EXPECT_TRUE(build(keys, 8, 10).ok);
}

}  // namespace
}  // namespace vardello::storage::ntx::test
