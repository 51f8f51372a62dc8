#pragma once
#include <filesystem>

// A fresh data folder for a stress run, removed again unless kept. Memory
// (/dev/shm) where there is one, so that millions of keys are not slowed by
// the disk syncing every record written.

namespace kostra::stress {

class StressFolder {
 public:
  // In `under` when it is given, else in memory or the temporary folder.
  explicit StressFolder(const std::filesystem::path& under = {}, bool keep = false);
  ~StressFolder();
  StressFolder(const StressFolder&) = delete;
  StressFolder& operator=(const StressFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool keep_;
};

}  // namespace kostra::stress
