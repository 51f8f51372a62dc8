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

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Whether the fields read are a real date and time: the day one of its month,
// the clock 00:00:00 to 23:59:59. strptime takes the 31st of any month and a
// 60th second, which mktime would carry into the next day or minute.
bool realMoment(const std::tm& tm) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return false;
  const int year = tm.tm_year + 1900;
  const int days = Days[tm.tm_mon] + (tm.tm_mon == 1 && leapYear(year) ? 1 : 0);
  return tm.tm_mday <= days && tm.tm_hour >= 0 && tm.tm_hour <= 23 && tm.tm_min >= 0 && tm.tm_min <= 59 &&
         tm.tm_sec >= 0 && tm.tm_sec <= 59;
}

}  // namespace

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
    if (!realMoment(tm)) return std::nullopt;
    tm.tm_isdst = -1;
    const std::tm read = tm;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // A clock time the change to summer time skips is no moment: mktime
    // would move it an hour on.
    if (tm.tm_hour != read.tm_hour || tm.tm_min != read.tm_min || tm.tm_mday != read.tm_mday) return std::nullopt;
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
