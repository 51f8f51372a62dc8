// kostra spread: the prices it sets, checked against the printed main
// estimate read back from the paper and worked out again here from the
// printed figures alone; what it leaves alone; its refusals.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/printed_paper.h"
#include "support/records.h"
#include "support/totals_examples.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// A printed number as a reader takes it: blanks and commas dropped, a
// blank field 0.
double readNumber(const std::string& field) {
  std::string s;
  for (char c : field)
    if (c != ' ' && c != ',') s += c;
  return s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
}

// One item of the printed main estimate.
struct PrintedItem {
  std::string item, type;
  double quantity = 0, price = 0, bidExtension = 0, costTotal = 0;
  int costLines = 0;
};

struct PrintedEstimate {
  std::vector<PrintedItem> items;
  double totalBid = 0, bidBurden = 0, bidRate = 0, estimateCost = 0, net = 0;
};

// The item lines, cost lines and item totals of every page, and the totals block.
PrintedEstimate readPrinted(const std::vector<std::string>& paper) {
  PrintedEstimate e;
  bool inItem = false;
  for (const std::string& line : paper) {
    if (line.find("* * *  TOTAL ITEMS") != std::string::npos) break;
    if (line.find("* * *  ITEM TOTALS") != std::string::npos) {
      e.items.back().costTotal = readNumber(fieldOf(line, 83, 97));
      inItem = false;
      continue;
    }
    const std::string head = trimmed(fieldOf(line, 1, 4));
    const bool heading = (!head.empty() && static_cast<unsigned char>(head[0]) < 0x20) || head == "No." || head == "ITEM" || head == "ORDR" || head.find('=') != std::string::npos;
    if (!head.empty() && !heading && !inItem) {
      e.items.push_back({head, trimmed(fieldOf(line, 8, 8)), readNumber(fieldOf(line, 71, 82)),
                         readNumber(fieldOf(line, 99, 110)), readNumber(fieldOf(line, 113, 126))});
      inItem = true;
    } else if (inItem && trimmed(fieldOf(line, 84, 97)) != "") {
      ++e.items.back().costLines;
    }
  }
  const std::vector<std::string> block = totalsBlockOf(paper);
  if (block.size() == 24) {
    e.totalBid = readNumber(fieldOf(block[1], 112, 126));
    e.bidRate = readNumber(fieldOf(block[5], 47, 52)) / 100;
    e.bidBurden = readNumber(fieldOf(block[5], 83, 97));
    e.estimateCost = readNumber(fieldOf(block[12], 83, 97));
    e.net = readNumber(fieldOf(block[14], 111, 126));
  }
  return e;
}

// Half away from zero to cents, on the decimal value.
double cents(double v) {
  const double c = v * 100;
  const double r = std::round(c);
  if (std::fabs(std::fabs(c - std::trunc(c)) - 0.5) < 1e-6) return (std::trunc(c) + (c < 0 ? -1 : 1)) / 100;
  return r / 100;
}

// The balanced bid as the rule words it, from the printed figures.
struct Expected {
  double target = 0;
  std::map<std::string, double> prices;  // of the items that take a new price
  double remainderQuantity = 0;
};

Expected expectedSpread(const PrintedEstimate& e, double markup, std::optional<double> bid,
                        const std::set<std::string>& locked) {
  Expected x;
  const double k = e.estimateCost - e.bidBurden, bb = e.bidRate;
  x.target = bid ? cents(*bid) : cents((1 + markup) * k / (1 - (1 + markup) * bb));
  double keptBid = 0, costs = 0;
  const PrintedItem* largest = nullptr;
  std::vector<const PrintedItem*> free;
  for (const PrintedItem& i : e.items) {
    if (locked.count(i.item) || i.type != "B" || i.quantity == 0 || i.costLines == 0) {
      keptBid += i.bidExtension;
      continue;
    }
    free.push_back(&i);
    costs += i.costTotal;
    if (!largest || i.costTotal > largest->costTotal) largest = &i;
  }
  // Every free item's share; then the remainder on the item whose quantity
  // brings the total nearest the target, the largest cost among equals.
  double shared = 0;
  for (const PrintedItem* i : free) {
    const double price = cents((x.target - keptBid) * i->costTotal / costs / i->quantity);
    x.prices[i->item] = price;
    shared += cents(price * i->quantity);
  }
  const PrintedItem* best = nullptr;
  double bestPrice = 0, bestOff = 0;
  auto consider = [&](const PrintedItem* i) {
    const double others = shared - cents(x.prices[i->item] * i->quantity);
    const double price = cents((x.target - keptBid - others) / i->quantity);
    const double off = std::round(std::fabs(keptBid + others + cents(price * i->quantity) - x.target) * 100);
    if (!best || off < bestOff || (off == bestOff && i->costTotal > best->costTotal))
      best = i, bestPrice = price, bestOff = off;
  };
  if (largest) consider(largest);
  for (const PrintedItem* i : free)
    if (i != largest) consider(i);
  if (best) {
    x.prices[best->item] = bestPrice;
    x.remainderQuantity = largest->quantity;  // no further off than the largest would leave it
  }
  return x;
}

