#pragma once
// Estimates whose totals the tests of the totals window and the totals tool
// compare with the printed main estimate, and where each figure of the
// printed totals block stands.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/records.h"
#include "support/records.h"

namespace kostra::testing {

// 00100: the worked example of the main estimate (NET 113.50).
// 00200: several pages, every type with rates of its own, a line of no type,
//        an item whose first record is no bid record, figures too wide for
//        their fields (the rate on all direct costs, NET) and a negative NET.
// 00300: a name without lines.
inline void addTotalsExamples(DataFiles& files) {
  Burdens example;
  example.direct[1] = 0.10;
  example.all = 0.05;
  example.bid = 0.02;
  example.indirect[1] = 0.20;
  addName(files, {"00100", "WORKED EXAMPLE", "", example});
  addEstimateLine(files, {"00100", "1", 1, "", "B", "BID", "EA", 2, 100});
  addEstimateLine(files, {"00100", "1", 2, "", "L", "LABOR", "HR", 3, 10});

  Burdens b;
  b.all = 10.5;  // 1050.00 %
  b.bid = 0.03;
  const char* descriptions[] = {"EQUIPMENT", "LABOR TAXES", "HANDLING", "OTHER", "BOND"};
  for (int i = 0; i < 5; ++i) {
    b.direct[i] = 0.05 * (i + 1);
    b.indirect[i] = 0.01 * (i + 1);
    b.description[i] = descriptions[i];
  }
  addName(files, {"00200", "SCHOOL GYM", "", b});
  files.EST.setBulk(true);
  const char* types[] = {"E", "L", "M", "O", "S", "X"};
  for (int item = 1; item <= 20; ++item) {
    addEstimateLine(files, {"00200", number(item), 1, "", item == 7 ? "E" : "B", "ITEM", "LS", 1.5, 1000.0 * item});
    for (int t = 0; t < 6; ++t)
      addEstimateLine(files, {"00200", number(item), 2 + t, "", types[t], "LINE", "EA", 0.25 * (t + 1),
                              12.345 * item + t});
  }
  addEstimateLine(files, {"00200", "021", 1, "", "B", "GYM FLOOR", "SF", 1, 2e10});
  addEstimateLine(files, {"00200", "021", 2, "", "M", "MAPLE", "SF", 1e9, 7.5});
  files.EST.setBulk(false);

  addName(files, {"00300", "EMPTY", "", {}});
}

// A folder of the five files holding the examples, for a program started in it.
inline void makeFolderOfTotalsExamples(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) f->create();
  if (!files.errors.ok()) throw std::runtime_error("cannot make the example files: " + files.errors.text);
  addTotalsExamples(files);
}

// One figure of the printed totals block: its line (from 1) and columns, the
// integer digits its field holds (0 for a text), its name in the totals
// tool's CSV, and where the totals window shows it.
struct TotalsField {
  std::string column;
  int line, from, to;
  int integerDigits;
  int windowRow, windowCol;
};

inline std::vector<TotalsField> totalsFields() {
  std::vector<TotalsField> f{{"total_items_cost", 2, 83, 97, 12, 5, 46}, {"total_items_bid", 2, 112, 126, 12, 5, 62}};
  const char* burdens[] = {"all_direct_costs", "bid_amount", "e_costs", "l_costs", "m_costs", "o_costs", "s_costs"};
  for (int i = 0; i < 7; ++i) {
    f.push_back({std::string(burdens[i]) + "_rate", 5 + i, 47, 52, 3, 7 + i, 21});
    f.push_back({std::string(burdens[i]) + "_base", 5 + i, 60, 74, 12, 7 + i, 30});
    f.push_back({std::string(burdens[i]) + "_amount", 5 + i, 83, 97, 12, 7 + i, 46});
  }
  f.push_back({"estimate_totals_cost", 13, 83, 97, 12, 14, 46});
  f.push_back({"estimate_totals_bid", 13, 112, 126, 12, 14, 62});
  f.push_back({"net", 15, 111, 126, 10, 15, 61});
  const char* types = "elmos";
  for (int i = 0; i < 5; ++i) {
    const std::string t(1, types[i]);
    f.push_back({t + "_direct_description", 18 + i, 36, 65, 0, 18 + i, 12});
    f.push_back({t + "_direct_rate", 18 + i, 69, 74, 1, 18 + i, 44});
    f.push_back({t + "_direct_applied", 18 + i, 84, 97, 11, 18 + i, 63});
  }
  return f;
}

// Columns `from` to `to` of a printed line (blanks beyond its end).
inline std::string fieldOf(const std::string& line, int from, int to) {
  std::string s = from <= static_cast<int>(line.size()) ? line.substr(static_cast<size_t>(from - 1)) : "";
  s.resize(static_cast<size_t>(to - from + 1), ' ');
  return s;
}

// The 24 lines of the last totals block on the paper, none when there is none.
inline std::vector<std::string> totalsBlockOf(const std::vector<std::string>& paper) {
  for (size_t i = paper.size(); i-- > 1;)
    if (paper[i].find("* * *  TOTAL ITEMS") != std::string::npos && i + 23 <= paper.size())
      return {paper.begin() + static_cast<long>(i - 1), paper.begin() + static_cast<long>(i + 23)};
  return {};
}

}  // namespace kostra::testing
