// The layers of the source tree: every #include of a project header stays
// within what its folder's layer may use (ARCHITECTURE.md lists them).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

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

}  // namespace
}  // namespace kostra
