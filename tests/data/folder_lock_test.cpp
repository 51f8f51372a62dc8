// The folder's locks between a writer and readers: a reader's copy waits for
// a write under way and shows it whole; a writer's write waits for a copy
// under way and then succeeds; a second writer is refused. And the refusal
// of a folder on a network file system, through a stand-in for statfs.

#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "data/folder_lock.h"
#include "data/folder_snapshot.h"
#include "data/folder_writer.h"
#include "data/network_fs.h"
#include "data/records.h"
#include "data/step.h"
#include "data/test_folder.h"

namespace kostra {
namespace {

using namespace std::chrono_literals;

void addMaster(MasterFile& m, const char* number) {
  m.clear();
  m.MASTER = number;
  m.MTYPE = "M";
  m.add();
}

// The master numbers a reader's copy of the folder shows, in key order.
std::string mastersInACopy(const std::filesystem::path& folder) {
  DataFiles r(folder);
  EXPECT_EQ(r.readFromCopy(folder), 0);
  std::string seen;
  r.BDM.set(r.BDM.MASKY);
  for (r.BDM.next(); r.errors.ok(); r.BDM.next()) seen += r.BDM.MASTER.trimmed();
  return seen;
}

class FolderLocks : public ::testing::Test {
 protected:
  FolderLocks() {
    for (DataFile* f : writer.inOpeningOrder()) {
      f->open();
      if (writer.errors.code == err::FileNotFound) f->create();
    }
    addMaster(writer.BDM, "A1");
  }
  test::TestFolder dir;
  DataFiles writer{dir.path()};
};

TEST_F(FolderLocks, ACopyWaitsForAStepUnderWayAndShowsAllOfIt) {
  std::atomic<bool> copied{false};
  std::string seen;
  {
    Step step({&writer.BDM, &writer.EST});
    addMaster(writer.BDM, "B2");
    addMaster(writer.BDM, "C3");
    // The step's commit holds the change lock; a copy begun meanwhile waits.
    ASSERT_EQ(writer.folderLock.beginChange(), 0);
    std::thread reader([&] {
      seen = mastersInACopy(dir.path());
      copied = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(copied) << "the copy did not wait for the write";
    step.commit();
    EXPECT_TRUE(writer.errors.ok()) << writer.errors.text;
    writer.folderLock.endChange();
    reader.join();
  }
  EXPECT_EQ(seen, "A1B2C3");
  // The writer's unwritten state is never in a copy: its keys are clean on disk.
  EXPECT_EQ(mastersInACopy(dir.path()), "A1B2C3");
}

TEST_F(FolderLocks, AWriteWaitsForACopyUnderWayAndThenSucceeds) {
  FolderLock reader(dir.path());
  ASSERT_EQ(reader.beginRead(), 0);
  std::atomic<bool> written{false};
  int code = -1;
  std::thread write([&] {
    addMaster(writer.BDM, "B2");
    code = writer.errors.code;
    written = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(written) << "the write did not wait for the copy";
  reader.endRead();
  write.join();
  EXPECT_EQ(code, 0) << "the writer saw an error";
  EXPECT_EQ(mastersInACopy(dir.path()), "A1B2");
}

// A writer waiting for a reader keeps the readers that come after it out
// until it has written, so that a stream of readers cannot hold it off.
TEST_F(FolderLocks, AReaderThatComesAfterAWaitingWriterReadsItsWrite) {
  FolderLock first(dir.path());
  ASSERT_EQ(first.beginRead(), 0);
  std::atomic<bool> written{false}, secondIn{false};
  std::thread write([&] {
    addMaster(writer.BDM, "B2");
    written = true;
  });
  std::this_thread::sleep_for(100ms);
  std::string seen;
  std::thread second([&] {
    seen = mastersInACopy(dir.path());
    secondIn = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(written) << "the write did not wait for the reader in";
  EXPECT_FALSE(secondIn) << "a reader went in ahead of the waiting writer";
  first.endRead();
  write.join();
  second.join();
  EXPECT_EQ(seen, "A1B2");
}

// A bulk run holds the change lock from its start to its end: a reader sees
// all of it or none, never the part written so far.
TEST_F(FolderLocks, AReaderWaitsForABulkRunAndSeesAllOfIt) {
  writer.BDM.setBulk(true);
  ASSERT_TRUE(writer.errors.ok());
  addMaster(writer.BDM, "B2");
  std::atomic<bool> read{false};
  std::string seen;
  std::thread reader([&] {
    seen = mastersInACopy(dir.path());
    read = true;
  });
  addMaster(writer.BDM, "C3");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(read) << "the reader did not wait for the bulk run";
  writer.BDM.setBulk(false);
  EXPECT_TRUE(writer.errors.ok()) << writer.errors.text;
  reader.join();
  EXPECT_EQ(seen, "A1B2C3");
}

TEST_F(FolderLocks, ASecondWriterIsRefusedAndReadersAreNot) {
  DataFiles second(dir.path());
  second.CUS.open();  // any of the five: the folder is held
  EXPECT_EQ(second.errors.code, err::FileLocked);
  EXPECT_EQ(second.errors.text, "FILE IS ALREADY LOCKED");
  FolderLock another(dir.path());
  EXPECT_EQ(another.holdForWriting(), EWOULDBLOCK);
  EXPECT_EQ(mastersInACopy(dir.path()), "A1");
  writer.closeAll();
  EXPECT_EQ(another.holdForWriting(), 0) << "free once the writer has closed its files";
}

// A folder opened to look only: its records read, every write refused as
// "READ-ONLY FOLDER" (a single write and a step alike), nothing on disk
// changed, and no writer's lock taken, so that a writer may still come.
TEST_F(FolderLocks, AFolderOpenedReadOnlyReadsAndRefusesEveryWrite) {
  writer.closeAll();
  const auto before = test::readBytes(dir / "BDMASTER.DAT");
  DataFiles looker(dir.path());
  looker.folderLock.openReadOnly();
  for (DataFile* f : looker.inOpeningOrder()) f->open();
  ASSERT_TRUE(looker.errors.ok()) << looker.errors.text;
  looker.BDM.set(looker.BDM.MASKY);
  looker.BDM.next();
  EXPECT_EQ(looker.BDM.MASTER.trimmed(), "A1");
  const std::function<void()> writes[] = {
      [&] { addMaster(looker.BDM, "B1"); },
      [&] { looker.BDM.MDESCR = "CHANGED"; looker.BDM.put(); },
      [&] { looker.BDM.remove(); },
      [&] { Step step({&looker.BDM}); },
  };
  for (const auto& write : writes) {
    write();
    EXPECT_EQ(looker.errors.code, err::ReadOnly);
    EXPECT_EQ(looker.errors.text, "READ-ONLY FOLDER");
  }
  EXPECT_EQ(FolderLock(dir.path()).holdForWriting(), 0) << "a writer is not kept out";
  looker.closeAll();
  EXPECT_EQ(test::readBytes(dir / "BDMASTER.DAT"), before);
}

// What a copy does on opening stays in the copy: key files it rebuilds and a
// change that a crash interrupted put back there, never on disk.
TEST_F(FolderLocks, ACopyLeavesTheFolderAsItIs) {
  writer.closeAll();
  std::filesystem::remove(dir / "BDMASTER.K01");
  const auto before = test::readBytes(dir / "BDMASTER.DAT");
  EXPECT_EQ(mastersInACopy(dir.path()), "A1");
  EXPECT_FALSE(std::filesystem::exists(dir / "BDMASTER.K01"));
  EXPECT_EQ(test::readBytes(dir / "BDMASTER.DAT"), before);
}

// A stand-in for statfs that says the folder is on the file system of this magic number.
long saidMagic = 0;
int fakeStatfs(const char*, struct statfs* out) {
  std::memset(out, 0, sizeof *out);
  out->f_type = saidMagic;
  return saidMagic < 0 ? -1 : 0;
}

TEST(SharedFolders, NetworkFileSystemsAreRefusedUnlessTheUserAcceptsThem) {
  struct Case {
    long magic;
    const char* setting;
    const char* refusedAs;  // null: used
  };
  const Case cases[] = {
      {0xEF53, nullptr, nullptr},           // ext4
      {0x01021994, nullptr, nullptr},       // tmpfs
      {-1, nullptr, nullptr},               // statfs fails: the open says what is wrong
      {0x6969, nullptr, "(NFS)"},
      {0xFF534D42, nullptr, "(SMB/CIFS)"},  // cifs
      {0xFE534D42, nullptr, "(SMB/CIFS)"},  // smb3
      {0x517B, nullptr, "(SMB/CIFS)"},
      {0x00C36400, nullptr, "(Ceph)"},
      {0x6969, "0", "(NFS)"},
      {0x6969, "yes", "(NFS)"},
      {0x6969, "1", nullptr},
      {0xFF534D42, "1", nullptr},
  };
  for (const Case& c : cases) {
    saidMagic = c.magic;
    const std::string why = sharedFolderRefusal("/data", c.setting, fakeStatfs);
    SCOPED_TRACE(std::to_string(c.magic) + " " + (c.setting ? c.setting : "(unset)"));
    if (!c.refusedAs) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.refusedAs), std::string::npos) << why;
    EXPECT_NE(why.find("/data"), std::string::npos) << why;
    EXPECT_NE(why.find("KOSTRA_SHARED_FOLDER=1"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace kostra

namespace kostra {
namespace {

// A folder laid out as /proc is, with the processes a test gives it.
class FakeProc {
 public:
  // `self` the pid the folder's "self" links to; none for a /proc without it.
  explicit FakeProc(std::optional<long> self) {
    if (self) std::filesystem::create_directory_symlink(std::to_string(*self), dir.path() / "self");
  }
  // A process with that start time (field 22 of its stat, after a name
  // that holds a parenthesis and blanks, as a program's may).
  void process(long pid, unsigned long long startTicks) {
    const std::filesystem::path at = dir.path() / std::to_string(pid);
    std::filesystem::create_directories(at);
    std::string stat = std::to_string(pid) + " (a (b) c) S";
    for (int field = 4; field < 22; ++field) stat += " 0";
    std::ofstream(at / "stat") << stat << " " << startTicks << " 0 0\n";
  }
  const std::filesystem::path& path() const { return dir.path(); }

 private:
  test::TestFolder dir;
};

// The lock file names its writer by the pid /proc knows it by, with its start
// time: so a writer in a pid namespace that kept the outer /proc, whose own
// pid is a small number /proc gives to another program, is named rightly or
// not at all.
TEST(FolderWriters, AWriterIsNamedByTheProcessProcKnowsOrNotAtAll) {
  const long own = static_cast<long>(::getpid());
  const long other = own == 4242 ? 4243 : 4242;

  FakeProc outer(other);  // /proc/self is not getpid(): a namespace without its own /proc
  outer.process(other, 777);
  outer.process(own, 999);  // the pid getpid() says is another program there
  const FolderWriter inside = thisWriter(outer.path());
  EXPECT_EQ(inside.pid, other);
  EXPECT_EQ(inside.startTicks, 777u);
  const std::optional<FolderWriter> seen = liveWriter(writerLine(inside), outer.path());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->pid, other);

  FakeProc none(std::nullopt);  // no /proc to learn the start time from
  none.process(own, 0);          // the processes that started with the system have 0
  const FolderWriter unknown = thisWriter(none.path());
  EXPECT_EQ(unknown.startTicks, 0u);
  EXPECT_FALSE(liveWriter(writerLine(unknown), none.path())) << "an unknown start time names nobody";

  const struct {
    std::string line;
    bool named;
  } lines[] = {
      {"writer " + std::to_string(other) + " 777 1700000000\n", true},
      {"writer " + std::to_string(other) + " 778 1700000000\n", false},  // the pid, since reused
      {"writer " + std::to_string(own) + " 777 1700000000\n", false},    // another pid
      {"writer " + std::to_string(own) + " 0 1700000000\n", false},      // no start time known
      {"writer 5 1 1700000000\n", false},                                // no such process
  };
  for (const auto& l : lines) EXPECT_EQ(liveWriter(l.line, outer.path()).has_value(), l.named) << l.line;
}

}  // namespace
}  // namespace kostra
