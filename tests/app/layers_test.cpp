// The layers of the source tree: every #include of a project header stays
// within what its folder's layer may use. And the guide, ARCHITECTURE.md,
// where a test can hold it to the tree: its table of the layers, the files it
// names, and the tests laid out as the source is.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kostra {
namespace {

namespace fs = std::filesystem;

// The layer of a path under src/, by its longest matching folder.
std::string layerOf(const std::string& path) {
  static const std::map<std::string, std::string> folders = {
      {"platform/", "platform"},      {"data/", "data"},
      {"format/", "format"},          {"reports/", "reports"},
      {"screen/", "screen"},          {"run/", "run"},
      {"master/", "features"},        {"company/", "features"},
      {"estimates/", "features"},     {"reports/procedures/", "features"},
      {"reports/menus/", "features"}, {"app/", "app"},
  };
  std::string best, layer = "unknown";
  for (const auto& [folder, name] : folders)
    if (path.rfind(folder, 0) == 0 && folder.size() > best.size()) best = folder, layer = name;
  return layer;
}

const std::map<std::string, std::set<std::string>> MayInclude = {
    {"platform", {"platform"}},
    {"data", {"data"}},
    {"format", {"format", "platform"}},
    {"reports", {"reports", "format", "data", "platform"}},
    {"screen", {"screen", "format", "data", "platform"}},
    {"run", {"run", "screen", "format", "data", "platform"}},
    {"features", {"features", "run", "reports", "screen", "format", "data", "platform"}},
    {"app", {"app", "features", "run", "reports", "screen", "format", "data", "platform"}},
};

// Headers left at an old place that only point at the new one.
bool isForwarding(const fs::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("moved; kept for code not yet updated") != std::string::npos;
}

TEST(Layers, EveryIncludeStaysWithinItsLayer) {
  const char* root = std::getenv("KOSTRA_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const fs::path src = fs::path(root) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    if (isForwarding(entry.path())) continue;
    ++files;
    const std::string path = fs::relative(entry.path(), src).generic_string();
    const std::string layer = layerOf(path);
    ASSERT_TRUE(MayInclude.count(layer)) << path << " lies in no layer";
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1].str();
      if (target.find('/') == std::string::npos) continue;  // beside it in the same folder
      EXPECT_TRUE(MayInclude.at(layer).count(layerOf(target)))
          << path << ":" << n << " (" << layer << ") includes " << target << " (" << layerOf(target) << ")";
    }
  }
  EXPECT_GT(files, 100u);  // the tree was found
}

// The data layer from the bottom up. A file of src/data/ may include files of
// its own rank or below, never one above; a source file ranks with its header.
const std::vector<std::set<std::string>> DataRanks = {
    // values, the errors, the system's calls, the folder's locks
    {"value.h", "errors.h", "status.h", "record_version.h", "os_file.h", "network_fs.h", "key_sort.h",
     "block_cache.h", "folder_writer.h", "folder_lock.h", "folder_snapshot.h"},
    // what a data file is: its fields, keys and record layout
    {"file_declaration.h", "key_value.h"},
    // the folder's files: the data file, its key files, the journals, the history
    {"file_format.h", "key_tree.h", "step_journal.h", "record_store.h", "history.h"},
    // the storage engines and the shared database over one
    {"engine/storage_engine.h", "engine/libpq.h", "engine/pg_connection.h", "engine/pg_engine.h", "database.h"},
    // DataFile, the backends it works through, and what works over it
    {"file_backend.h", "keyed_file.h", "remote_file.h", "step.h", "file_check.h", "kept_buffer.h", "history_moments.h"},
    // the record layouts
    {"bid_day_records.h", "records.h"},
};
// Source files that carry part of a header of another name.
const std::map<std::string, std::string> SourceOfHeader = {
    {"error_state.cpp", "errors.h"},
    {"fields.cpp", "file_declaration.h"},
};

// The rank of a file of src/data/ (its path there), -1 when it has none.
int dataRankOf(std::string path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".cpp") == 0) {
    const std::string name = fs::path(path).filename().string();
    path = SourceOfHeader.count(name) ? SourceOfHeader.at(name) : path.substr(0, path.size() - 4) + ".h";
  }
  for (size_t rank = 0; rank < DataRanks.size(); ++rank)
    if (DataRanks[rank].count(path)) return static_cast<int>(rank);
  return -1;
}

