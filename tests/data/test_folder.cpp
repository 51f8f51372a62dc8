/*
 * Makes a uniquely named folder for a test and deletes it afterwards, and moves whole files to and
 * from byte vectors.
 */
#include "test_folder.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kostra::test {

TestFolder::TestFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kostra-data-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it needs a modifiable string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a test folder");
  path_ = tmpl;
}

TestFolder::~TestFolder() {
  std::error_code ec;
  // Owner rights come back first, since a folder without them could not be emptied.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kostra::test
