// The platform file layer: share modes (also against a second process),
// positioned reads and writes, size and truncation, byte-range locks,
// temporary files, folder syncs, error codes in the Windows numbering.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "storage/file.h"
#include "storage/file_undo.h"
#include "support/fault_fs.h"
#include "support/memory_fs.h"
#include "support/share_modes.h"
#include "storage_support.h"

namespace vardello::storage::test {
namespace {

class FileTest : public ::testing::Test {
 protected:
  FileSystem& fs = platform_file_system();
  StorageDir dir;
};

TEST_F(FileTest, ReadWriteSizeTruncate) {
  std::unique_ptr<File> f;
  ASSERT_FALSE(fs.create("a.bin", ShareMode::exclusive, true, f));
  std::size_t done = 0;
  ASSERT_FALSE(f->write_at(10, "hello", 5, done));
  EXPECT_EQ(done, 5u);
  std::uint64_t size = 0;
  ASSERT_FALSE(f->size(size));
  EXPECT_EQ(size, 15u);
  char buf[32] = {};
  ASSERT_FALSE(f->read_at(8, buf, sizeof buf, done));
  EXPECT_EQ(done, 7u);  // short at the end of the file, no error
  EXPECT_EQ(std::string(buf, 7), std::string("\0\0hello", 7));
  ASSERT_FALSE(f->truncate(12));
  ASSERT_FALSE(f->size(size));
  EXPECT_EQ(size, 12u);
  ASSERT_FALSE(f->read_at(100, buf, 4, done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(f->commit());
}

TEST_F(FileTest, ErrorCodesInWindowsNumbering) {
  std::unique_ptr<File> f;
  EXPECT_EQ(fs.open("missing.dbf", OpenMode::read_write, ShareMode::exclusive, f).code, 2);
  EXPECT_EQ(fs.open("nodir/missing.dbf", OpenMode::read_write, ShareMode::exclusive, f).code, 3);
  ASSERT_FALSE(fs.create("x.dbf", ShareMode::shared, false, f));
  f.reset();
  EXPECT_EQ(fs.create("x.dbf", ShareMode::shared, true, f).code, 80);
  // A directory is not a file.
  std::filesystem::create_directory("sub");
  EXPECT_EQ(fs.open("sub", OpenMode::read_only, ShareMode::shared, f).code, 5);
  EXPECT_TRUE(fs.exists("x.dbf"));
  EXPECT_FALSE(fs.remove("x.dbf"));
  EXPECT_FALSE(fs.exists("x.dbf"));
  EXPECT_EQ(fs.remove("x.dbf").code, 2);
}

TEST_F(FileTest, ShareModesWithinTheProcess) {
  write_file("t.dbf", "data");
  for (const test::ShareCase& c : test::kShareCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<File> a, b;
    ASSERT_FALSE(fs.open("t.dbf", OpenMode::read_write, c.first, a));
    const OsError e = fs.open("t.dbf", OpenMode::read_only, c.second, b);
    EXPECT_EQ(!e, c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(e.code, test::kSharingViolation);
    }
  }
  // Closing the holder lets the next one in.
  std::unique_ptr<File> a;
  ASSERT_FALSE(fs.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, a));
  a.reset();
  EXPECT_FALSE(fs.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, a));
  // A create does not empty a file held by someone else.
  std::unique_ptr<File> b;
  EXPECT_EQ(fs.create("t.dbf", ShareMode::exclusive, false, b).code, 32);
  EXPECT_EQ(read_file("t.dbf"), "data");
}

TEST_F(FileTest, ExclusiveOpenRefusesASecondProcess) {
  write_file("t.dbf", "data");
  // Forked before the parent opens the file, so the child shares none of its
  // descriptors: two pipes step the two processes through the test.
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char step;
    std::unique_ptr<File> f;
    FileSystem& pfs = platform_file_system();
    if (read(to_child[0], &step, 1) != 1) _exit(99);
    const int exclusive = pfs.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, f).code;
    const int shared = pfs.open("t.dbf", OpenMode::read_only, ShareMode::shared, f).code;
    if (write(to_parent[1], "t", 1) != 1) _exit(98);
    if (read(to_child[0], &step, 1) != 1) _exit(97);
    const int after = pfs.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, f).code;
    _exit(exclusive == 32 && shared == 32 && after == 0 ? 0 : 1);
  }
  std::unique_ptr<File> held;
  ASSERT_FALSE(fs.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, held));
  char step;
  ASSERT_EQ(write(to_child[1], "1", 1), 1);
  ASSERT_EQ(read(to_parent[0], &step, 1), 1);
  held.reset();
  ASSERT_EQ(write(to_child[1], "2", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileTest, ByteRangeLocksConflictBetweenOpens) {
  write_file("t.dbf", "data");
  std::unique_ptr<File> a, b;
  ASSERT_FALSE(fs.open("t.dbf", OpenMode::read_write, ShareMode::shared, a));
  ASSERT_FALSE(fs.open("t.dbf", OpenMode::read_write, ShareMode::shared, b));
  const std::uint64_t base = 1000000000;
  ASSERT_FALSE(a->lock(base + 5, 1, false));
  EXPECT_EQ(b->lock(base + 5, 1, false).code, 33);
  EXPECT_FALSE(b->lock(base + 6, 1, false));
  // A file lock over the range conflicts with a held record lock.
  EXPECT_EQ(b->lock(base + 1, 1000000000, false).code, 33);
  ASSERT_FALSE(a->unlock(base + 5, 1));
  EXPECT_FALSE(b->lock(base + 5, 1, false));
  // Closing a releases whatever it held.
  ASSERT_FALSE(a->lock(base + 100, 1, false));
  a.reset();
  EXPECT_FALSE(b->lock(base + 100, 1, true));
}

TEST_F(FileTest, TemporaryFilesAreFreshAndGoAwayWhenClosed) {
  std::set<std::string> names;
  std::vector<std::unique_ptr<File>> files;
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<File> f;
    std::string path;
    ASSERT_FALSE(fs.create_temporary(f, path));
    EXPECT_TRUE(names.insert(path).second) << path;
    EXPECT_NE(path.find("vardello-"), std::string::npos);
    std::size_t done = 0;
    ASSERT_FALSE(f->write_at(0, "run", 3, done));
    char buf[3];
    ASSERT_FALSE(f->read_at(0, buf, 3, done));
    EXPECT_EQ(std::string(buf, 3), "run");
    files.push_back(std::move(f));
  }
  files.clear();
  for (const std::string& path : names) EXPECT_FALSE(fs.exists(path)) << path;
}

