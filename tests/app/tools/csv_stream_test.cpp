// CSV read as its bytes come: the same records whatever pieces the bytes
// arrive in, a cell too long refused before it is all read, and an import's
// file read twice the same or refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/csv.h"
#include "app/tools/import_rows.h"
#include "data/records.h"
#include "data/step.h"
#include "support/app_fixture.h"
#include "support/test_file_system.h"

namespace kostra::testing {
namespace {

namespace fs = std::filesystem;
using tools::CsvReader;
using tools::CsvRecord;
using tools::CsvSyntaxError;

std::vector<std::vector<std::string>> fieldsOf(const std::vector<CsvRecord>& records) {
  std::vector<std::vector<std::string>> out;
  for (const CsvRecord& r : records) out.push_back(r.fields);
  return out;
}

// Every record of `bytes`, handed to the reader `piece` bytes at a time.
std::vector<CsvRecord> readInPieces(const std::string& bytes, size_t piece, size_t longest = std::string::npos) {
  size_t at = 0;
  CsvReader reader(
      [&](char* into, size_t room) {
        const size_t n = std::min({room, piece, bytes.size() - at});
        bytes.copy(into, n, at);
        at += n;
        return n;
      },
      longest);
  std::vector<CsvRecord> out;
  for (CsvRecord r; reader.next(r);) out.push_back(r);
  return out;
}

// UTF-16LE with its mark, of UTF-8 text of one- and two-byte characters and
// the four-byte U+1F600 (a pair of surrogates).
std::string utf16Of(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  auto unit = [&](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      unit(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0) {
      unit(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu));
      i += 2;
    } else {
      EXPECT_EQ(utf8.substr(i, 4), "\xF0\x9F\x98\x80");
      unit(0xD83D), unit(0xDE00);
      i += 4;
    }
  }
  return out;
}

TEST(CsvStream, GivesTheSameRecordsWhateverPiecesTheBytesComeIn) {
  std::string text = "\xEF\xBB\xBF" "a,\"b,\"\"c\"\"\",d\r\n\r\n\"two\r\nlines\",,\rCR alone\n\"\"\n";
  // Past the read-ahead, with a character of two bytes and one of four across
  // many a boundary of the pieces.
  for (int i = 0; i < 9000; ++i) text += std::to_string(i) + ",CAF\xC3\xA9 \xF0\x9F\x98\x80,\"q\"\"\"\r\n";
  const std::vector<CsvRecord> whole = tools::readCsv(text);
  ASSERT_EQ(whole.size(), 4u + 9000u);
  EXPECT_EQ(whole[0].fields, (std::vector<std::string>{"a", "b,\"c\"", "d"}));
  EXPECT_EQ(whole[1].fields, (std::vector<std::string>{"two\r\nlines", "", ""}));
  EXPECT_EQ(whole[1].line, 3);
  EXPECT_EQ(whole[2].line, 5);
  EXPECT_EQ(whole[3].fields, (std::vector<std::string>{""}));  // a quoted empty field is a record
  EXPECT_EQ(whole.back().fields, (std::vector<std::string>{"8999", "CAF\xC3\xA9 \xF0\x9F\x98\x80", "q\""}));
  for (size_t piece : {1, 2, 3, 7, 4096, 70000}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const std::vector<CsvRecord> read = readInPieces(text, piece);
    EXPECT_EQ(fieldsOf(read), fieldsOf(whole));
    EXPECT_EQ(read.back().line, whole.back().line);
    EXPECT_EQ(fieldsOf(readInPieces(utf16Of(text.substr(3)), piece)), fieldsOf(whole));
  }
}

TEST(CsvStream, RefusesWhatIsNotCsvWithItsLine) {
  struct Case {
    std::string bytes;
    std::string says;
  };
  const Case cases[] = {
      {"a\r\n\"open,b\r\nc\r\n", "line 2: a quoted field that starts here is not closed"},
      {"a\r\nb\"c\r\n", "line 2: a quote inside a field that does not start with one"},
      {"a\r\n\"b\"c\r\n", "line 2: text after the closing quote of a field"},
      {std::string("\xFF\xFE" "a\0\r\0\n\0", 8) + std::string("\x00\xD8" "b\0", 4), "line 1: the file starts as UTF-16 text but does not convert"},
      {std::string("\xFF\xFE" "a\0b", 5), "line 1: the file starts as UTF-16 text but does not convert"},
  };
  for (const Case& c : cases)
    for (size_t piece : {1, 4096}) {
      try {
        readInPieces(c.bytes, piece);
        ADD_FAILURE() << c.says;
      } catch (const CsvSyntaxError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
}

// A cell of 100 MB that is never there: the reader stops within its first
// kilobytes, and says where.
TEST(CsvStream, RefusesACellLongerThanAnyFieldBeforeReadingItAll) {
  const std::string start = "number,description\r\nA1,X\r\nA2,\"";
  const size_t cell = 100u << 20;
  size_t handed = 0;
  CsvReader reader(
      [&](char* into, size_t room) {
        size_t n = 0;
        for (; n < room && handed < start.size() + cell; ++n, ++handed)
          into[n] = handed < start.size() ? start[handed] : 'x';
        return n;
      },
      tools::LongestImportedField);
  CsvRecord r;
  ASSERT_TRUE(reader.next(r));
  ASSERT_TRUE(reader.next(r));
  try {
    reader.next(r);
    FAIL() << "read a cell of 100 MB";
  } catch (const CsvSyntaxError& e) {
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.field, 2);
    EXPECT_STREQ(e.what(), "line 3, field 2: a field longer than 1024 bytes, longer than any field of the data files");
  }
  EXPECT_LT(handed, size_t{1} << 20);
}

// Rows of 30 million empty or short cells, the heading or one after it: the
// reader stops once a row has more fields than any import takes, and says
// which line, whether the row is the file's first or further on.
TEST(CsvStream, RefusesARowOfMoreFieldsThanAnyImportTakesBeforeReadingItAll) {
  for (const std::string& start : {std::string(), std::string("number,description\r\n")}) {
    for (const std::string& cell : {std::string(","), std::string("a,")}) {
      const size_t total = start.size() + 30'000'000 * cell.size();
      size_t handed = 0;
      CsvReader reader(
          [&](char* into, size_t room) {
            size_t n = 0;
            for (; n < room && handed < total; ++n, ++handed)
              into[n] = handed < start.size() ? start[handed] : cell[(handed - start.size()) % cell.size()];
            return n;
          },
          tools::LongestImportedField, tools::MostImportedFields);
      CsvRecord r;
      if (!start.empty()) {
        ASSERT_TRUE(reader.next(r));
      }
      const int line = start.empty() ? 1 : 2;
      try {
        reader.next(r);
        FAIL() << "read a row of 30 million fields";
      } catch (const CsvSyntaxError& e) {
        EXPECT_EQ(e.line, line);
        EXPECT_EQ(std::string(e.what()),
                  "line " + std::to_string(line) + ": a row of more than 16384 fields, more than any import takes");
      }
      EXPECT_LT(handed, size_t{1} << 20);
      EXPECT_LE(r.fields.capacity(), tools::MostImportedFields);
    }
  }
  // As many as a sheet is wide still read.
  const std::string widest = std::string(tools::MostImportedFields - 1, ',') + "\r\n";
  EXPECT_EQ(tools::readCsv(widest + widest).size(), 2u);
}

class ImportInputTest : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return folder_.path() / name; }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  static std::vector<std::vector<std::string>> rows(tools::ImportInput& input) {
    std::vector<std::vector<std::string>> out;
    for (CsvRecord r; input.next(r);) out.push_back(r.fields);
    return out;
  }

  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const tools::ToolError& e) {
      return e.what();
    }
    return "none";
  }

  const std::string csv = "number;description\r\nA1;ONE\r\n;\r\nA2;TWO\r\n";
  const std::vector<std::vector<std::string>> expected = {{"A1", "ONE"}, {"A2", "TWO"}};
  TempFolder folder_;
};

