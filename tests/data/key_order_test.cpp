// Key values and the orders they give: case folding, number-like codes as
// text, SHORT components by value, duplicates allowed or refused per key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/key_sort.h"
#include "data/key_tree.h"
#include "data/records.h"
#include "support/model_key.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFolder;

// Each byte gives its high and low half as a digit and then a blank, so 0x9A becomes "9A " and a
// failure shows bytes that do not print. The loop takes unsigned char because a plain char of 0x80
// or more could be negative, and so would the index into the digits.
std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) out += std::string{d[c >> 4], d[c & 15]} + " ";
  return out;
}

TEST(KeyValues, AreBuiltToCompareByteByByte) {
  DataFiles files("/nonexistent");
  EstimateFile& e = files.EST;
  e.clear();
  e.ESTNO = "ab1";
  e.ESTITM = "9";
  // The order number takes two bytes, high byte first, with 32768 added, so that comparing bytes
  // gives numeric order: -1 becomes 7F FF, 0 becomes 80 00 and 10 becomes 80 0A. Values holding a
  // zero byte are given with a length, since a bare literal would end at the zero.
  struct {
    int order;
    std::string bytes;
  } cases[] = {{2, "\x80\x02"}, {1, "\x80\x01"}, {10, "\x80\x0A"}, {0, std::string("\x80\x00", 2)},
               {-1, "\x7F\xFF"}, {-32768, std::string("\x00\x00", 2)}, {32767, "\xFF\xFF"}};
  for (const auto& c : cases) {
    e.ESTORD = c.order;
    std::string v = e.ESTKY.valueOf(e.record());
    // The text parts are folded and padded with blanks to their full width, with nothing between
    // them: "ab1" fills five bytes and "9" four, and the two bytes of the order number follow.
    EXPECT_EQ(hex(v), hex(std::string("AB1  9   ") + c.bytes)) << "order " << c.order;
  }
  // Letters fold to upper case, accented ones of the PC set included; the field keeps its case.
  e.ESTMAST = "m\x81ller";
  // The hex escape ends before the L only because L is no hex digit; a letter from A to F there
  // would be read as part of the escape.
  EXPECT_EQ(e.ESTMASKY.valueOf(e.record()), "M\x9ALLER");
  EXPECT_EQ(e.ESTMAST.text(), "m\x81ller");
}

// Every byte folded in a key value as the PC set has it: a to z and the
// eight accented letters that have a capital, nothing else.
TEST(KeyValues, FoldEveryAccentedLetterWithACapitalAndNothingElse) {
  DataFiles files("/nonexistent");
  EstimateFile& e = files.EST;
  int accented = 0;
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    e.ESTMAST = std::string(1, static_cast<char>(byte));
    EXPECT_EQ(static_cast<uint8_t>(e.ESTMASKY.valueOf(e.record())[0]), testing::pcCapital(byte)) << "byte " << c;
    if (c >= 0x80 && testing::pcCapital(byte) != byte) ++accented;
  }
  // This counts the folds of the model, not of the key, so a model that had lost or gained a
  // letter cannot pass by agreeing with the key code.
  EXPECT_EQ(accented, 8);
}

class KeyOrder : public ::testing::Test {
 protected:
  KeyOrder() : files(dir.path()) {
    for (DataFile* f : files.inOpeningOrder()) f->create();
  }
  // The outcome is left in files.errors and not checked here, because some tests add a line that
  // must be refused.
  void addLine(const std::string& no, const std::string& item, int order, const std::string& master = "M1") {
    files.EST.clear();
    files.EST.ESTNO = no;
    files.EST.ESTITM = item;
    files.EST.ESTORD = order;
    files.EST.ESTMAST = master;
    files.EST.add();
  }
  // ESTNO/ESTITM/ESTORD of every record in the order of the key.
  std::vector<std::string> lines(Key& k) {
    std::vector<std::string> out;
    // set puts the position before the first entry of the key, and each next loads one record.
    // Asking eof before next makes an empty file give an empty list.
    files.EST.set(k);
    while (!files.EST.eof()) {
      files.EST.next();
      out.push_back(files.EST.ESTNO.trimmed() + "/" + files.EST.ESTITM.trimmed() + "/" +
                    std::to_string(files.EST.ESTORD.get()));
    }
    return out;
  }
  // Must stay declared before files: members are built in the order of declaration, and files is
  // built from dir.path().
  TestFolder dir;
  DataFiles files;
};

