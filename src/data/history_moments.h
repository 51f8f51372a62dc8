#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/history.h"
#include "data/keyed_file.h"

// Moments of the history: how a time is written and read, the history read
// as a writer has it, and a file's records as they were at a moment. The
// tools and the screens that go back in time share them.

namespace kostra {

// A moment (microseconds since 1970) in local time, in an strftime format:
// "2026-12-20 16:45:03" by default.
std::string timeText(int64_t micros, const char* format = "%Y-%m-%d %H:%M:%S");
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (a T for the
// blank too), local time, as microseconds since 1970; none when it is not one.
// A date alone or a time without seconds means its last moment. Only a real
// moment reads: the day one of its month, the clock 00:00:00 to 23:59:59.
std::optional<int64_t> parseTime(std::string_view text);
// The forms parseTime takes, for a message refusing any other text.
inline constexpr const char* TimeForms = "YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS";

// How reading the history went: 0, or the errno of bringing it up to date
// (a batch a run left unsettled) and of reading it (ENOENT: none yet; EILSEQ:
// damaged, the batches before the damage read).
struct HistoryRead {
  int settleError = 0;
  int readError = 0;
};
// Brings the folder's history up to date when it is kept, then reads every
// done batch into `out`.
HistoryRead readHistoryNow(History& history, const std::filesystem::path& folder, std::vector<HistoryEntry>& out);

// The folder's history as its writer has it (readHistoryNow), read through
// the interface every history is read by: a settling error first, then a
// reading one.
class WritersHistory : public HistorySource {
 public:
  WritersHistory(History& history, const std::filesystem::path& folder);
  int error() const override { return error_; }
  bool settling() const override { return settling_; }
  std::vector<HistoryEntry>& entries() override { return entries_; }
  std::string name() const override { return History::FileName; }

 private:
  int error_ = 0;
  bool settling_ = false;
  std::vector<HistoryEntry> entries_;
};

// Every record of a file as it was at `asOf`, by record number: the records
// it holds now with the history's later changes taken back. When the file
// cannot be read its error is left in the file's error state.
using RecordImages = std::map<uint32_t, std::vector<uint8_t>>;
RecordImages recordImagesAsOf(DataFile& file, const std::vector<HistoryEntry>& entries, int64_t asOf);

}  // namespace kostra
