// kostra history [--estimate N] [--since TIME] [--csv]: every change of the
// data files kept in the history, field by field.

#include <iostream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/history_text.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"

namespace kostra::tools {

const char* const HistoryUsage =
    "Usage: kostra history [--estimate N] [--since TIME] [--csv]\n"
    "\n"
    "Lists every change kept in the history of the data files of the current\n"
    "directory (KOSTRA.HIS), or in the one the server of KOSTRA_DATABASE keeps,\n"
    "oldest first: when, by whom, which file and record, and each field that\n"
    "changed with its old and new value. An addition shows the fields it filled,\n"
    "a deletion those it took away.\n"
    "\n"
    "Options:\n"
    "  --estimate N  only the changes of estimate N: its names record, lines\n"
    "                and quotes\n"
    "  --since TIME  only the changes after TIME: YYYY-MM-DD, YYYY-MM-DD HH:MM\n"
    "                or YYYY-MM-DD HH:MM:SS, local time\n"
    "  --csv         one row a changed field: time, user, file, record, change,\n"
    "                estimate, field, old, new\n"
    "\n"
    "A folder's history is kept unless KOSTRA_HISTORY=off is set; the server\n"
    "keeps its own always.\n";

namespace {

const char* kindText(HistoryChange::Kind k) {
  switch (k) {
    case HistoryChange::Added: return "added";
    case HistoryChange::Changed: return "changed";
    case HistoryChange::Deleted: return "deleted";
  }
  return "?";
}

// A name without a colon comes back whole: find gives npos, and npos + 1 wraps to 0. With one,
// "EST:ESTNO" becomes "ESTNO".
std::string bareName(const Field& f) { return f.name().substr(f.name().find(':') + 1); }

struct FieldChange {
  std::string field, before, after;
};

// The fields a change touched: every field that differs, or for an addition
// (a deletion) every field it filled (took away).
std::vector<FieldChange> fieldChanges(const DataFile& file, const HistoryChange& c) {
  std::vector<FieldChange> out;
  const size_t n = static_cast<size_t>(file.recordLength());
  const std::vector<uint8_t> blank(n, 0);
  for (const Field* f : file.fields()) {
    const size_t end = static_cast<size_t>(f->offset() + f->length());
    auto text = [&](const std::vector<uint8_t>& image) {
      // An image too short to hold the field gives an empty text instead of a read past its end.
      return image.size() >= end ? fieldText(*f, image.data()) : std::string();
    };
    const std::string before = c.before.empty() ? "" : text(c.before), after = c.after.empty() ? "" : text(c.after);
    // With one image missing, a field counts as touched unless its text is empty or "0": an added
    // line with quantity 0 and amount 2.5 lists only the amount. With both images the texts are
    // compared, so a field whose stored bytes differ but read the same is not listed.
    const bool differs = c.before.empty() || c.after.empty()
                             ? !(before.empty() || before == "0") || !(after.empty() || after == "0")
                             : before != after;
    if (differs) out.push_back({bareName(*f), before, after});
  }
  return out;
}

}  // namespace

// Arguments are checked first, then the history and the files are opened together. Each change is
// filtered by time, file and estimate before its fields are worked out, and is printed at once as
// CSV rows or as a heading with indented fields.
int runHistory(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--since"}, {"--csv"}});
  if (a.helpAsked()) {
    std::cout << HistoryUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("unexpected '" + a.positional()[0] + "'");
  std::optional<int64_t> since;
  if (const auto t = a.value("--since")) {
    since = parseTime(*t);
    // Refused before anything is opened, so a mistyped time is never taken for no limit.
    if (!since) throw usageError("'" + *t + "' is no time: " + TimeForms);
  }

  ToolRun run(std::filesystem::current_path(), "-");
  // A reader: beside the program, the history and the files as one moment left them.
  const std::unique_ptr<HistorySource> history = run.openToReadWithHistory();
  Kostra& k = run.k();
  std::optional<std::string> estimate;
  // Blank-padded as the field holds it, and as the estimate of each change is read.
  const int numberLength = k.BNM.NAMNO.length();
  if (const auto n = a.value("--estimate")) estimate = fitText(keyNumber(*n, k.BNM.NAMNO, "estimate number"), numberLength);
  const bool csv = a.flag("--csv");
  if (csv) std::cout << csvRecord({"time", "user", "file", "record", "change", "estimate", "field", "old", "new"});

  int shown = 0;
  for (const HistoryEntry& e : readHistory(*history)) {
    // The limit itself is excluded: an entry at exactly the given time is skipped, with all its
    // changes.
    if (since && e.micros <= *since) continue;
    for (const HistoryChange& c : e.changes) {
      // The file object supplies the field layout needed to decode the images, so a change whose
      // file name is not found is passed over and not counted.
      const DataFile* file = k.named(c.file);
      if (!file) continue;
      // Brought to the same form and width as the number asked for, since the next line compares
      // them as plain strings. Changes in files that carry no estimate number drop out there when
      // --estimate is given.
      const std::string number = fitText(asKeyNumber(estimateOf(k, c)), numberLength);
      if (estimate && number != *estimate) continue;
      // Counts changes, not fields. A change without a touched field still gets its heading in the
      // plain listing, but no row in the CSV.
      ++shown;
      const std::vector<FieldChange> fields = fieldChanges(*file, c);
      const std::string when = timeText(e.micros), numberText = pcToUtf8(number);
      if (csv) {
        // The columns that identify the change are repeated for every field, so each row stands by
        // itself. Only the old and new values are guarded against being read as formulas.
        for (const FieldChange& f : fields)
          std::cout << csvRecord({when, e.user, c.file, std::to_string(c.recno), kindText(c.kind), numberText, f.field,
                                  guardFormula(f.before), guardFormula(f.after)});
        continue;
      }
      std::cout << when << "  " << e.user << "  " << c.file << " record " << c.recno << " " << kindText(c.kind);
      if (!numberText.empty()) std::cout << " (estimate " << numberText << ")";
      std::cout << "\n";
      for (const FieldChange& f : fields) {
        std::cout << "    " << f.field << ": ";
        // Only a change has two sides to show. An addition prints its new value and a deletion its
        // old one, because the other image is missing.
        if (c.kind == HistoryChange::Changed) std::cout << "'" << f.before << "' \u2192 '" << f.after << "'";
        else std::cout << "'" << (c.kind == HistoryChange::Added ? f.after : f.before) << "'";
        std::cout << "\n";
      }
    }
  }
  // Left out with --csv, where the heading row alone tells that nothing was found and a sentence
  // would break the format.
  if (!csv && shown == 0) std::cout << "no changes in the history" << (estimate || since ? " that match" : "") << "\n";
  return 0;
}

}  // namespace kostra::tools