TEST_F(KeyOrder, CodesOrderAsTextAndOrderNumbersByValue) {
  addLine("1", "9", 1);
  addLine("1", "10", 1);
  addLine("1", "09", 1);
  addLine("1", "9", 10);
  addLine("1", "9", 2);
  addLine("1", "9", -5);
  addLine("10", "1", 1);
  addLine("2", "1", 1);
  // As text "09" < "10" < "9", and number "10" comes before "2". Within 1/9 the order numbers go
  // by value, -5, 1, 2, 10, where text would put 10 before 2.
  EXPECT_EQ(lines(files.EST.ESTKY),
            (std::vector<std::string>{"1/09/1", "1/10/1", "1/9/-5", "1/9/1", "1/9/2", "1/9/10", "10/1/1", "2/1/1"}));
}

TEST_F(KeyOrder, CaseDoesNotMakeAnotherKeyValue) {
  MasterFile& m = files.BDM;
  m.clear();
  m.MASTER = "ab12";
  m.add();
  ASSERT_TRUE(files.errors.ok());
  m.clear();
  // duplicate passes over the current record's own entry, so if the record just added still
  // counted as current, its value would not be reported as taken.
  m.clearCurrent();  // as before an addition
  m.MASTER = "AB12";
  EXPECT_TRUE(m.duplicate(m.MASKY));
  m.add();
  EXPECT_EQ(files.errors.code, err::DuplicateKey);
  EXPECT_EQ(files.errors.text, "CREATES DUPLICATE KEY");
  EXPECT_EQ(m.records(), 1u);
  m.clear();
  m.MASTER = "AB12";
  m.get(m.MASKY);
  ASSERT_TRUE(files.errors.ok());
  EXPECT_EQ(m.MASTER.trimmed(), "ab12") << "the stored field keeps the case typed";
}

TEST_F(KeyOrder, DuplicatesAllowedOrRefusedPerKey) {
  addLine("1", "1", 1, "PIPE");
  addLine("1", "1", 2, "PIPE");
  // "pipe" folds to the same ESTMASKY value as the two "PIPE" lines, so that key now holds three
  // equal values, while the ESTKY values all differ.
  addLine("2", "1", 1, "pipe");
  ASSERT_TRUE(files.errors.ok()) << "ESTMASKY and ESTBYNO allow duplicates";
  EXPECT_EQ(files.EST.records(), 3u);

  std::vector<uint8_t> before = test::readBytes(dir / "ESTIMATE.DAT");
  addLine("1", "1", 2, "OTHER");
  EXPECT_EQ(files.errors.code, err::DuplicateKey) << "ESTKY is unique";
  EXPECT_EQ(test::readBytes(dir / "ESTIMATE.DAT"), before) << "nothing stored";
  EXPECT_EQ(files.EST.records(), 3u);

  // Changing a record into another's key value is refused too; into its own is fine.
  files.EST.clear();
  files.EST.ESTNO = "2";
  files.EST.ESTITM = "1";
  files.EST.ESTORD = 1;
  files.EST.get(files.EST.ESTKY);
  ASSERT_TRUE(files.errors.ok());
  EXPECT_FALSE(files.EST.duplicate(files.EST.ESTKY)) << "the current record's own entry does not count";
  EXPECT_FALSE(files.EST.duplicate(files.EST.ESTMASKY)) << "a key with duplicates never reports one";
  // The record read as 2/1/1 now has the key value 1/1/1, which the first line holds.
  files.EST.ESTNO = "1";
  EXPECT_TRUE(files.EST.duplicate(files.EST.ESTKY));
  files.EST.put();
  EXPECT_EQ(files.errors.code, err::DuplicateKey);
  EXPECT_EQ(test::readBytes(dir / "ESTIMATE.DAT"), before);
  // The refused put leaves the record current, so with its old number back it can be put again,
  // and its own ESTKY entry is no obstacle.
  files.EST.ESTNO = "2";
  files.EST.ESTDESCR = "renamed";
  files.EST.put();
  EXPECT_TRUE(files.errors.ok());

  // Two companies may share a number.
  for (int i = 0; i < 2; ++i) {
    files.COD.clear();
    files.COD.CONOBR = "01";
    files.COD.add();
    EXPECT_TRUE(files.errors.ok());
  }
  EXPECT_EQ(files.COD.records(), 2u);
}

