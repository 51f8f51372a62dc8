#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "data/history.h"
#include "data/records.h"

// The history's records read for people and picked by estimate and time,
// for the tools that show the history and bring an estimate back from it.

namespace kostra::tools {

// A field's value in a record image, in UTF-8: text without trailing blanks,
// numbers as the shortest form that reads back the same.
std::string fieldText(const Field& field, const uint8_t* record);
// A moment (microseconds since 1970) in local time, in an strftime format:
// "2026-12-20 16:45:03" by default.
std::string timeText(int64_t micros, const char* format = "%Y-%m-%d %H:%M:%S");
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (a T for the
// blank too), local time, as microseconds since 1970; none when it is not one.
// A date alone or a time without seconds means its last moment.
std::optional<int64_t> parseTime(std::string_view text);
// The estimate number a change belongs to (a names record or a line), as
// stored; empty for the other files.
std::string estimateOf(DataFiles& files, const HistoryChange& c);
// Brings the history up to date (a batch a run left unsettled) and reads
// it; a ToolError when it cannot.
std::vector<HistoryEntry> readHistory(DataFiles& files, const std::filesystem::path& folder);
// A reader's history, the folder's or the server's, read with its files
// (ToolRun::openToRead), and its errors as readHistory says them: a
// ToolError when it cannot be had.
std::vector<HistoryEntry> readHistory(HistorySource& source);

// Every record of a file as it was at `asOf`, by record number: the records
// it holds now with the history's later changes taken back.
using RecordImages = std::map<uint32_t, std::vector<uint8_t>>;
RecordImages recordsAsOf(DataFile& file, const std::vector<HistoryEntry>& entries, int64_t asOf);

}  // namespace kostra::tools
