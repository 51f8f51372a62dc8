/*
 * Turns stored history into what the tools can show, and its failures into messages. Raw record
 * images are decoded field by field through each field's offset and type, and the same offsets
 * give the estimate number of a change. Both ways of reading a history, from a folder or from an
 * opened source, end in one function that maps error codes to a result or a ToolError. An absent
 * history counts as an empty one, while damage is an error.
 */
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
  // No length is checked here: the caller must pass an image that reaches the end of the field, as
  // fieldChanges in the history tool makes sure.
  const uint8_t* p = record + field.offset();
  switch (field.type()) {
    case FieldType::String:
      return pcToUtf8(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(field.length())));
    case FieldType::Real: {
      double v = 0;
      // Copied bytewise because a field may start at an offset that is not aligned for a double.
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

std::string estimateOf(DataFiles& files, const HistoryChange& c) {
  // A deletion has no image after it, so its number is read from the one before.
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
  // The parameter is a reference, so without the move the list would be copied. The caller's list
  // is given up by it: read a HistorySource this way once.
  return std::move(entries);
}

}  // namespace

std::vector<HistoryEntry> readHistory(DataFiles& files, const std::filesystem::path& folder) {
  std::vector<HistoryEntry> entries;
  const HistoryRead r = readHistoryNow(files.history, folder, entries);
  // Damage is let through here so that checked() can say how many changes precede it.
  if (r.settleError && r.settleError != EILSEQ) throw notBroughtUpToDate(r.settleError);
  // Damage is told as the reading tells it: after how many changes.
  if (r.settleError && !r.readError) throw ToolError(std::string(History::FileName) + " is damaged");
  return checked(r.readError, entries);
}

std::vector<HistoryEntry> readHistory(HistorySource& source) {
  // Damage is damage whether or not the history is kept: no writer cuts it off.
  if (source.error() && source.error() != EILSEQ && source.settling()) throw notBroughtUpToDate(source.error());
  return checked(source.error(), source.entries(), source.name());
}

RecordImages recordsAsOf(DataFile& file, const std::vector<HistoryEntry>& entries, int64_t asOf) {
  // The file's errors are looked at only after the images are built, so a failed read discards
  // them.
  RecordImages records = recordImagesAsOf(file, entries, asOf);
  if (!file.errors().ok()) throw ToolError(file.fileName() + ": " + file.errors().text);
  return records;
}

}  // namespace kostra::tools
