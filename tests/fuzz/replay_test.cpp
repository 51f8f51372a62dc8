// Every input of the fuzzer's corpus, through the same entry point as the
// fuzzer: each ends in a refusal or a usable file, and the seeds whose names
// say how they end, end so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "data_file_input.h"

namespace kostra::fuzz {
namespace {

std::filesystem::path corpus() {
  const char* root = std::getenv("KOSTRA_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "tests" / "fuzz" / "corpus";
}

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// "refused-36" from "bdmaster-short-data-file.refused-36"; "" for a name that says nothing.
std::string expectation(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext.empty() ? "" : ext.substr(1);
}

std::string describe(const Result& r) {
  switch (r.end) {
    case Result::End::Usable: return "usable";
    case Result::End::Refused: return "refused-" + std::to_string(r.code);
    case Result::End::Halted: return "halted-" + std::to_string(r.code);
  }
  return "?";
}

TEST(FuzzCorpus, EveryInputEndsInARefusalOrAUsableFile) {
  ASSERT_TRUE(std::filesystem::is_directory(corpus())) << corpus();
  std::map<std::string, int> ends;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus())) {
    if (!entry.is_regular_file()) continue;
    const Bytes b = readFile(entry.path());
    const Result r = openAndRead(b.data(), b.size());
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(r.problem, "") << name;
    const std::string want = expectation(entry.path()), got = describe(r);
    if (want == "halted") {
      EXPECT_EQ(got.rfind("halted-", 0), 0u) << name << ": " << got;
    } else if (!want.empty()) {
      EXPECT_EQ(got, want) << name;
    }
    ++ends[got.substr(0, got.find('-'))];
    ++inputs;
  }
  EXPECT_GE(inputs, 40);
  for (const char* end : {"usable", "refused", "halted"}) EXPECT_GT(ends[end], 0) << end;
}

TEST(FuzzInput, PacksAndUnpacksTheFiles) {
  Input in;
  in.file = 1;
  in.data = Bytes{1, 2, 3};
  in.keys = {Bytes{4}, std::nullopt, Bytes{}};
  const Bytes b = pack(in);
  const Input out = unpack(b.data(), b.size());
  EXPECT_EQ(out.file, 1);
  EXPECT_EQ(out.data, in.data);
  EXPECT_EQ(out.keys, in.keys);
  EXPECT_FALSE(out.journal);
  // Cut short: what is missing is not there; a length past the end takes the rest.
  const Input cut = unpack(b.data(), 6);
  EXPECT_EQ(cut.data, (Bytes{1}));
  EXPECT_EQ(cut.keys, (std::vector<std::optional<Bytes>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(unpack(nullptr, 0).data, std::nullopt);
}

}  // namespace
}  // namespace kostra::fuzz
