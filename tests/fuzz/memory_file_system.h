#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// A file system held in memory, for running the keyed-file layer on files
// made up by a fuzzer: nothing touches the disk, a file that would grow past
// a limit is refused (EFBIG) instead of filling memory, and a lock belongs to
// the open file as the system's does.

namespace kostra::fuzz {

class MemoryFileSystem : public FileSystem {
 public:
  static constexpr uint64_t SizeLimit = uint64_t{16} << 20;

  void put(const std::filesystem::path& path, std::vector<uint8_t> bytes);
  // The file's bytes, nullptr when there is no such file.
  const std::vector<uint8_t>* find(const std::filesystem::path& path) const;
  // Every file, by path.
  std::map<std::string, std::vector<uint8_t>> snapshot() const;
  void clear() { files_.clear(); }
  // Runs before every write, with the path of the file written.
  std::function<void(const std::string& path)> beforeWrite;

  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int linkNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int syncFolder(const std::filesystem::path&) override { return 0; }

  struct Node {
    std::vector<uint8_t> bytes;
    const void* lockHolder = nullptr;
  };

 private:
  std::map<std::string, std::shared_ptr<Node>> files_;
};

}  // namespace kostra::fuzz