TEST_F(ImportInputTest, ReadsAFileTwiceTheSame) {
  write(at("in.csv"), csv);
  tools::ImportInput input(at("in.csv"), std::nullopt);
  EXPECT_EQ(input.file().dialect.delimiter, ';');
  EXPECT_EQ(input.file().records.front().fields, (std::vector<std::string>{"number", "description"}));
  EXPECT_EQ(rows(input), expected);
  input.again();
  EXPECT_EQ(rows(input), expected);
  input.mustBeUnchanged();
}

// A FIFO gives its bytes once: they are kept aside for the second reading.
TEST_F(ImportInputTest, ReadsAFifoTwiceFromItsCopy) {
  ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0600), 0);
  std::thread writer([&] { write(at("in.fifo"), csv); });
  tools::ImportInput input(at("in.fifo"), std::nullopt);
  EXPECT_EQ(rows(input), expected);
  writer.join();
  input.again();
  EXPECT_EQ(rows(input), expected);
  input.mustBeUnchanged();
}

// Changed between the readings: in place with its time put back, grown, or
// cut short; never taken for the file that was checked.
TEST_F(ImportInputTest, RefusesAFileChangedBetweenTheReadings) {
  const std::string says = "in.csv: the file changed while it was imported; nothing was imported";
  struct Change {
    const char* what;
    std::string text;
    bool keepTime;
  };
  const Change changes[] = {
      {"in place", "number;description\r\nA1;TWO\r\n;\r\nA2;ONE\r\n", true},
      {"grown", csv + "A3;THREE\r\n", false},
      {"cut short", "number;description\r\nA1;ONE\r\n", false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    write(at("in.csv"), csv);
    struct stat before{};
    ASSERT_EQ(::stat(at("in.csv").c_str(), &before), 0);
    const fs::path was = fs::current_path();
    fs::current_path(folder_.path());
    tools::ImportInput input("in.csv", std::nullopt);
    fs::current_path(was);
    EXPECT_EQ(rows(input), expected);
    {
      const int fd = ::open(at("in.csv").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
      if (c.text.size() < csv.size()) {
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.text.size())), 0);
      }
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      if (c.keepTime) {
        ASSERT_EQ(::futimens(fd, times), 0);
      }
      ::close(fd);
    }
    EXPECT_EQ(refusal([&] {
                input.again();
                rows(input);
                input.mustBeUnchanged();
              }),
              says);
  }
}

