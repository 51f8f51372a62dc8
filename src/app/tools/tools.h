#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command-line tools beside the interactive program, each one entry of
// the table in tools.cpp. Each works on the data files of the current
// directory, takes their locks as the program does, and reports on standard
// error with a non-zero exit status when it cannot do what it was asked.

namespace kostra::tools {

// A tool is named by its first word, or by its first two where one verb
// has a tool for each object (kostra import estimate).
struct Tool {
  const char* name;
  const char* object;    // the second word, or none
  const char* synopsis;  // how it is called, after "kostra ", in the program's --help
  const char* summary;   // what it does there, one or more lines
  int (*run)(const std::vector<std::string_view>&);  // given the words after its name (and object)
  const char* const* usage;                          // its own --help
  const char* note = nullptr;  // a line of the program's --help after the summary
};

// Every tool, in the order the program's --help lists them.
std::span<const Tool> toolTable();

// Whether the first word of a command line names a tool.
bool isToolCommand(std::string_view word);
// Runs the tool the first word names; returns the exit status.
int runTool(const std::vector<std::string_view>& words);

// One paragraph on the tools, for the program's --help, from the table.
extern const char* const ToolsSummary;

// Each tool's command words ("import estimate") and its --help text, in the
// table's order: for the manual page.
struct ToolPage {
  std::string command;
  const char* usage;
};
std::vector<ToolPage> toolPages();

// Each tool's run and help, for its entry in the table.
int runPrint(const std::vector<std::string_view>& words);
int runExport(const std::vector<std::string_view>& words);
int runImport(const std::vector<std::string_view>& words);
int runImportEstimate(const std::vector<std::string_view>& words);
int runImportSchedule(const std::vector<std::string_view>& words);
int runCheck(const std::vector<std::string_view>& words);
int runTotals(const std::vector<std::string_view>& words);
int runCopy(const std::vector<std::string_view>& words);
int runReprice(const std::vector<std::string_view>& words);
int runDb(const std::vector<std::string_view>& words);
int runSpread(const std::vector<std::string_view>& words);
int runHistory(const std::vector<std::string_view>& words);
int runRestore(const std::vector<std::string_view>& words);
int runSeal(const std::vector<std::string_view>& words);
int runVerify(const std::vector<std::string_view>& words);
int runAlternates(const std::vector<std::string_view>& words);
int runCrew(const std::vector<std::string_view>& words);
int runCrews(const std::vector<std::string_view>& words);
int runQuotes(const std::vector<std::string_view>& words);
int runQuotesImport(const std::vector<std::string_view>& words);
int runQuotesCarry(const std::vector<std::string_view>& words);
int runCompare(const std::vector<std::string_view>& words);
int runResults(const std::vector<std::string_view>& words);

extern const char* const PrintUsage;
extern const char* const ExportUsage;
extern const char* const ImportUsage;
extern const char* const ImportEstimateUsage;
extern const char* const ImportScheduleUsage;
extern const char* const CheckUsage;
extern const char* const TotalsUsage;
extern const char* const CompareUsage;
extern const char* const ResultsUsage;
extern const char* const CopyUsage;
extern const char* const RepriceUsage;
extern const char* const DbUsage;
extern const char* const SpreadUsage;
extern const char* const HistoryUsage;
extern const char* const RestoreUsage;
extern const char* const SealUsage;
extern const char* const VerifyUsage;
extern const char* const AlternatesUsage;
extern const char* const CrewUsage;
extern const char* const CrewsUsage;
extern const char* const QuotesUsage;
extern const char* const QuotesImportUsage;
extern const char* const QuotesCarryUsage;

}  // namespace kostra::tools
