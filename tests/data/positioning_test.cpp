// Positioning and sequential reading: the place between two entries of a
// key's order, and what each operation leaves it at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFolder;

// Checks the place that positioning and reading calls leave in a key's order. The fixture gives
// each test a folder of its own with a master file and an estimate file newly created in it, both
// reporting through the one files.errors. Tests add a few records, take a place with set, setEnd,
// setAt or a direct get, then step with next, previous or skip. A step forward reads the entry
// after the place and moves past it, and a step back does the reverse. The results show in eof,
// bof, the record buffer, pointer and the error code.
class Positioning : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration: files needs the path of dir, and m
  // and e refer into files. Destruction runs backwards, so files is gone before its folder object.
  Positioning() : files(dir.path()), m(files.BDM), e(files.EST) {
    m.create();
    e.create();
  }
  // A failed ASSERT here leaves only this helper, and the calling test goes on. The clear keeps
  // fields of a record read earlier out of the new one.
  void addMaster(const std::string& no) {
    m.clear();
    m.MASTER = no;
    m.add();
    ASSERT_TRUE(files.errors.ok());
  }
  // Lines with these masters, numbered 1, 2, ... in ESTKY.
  void addLines(const std::vector<std::string>& masters) {
    // Raised before use, so the first line gets ESTORD 1. In a new file the record numbers run
    // alike: {"A", "P"} gives records 1 and 2.
    int i = 0;
    for (const std::string& mast : masters) {
      e.clear();
      e.ESTNO = "1";
      e.ESTORD = ++i;
      e.ESTMAST = mast;
      e.add();
      ASSERT_TRUE(files.errors.ok());
    }
  }
  std::string master() { return m.MASTER.trimmed(); }
  TestFolder dir;
  DataFiles files;
  MasterFile& m;
  EstimateFile& e;
};

TEST_F(Positioning, AnEmptyFileIsAtBothEnds) {
  m.set(m.MASKY);
  EXPECT_TRUE(m.eof());
  EXPECT_TRUE(m.bof());
  m.next();
  EXPECT_EQ(files.errors.code, err::RecordNotAvailable);
  EXPECT_EQ(files.errors.text, "RECORD NOT AVAILABLE");
  m.setEnd(m.MASKY);
  m.previous();
  EXPECT_EQ(files.errors.code, err::RecordNotAvailable);
  EXPECT_EQ(m.records(), 0u);
}

TEST_F(Positioning, ReadingWhileNotAtTheEndReadsEachRecordOnce) {
  // Added out of order, so a pass in order of record number would give C, A, D, B and fail.
  for (const char* no : {"C", "A", "D", "B"}) addMaster(no);
  std::vector<std::string> seen;
  m.set(m.MASKY);
  EXPECT_TRUE(m.bof());
  // eof turns true as soon as the last entry is read, so asking before each read gives four reads
  // and no error.
  while (!m.eof()) {
    m.next();
    seen.push_back(master());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_FALSE(m.bof());

  // Past the end: error 33, the buffer and the current record stay.
  uint32_t last = m.pointer();
  m.next();
  EXPECT_EQ(files.errors.code, err::RecordNotAvailable);
  EXPECT_EQ(master(), "D");
  EXPECT_EQ(m.pointer(), last);

  // Backwards from the end, and past the start.
  seen.clear();
  m.setEnd(m.MASKY);
  EXPECT_TRUE(m.eof());
  while (!m.bof()) {
    m.previous();
    seen.push_back(master());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"D", "C", "B", "A"}));
  m.previous();
  EXPECT_EQ(files.errors.code, err::RecordNotAvailable);
  EXPECT_EQ(master(), "A");
}

TEST_F(Positioning, NextThenPreviousReadsTheSameRecordTwice) {
  for (const char* no : {"A", "B", "C"}) addMaster(no);
  // The place starts before A and two reads take it between B and C. Going back crosses B, then A,
  // which leaves it at the start, so the next read forward gives A again.
  m.set(m.MASKY);
  m.next();
  m.next();
  EXPECT_EQ(master(), "B");
  m.previous();
  EXPECT_EQ(master(), "B");
  m.previous();
  EXPECT_EQ(master(), "A");
  EXPECT_TRUE(m.bof());
  m.next();
  EXPECT_EQ(master(), "A");
}