TEST(Layers, EveryIncludeInsideTheDataLayerPointsDown) {
  const char* root = std::getenv("KOSTRA_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const fs::path data = fs::path(root) / "src" / "data";
  const std::regex include(R"re(^\s*#\s*include\s*"data/([^"]+)")re");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    const std::string path = fs::relative(entry.path(), data).generic_string();
    const int rank = dataRankOf(path);
    EXPECT_GE(rank, 0) << "src/data/" << path << " has no rank in DataRanks";
    if (rank < 0) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1].str();
      const int targetRank = dataRankOf(target);
      EXPECT_GE(targetRank, 0) << "src/data/" << path << ":" << n << " includes " << target << ", which has no rank";
      EXPECT_LE(targetRank, rank) << "src/data/" << path << ":" << n << " (rank " << rank << ") includes " << target
                                  << " (rank " << targetRank << "), above it";
    }
  }
  EXPECT_GT(files, 40u);  // the folder was found
}

// --- The guide ---------------------------------------------------------------

fs::path sourceRoot() {
  const char* root = std::getenv("KOSTRA_SOURCE_DIR");
  return root ? fs::path(root) : fs::path();
}

std::string guideText() {
  std::ifstream in(sourceRoot() / "ARCHITECTURE.md");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The words between backquotes.
std::vector<std::string> quoted(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find('`'); at != std::string::npos;) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> split(const std::string& s, char at) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, at);) out.push_back(trimmed(part));
  return out;
}

// Each row of the guide's table of layers: the layer, its folders under src/
// and what it may include besides itself.
TEST(Guide, TheLayersTableIsTheTestsOwn) {
  const std::string guide = guideText();
  ASSERT_FALSE(guide.empty());
  std::stringstream in(guide);
  std::set<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    const std::vector<std::string> cells = split(line.substr(2), '|');
    ASSERT_GE(cells.size(), 4u) << line;
    const std::string& layer = cells[0];
    if (layer == "layer") continue;  // the heading
    SCOPED_TRACE(layer);
    ASSERT_TRUE(MayInclude.count(layer));
    rows.insert(layer);
    for (const std::string& folder : quoted(cells[1])) {
      if (folder.rfind("src/", 0) == 0) {
        EXPECT_EQ(layerOf(folder.substr(4)), layer) << folder;
      }
    }
    std::set<std::string> may{layer};
    if (cells[3] != "nothing")
      for (const std::string& other : split(cells[3], ',')) may.insert(other);
    EXPECT_EQ(may, MayInclude.at(layer));
  }
  EXPECT_EQ(rows.size(), MayInclude.size());
}

// A file or folder that a path with one `*` in its name stands for.
bool exists(const fs::path& root, const std::string& path) {
  const size_t star = path.find('*');
  if (star == std::string::npos) return fs::exists(root / path);
  const fs::path folder = (root / path).parent_path();
  const std::string name = fs::path(path).filename().string();
  const std::string before = name.substr(0, name.find('*')), after = name.substr(name.find('*') + 1);
  if (!fs::is_directory(folder)) return false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string n = entry.path().filename().string();
    if (n.size() >= before.size() + after.size() && n.rfind(before, 0) == 0 &&
        n.compare(n.size() - after.size(), after.size(), after) == 0)
      return true;
  }
  return false;
}

// Every path of the project the guide names is there; names in capitals
// (NAME.cpp) stand for a file still to write.
TEST(Guide, NamesOnlyFilesThatExist) {
  const std::regex projectPath(R"re(^(src|tests|bench|scripts|contrib)/[a-z0-9_./*-]*$)re");
  size_t named = 0;
  for (const std::string& word : quoted(guideText())) {
    if (!std::regex_match(word, projectPath)) continue;
    ++named;
    EXPECT_TRUE(exists(sourceRoot(), word)) << word;
  }
  EXPECT_GT(named, 30u);  // the guide was read
}

// Every folder of src/ has its tests in the same folder of tests/, and every
// folder of tests/ but the tests' own is one of src/.
TEST(Guide, TestsAreLaidOutAsTheSourceIs) {
  const fs::path src = sourceRoot() / "src", tests = sourceRoot() / "tests";
  const std::set<std::string> testsOwn = {"support", "faults", "fuzz", "stress"};
  size_t folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    ++folders;
    const fs::path rel = fs::relative(entry.path(), src);
    EXPECT_TRUE(fs::is_directory(tests / rel)) << "tests/" << rel.generic_string();
  }
  for (const auto& entry : fs::recursive_directory_iterator(tests)) {
    if (!entry.is_directory()) continue;
    const fs::path rel = fs::relative(entry.path(), tests);
    if (testsOwn.count(rel.begin()->string())) continue;
    EXPECT_TRUE(fs::is_directory(src / rel)) << "src/" << rel.generic_string();
  }
  EXPECT_GT(folders, 10u);
}

}  // namespace
}  // namespace kostra
