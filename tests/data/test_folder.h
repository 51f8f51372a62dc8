#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_file_system.h"

// Helpers of the keyed-file tests: a fresh data folder per test and the bytes
// of a file. (Their file system that can fail or stop at the n-th call is the
// tests' own, in support/test_file_system.h.)

namespace kostra::test {

// A new empty folder, removed with its files at the end of the test.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

}  // namespace kostra::test
