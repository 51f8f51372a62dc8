// The cost of kostra quotes import as a user runs it: a process of its own,
// from a cold start, importing many quotes into one large estimate (999
// items of 900 lines: about 900,000 lines), every row checked before any is
// written, then written in one all-or-nothing step. The rows price every
// cost line of an item in turn (one vendor a line), and each item has one
// quote for all its lines of a type (order 0) as well. Printed: the seconds,
// the processor seconds and the peak memory of the import of a quarter, a
// half and all of the rows, so that growth beyond the linear shows.
// Goal: 300,000 rows under a minute, the seconds a row not rising with the rows.
//
//   quotes_import_bench [rows [orders an item [rounds]]]   (300000, 900, 1)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "tool_process.h"

namespace {

using namespace kostra;
using namespace kostra::bench;
namespace fs = std::filesystem;

constexpr long Items = 999;

void writeText(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// A folder holding the estimate 00001 of `orders` lines to each of 999 items
// (order 1 the bid line, the rest cost lines of type M).
fs::path estimateFolder(const char* self, long orders) {
  fs::path folder;
  {
    RunOnDoubles<ScriptedKeyboard, MemoryPrinter> start("quotes-bench-start");
    NamesFile& n = start.k->BNM;
    n.clear();
    n.NAMNO = "00001";
    n.NAMDSC = "BENCH";
    n.add();
    mustBeOk(*start.k, "name");
    start.k.reset();
    folder = makeFolder("quotes-bench-estimate");
    fs::copy(start.folder, folder);
  }
  std::string csv = "item,order,type,description,unit,quantity,amount\r\n";
  csv.reserve(static_cast<size_t>(Items * orders * 40));
  for (long item = 1; item <= Items; ++item)
    for (long order = 1; order <= orders; ++order)
      csv += std::to_string(item) + "," + std::to_string(order) + (order == 1 ? ",B,BID LINE,EA,1,0" : ",M,LINE,SF,2,10") + "\r\n";
  const fs::path lines = folder / "lines.csv";
  writeText(lines, csv);
  runProcess(self, folder, {"import", "estimate", "--estimate", "00001", "--csv", lines.string()});
  fs::remove(lines);
  return folder;
}

// `rows` quotes: each item's order 0 quote of its M lines, then one vendor a
// cost line, item by item across the estimate.
std::string quotesCsv(long rows, long orders) {
  std::string csv = "item,order,type,vendor,basis,price\r\n";
  for (long r = 0; r < rows; ++r) {
    if (r < Items) {
      csv += std::to_string(r + 1) + ",0,M,EVERY LINE SUPPLY,L,5000\r\n";
      continue;
    }
    const long n = r - Items, item = n % Items + 1, line = n / Items, order = line % (orders - 1) + 2;
    csv += std::to_string(item) + "," + std::to_string(order) + ",,VENDOR " + std::to_string(line / (orders - 1)) +
           ",U," + std::to_string(8 + r % 5) + "\r\n";
  }
  return csv;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--launch") return launch(KOSTRA_PROGRAM, argc, argv);
  const long rows = argc > 1 ? std::atol(argv[1]) : 300000;
  const long orders = argc > 2 ? std::atol(argv[2]) : 900;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  if (rows < 4 || orders < 2) {
    std::fprintf(stderr, "usage: quotes_import_bench [rows [orders an item [rounds]]]\n");
    return 2;
  }
  const auto t0 = Steady::now();
  const fs::path start = estimateFolder(argv[0], orders);
  std::printf("estimate 00001 of %ld lines made in %.1f s\n\n", Items * orders, seconds(t0));
  std::printf("%-10s %12s %12s %12s %14s\n", "rows", "seconds", "cpu seconds", "peak MB", "us a row");
  for (const long n : {rows / 4, rows / 2, rows}) {
    const fs::path csvFolder = makeFolder("quotes-bench-csv");
    const fs::path csv = csvFolder / "quotes.csv";
    writeText(csv, quotesCsv(n, orders));
    std::vector<double> secs, cpu, peak;
    for (int r = 0; r < rounds; ++r) {
      const fs::path folder = makeFolder("quotes-bench-round");
      for (const auto& entry : fs::directory_iterator(start)) fs::copy(entry.path(), folder / entry.path().filename());
      makeCold(folder);
      makeCold(csv);
      const ProcessRun p = runProcess(argv[0], folder, {"quotes", "import", "--estimate", "00001", "--csv", csv.string()});
      secs.push_back(p.seconds);
      cpu.push_back(p.cpuSeconds);
      peak.push_back(static_cast<double>(p.peakKb) / 1024.0);
      fs::remove_all(folder);
    }
    const double s = median(secs);
    std::printf("%-10ld %12.2f %12.2f %12.1f %14.1f\n", n, s, median(cpu), median(peak), s * 1e6 / static_cast<double>(n));
    std::fflush(stdout);
    fs::remove_all(csvFolder);
  }
  fs::remove_all(start);
  return 0;
}
