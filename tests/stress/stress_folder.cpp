/*
 * Makes a uniquely named folder for the object's lifetime and deletes it with its contents in the
 * destructor unless keep was set.
 */
#include "stress_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace kostra::stress {

namespace {
std::filesystem::path defaultParent() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}
}  // namespace

StressFolder::StressFolder(const std::filesystem::path& under, bool keep) : keep_(keep) {
  std::string pattern = ((under.empty() ? defaultParent() : under) / "kostra-stress-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + pattern);
  path_ = pattern;
}

StressFolder::~StressFolder() {
  if (keep_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kostra::stress
