#include "data/history_moments.h"

#include <cerrno>
#include <ctime>

namespace kostra {

std::string timeText(int64_t micros, const char* format) {
  const std::time_t t = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::optional<int64_t> parseTime(std::string_view text) {
  const std::string s(text);
  static const struct {
    const char* format;
    int lastSecond;  // how much of the moment the text leaves open
  } Forms[] = {{"%Y-%m-%d %H:%M:%S", 0}, {"%Y-%m-%dT%H:%M:%S", 0}, {"%Y-%m-%d %H:%M", 59},
               {"%Y-%m-%dT%H:%M", 59},   {"%Y-%m-%d", 86399}};
  for (const auto& form : Forms) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), form.format, &tm);
    if (!end || *end != '\0') continue;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return (static_cast<int64_t>(t) + form.lastSecond) * 1000000 + 999999;
  }
  return std::nullopt;
}

HistoryRead readHistoryNow(History& history, const std::filesystem::path& folder, std::vector<HistoryEntry>& out) {
  HistoryRead r;
  if (History::sizeOf(folder) == 0) return r;
  r.settleError = history.enabled() ? history.settle() : 0;
  if (r.settleError && r.settleError != EILSEQ) return r;
  r.readError = History::read(folder, out);
  return r;
}

WritersHistory::WritersHistory(History& history, const std::filesystem::path& folder) {
  const HistoryRead r = readHistoryNow(history, folder, entries_);
  // Damage found by settling is damage: the batches before it are read.
  settling_ = r.settleError && r.settleError != EILSEQ;
  error_ = settling_ ? r.settleError : r.readError ? r.readError : r.settleError;
}

RecordImages recordImagesAsOf(DataFile& file, const std::vector<HistoryEntry>& entries, int64_t asOf) {
  RecordImages records;
  Key& key = *file.keys().front();
  file.set(key);
  for (file.next(); file.errors().ok(); file.next())
    records[file.pointer()].assign(file.record(), file.record() + file.recordLength());
  if (file.errors().code != err::RecordNotAvailable) return records;
  file.errors().clear();
  for (auto e = entries.rbegin(); e != entries.rend() && e->micros > asOf; ++e)
    for (auto c = e->changes.rbegin(); c != e->changes.rend(); ++c) {
      if (c->file != file.fileName()) continue;
      if (c->kind == HistoryChange::Added) records.erase(c->recno);
      else records[c->recno] = c->before;
    }
  return records;
}

}  // namespace kostra
