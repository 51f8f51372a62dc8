#include "app/tools/history_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "data/os_file.h"

namespace kostra::tools {

std::string fieldText(const Field& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset();
  switch (field.type()) {
    case FieldType::String:
      return pcToUtf8(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(field.length())));
    case FieldType::Real: {
      double v = 0;
      std::memcpy(&v, p, sizeof v);
      // The shortest text that reads back as the same number.
      char buf[40];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      return ec == std::errc() ? std::string(buf, end) : std::string("?");
    }
    case FieldType::Short: {
      int16_t v = 0;
      std::memcpy(&v, p, sizeof v);
      return std::to_string(v);
    }
  }
  return {};
}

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

std::string estimateOf(DataFiles& files, const HistoryChange& c) {
  const std::vector<uint8_t>& image = c.after.empty() ? c.before : c.after;
  const StringField* number = nullptr;
  if (c.file == files.EST.fileName()) number = &files.EST.ESTNO;
  if (c.file == files.BNM.fileName()) number = &files.BNM.NAMNO;
  if (c.file == files.QUO.fileName()) number = &files.QUO.ESTNO;
  if (!number || image.size() < static_cast<size_t>(number->offset() + number->length())) return {};
  return std::string(reinterpret_cast<const char*>(image.data() + number->offset()),
                     static_cast<size_t>(number->length()));
}

namespace {

ToolError notBroughtUpToDate(int rc) {
  return ToolError("the history " + std::string(History::FileName) + " cannot be brought up to date: " +
                   osErrorText(rc));
}

// The entries read, or the error that ended the reading as a ToolError.
std::vector<HistoryEntry> checked(int rc, std::vector<HistoryEntry>& entries,
                                  const std::string& name = History::FileName) {
  if (rc == ENOENT) return {};
  if (rc == EILSEQ)
    throw ToolError(name + " is damaged after " + std::to_string(changeCount(entries)) +
                    (changeCount(entries) == 1 ? " change" : " changes"));
  if (rc == ENOTSUP)
    throw ToolError(name + " is not kept: its tables were made before the server kept one; kostra db init "
                    "makes it, and it holds the changes from then on");
  if (rc) throw ToolError("cannot read " + name + ": " + osErrorText(rc));
  return std::move(entries);
}

}  // namespace

std::vector<HistoryEntry> readHistory(DataFiles& files, const std::filesystem::path& folder) {
  std::vector<HistoryEntry> entries;
  if (History::sizeOf(folder) == 0) return entries;
  const int settled = files.history.enabled() ? files.history.settle() : 0;
  if (settled && settled != EILSEQ) throw notBroughtUpToDate(settled);
  // Damage is told as the reading tells it: after how many changes.
  const int rc = History::read(folder, entries);
  if (settled && !rc) throw ToolError(std::string(History::FileName) + " is damaged");
  return checked(rc, entries);
}

std::vector<HistoryEntry> readHistory(HistorySource& source) {
  // Damage is damage whether or not the history is kept: no writer cuts it off.
  if (source.error() && source.error() != EILSEQ && source.settling()) throw notBroughtUpToDate(source.error());
  return checked(source.error(), source.entries(), source.name());
}

RecordImages recordsAsOf(DataFile& file, const std::vector<HistoryEntry>& entries, int64_t asOf) {
  RecordImages records;
  Key& key = *file.keys().front();
  file.set(key);
  for (file.next(); file.errors().ok(); file.next())
    records[file.pointer()].assign(file.record(), file.record() + file.recordLength());
  if (file.errors().code != err::RecordNotAvailable) throw ToolError(file.fileName() + ": " + file.errors().text);
  file.errors().clear();
  for (auto e = entries.rbegin(); e != entries.rend() && e->micros > asOf; ++e)
    for (auto c = e->changes.rbegin(); c != e->changes.rend(); ++c) {
      if (c->file != file.fileName()) continue;
      if (c->kind == HistoryChange::Added) records.erase(c->recno);
      else records[c->recno] = c->before;
    }
  return records;
}

}  // namespace kostra::tools
