#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "data/keyed_file.h"
#include "data/test_folder.h"

// What the fault tests compare: the records of a file as a set of record
// images, whatever their record numbers, read back with a check that every
// key agrees with them.

namespace kostra::test {

using Image = std::string;
using Records = std::multiset<Image>;

// The record buffer's bytes.
Image image(const DataFile& f);

// Record i of any file: each string field "R<i>" (a letter when it has one
// character), each number i or i * 1.25. Keys stay unique for i up to 9999.
void fill(DataFile& f, int i);
Image imageOf(DataFile& f, int i);

// Every record of an open file with a number up to `upTo`, read by number;
// each key, read from start to end, must give exactly these records in its
// order, and the header must count them (failures are test failures).
Records readBack(DataFile& f, uint32_t upTo);

// The real system calls without their syncs: what the tests look at is in
// the page cache, and a sync on a busy disk costs far more than the test.
TestFileSystem& quickFileSystem();

void copyFolder(const TestFolder& from, const TestFolder& to);

}  // namespace kostra::test
