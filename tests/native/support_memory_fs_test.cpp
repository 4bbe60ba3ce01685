// The in-memory file system the fuzz targets run on: byte semantics of reads,
// writes, sizes and truncation, share modes, creation, removal and locks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/memory_fs.h"

namespace vardello::storage::test {
namespace {

std::unique_ptr<File> open_file(MemoryFileSystem& fs, const std::string& path,
                                OpenMode mode = OpenMode::read_write,
                                ShareMode share = ShareMode::shared) {
  std::unique_ptr<File> f;
  const OsError e = fs.open(path, mode, share, f);
  EXPECT_EQ(e.code, 0) << "open " << path;
  return f;
}

std::string read_all(File& f, std::uint64_t offset, std::size_t size, int& code) {
  std::string out(size, '?');
  std::size_t done = 99;
  code = f.read_at(offset, out.data(), size, done).code;
  out.resize(done);
  return out;
}

int write(File& f, std::uint64_t offset, const std::string& bytes, std::size_t& done) {
  return f.write_at(offset, bytes.data(), bytes.size(), done).code;
}

TEST(MemoryFs, ReadWriteSizeAndTruncate) {
  MemoryFileSystem fs(/*size_limit=*/100);
  fs.put("t", "abcdef");
  auto f = open_file(fs, "t");
  int code = -1;
  std::size_t done = 0;

  // A read at the end is short without an error; past it, empty.
  EXPECT_EQ(read_all(*f, 4, 10, code), "ef");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(*f, 6, 3, code), "");
  EXPECT_EQ(read_all(*f, 1000, 3, code), "");
  EXPECT_EQ(code, 0);

