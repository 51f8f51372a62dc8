// The tests' file system must answer as the real one does, in memory as on
// disk, or what the fuzzer and the fault tests find would not hold.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::TestFolder;
using Backing = TestFileSystem::Backing;
using Call = TestFileSystem::Call;

// Each TEST_P runs once per backing, so one set of expectations holds the disk and the memory file
// system to the same answers. Every run gets its own empty folder.
class BothBackings : public ::testing::TestWithParam<Backing> {
 protected:
  TestFolder dir;
  TestFileSystem fs{GetParam()};
  std::unique_ptr<OsFile> openFile(const std::string& name, OpenMode mode, int expect = 0) {
    std::unique_ptr<OsFile> f;
    EXPECT_EQ(fs.open(dir / name, mode, f), expect) << name;
    return f;
  }
  std::string contents(const std::string& name) {
    auto f = openFile(name, OpenMode::ReadOnly);
    if (!f) return "";
    // A file longer than 64 bytes would come back cut off; the tests here write only a few.
    char buf[64];
    size_t got = 0;
    EXPECT_EQ(f->read(0, buf, sizeof buf, got), 0);
    return std::string(buf, got);
  }
};

TEST_P(BothBackings, AnswersAsTheSystemDoes) {
  openFile("A", OpenMode::ReadWrite, ENOENT);
  auto a = openFile("A", OpenMode::Create);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->write(4, "xy", 2), 0);
  uint64_t size = 0;
  EXPECT_EQ(a->size(size), 0);
  EXPECT_EQ(size, 6u) << "a write past the end fills the gap";
  EXPECT_EQ(a->truncate(5), 0);
  // Two bytes at offset 4 gave size 6, and cutting to 5 dropped the y. The explicit length keeps
  // std::string from stopping at the first zero byte.
  EXPECT_EQ(contents("A"), std::string("\0\0\0\0x", 5));
  openFile("A", OpenMode::CreateNew, EEXIST);

  EXPECT_EQ(a->lock(), 0);
  auto again = openFile("A", OpenMode::ReadWrite);
  EXPECT_EQ(again->lock(), EWOULDBLOCK) << "a lock belongs to the open file";
  again.reset();

  auto b = openFile("B", OpenMode::CreateNew);
  EXPECT_EQ(b->write(0, "b", 1), 0);
  EXPECT_EQ(fs.linkNew(dir / "B", dir / "A"), EEXIST);
  EXPECT_EQ(fs.linkNew(dir / "B", dir / "C"), 0);
  EXPECT_EQ(contents("C"), "b");
  // Where linkNew refuses an existing target, rename replaces it. C, linked above, keeps its entry
  // when B goes and so needs its own remove.
  EXPECT_EQ(fs.rename(dir / "B", dir / "A"), 0);
  EXPECT_EQ(contents("A"), "b");
  EXPECT_EQ(fs.remove(dir / "B"), ENOENT);
  EXPECT_EQ(fs.remove(dir / "C"), 0);
  openFile("C", OpenMode::ReadOnly, ENOENT);
}

TEST_P(BothBackings, FaultsStrikeTheCallsTheyName) {
  auto f = openFile("F", OpenMode::Create);
  fs.failAt(Call::Write, 2, ENOSPC);
  EXPECT_EQ(f->write(0, "1", 1), 0);
  EXPECT_EQ(f->write(1, "2", 1), ENOSPC);
  EXPECT_EQ(f->write(1, "3", 1), 0) << "only the second";
  // Strikes each sync from the first one until healed(), where failAt struck a single write.
  fs.failFrom(Call::Sync, 1, EIO);
  EXPECT_EQ(f->sync(), EIO);
  EXPECT_EQ(fs.syncFolder(dir.path()), EIO) << "a folder's sync is a sync";
  fs.healed();
  EXPECT_EQ(f->sync(), 0);

  int ran = 0;
  // The count starts here, not at the opens and writes above: the read is call 1, so the hook runs
  // just before the write, call 2.
  fs.beforeCall(2, [&] { ++ran; });
  size_t got = 0;
  char c;
  f->read(0, &c, 1, got);
  EXPECT_EQ(ran, 0);
  f->write(0, "x", 1);
  EXPECT_EQ(ran, 1) << "before the second call of any kind";

  fs.failWrites(true);
  EXPECT_EQ(f->write(0, "y", 1), EIO);
  EXPECT_EQ(f->truncate(0), EIO);
  EXPECT_EQ(fs.rename(dir / "F", dir / "G"), EIO);
  EXPECT_EQ(f->read(0, &c, 1, got), 0) << "reads still work";
  fs.failWrites(false);
  // The 1 and the 3 were stored, then x replaced the 1; the refused 2, y and truncate left no
  // trace.
  EXPECT_EQ(contents("F"), "x3");

  fs.makeReadOnly(dir / "F");
  openFile("F", OpenMode::ReadWrite, EACCES);
  EXPECT_TRUE(openFile("F", OpenMode::ReadOnly));
}

INSTANTIATE_TEST_SUITE_P(TestFileSystem, BothBackings, ::testing::Values(Backing::Disk, Backing::Memory),
                         [](const auto& p) { return p.param == Backing::Disk ? "OnDisk" : "InMemory"; });

TEST(TestFileSystemInMemory, RefusesAFileGrownPastItsLimit) {
  TestFileSystem fs(Backing::Memory);
  std::unique_ptr<OsFile> f;
  ASSERT_EQ(fs.open("/m/F", OpenMode::Create, f), 0);
  // One byte at offset SizeLimit would make the file SizeLimit + 1 long, the size the truncate
  // below asks for. Both refusals must leave it present and empty.
  EXPECT_EQ(f->write(TestFileSystem::SizeLimit, "x", 1), EFBIG);
  EXPECT_EQ(f->truncate(TestFileSystem::SizeLimit + 1), EFBIG);
  EXPECT_EQ(fs.find("/m/F")->size(), 0u);
  EXPECT_EQ(fs.snapshot().count("/m/F"), 1u);
}

}  // namespace
}  // namespace kostra
