#pragma once
// Printing the estimate reports on the platform doubles: data files in a fresh
// folder, the chosen estimate in the names buffer as its prompt leaves it,
// the estimate's lines added as the item forms store them, and the printed
// bytes read back page by page.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/printed_paper.h"
#include "support/records.h"

namespace kostra::testing {

// A number as its field prints it: right-aligned, ending at `column`.
inline std::pair<int, std::string> ending(int column, std::string text) {
  return {column - static_cast<int>(text.size()) + 1, std::move(text)};
}

// A text field: the text blank-padded to its width.
inline std::string padded(std::string_view text, size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

// A number right-aligned in a field of `width` columns.
inline std::string inField(size_t width, std::string_view text) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

// Columns `from` to `to` of a printed line (blanks beyond its end).
inline std::string columns(const std::string& line, int from, int to) {
  return padded(from <= static_cast<int>(line.size()) ? line.substr(static_cast<size_t>(from - 1)) : "",
                static_cast<size_t>(to - from + 1));
}

// A clock that tells the test each time the report takes the date.
class WatchedClock : public Clock {
 public:
  DateTime now() override {
    ++calls;
    if (onCall) onCall(calls);
    return time;
  }
  DateTime time{2026, 3, 7, 9, 30, 0};
  int calls = 0;
  std::function<void(int)> onCall;
};

class EstimateReportTest : public AppFixture {
 protected:
  static constexpr int PageLength = 66;

  EstimateReportTest() { startOnFiles(); }
  ~EstimateReportTest() override { k.reset(); }  // the run uses `platform` below

  // The estimate to print, as its prompt leaves it: the names record in its
  // buffer (all rates 0), its number in SELESTNO, the type totals cleared.
  void chooseEstimate(std::string_view number, std::string_view description = "NEW GARAGE",
                      std::string_view comment = "FOR THE SMITH FAMILY") {
    fillName(k->BNM, {std::string(number), std::string(description), std::string(comment), {}});
    k->SELESTNO = number;
    for (RealVar* total : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *total = 0;
  }

  // A line of the chosen estimate (or of `estimate`) as the item forms store it.
  void addLine(std::string_view item, int order, std::string_view type, std::string_view description,
               std::string_view unit, double quantity, double amount, std::string_view estimate = {}) {
    addEstimateLine(*k, {estimate.empty() ? k->SELESTNO.text() : std::string(estimate), std::string(item), order, "",
                         std::string(type), std::string(description), std::string(unit), quantity, amount});
  }

  // `count` cost lines of one type in an item, numbered from `firstOrder`.
  void addCostLines(std::string_view item, int firstOrder, int count, std::string_view type = "L") {
    for (int i = 0; i < count; ++i)
      addLine(item, firstOrder + i, type, "LINE " + std::to_string(firstOrder + i), "HR", 1, 1);
  }

  // The report's bytes: the one print job of the test.
  const std::string& printed() const {
    static const std::string none;
    EXPECT_EQ(tp.printer.jobs.size(), 1u);
    return tp.printer.jobs.empty() ? none : tp.printer.jobs.back().bytes;
  }
  std::vector<std::string> paper() const { return paperOf(printed()); }
  // Whole pages: every page is filled out to its length and the head ends at
  // column 1 of the next line.
  int pages() const {
    const std::vector<std::string> p = paper();
    EXPECT_EQ((p.size() - 1) % PageLength, 0u) << "a page not filled out";
    // DC2 moves no paper: a stopped report ends with it where the head stands.
    EXPECT_TRUE(p.back().empty() || p.back() == "\x12") << "the head ends at column 1 of the next line";
    return static_cast<int>(p.size() / PageLength);
  }
  // The lines of a page (counted from 1).
  std::vector<std::string> page(int number) const {
    const std::vector<std::string> p = paper();
    const size_t from = static_cast<size_t>(number - 1) * PageLength;
    if (from + PageLength > p.size()) return {};
    return {p.begin() + static_cast<long>(from), p.begin() + static_cast<long>(from + PageLength)};
  }
  bool printedAnywhere(std::string_view text) const { return printed().find(text) != std::string::npos; }

  // Runs the report on a clock the test watches (before any line is added:
  // the files are opened again on it).
  void watchClock(std::function<void(int)> onCall) {
    clock.onCall = std::move(onCall);
    k.reset();
    platform = std::make_unique<Platform>(Platform{tp.screen, tp.keyboard, tp.speaker, clock, tp.printer});
    k = std::make_unique<Kostra>(*platform, folder());
    startOnFiles();
  }

  WatchedClock clock;

 private:
  void startOnFiles() {
    openFiles();
    k->EST.setBulk(true);  // nothing here tests what reaches the disk
    chooseEstimate("10001");
  }

  std::unique_ptr<Platform> platform;
};

}  // namespace kostra::testing