  // Overwrite inside, then a write past the end leaves a gap of zeros.
  EXPECT_EQ(write(*f, 2, "XY", done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(write(*f, 8, "Z", done), 0);
  EXPECT_EQ(fs.contents("t"), std::string("abXYef\0\0Z", 9));
  std::uint64_t size = 0;
  EXPECT_EQ(f->size(size).code, 0);
  EXPECT_EQ(size, 9u);

  // An empty write does not grow the file.
  EXPECT_EQ(f->write_at(50, nullptr, 0, done).code, 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fs.contents("t")->size(), 9u);

  // Truncation cuts and grows with zeros.
  EXPECT_EQ(f->truncate(3).code, 0);
  EXPECT_EQ(fs.contents("t"), "abX");
  EXPECT_EQ(f->truncate(5).code, 0);
  EXPECT_EQ(fs.contents("t"), std::string("abX\0\0", 5));

  // Beyond the size limit a write or truncation is a full disk and changes
  // nothing; exactly up to it is fine.
  EXPECT_EQ(write(*f, 99, "12", done), 112);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(write(*f, ~std::uint64_t{0} - 1, "12", done), 112);
  EXPECT_EQ(f->truncate(101).code, 112);
  EXPECT_EQ(fs.contents("t"), std::string("abX\0\0", 5));
  EXPECT_EQ(write(*f, 99, "1", done), 0);
  EXPECT_EQ(fs.contents("t")->size(), 100u);
  EXPECT_EQ(f->commit().code, 0);

  // put() replaces the bytes an open File sees.
  fs.put("t", "new");
  EXPECT_EQ(read_all(*f, 0, 10, code), "new");

  // A read-only File refuses writes and truncation.
  auto r = open_file(fs, "t", OpenMode::read_only);
  EXPECT_EQ(write(*r, 0, "Q", done), 5);
  EXPECT_EQ(r->truncate(0).code, 5);
  EXPECT_EQ(read_all(*r, 0, 10, code), "new");
}

// What a second open, create or remove meets while a first File is open.
TEST(MemoryFs, ShareModes) {
  enum class Second { open_shared, open_exclusive, create_shared, create_exclusive, remove };
  struct Case {
    ShareMode first;
    Second second;
    int code;
  };
  const Case cases[] = {
      {ShareMode::shared, Second::open_shared, 0},
      {ShareMode::shared, Second::open_exclusive, 32},
      {ShareMode::shared, Second::create_shared, 0},
      {ShareMode::shared, Second::create_exclusive, 32},
      {ShareMode::shared, Second::remove, 32},
      {ShareMode::exclusive, Second::open_shared, 32},
      {ShareMode::exclusive, Second::open_exclusive, 32},
      {ShareMode::exclusive, Second::create_shared, 32},
      {ShareMode::exclusive, Second::create_exclusive, 32},
      {ShareMode::exclusive, Second::remove, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << static_cast<int>(c.first) << ", second "
                                      << static_cast<int>(c.second));
    MemoryFileSystem fs;
    fs.put("t", "data");
    auto first = open_file(fs, "t", OpenMode::read_only, c.first);
    auto attempt = [&] {
      std::unique_ptr<File> f;
      switch (c.second) {
        case Second::open_shared:
          return fs.open("t", OpenMode::read_only, ShareMode::shared, f).code;
        case Second::open_exclusive:
          return fs.open("t", OpenMode::read_only, ShareMode::exclusive, f).code;
        case Second::create_shared:
          return fs.create("t", ShareMode::shared, false, f).code;
        case Second::create_exclusive:
          return fs.create("t", ShareMode::exclusive, false, f).code;
        case Second::remove:
          return fs.remove("t").code;
      }
      return -1;
    };
    EXPECT_EQ(attempt(), c.code);
    // A refused create leaves the bytes alone; an allowed one empties the file.
    const bool emptied = c.code == 0 && (c.second == Second::create_shared);
    EXPECT_EQ(fs.contents("t"), emptied ? "" : "data");
    EXPECT_EQ(fs.open_files(), 1u);
    // Once the first File is closed, the same step succeeds.
    first.reset();
    EXPECT_EQ(fs.open_files(), 0u);
    EXPECT_EQ(attempt(), 0);
    EXPECT_EQ(fs.open_files(), 0u);
  }
}

TEST(MemoryFs, CreateTemporaryAndRemove) {
  MemoryFileSystem fs;
  std::unique_ptr<File> f;
  fs.put("t", "data");
  EXPECT_EQ(fs.create("t", ShareMode::exclusive, /*must_not_exist=*/true, f).code, 80);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(fs.contents("t"), "data");
  EXPECT_EQ(fs.create("t", ShareMode::exclusive, false, f).code, 0);
  EXPECT_EQ(fs.contents("t"), "");
  f.reset();

  EXPECT_FALSE(fs.exists("n"));
  EXPECT_EQ(fs.create("n", ShareMode::shared, true, f).code, 0);
  EXPECT_TRUE(fs.exists("n"));
  std::size_t done = 0;
  EXPECT_EQ(write(*f, 0, "new", done), 0);
  f.reset();
  EXPECT_EQ(fs.contents("n"), "new");

  // Temporary files: fresh names, never listed, independent of each other.
  std::unique_ptr<File> t1, t2;
  std::string p1, p2;
  EXPECT_EQ(fs.create_temporary(t1, p1).code, 0);
  EXPECT_EQ(fs.create_temporary(t2, p2).code, 0);
  EXPECT_NE(p1, p2);
  EXPECT_FALSE(fs.exists(p1));
  EXPECT_EQ(write(*t1, 0, "one", done), 0);
  int code = -1;
  EXPECT_EQ(read_all(*t2, 0, 3, code), "");
  EXPECT_EQ(read_all(*t1, 0, 3, code), "one");
  EXPECT_EQ(fs.open_files(), 2u);
  t1.reset();
  t2.reset();
  EXPECT_EQ(fs.open_files(), 0u);

  EXPECT_EQ(fs.remove("missing").code, 2);
  EXPECT_EQ(fs.remove("n").code, 0);
  EXPECT_FALSE(fs.exists("n"));
  EXPECT_EQ(fs.contents("n"), std::nullopt);
  EXPECT_EQ(fs.open("n", OpenMode::read_only, ShareMode::shared, f).code, 2);
  EXPECT_EQ(f, nullptr);
}

TEST(MemoryFs, LocksBelongToTheirFile) {
  MemoryFileSystem fs;
  fs.put("t", std::string(100, 'x'));
  auto a = open_file(fs, "t");
  auto b = open_file(fs, "t");
  EXPECT_EQ(a->lock(10, 10, false).code, 0);
  EXPECT_EQ(a->lock(15, 10, false).code, 0);  // a File's own locks never conflict
  EXPECT_EQ(b->lock(24, 2, false).code, 33);
  EXPECT_EQ(b->lock(5, 6, true).code, 33);   // would wait forever
  EXPECT_EQ(b->lock(25, 5, false).code, 0);  // adjacent ranges do not overlap
  EXPECT_EQ(b->lock(0, 10, false).code, 0);
  EXPECT_EQ(a->lock(29, 1, false).code, 33);

  // An unlock releases only the File's own ranges inside it.
  EXPECT_EQ(b->unlock(10, 10).code, 0);
  EXPECT_EQ(b->lock(19, 1, false).code, 33);
  EXPECT_EQ(a->unlock(10, 10).code, 0);
  EXPECT_EQ(b->lock(12, 2, false).code, 0);
  EXPECT_EQ(b->lock(19, 1, false).code, 33);  // still held by a's [15, 25)
  EXPECT_EQ(a->unlock(0, 100).code, 0);
  EXPECT_EQ(b->lock(19, 1, false).code, 0);

  // Closing a File releases what it still holds.
  EXPECT_EQ(a->lock(40, 10, false).code, 0);
  EXPECT_EQ(b->lock(45, 1, false).code, 33);
  a.reset();
  EXPECT_EQ(b->lock(45, 1, false).code, 0);
}

}  // namespace
}  // namespace vardello::storage::test
