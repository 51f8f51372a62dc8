/*
 * Builds test records from a number and turns data files back into comparable sets of record
 * bytes. Reading goes through the file's single record buffer, so each image is copied out before
 * the next read replaces it. The keys are then walked against those copies.
 */
#include "file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kostra::test {

Image image(const DataFile& f) {
  return Image(reinterpret_cast<const char*>(f.record()), static_cast<size_t>(f.recordLength()));
}

void fill(DataFile& f, int i) {
  f.clear();
  for (Field* field : f.fields()) {
    switch (field->type()) {
      case FieldType::String:
        // One-character fields repeat after 26 records: i = 27 gives B, as i = 1 does.
        static_cast<StringField*>(field)->setText(field->length() == 1 ? std::string(1, static_cast<char>('A' + i % 26))
                                                                       : "R" + std::to_string(i));
        break;
      case FieldType::Real: static_cast<RealField*>(field)->setNumber(i * 1.25); break;
      case FieldType::Short: static_cast<ShortField*>(field)->setNumber(i); break;
    }
  }
}

Image imageOf(DataFile& f, int i) {
  fill(f, i);
  return image(f);
}

Records readBack(DataFile& f, uint32_t upTo) {
  std::vector<std::pair<uint32_t, Image>> byNumber;
  for (uint32_t n = 1; n <= upTo; ++n) {
    f.get(n);
    // A number that gives no record is skipped; the count below catches a live record missed this
    // way.
    if (f.errors().ok()) byNumber.push_back({n, image(f)});
  }
  EXPECT_EQ(byNumber.size(), f.records()) << f.fileName() << ": the header's count";
  for (Key* k : f.keys()) {
    std::vector<std::pair<std::string, uint32_t>> want, seen;
    for (auto& [n, bytes] : byNumber) want.push_back({k->valueOf(reinterpret_cast<const uint8_t*>(bytes.data())), n});
    std::sort(want.begin(), want.end());
    f.set(*k);
    // Reading may go one past the expected count, so a key with surplus or circling entries ends
    // the loop and still compares unequal.
    while (!f.eof() && seen.size() <= want.size()) {
      f.next();
      seen.push_back({k->valueOf(f.record()), f.pointer()});
    }
    EXPECT_EQ(seen, want) << k->name() << " does not agree with the records";
  }
  Records out;
  for (auto& [n, bytes] : byNumber) out.insert(bytes);
  return out;
}

TestFileSystem& quickFileSystem() {
  static TestFileSystem fs = [] {
    TestFileSystem q;
    q.skipSyncs(true);
    return q;
  }();
  return fs;
}

// The target must not hold these files yet: copy_file throws rather than overwrite.
void copyFolder(const TestFolder& from, const TestFolder& to) {
  for (auto& entry : std::filesystem::directory_iterator(from.path()))
    std::filesystem::copy_file(entry.path(), to / entry.path().filename().string());
}

}  // namespace kostra::test