TEST_F(KeyOrder, EqualValuesOrderByRecordNumberInEveryKey) {
  for (int i = 1; i <= 40; ++i) addLine(i % 2 ? "A" : "B", std::to_string(i), 1, i % 3 ? "X" : "Y");
  // Pairs each key value with its record number. A pair compares by value first and then by
  // number, so is_sorted checks both at once. The loop ends at the first error, which is also how
  // the end of the key shows; the count of 40 proves that it did not stop early.
  auto recnos = [&](Key& k) {
    std::vector<std::pair<std::string, uint32_t>> out;
    files.EST.set(k);
    for (files.EST.next(); files.errors.ok(); files.EST.next())
      out.emplace_back(k.valueOf(files.EST.record()), files.EST.pointer());
    return out;
  };
  for (Key* k : {&files.EST.ESTMASKY, &files.EST.ESTBYNO}) {
    auto seen = recnos(*k);
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << k->name();
  }
  // The rebuild makes the entries anew from the records, and must give equal values the same order
  // as adding them one by one did.
  files.EST.rebuildKeys();
  ASSERT_TRUE(files.errors.ok());
  for (Key* k : {&files.EST.ESTMASKY, &files.EST.ESTBYNO}) {
    auto seen = recnos(*k);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << k->name() << " after a rebuild";
  }
}

// Comparisons promise only the sign of their result, not its size, so both sides are reduced to
// -1, 0 or 1 before they are compared.
int sign(int v) { return (v > 0) - (v < 0); }

// Random entries: a record number, then a key value of few distinct bytes
// (so that values repeat and share prefixes), high bytes among them.
std::vector<uint8_t> randomEntries(size_t count, size_t entrySize, std::mt19937& rng) {
  const uint8_t bytes[] = {0x00, 0x20, 0x41, 0x7F, 0x80, 0xFF};
  std::vector<uint8_t> v(count * entrySize);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = v.data() + i * entrySize;
    KeyTree::setRecno(e, static_cast<uint32_t>(i + 1));
    // The first four bytes of an entry are its record number. Value bytes before the last two are
    // only 0x00 or 0x20, and the last two take any of the six, so long values often differ only
    // near their end.
    for (size_t b = 4; b < entrySize; ++b) e[b] = bytes[rng() % (b < entrySize - 2 ? 2 : 6)];
  }
  return v;
}

TEST(KeyEntries, SortByValueKeepingRecordOrderForEveryEntrySize) {
  std::mt19937 rng(11);
  for (size_t entrySize : {5, 6, 7, 8, 11, 12, 15, 16, 17, 24, 40}) {
    std::vector<uint8_t> entries = randomEntries(3000, entrySize, rng);
    std::vector<std::string> expected;
    for (size_t i = 0; i < 3000; ++i)
      expected.emplace_back(reinterpret_cast<const char*>(entries.data() + i * entrySize), entrySize);
    // The record numbers rise from 1 in the input, so a stable sort on the value bytes alone
    // leaves equal values in record order, which is what sortEntries must give.
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return std::memcmp(a.data() + 4, b.data() + 4, a.size() - 4) < 0;
    });
    sortEntries(entries, entrySize);
    std::string joined;
    for (const std::string& e : expected) joined += e;
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), entries.begin(), entries.end(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
        << "entries of " << entrySize << " bytes";
  }
}