// The CSV rows of the tool, each by its column names.
std::vector<std::map<std::string, std::string>> csvRows(const std::string& out) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') rows.push_back({""});
    else if (c == ',') rows.back().emplace_back();
    else rows.back().back() += c;
  }
  std::vector<std::map<std::string, std::string>> result;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != rows[0].size()) continue;
    std::map<std::string, std::string> m;
    for (size_t c = 0; c < rows[0].size(); ++c) m[rows[0][c]] = rows[r][c];
    result.push_back(m);
  }
  return result;
}

class SpreadTool : public ToolTest {
 protected:
  PrintedEstimate printed(const std::string& estimate) {
    std::filesystem::remove(at("main.prn"));
    const ToolResult r = tool({"print", "main-estimate", "--estimate", estimate, "--to", "file:main.prn"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (std::getenv("SPREAD_DEBUG")) std::cerr << readFile(at("main.prn"));
    return readPrinted(paperOf(readFile(at("main.prn"))));
  }

  // Every record of ESTIMATE.DAT by its number, through the data layer.
  std::map<uint32_t, std::string> estimateRecords() {
    std::map<uint32_t, std::string> out;
    EstimateFile& f = k->EST;
    readAll(*k, f, f.ESTKY, [&] {
      out[f.pointer()] = std::string(reinterpret_cast<const char*>(f.record()), static_cast<size_t>(f.recordLength()));
    });
    return out;
  }
};

TEST_F(SpreadTool, WorkedExampleAtTenPerCent) {
  addTotalsExamples(*k);
  // K = 86.50 - 4.00 = 82.50 and BB = 0.02, so T = 1.1 x 82.50 / (1 - 1.1 x 0.02)
  // = 90.75 / 0.978 = 92.79. The one item (quantity 2) takes it all: 92.79 / 2 =
  // 46.395, 46.40 a unit, bid extension 92.80. The burden on the bid is then
  // 0.02 x 92.80 = 1.86, ESTIMATE TOTALS 66.00 + 3.30 + 1.86 + 13.20 = 84.36, NET
  // 92.80 - 84.36 = 8.44: 0.1000 of the cost (the target 8.4356, off by less
  // than half a cent times the quantity).
  const std::map<uint32_t, std::string> before = estimateRecords();
  const ToolResult preview = tool({"spread", "--estimate", "00100", "--markup", "10%", "--csv"});
  ASSERT_EQ(preview.status, 0) << preview.err;
  const auto rows = csvRows(preview.out);
  ASSERT_EQ(rows.size(), 2u) << preview.out;
  EXPECT_EQ(rows[0].at("item"), "1");
  EXPECT_EQ(rows[0].at("cost_total"), "66.00");
  EXPECT_EQ(rows[0].at("old_price"), "100.0000");
  EXPECT_EQ(rows[0].at("new_price"), "46.4000");
  EXPECT_EQ(rows[0].at("bid_extension"), "92.80");
  EXPECT_EQ(rows[0].at("kept"), "REMAINDER");
  EXPECT_EQ(rows[1].at("target_total_bid"), "92.79");
  EXPECT_EQ(rows[1].at("bid_extension"), "92.80");
  EXPECT_EQ(rows[1].at("estimate_totals_cost"), "84.36");
  EXPECT_EQ(rows[1].at("net"), "8.44");
  EXPECT_EQ(rows[1].at("net_fraction"), "0.100047");
  EXPECT_EQ(estimateRecords(), before) << "a preview writes nothing";

  const ToolResult table = tool({"spread", "--estimate", "00100", "--markup", "0.10", "--apply"});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char* shown : {"1     BID                        2.0000           66.00     100.0000      46.4000", "TARGET TOTAL BID                  92.79  (for a mark-up of 0.1000)",
                            "NET                                8.44", "NET / ESTIMATE TOTALS      0.1000  (10.00 %)",
                            "The new prices are written."})
    EXPECT_NE(table.out.find(shown), std::string::npos) << shown << "\n" << table.out;
  const PrintedEstimate after = printed("00100");
  ASSERT_EQ(after.items.size(), 1u);
  EXPECT_EQ(after.items[0].price, 46.40);
  EXPECT_EQ(after.totalBid, 92.80);
  EXPECT_EQ(after.bidBurden, 1.86);
  EXPECT_EQ(after.estimateCost, 84.36);
  EXPECT_EQ(after.net, 8.44);
}

// The rounding's remainder goes where it lets the total bid come nearest
// the target: a 1,200-unit item can only move the total in steps of 12.00,
// a lump sum in steps of a cent.
TEST_F(SpreadTool, TheRemainderGoesWhereTheTotalComesNearestTheTarget) {
  testing::addName(*k, {"00700", "PAVING", "", {}});
  addEstimateLine(*k, {"00700", "1", 1, "", "B", "ASPHALT", "TON", 1200, 0});
  addEstimateLine(*k, {"00700", "1", 2, "", "M", "MIX", "TON", 1, 120});
  addEstimateLine(*k, {"00700", "2", 1, "", "B", "MOBILIZATION", "LS", 1, 0});
  addEstimateLine(*k, {"00700", "2", 2, "", "L", "CREW", "HR", 10, 50});
  const ToolResult nearest = tool({"spread", "--estimate", "00700", "--bid", "190000", "--csv"});
  ASSERT_EQ(nearest.status, 0) << nearest.err;
  auto rows = csvRows(nearest.out);
  ASSERT_EQ(rows.size(), 3u) << nearest.out;
  // 190,000 x 144,000 / 144,500 = 189,342.56 over 1,200 is 157.79 (189,348.00);
  // the lump sum takes the rest, 652.00, and the total is 190,000.00.
  EXPECT_EQ(rows[0].at("new_price"), "157.7900");
  EXPECT_EQ(rows[1].at("new_price"), "652.0000");
  EXPECT_EQ(rows[1].at("kept"), "REMAINDER");
  EXPECT_EQ(rows[2].at("bid_extension"), "190000.00");
  EXPECT_EQ(rows[2].at("off_target"), "0.00");

  // On the 1,200-unit item, as asked: 190,000 - 657.44 = 189,342.56 over 1,200
  // is 157.79, 189,348.00, and the total misses by 5.44.
  const ToolResult onFirst = tool({"spread", "--estimate", "00700", "--bid", "190000", "--remainder", "1"});
  ASSERT_EQ(onFirst.status, 0) << onFirst.err;
  EXPECT_NE(onFirst.out.find("(the total bid is 5.44 above the target)"), std::string::npos) << onFirst.out;
  rows = csvRows(tool({"spread", "--estimate", "00700", "--bid", "190000", "--remainder", "1", "--csv"}).out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("kept"), "REMAINDER");
  EXPECT_EQ(rows[2].at("off_target"), "5.44");

  const ToolResult locked = tool({"spread", "--estimate", "00700", "--bid", "190000", "--lock", "2", "--remainder", "2"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("item 2 keeps its price (LOCKED) and cannot take the remainder"), std::string::npos)
      << locked.err;
  EXPECT_EQ(tool({"spread", "--estimate", "00700", "--bid", "190000", "--remainder", "9"}).status, 1);
}

// Two lump sums both reach the target to the cent: the remainder goes to the
// one with the larger cost total, wherever it stands.
TEST_F(SpreadTool, AmongItemsEquallyNearTheLargerCostTotalTakesTheRemainder) {
  testing::addName(*k, {"00710", "PAVING", "", {}});
  addEstimateLine(*k, {"00710", "1", 1, "", "B", "ASPHALT", "TON", 1200, 0});
  addEstimateLine(*k, {"00710", "1", 2, "", "M", "MIX", "TON", 1, 120});
  addEstimateLine(*k, {"00710", "2", 1, "", "B", "MOBILIZATION", "LS", 1, 0});
  addEstimateLine(*k, {"00710", "2", 2, "", "L", "CREW", "HR", 2, 50});
  addEstimateLine(*k, {"00710", "3", 1, "", "B", "CLEANUP", "LS", 1, 0});
  addEstimateLine(*k, {"00710", "3", 2, "", "L", "CREW", "HR", 8, 50});
  const ToolResult r = tool({"spread", "--estimate", "00710", "--bid", "190000", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csvRows(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[1].at("kept"), "") << r.out;
  EXPECT_EQ(rows[2].at("kept"), "REMAINDER") << r.out;
  EXPECT_EQ(rows[3].at("off_target"), "0.00") << r.out;
}

// Estimates of every shape: any types, burdens of four decimals, items
// without quantity, cost lines or a bid record, locked items, a mark-up or
// a total bid.
TEST_F(SpreadTool, RandomEstimatesAgreeWithTheRuleFromThePrintout) {
  std::mt19937 random(20261220);
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  auto rate = [&](int max) { return pick(0, max) / 10000.0; };  // prints exactly in per cent
  struct Case {
    std::string estimate;
    double markup;
    std::optional<double> bid;
    std::set<std::string> locked;
  };
  std::vector<Case> cases;
  const char* types[] = {"E", "L", "M", "O", "S"};
  for (int n = 1; n <= 20; ++n) {
    Case c{number(n) + "0", 0, std::nullopt, {}};
    Burdens b;
    b.all = rate(1500);
    b.bid = rate(600);
    for (int t = 0; t < 5; ++t) b.direct[t] = rate(3000), b.indirect[t] = rate(1000);
    testing::addName(*k, {c.estimate, "RANDOM " + std::to_string(n), "", b});
    const int items = pick(1, 9);
    for (int i = 1; i <= items; ++i) {
      const std::string item = number(i);
      const int shape = pick(0, 19);
      const double quantity = shape == 0 ? 0 : pick(1, 50000) / 100.0;
      addEstimateLine(*k, {c.estimate, item, 1, "", shape == 1 ? "E" : "B", "ITEM", "EA", quantity, pick(0, 99999) / 100.0});
      const int lines = shape == 2 ? 0 : pick(1, 5);
      for (int l = 0; l < lines; ++l)
        addEstimateLine(*k, {c.estimate, item, 2 + l, "", types[pick(0, 4)], "LINE", "EA", pick(1, 4000) / 100.0,
                             pick(1, 200000) / 100.0});
      if (pick(0, 4) == 0) c.locked.insert(item);
    }
    c.markup = pick(-100, 400) / 1000.0;
    if (n % 5 == 0) c.bid = pick(100000, 90000000) / 100.0;
    cases.push_back(c);
  }

  int applied = 0, refused = 0;
  double worstNet = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.estimate);
    const PrintedEstimate before = printed(c.estimate);
    const std::map<uint32_t, std::string> recordsBefore = estimateRecords();
    const Expected x = expectedSpread(before, c.markup, c.bid, c.locked);

    std::vector<std::string> args{"spread", "--estimate", c.estimate, "--apply", "--csv"};
    if (c.bid) args.insert(args.end(), {"--bid", std::to_string(*c.bid)});
    else args.insert(args.end(), {"--markup", std::to_string(c.markup)});
    for (const std::string& item : c.locked) args.insert(args.end(), {"--lock", item});
    const ToolResult r = tool(args);
    if (x.prices.empty() || x.target < 0) {
      // Nothing to take a price, or more locked than the bid: refused, nothing written.
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(estimateRecords(), recordsBefore);
      ++refused;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ++applied;
    const auto rows = csvRows(r.out);
    ASSERT_EQ(rows.size(), before.items.size() + 1) << r.out;
    EXPECT_EQ(std::strtod(rows.back().at("target_total_bid").c_str(), nullptr), x.target);

    const PrintedEstimate after = printed(c.estimate);
    ASSERT_EQ(after.items.size(), before.items.size());
    for (size_t i = 0; i < after.items.size(); ++i) {
      const PrintedItem &was = before.items[i], &now = after.items[i];
      SCOPED_TRACE("item " + now.item);
      auto wanted = x.prices.find(now.item);
      EXPECT_EQ(now.price, wanted == x.prices.end() ? was.price : wanted->second);
      EXPECT_EQ(now.costTotal, was.costTotal);
    }
    // The printout agrees with the tool, and with the target to within the rounding.
    EXPECT_EQ(after.totalBid, std::strtod(rows.back().at("bid_extension").c_str(), nullptr));
    EXPECT_EQ(after.net, std::strtod(rows.back().at("net").c_str(), nullptr));
    EXPECT_NEAR(std::strtod(rows.back().at("off_target").c_str(), nullptr), after.totalBid - x.target, 1e-6);
    const double reach = 0.005 * x.remainderQuantity + 0.005;
    EXPECT_LE(std::fabs(after.totalBid - x.target), reach + 1e-9);
    if (!c.bid) {
      const double off = std::fabs(after.net - c.markup * after.estimateCost);
      worstNet = std::max(worstNet, off);
      EXPECT_LE(off, reach + 0.015) << after.net << " for " << c.markup << " of " << after.estimateCost;
    }

    // Only the amounts of the bid records that took a new price changed.
    const std::map<uint32_t, std::string> recordsAfter = estimateRecords();
    ASSERT_EQ(recordsAfter.size(), recordsBefore.size());
    int changed = 0;
    for (const auto& [n, bytes] : recordsBefore) {
      std::string was = bytes, now = recordsAfter.at(n);
      const std::string item = trimmed(was.substr(5, 4));
      if (trimmed(was.substr(0, 5)) == c.estimate && std::memcmp(was.data() + 9, "\1\0", 2) == 0 && x.prices.count(item)) {
        double price = 0;
        std::memcpy(&price, now.data() + 50, 8);
        EXPECT_EQ(price, x.prices.at(item));
        was.replace(50, 8, 8, '\0'), now.replace(50, 8, 8, '\0');
        ++changed;
      }
      EXPECT_EQ(now, was) << "record " << n;
    }
    EXPECT_EQ(changed, static_cast<int>(x.prices.size()));
  }
  EXPECT_GT(applied, 15);
  std::cout << "[ figures  ] " << applied << " estimates spread, " << refused
            << " refused; NET off the mark-up by at most " << worstNet << "\n";
}

TEST_F(SpreadTool, RefusalsAndUsage) {
  addTotalsExamples(*k);
  Burdens heavy;
  heavy.bid = 0.5;
  testing::addName(*k, {"00400", "HEAVY BID BURDEN", "", heavy});
  addEstimateLine(*k, {"00400", "1", 1, "", "B", "BID", "EA", 1, 100});
  addEstimateLine(*k, {"00400", "1", 2, "", "L", "LABOR", "HR", 1, 50});
  addEstimateLine(*k, {"00400", "2", 1, "", "B", "BID", "EA", 1, 500});
  addEstimateLine(*k, {"00400", "2", 2, "", "L", "LABOR", "HR", 1, 50});
  const std::map<uint32_t, std::string> before = estimateRecords();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"spread", "--markup", "0.1"}, 2, "needs --estimate"},
      {{"spread", "--estimate", "00100"}, 2, "needs --markup or --bid"},
      {{"spread", "--estimate", "00100", "--markup", "0.1", "--bid", "5"}, 2, "needs --markup or --bid"},
      {{"spread", "--estimate", "00100", "--markup", "ten"}, 2, "'ten' is not a number"},
      {{"spread", "--estimate", "00100", "--bid", "1e400"}, 2, "is not a number"},
      {{"spread", "--estimate", "00100", "--markup", "0.1", "--lock", ""}, 2, "not an item number"},
      {{"spread", "--estimate", "00999", "--markup", "0.1"}, 1, "there is no estimate number 00999"},
      {{"spread", "--estimate", "00100", "--markup", "0.1", "--lock", "9"}, 1, "has no item 9 to lock"},
      {{"spread", "--estimate", "00100", "--markup", "0.1", "--lock", "1", "--apply"}, 1, "no item can take a new price"},
      {{"spread", "--estimate", "00300", "--markup", "0.1", "--apply"}, 1, "no item can take a new price"},
      // (1 + 1) x 0.5 = 1: the burden on the bid would eat all of any bid.
      {{"spread", "--estimate", "00400", "--markup", "1", "--apply"}, 1, "no total bid gives a mark-up of 100.00 %"},
      {{"spread", "--estimate", "00400", "--bid", "400", "--lock", "2", "--apply"}, 1,
       "the items kept at their price already come to 500.00, more than the total bid of 400.00"},
  };
  for (const Case& c : cases) {
    const ToolResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(estimateRecords(), before);

  // A lock names the item as the form would store it: lower case, blanks before.
  const ToolResult lower = tool({"spread", "--estimate", "00400", "--bid", "1000", "--lock", " 2", "--csv"});
  ASSERT_EQ(lower.status, 0) << lower.err;
  const auto rows = csvRows(lower.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].at("kept"), "LOCKED");
  EXPECT_EQ(rows[0].at("new_price"), "500.0000");

  // While the program has the files open, the tool is refused.
  const ToolResult locked = runKostra(folder(), {"spread", "--estimate", "00100", "--markup", "0.1", "--apply"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("FILE IS ALREADY LOCKED"), std::string::npos) << locked.err;

  const ToolResult help = tool({"spread", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kostra spread --estimate N (--markup P | --bid T)"), std::string::npos);
}

}  // namespace
}  // namespace kostra::testing