TEST_F(Positioning, SetAtValueFindsTheFirstEqualOrGreater) {
  for (const char* no : {"100", "300", "200"}) addMaster(no);
  struct {
    const char* value;
    const char* next;  // "" for the end
  } cases[] = {{"200", "200"}, {"150", "200"}, {"", "100"}, {"300", "300"}, {"301", ""}, {"9", ""}};
  for (const auto& c : cases) {
    m.clear();
    m.MASTER = c.value;
    // setAt takes the value to look for from the buffer, so the buffer has to be filled first.
    m.setAt(m.MASKY);
    ASSERT_EQ(m.eof(), std::string(c.next).empty()) << c.value;
    if (!m.eof()) {
      m.next();
      EXPECT_EQ(master(), c.next) << c.value;
    }
  }
  // The lowest and highest buffers position before and after everything.
  m.clearLow();
  m.setAt(m.MASKY);
  EXPECT_TRUE(m.bof());
  m.clearHigh();
  m.setAt(m.MASKY);
  EXPECT_TRUE(m.eof());
}

TEST_F(Positioning, SetAtValueAndRecordNumberAmongEqualValues) {
  addLines({"A", "P", "P", "P", "P", "Z"});  // records 1..6; P is 2, 3, 4, 5
  // Entries with an equal value follow each other by record number, so this order is A1, P2, P3,
  // P4, P5, Z6.
  Key& k = e.ESTMASKY;
  auto readAt = [&](uint32_t recno, bool forward) {
    e.clear();
    e.ESTMAST = "P";
    // The place is just before where value and record number would sort, whether or not such an
    // entry exists. P with 4 lies between P3 and P4; P with 6 matches no entry and lies between P5
    // and Z6.
    e.setAt(k, recno);
    if (forward) e.next();
    else e.previous();
    EXPECT_TRUE(files.errors.ok());
    return e.ESTMAST.trimmed() + std::to_string(e.pointer());
  };
  EXPECT_EQ(readAt(0, true), "P2") << "record number 0: before every record of the value";
  EXPECT_EQ(readAt(4, true), "P4") << "that very record";
  EXPECT_EQ(readAt(4, false), "P3") << "the record before it";
  EXPECT_EQ(readAt(5, true), "P5");
  EXPECT_EQ(readAt(6, true), "Z6") << "record number + 1: the record after the last P";
  EXPECT_EQ(readAt(2, false), "A1");
  EXPECT_EQ(readAt(0, false), "A1");

  // The place holds while records come and go: a deleted record's successor comes next.
  e.clear();
  e.ESTMAST = "P";
  e.setAt(k, 3);
  // remove works on the current record, so record 3 is read first. That read also moves the place,
  // which is why setAt is repeated below.
  e.get(3);
  e.remove();
  ASSERT_TRUE(files.errors.ok());
  e.clear();
  e.ESTMAST = "P";
  e.setAt(k, 3);
  e.next();
  EXPECT_EQ(e.pointer(), 4u);
}

TEST_F(Positioning, SkipMovesWithoutReading) {
  for (const char* no : {"A", "B", "C", "D", "E"}) addMaster(no);
  m.set(m.MASKY);
  // Passes A and B, so the next read gives C and leaves the place between C and D.
  m.skip(2);
  m.next();
  EXPECT_EQ(master(), "C");
  m.skip(-1);  // back over C
  m.next();
  EXPECT_EQ(master(), "C");
  m.skip(-10);
  EXPECT_TRUE(m.bof()) << "skipping stops at either end";
  EXPECT_TRUE(files.errors.ok());
  m.skip(10);
  EXPECT_TRUE(m.eof());
  m.previous();
  EXPECT_EQ(master(), "E");
}