TEST(KeyEntries, CompareAsTheirValuesBytesThenByRecordNumber) {
  DataFiles files("/nonexistent");
  std::mt19937 rng(5);
  for (Key* key : {&files.EST.ESTKY, &files.EST.ESTMASKY, &files.EST.ESTBYNO}) {
    KeyTree tree(*key);
    const size_t size = tree.entrySize();
    std::vector<uint8_t> a = randomEntries(2000, size, rng), b = randomEntries(2000, size, rng);
    for (size_t i = 0; i < 2000; ++i) {
      uint8_t* x = a.data() + i * size;
      uint8_t* y = b.data() + i * size;
      if (i % 3 == 0) std::memcpy(y + 4, x + 4, size - 4);  // equal values: the record numbers decide
      // Both arrays number entry i as i + 1. Pair 6 therefore gets equal values with numbers 7 and
      // 8, so x comes first, while pairs 3 and 12 are equal throughout and must compare as 0.
      if (i % 6 == 0) KeyTree::setRecno(y, KeyTree::recnoOf(x) + (i % 12 ? 1 : 0));
      int c = std::memcmp(x + 4, y + 4, size - 4);
      if (c == 0) c = KeyTree::recnoOf(x) < KeyTree::recnoOf(y) ? -1 : KeyTree::recnoOf(x) > KeyTree::recnoOf(y);
      ASSERT_EQ(sign(tree.compare(x, y)), sign(c)) << key->name() << " pair " << i;
      ASSERT_EQ(sign(tree.compare(y, x)), -sign(c)) << key->name() << " pair " << i;
    }
  }
}

// A unique key's check finds a taken value wherever its entry stands: first
// or last in a leaf, beside separators of entries deleted since, for a new
// record numbered above the taken one or below it (a deleted slot reused).
TEST_F(KeyOrder, ATakenValueIsRefusedWhereverItsEntryStands) {
  const int count = 600;  // many leaves of the estimate key
  // The number cycles through E0 to E6, so lines added one after another land in different parts
  // of the key; the item is i itself, which keeps every value distinct.
  auto line = [](int i) { return std::make_pair("E" + std::to_string(i % 7), std::to_string(i)); };
  for (int i = 0; i < count; ++i) addLine(line(i).first, line(i).second, 1);
  ASSERT_TRUE(files.errors.ok());
  for (int i = 0; i < count; i += 3) {
    files.EST.clear();
    files.EST.ESTNO = line(i).first;
    files.EST.ESTITM = line(i).second;
    files.EST.ESTORD = 1;
    files.EST.get(files.EST.ESTKY);
    ASSERT_TRUE(files.errors.ok());
    files.EST.remove();
    ASSERT_TRUE(files.errors.ok());
  }
  // The first round puts back the 200 deleted lines and is refused the other 400; by the second
  // round every value is taken, so all 600 are refused.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < count; ++i) {
      addLine(line(i).first, line(i).second, 1);
      if (round == 0 && i % 3 == 0)
        EXPECT_TRUE(files.errors.ok()) << "line " << i << " was deleted: its value is free";
      else
        EXPECT_EQ(files.errors.code, err::DuplicateKey) << "line " << i << ", round " << round;
    }
  EXPECT_EQ(files.EST.records(), static_cast<uint32_t>(count));
  // Walking the key must give as many entries as there are records, so no refused addition has
  // left an entry behind.
  EXPECT_EQ(lines(files.EST.ESTKY).size(), static_cast<size_t>(count));
}

}  // namespace
}  // namespace kostra