TEST_F(FileTest, TemporaryFilesHonourTmpDir) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::unique_ptr<File> f;
  std::string path;
  const OsError e = fs.create_temporary(f, path);
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_FALSE(e);
  EXPECT_EQ(path.rfind(dir.path().string(), 0), 0u) << path;
}

TEST_F(FileTest, FaultFileSystemFailsTheChosenOperation) {
  write_file("f.bin", "0123456789");
  FaultFileSystem faults;
  std::unique_ptr<File> file;
  ASSERT_FALSE(faults.open("f.bin", OpenMode::read_write, ShareMode::exclusive, file));
  char buf[10];
  std::size_t done = 0;
  // The second read from now fails; the first and the third pass.
  faults.fail_next(FileOp::read, 2, 5);
  EXPECT_FALSE(file->read_at(0, buf, 10, done));
  EXPECT_EQ(file->write_at(0, "ab", 2, done).code, 0);
  EXPECT_EQ(file->read_at(0, buf, 10, done).code, 5);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(file->read_at(0, buf, 10, done));
  EXPECT_EQ(faults.operations(FileOp::read), 3u);
  EXPECT_EQ(faults.operations(), 5u);  // the open, three reads, a write
  // Operation 7 overall, half written and no error; sticky: every one after.
  faults.fail_at(7, 0, /*partial=*/true, /*sticky=*/true);
  std::uint64_t size = 0;
  EXPECT_FALSE(file->size(size));
  EXPECT_FALSE(file->write_at(0, "wxyz", 4, done));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(file->commit().code, 31);
  faults.heal();
  EXPECT_FALSE(file->commit());
  file.reset();
  EXPECT_EQ(read_file("f.bin"), "wx23456789");
}

// The folder of a file, synced so that its creation or rename survives a
// power cut: any file's folder, named as the storage names files; a missing
// folder is "path not found". The fault file system counts and fails it
// like every other operation.
// Proves R15: the platform's sync of a file's folder.
TEST_F(FileTest, SyncFolderOfAFile) {
  std::filesystem::create_directory("sub");
  write_file("x.dbf", "x");
  write_file("sub/y.dbf", "y");
  EXPECT_FALSE(fs.sync_folder("x.dbf"));
  EXPECT_FALSE(fs.sync_folder("sub/y.dbf"));
  EXPECT_FALSE(fs.sync_folder(std::filesystem::absolute("sub/y.dbf").string()));
  EXPECT_FALSE(fs.sync_folder("/"));
  EXPECT_EQ(fs.sync_folder("nodir/z.dbf").code, 3);
  EXPECT_EQ(fs.sync_folder("x.dbf/z.dbf").code, 3);

  FaultFileSystem faults;
  faults.fail_next(FileOp::sync_folder, 2, 112);
  EXPECT_FALSE(faults.sync_folder("x.dbf"));
  EXPECT_EQ(faults.sync_folder("x.dbf").code, 112);
  EXPECT_EQ(faults.sync_folder("nodir/z.dbf").code, 3);  // passed on
  EXPECT_EQ(faults.operations(FileOp::sync_folder), 3u);
  EXPECT_STREQ(file_op_name(FileOp::sync_folder), "sync_folder");
}

