// Random single-bit flips in the nodes of key files (the header block has a
// checksum of its own): every read in key order must still give each record
// once, in order, and additions must still refuse a duplicate, the damage
// found as the block is read and the keys rebuilt from the records.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>

#include "data/records.h"
#include "data/test_folder.h"
#include "file_contents.h"
#include "raw_records.h"

namespace kostra {
namespace {

using test::TestFolder;

// (key value, record number) of every live record of the file's bytes, in key order.
std::vector<std::pair<std::string, uint32_t>> wanted(const Key& k, const std::filesystem::path& dataFile) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const auto& [n, bytes] : test::rawRecords(dataFile).live)
    out.push_back({k.valueOf(reinterpret_cast<const uint8_t*>(bytes.data())), n});
  std::sort(out.begin(), out.end());
  return out;
}

class KeyFlips : public ::testing::Test {
 protected:
  KeyFlips() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) {
      f->useFileSystem(test::quickFileSystem());
      f->create();
    }
    for (int i = 0; i < 3000; ++i) {
      files.BDM.clear();
      files.BDM.MASTER = "M" + std::to_string(i * 7919 % 100000);
      files.BDM.add();
    }
    for (int i = 0; i < 600; ++i) {
      files.EST.clear();
      files.EST.ESTNO = std::to_string(i % 13);
      files.EST.ESTORD = i;
      files.EST.ESTMAST = "M" + std::to_string(i % 97);
      files.EST.add();
    }
    files.closeAll();
  }
  TestFolder base;
};

TEST_F(KeyFlips, AreFoundWhenReadAndTheKeysRebuilt) {
  const char* const keyFiles[] = {"BDMASTER.K01", "ESTIMATE.K01", "ESTIMATE.K02", "ESTIMATE.K03"};
  std::mt19937 random(15);
  int flips = 0, rebuilt = 0;
  for (; flips < 400; ++flips) {
    TestFolder dir;
    test::copyFolder(base, dir);
    const std::string name = keyFiles[random() % std::size(keyFiles)];
    std::vector<uint8_t> bytes = test::readBytes(dir / name);
    const size_t blocks = bytes.size() / 512;
    const size_t bit = 512 * 8 + random() % ((blocks - 1) * 512 * 8);
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    test::writeBytes(dir / name, bytes);
    SCOPED_TRACE(name + ": bit " + std::to_string(bit % 4096) + " of block " + std::to_string(bit / 4096));

    DataFiles files(dir.path());
    DataFile& f = name[0] == 'B' ? static_cast<DataFile&>(files.BDM) : files.EST;
    f.useFileSystem(test::quickFileSystem());
    try {
      f.open();
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
      for (Key* k : f.keys()) {
        std::vector<std::pair<std::string, uint32_t>> seen;
        f.set(*k);
        while (!f.eof() && seen.size() <= 5000) {
          f.next();
          ASSERT_TRUE(files.errors.ok()) << files.errors.text;
          seen.push_back({k->valueOf(f.record()), f.pointer()});
        }
        EXPECT_EQ(seen, wanted(*k, dir / f.fileName())) << k->name();
      }
      if (&f == &files.BDM) {
        files.BDM.clear();
        files.BDM.MASTER = "M7919";
        files.BDM.add();
        EXPECT_EQ(files.errors.code, err::DuplicateKey);
      }
      f.close();
    } catch (const Halt& h) {
      FAIL() << h.report();
    }
    if (test::readBytes(dir / name) != bytes) ++rebuilt;
    if (HasFailure()) return;
  }
  EXPECT_GT(rebuilt, flips / 2);
  std::cout << "[ figures  ] " << flips << " bit flips in key nodes: " << rebuilt
            << " found and the keys rebuilt, the rest in blocks no read came to; records listed twice, missed "
               "or halts: none\n";
}

}  // namespace
}  // namespace kostra