// An editor saves by writing a new file and renaming it over the old one:
// the descriptor still reads the old bytes, the same both times, but the
// file the path names is another, and that is not imported either.
TEST_F(ImportInputTest, RefusesAFileSavedOverByRenameDuringTheImport) {
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "during the first reading" : "between the readings");
    write(at("in.csv"), csv);
    write(at("new.csv"), "number;description\r\nA1;NEW\r\n;\r\nA2;TWO\r\n");
    tools::ImportInput input(at("in.csv"), std::nullopt);
    CsvRecord r;
    ASSERT_TRUE(input.next(r));
    if (during) fs::rename(at("new.csv"), at("in.csv"));
    rows(input);
    if (!during) fs::rename(at("new.csv"), at("in.csv"));
    EXPECT_EQ(refusal([&] {
                input.again();
                rows(input);
                input.mustBeUnchanged();
              }),
              at("in.csv").string() + ": the file changed while it was imported; nothing was imported");
  }
  // Removed, it is no longer the file that was checked either.
  write(at("in.csv"), csv);
  tools::ImportInput input(at("in.csv"), std::nullopt);
  rows(input);
  fs::remove(at("in.csv"));
  EXPECT_NE(refusal([&] { input.again(); }).find("the file changed while it was imported"), std::string::npos);
}

// A full disk once an import's records are all written, as its key files are
// written: the import says what it did and what it could not, never that
// nothing was imported, and is a failure.
TEST(ImportKeys, AKeyFileRefusedAfterTheRecordsAreInIsSaidWithWhatWasImported) {
  bool said = false;
  for (long n = 1; !said; ++n) {
    SCOPED_TRACE("every write from the " + std::to_string(n) + "th refused");
    TempFolder folder;
    test::TestFileSystem fs;
    fs.skipSyncs(true);
    DataFiles files(folder.path());
    files.BDM.useFileSystem(fs);
    files.BDM.create();
    ASSERT_TRUE(files.errors.ok());
    const long writes = fs.count(test::TestFileSystem::Call::Write);
    fs.failFrom(test::TestFileSystem::Call::Write, n, ENOSPC);
    Step step({&files.BDM});
    try {
      for (int i = 0; i < 50 && files.errors.ok(); ++i) {
        files.BDM.clear();
        files.BDM.MASTER = "M" + std::to_string(i);
        files.BDM.add();
      }
      if (files.errors.ok()) step.commit();
    } catch (const Halt&) {  // the files could not be put back: stopped before the commit point
      fs.healed();
      continue;
    }
    ASSERT_LT(n, 1000) << "no write refused after the commit point";
    if (fs.count(test::TestFileSystem::Call::Write) - writes < n) {
      ADD_FAILURE() << "every write made, none refused after the records";
      break;
    }
    if (!files.errors.ok()) continue;  // refused before the commit point
    said = true;
    try {
      tools::mustHaveWrittenKeys(step, "imported 50 master items from in.csv: 50 added, 0 changed");
      ADD_FAILURE() << "a key file refused and nothing said";
    } catch (const tools::ToolError& e) {
      EXPECT_EQ(e.status, tools::ExitFailure);
      EXPECT_EQ(std::string(e.what()),
                "imported 50 master items from in.csv: 50 added, 0 changed; but the key files of BDMASTER could "
                "not be brought up to date: DISK FULL (No space left on device). The records are in: do not import "
                "again. The next open rebuilds the key files once there is room.");
    }
    fs.healed();
  }
}

TEST(KeysSeen, GivesTheLineEachKeyFirstStoodOn) {
  tools::KeysSeen seen;
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(seen.firstLine("K" + std::to_string(i), i + 2), 0);
  EXPECT_EQ(seen.firstLine("K0", 100002), 2);
  EXPECT_EQ(seen.firstLine("K99999", 100003), 100001);
  EXPECT_EQ(seen.firstLine(std::string("K1\0", 3), 100004), 0);  // a key is all its bytes
  EXPECT_EQ(seen.firstLine("", 100005), 0);
  EXPECT_EQ(seen.firstLine("", 100006), 100005);
}

}  // namespace
}  // namespace kostra::testing