TEST_F(FileTest, FileSystemHookReplacesThePlatformOne) {
  EXPECT_EQ(&file_system(), &platform_file_system());
  {
    FaultFileSystem faulty;
    ScopedFileSystem use(faulty);
    EXPECT_EQ(&file_system(), &faulty);
  }
  EXPECT_EQ(&file_system(), &platform_file_system());
}


// ---- the journal that puts files back (file_undo.h)

std::string contents(MemoryFileSystem& fs, const std::string& path) {
  return fs.contents(path).value_or("(none)");
}

void put(File& f, std::uint64_t at, const std::string& bytes) {
  std::size_t done = 0;
  ASSERT_FALSE(f.write_at(at, bytes.data(), bytes.size(), done));
  ASSERT_EQ(done, bytes.size());
}

// Proves R16: whatever a change wrote, cut or created, Undo leaves every file
// as it was.
TEST(UndoFileSystemTest, UndoPutsEveryFileBackAsItWas) {
  MemoryFileSystem memory;
  std::string big(5000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  memory.put("t.dbf", big);
  memory.put("t.ntx", std::string(3000, 'n'));
  memory.put("gone.tmp", "kept as it was");
  UndoFileSystem journal(memory);
  {
    std::unique_ptr<File> t, n, fresh, recreated;
    ASSERT_FALSE(journal.open("t.dbf", OpenMode::read_write, ShareMode::exclusive, t));
    put(*t, 0, "HEADER");                      // within the first block
    put(*t, 1020, std::string(10, 'X'));       // across two blocks
    put(*t, 4990, std::string(100, 'A'));      // over the end and past it
    put(*t, 20000, "far beyond");              // past the end, a gap before it
    put(*t, 1, "eader again");                 // a block kept once: its first bytes
    ASSERT_FALSE(journal.open("t.ntx", OpenMode::read_write, ShareMode::exclusive, n));
    ASSERT_FALSE(n->truncate(1500));           // cut: the rest must come back
    put(*n, 1400, std::string(700, 'P'));
    ASSERT_FALSE(journal.create("new.ntx", ShareMode::exclusive, true, fresh));
    put(*fresh, 0, "page");
    ASSERT_FALSE(journal.create("gone.tmp", ShareMode::exclusive, false, recreated));
    put(*recreated, 0, "other");
  }
  EXPECT_NE(contents(memory, "t.dbf"), big);
  const std::vector<std::string> paths = journal.journaled_paths();
  EXPECT_EQ(paths, (std::vector<std::string>{"t.dbf", "t.ntx", "new.ntx", "gone.tmp"}));
  std::string failed;
  ASSERT_FALSE(journal.Undo(failed)) << failed;
  EXPECT_EQ(contents(memory, "t.dbf"), big);
  EXPECT_EQ(contents(memory, "t.ntx"), std::string(3000, 'n'));
  EXPECT_FALSE(memory.exists("new.ntx"));
  EXPECT_EQ(contents(memory, "gone.tmp"), "kept as it was");
}

TEST(UndoFileSystemTest, ReadOnlyOpensAreNotJournaledAndAFailedUndoNamesItsFile) {
  MemoryFileSystem memory;
  memory.put("a.dbf", "aaaa");
  memory.put("b.dbf", "bbbb");
  FaultFileSystem faults(memory);
  UndoFileSystem journal(faults);
  {
    std::unique_ptr<File> a, b;
    ASSERT_FALSE(journal.open("a.dbf", OpenMode::read_only, ShareMode::shared, a));
    ASSERT_FALSE(journal.open("b.dbf", OpenMode::read_write, ShareMode::exclusive, b));
    put(*b, 2, "XXXX");
  }
  EXPECT_EQ(journal.journaled_paths(), std::vector<std::string>{"b.dbf"});
  faults.fail_next(FileOp::open, 1, 32);
  std::string failed;
  EXPECT_EQ(journal.Undo(failed).code, 32);
  EXPECT_EQ(failed, "b.dbf");
  // Once the file can be had again, the same journal puts it back.
  ASSERT_FALSE(journal.Undo(failed));
  EXPECT_EQ(contents(memory, "b.dbf"), "bbbb");
}

}  // namespace
}  // namespace vardello::storage::test