TEST_F(Positioning, DirectReadsLeaveThePlaceAfterTheRecord) {
  for (const char* no : {"A", "B", "C", "D"}) addMaster(no);
  m.set(m.MASKY);
  m.clear();
  m.MASTER = "B";
  m.get(m.MASKY);
  ASSERT_TRUE(files.errors.ok());
  uint32_t b = m.pointer();
  m.next();
  EXPECT_EQ(master(), "C");

  // A read by number names no key, yet the place still follows the record in the MASKY order, so
  // going back gives B itself.
  m.get(b);
  EXPECT_EQ(master(), "B");
  m.previous();
  EXPECT_EQ(master(), "B");

  // Not found: error 35, no current record, the buffer as it was.
  m.clear();
  m.MASTER = "BB";
  m.get(m.MASKY);
  EXPECT_EQ(files.errors.code, err::RecordNotFound);
  EXPECT_EQ(files.errors.text, "RECORD NOT FOUND");
  EXPECT_EQ(m.pointer(), 0u);
  EXPECT_EQ(master(), "BB");
  // Makes B current again, so that the failing read below has a current record to drop and a
  // buffer to keep.
  m.get(b);
  m.get(0u);
  EXPECT_EQ(files.errors.code, err::RecordNotFound);
  EXPECT_EQ(m.pointer(), 0u) << "record number 0 leaves no current record";
  EXPECT_EQ(master(), "B");
  m.get(99u);
  EXPECT_EQ(files.errors.code, err::RecordNotFound);

  // A deleted record is not found by its number.
  m.get(b);
  m.remove();
  EXPECT_EQ(m.pointer(), 0u);
  m.get(b);
  EXPECT_EQ(files.errors.code, err::RecordNotFound);
  m.put();
  EXPECT_EQ(files.errors.code, err::RecordNotAvailable) << "no current record to change";

  // An addition leaves the place just after the new record.
  addMaster("BA");
  m.next();
  EXPECT_EQ(master(), "C");
  // With B deleted the order is A, BA, C, D. The read above went past C, so the first step back
  // gives C again and only the second gives BA.
  m.previous();
  m.previous();
  EXPECT_EQ(master(), "BA");
}

TEST_F(Positioning, ChangeMovesTheRecordInEveryKey) {
  addLines({"A", "B", "C"});
  e.get(1u);
  e.ESTMAST = "D";
  e.ESTORD = 9;
  e.put();
  ASSERT_TRUE(files.errors.ok());
  std::string order;
  e.set(e.ESTMASKY);
  while (!e.eof()) {
    e.next();
    order += e.ESTMAST.trimmed();
  }
  EXPECT_EQ(order, "BCD");
  e.clear();
  e.ESTNO = "1";
  e.ESTORD = 1;
  e.get(e.ESTKY);
  EXPECT_EQ(files.errors.code, err::RecordNotFound);
  // The failed read left the buffer alone, so ESTNO is still "1" and only the line number needs
  // changing. The record keeps its number, 1.
  e.ESTORD = 9;
  e.get(e.ESTKY);
  EXPECT_EQ(e.pointer(), 1u);
}

TEST_F(Positioning, ManyRecordsKeepEveryOrder) {
  // Enough records for trees several levels deep, added out of order, some deleted.
  const int n = 5000;
  std::vector<int> order(n);
  // 7919 shares no factor with 5000, so each value from 0 to 4999 comes up once, in scattered
  // order: 0, 2919, 838 and so on.
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = (i * 7919) % n;
  e.setBulk(true);
  for (int v : order) {
    e.clear();
    // The remainders give many records the same ESTNO and ESTMAST, so the order among equal values
    // is tested too, while ESTITM differs in each.
    e.ESTNO = std::to_string(v % 37);
    e.ESTITM = std::to_string(v);
    e.ESTMAST = std::to_string(v % 11);
    e.add();
  }
  // Deletes records 1, 4, 7 and so on, 1667 of the 5000, which leaves 3333.
  for (uint32_t r = 1; r <= n; r += 3) {
    e.get(r);
    e.remove();
  }
  e.setBulk(false);
  ASSERT_TRUE(files.errors.ok());
  auto check = [&] {
    for (Key* k : e.keys()) {
      std::string prev;
      uint32_t prevRec = 0, count = 0;
      e.set(*k);
      while (!e.eof()) {
        e.next();
        std::string v = k->valueOf(e.record());
        // Each entry must be strictly greater than the one before, by value and then by record
        // number. The starting pair, empty text and 0, lets the first entry through, as record
        // numbers start at 1.
        ASSERT_TRUE(prev < v || (prev == v && prevRec < e.pointer())) << k->name();
        prev = v;
        prevRec = e.pointer();
        ++count;
      }
      // With the strict order above, an equal count rules out entries that are lost, repeated or
      // left over from deleted records.
      EXPECT_EQ(count, e.records()) << k->name();
    }
  };
  check();
  e.close();
  e.open();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  // The same pass after closing and reopening shows that the orders survive outside the open
  // objects.
  check();
}

}  // namespace
}  // namespace kostra
