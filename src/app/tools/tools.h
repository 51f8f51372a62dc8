#pragma once
#include <string_view>
#include <vector>

// The command-line tools beside the interactive program: print, export,
// import, check, totals and spread. Each works on the data files of the current directory,
// takes their locks as the program does, and reports on standard error with
// a non-zero exit status when it cannot do what it was asked.

namespace kostra::tools {

// Whether the first word of a command line names a tool.
bool isToolCommand(std::string_view word);
// Runs the tool the first word names; returns the exit status.
int runTool(const std::vector<std::string_view>& words);

// One paragraph on the tools, for the program's --help.
extern const char* const ToolsSummary;

// Each tool, given the words after its name.
int runPrint(const std::vector<std::string_view>& words);
int runExport(const std::vector<std::string_view>& words);
int runImport(const std::vector<std::string_view>& words);
int runImportEstimate(const std::vector<std::string_view>& words);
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
int runQuotes(const std::vector<std::string_view>& words);
int runQuotesImport(const std::vector<std::string_view>& words);
int runQuotesCarry(const std::vector<std::string_view>& words);

extern const char* const PrintUsage;
extern const char* const ExportUsage;
extern const char* const ImportUsage;
extern const char* const ImportEstimateUsage;
extern const char* const CheckUsage;
extern const char* const TotalsUsage;
extern const char* const CopyUsage;
extern const char* const RepriceUsage;
extern const char* const DbUsage;
extern const char* const SpreadUsage;
extern const char* const HistoryUsage;
extern const char* const RestoreUsage;
extern const char* const SealUsage;
extern const char* const VerifyUsage;
extern const char* const QuotesUsage;
extern const char* const QuotesImportUsage;
extern const char* const QuotesCarryUsage;

}  // namespace kostra::tools
