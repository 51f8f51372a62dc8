// A folder of an earlier installation holds the five data files only: the
// readers read it as it is and leave it so, check calls it sound, and the
// first writer makes the files beside the five, empty, without a word.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EarlierFolder : public ToolTest {
 protected:
  EarlierFolder() {
    addMaster("LAB", "L", "LABOUR", "MH", 1, 42);
    addName("00100", "SCHOOL GYM");
    addLine("00100", "1", 1, "LAB", "L", "LABOUR", 10, 42);
    closeFiles();
    for (DataFile* f : declarations.besideTheFive())
      for (const std::string& name : f->diskFileNames()) std::filesystem::remove(folder() / name);
  }

  DataFiles declarations{folder()};

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> contents() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path());
    return out;
  }
};

TEST_F(EarlierFolder, ReadersAndCheckLeaveItByteForByteAsItWas) {
  const std::map<std::string, std::string> before = contents();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"totals", "--estimate", "00100"}, {"export", "estimate", "--estimate", "00100", "--csv"}, {"check"}}) {
    SCOPED_TRACE(args.front());
    const ToolResult r = runKostra(folder(), args, "-");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contents() == before) << "the folder was written";
    if (args.front() == "check") {
      EXPECT_TRUE(has(r.out, "QUOTES.DAT: not there")) << r.out;
      EXPECT_TRUE(has(r.out, "all data files are sound")) << r.out;
    }
  }
}

TEST_F(EarlierFolder, TheFirstWriterMakesTheFilesBesideTheFiveEmptyAndSaysNothingOfThem) {
  writeFile(folder() / "more.csv", "number,type,description,unit,quantity,amount\nEXC,E,EXCAVATOR,HR,1,95\n");
  const ToolResult r = runKostra(folder(), {"import", "master", "--csv", "more.csv"}, "-");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (DataFile* f : declarations.besideTheFive()) {
    EXPECT_TRUE(std::filesystem::exists(folder() / f->fileName())) << f->fileName();
    EXPECT_FALSE(has(r.err, f->fileName())) << r.err;
  }
  const ToolResult check = runKostra(folder(), {"check"}, "-");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(has(check.out, "ALTERNAT.DAT: 0 records, 0 deleted: sound")) << check.out;
  EXPECT_TRUE(has(check.out, "BDMASTER.DAT: 2 records")) << check.out;
}

}  // namespace
}  // namespace kostra::testing
