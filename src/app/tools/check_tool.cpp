// kostra check [--repair]: whether the five data files and their key files
// are sound, and with --repair the mending of what can be mended.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

#include "app/exit_report.h"
#include "app/tools/arguments.h"
#include "app/tools/pc_text.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/history.h"
#include "data/file_check.h"
#include "data/folder_lock.h"
#include "data/os_file.h"
#include "data/records.h"
#include "data/step_journal.h"

namespace kostra::tools {
namespace {

// Checks the data files and their key files, prints the findings file by file and turns them into
// the exit status. runCheck drives it: it holds the files for writing (a repair) or reads a copy
// of them (a look), checkAll gathers one FileCheck per file, and Report prints each. A repair
// works from those same FileChecks, then everything is checked again and the second set replaces
// the first, so the closing lines and the exit status speak of the files as they are left.
// Journals set aside and the history are reported after the files and do not change the exit
// status.
constexpr size_t ShownEach = 10;  // entries shown of each kind of finding

// The words may carry a verb ("record lies", "records lie"), so that noun and verb agree with the
// count. Zero takes the plural: 0 gives "0 records".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An osError of 0 means there is no system cause to add, and the text of `code` stands alone.
std::string errorText(int code, int osError) {
  std::string t = ErrorState::textOf(code);
  if (osError) t += " (" + osErrorText(osError) + ")";
  return t;
}

std::string valueText(const Key& key, const std::string& value) { return pcToUtf8(keyValueText(key, value)); }

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  // The early returns matter: a file that was not there or could not be looked at has no slot,
  // chain or key findings to print. The others get one summary line first, then their findings
  // indented beneath it.
  void file(const FileCheck& c) {
    const std::string name = c.file->fileName();
    if (c.openError == err::FileNotFound) {
      out_ << name << ": not there (the program makes it, empty, at its next start)\n";
      return;
    }
    // NotARegularFile in osError is told apart here because its explanation comes from notRegular,
    // not from osErrorText as for the other values.
    if (!c.looked()) {
      out_ << name << ": cannot be read: "
           << (c.osError == NotARegularFile ? ErrorState::textOf(c.openError) + " (" + notRegular(*c.file) + ")"
                                            : errorText(c.openError, c.osError))
           << "\n";
      return;
    }
    // The three verdicts are tried from best to worst. A file whose only trouble is key files that
    // lag behind must not read as NOT SOUND, since unsound does not count it either.
    out_ << name << ": " << plural(c.live, "record", "records") << ", " << c.deleted << " deleted: "
         << (c.sound() ? "sound" : c.soundButKeysBehind() ? "sound, its key files behind it" : "NOT SOUND") << "\n";
    slots(c);
    chain(c);
    // These are listed in full, without the ShownEach limit, because the user has to correct each
    // one in the program. The record is named by its value of the first key, so firstKey must be
    // formatted with keys()[0].
    for (const BadValue& b : c.badValues)
      out_ << "  record " << b.recno << " (" << valueText(*c.file->keys()[0], b.firstKey) << "): "
           << b.field->name() << " is " << (std::isnan(b.value) ? "not a number" : "infinite") << "\n";
    for (const KeyCheck& k : c.keys) key(k);
  }

 private:
  void slots(const FileCheck& c) {
    const SlotCheck& s = c.slotCheck;
    // cutShort is the number of the incomplete record, and 0 means that the file ends on a whole
    // one.
    if (s.cutShort)
      out_ << "  the header counts " << c.slots << " records; the file ends inside record " << s.cutShort << " ("
           << s.cutShortBytes << " of its " << c.recordLength << " bytes are there)\n";
    if (!s.pastCount.empty()) {
      out_ << "  " << plural(s.pastCount.size(), "record lies", "records lie") << " past the header's count of "
           << c.slots << ", where no key and no addition sees them:";
      // With 13 such records the line holds ten numbers and " and 3 more"; the count before them
      // is still 13.
      for (size_t i = 0; i < s.pastCount.size() && i < ShownEach; ++i) out_ << " " << s.pastCount[i];
      if (s.pastCount.size() > ShownEach) out_ << " and " << s.pastCount.size() - ShownEach << " more";
      out_ << "\n";
    }
    for (size_t i = 0; i < s.markedDeleted.size() && i < ShownEach; ++i)
      out_ << "  record " << s.markedDeleted[i]
           << " is marked deleted, but no deletion put it in the chain of deleted records: its status byte is "
              "damaged\n";
    if (s.markedDeleted.size() > ShownEach) out_ << "  and " << s.markedDeleted.size() - ShownEach << " more\n";
  }

  void chain(const FileCheck& c) {
    const ChainCheck& ch = c.chain;
    // Turns the place where the chain went wrong into words: 0 is the header, which starts the
    // chain, and any other number is the deleted record whose link was being followed.
    auto at = [&](uint32_t from) {
      return from == 0 ? std::string("the header's first reusable record") : "deleted record " + std::to_string(from);
    };
    switch (ch.broken) {
      case ChainCheck::Break::None: break;
      case ChainCheck::Break::OutOfRange:
        out_ << "  deleted-record chain broken: " << at(ch.from) << " names record " << ch.to
             << ", past the last record (" << c.slots << ")\n";
        break;
      case ChainCheck::Break::LiveRecord:
        out_ << "  deleted-record chain broken: " << at(ch.from) << " names record " << ch.to
             << ", which is in use\n";
        break;
      case ChainCheck::Break::Loop:
        out_ << "  deleted-record chain broken: " << at(ch.from) << " names record " << ch.to
             << ", which the chain has passed already\n";
        break;
    }
    // When records with a damaged status byte were listed by slots, this line is left out: those
    // records are outside the chain too, and "additions never reuse them" would give a second,
    // misleading account of them.
    if (ch.missed && c.slotCheck.markedDeleted.empty())
      out_ << "  " << plural(ch.missed, "deleted record is", "deleted records are")
           << " not in the chain, so additions never reuse them\n";
    // This compares two counts only and is independent of the links: a chain without a break can
    // still stand beside a wrong count in the header.
    if (ch.counted != c.deleted)
      out_ << "  the header counts " << ch.counted << " deleted records; the file holds " << c.deleted << "\n";
  }

  void key(const KeyCheck& k) {
    const std::string name = "  " + k.fileName + " (" + k.key->name() + ")";
    // Only Sound and Damaged go on to the lists below. The other states return at once, as one
    // line says all there is to say about a key file that is absent, unreadable, out of date or of
    // another key.
    switch (k.state) {
      case KeyCheck::State::Sound: break;
      case KeyCheck::State::Missing: out_ << name << " is missing\n"; return;
      case KeyCheck::State::MustBeRebuilt:
        out_ << name << " is not up to date with the data file (a step or a write cut short before its key files,"
             << " an older copy, or a damaged header): the next start builds it again from the records\n";
        return;
      case KeyCheck::State::OtherKey: out_ << name << " is the key file of another key\n"; return;
      case KeyCheck::State::Unreadable:
        out_ << name << " cannot be read: " << osErrorText(k.osError) << "\n";
        return;
      case KeyCheck::State::Damaged: out_ << name << " is damaged: its entries cannot be followed to the end\n"; break;
    }
    // Called for Sound as well, because list prints nothing for an empty vector. The state alone
    // does not rule out entries here, so the lists must not be made to depend on it.
    list(name, k, k.missedRecords, "record the key misses", "records the key misses", "record");
    list(name, k, k.strayEntries, "entry without its record", "entries without their record",
         "an entry for record");
    list(name, k, k.outOfOrder, "entry out of order", "entries out of order", "an entry for record");
    list(name, k, k.sharedValues, "record holds a value of this unique key that another record holds too",
         "records hold a value of this unique key that another record holds too", "record");
  }

  void list(const std::string& name, const KeyCheck& k, const std::vector<KeyEntry>& entries, const char* one,
            const char* many, const char* what) {
    // An empty list prints not even its heading, which lets key call this for every kind of
    // finding without testing first.
    if (entries.empty()) return;
    out_ << name << ": " << plural(entries.size(), one, many) << "\n";
    // With 12 entries the heading says 12, ten lines follow, and the last line reads "and 2 more".
    for (size_t i = 0; i < entries.size() && i < ShownEach; ++i)
      out_ << "    " << what << " " << entries[i].recno << ": " << valueText(*k.key, entries[i].value) << "\n";
    if (entries.size() > ShownEach) out_ << "    and " << entries.size() - ShownEach << " more\n";
  }

  // Held by reference, so the stream must outlive the Report.
  std::ostream& out_;
};

// Says what a repair did, and what it leaves for the user.
void describeRepair(std::ostream& out, const FileCheck& found, const FileRepair& r) {
  // `found` is the check made before the repair and `r` is what the repair did. Sizes, key file
  // names and the findings left for the user come from `found`, so it must not be replaced by the
  // second check before this runs.
  const std::string name = found.file->fileName();
  // Records past the count are kept out while a journal set aside names this file: counting them
  // in could make half a step permanent, and the journal might then no longer fit the files.
  if (r.pastCountKept)
    out << name << ": left as it is, the " << plural(r.pastCountKept, "record", "records")
        << " past the header's count not counted in: " << r.keptForJournal
        << " names this file, and they may be half of a step cut short. Put back the files that journal came "
        << "from and rename it to " << journal::FileName << " (the next start puts the step back whole); only "
        << "to keep these files as they are, move it out of the folder and repair again\n";
  if (r.countedAgain)
    out << name << ": counted again the " << plural(r.countedAgain, "record", "records")
        << " past the header's count\n";
  if (r.droppedCutShort)
    out << name << ": dropped record " << r.droppedCutShort << ", cut short at the end of the file ("
        << found.slotCheck.cutShortBytes << " of its " << found.recordLength << " bytes); every whole record is kept\n";
  for (uint32_t n : r.inUseAgain) out << name << ": record " << n << ", marked deleted by damage, is in use again\n";
  // A chain length of 0 is a mended chain too: the file has no deleted records and the header had
  // to be set to say so.
  if (r.chainMended) {
    out << name << ": mended the deleted-record chain: ";
    if (r.chainLength == 0) out << "the file has no deleted records, and its header now says so\n";
    else if (r.chainLength == 1) out << "it now links the one deleted record\n";
    else out << "it now links all " << r.chainLength << " deleted records\n";
  }
  for (const std::string& moved : r.movedAside)
    out << name << ": moved " << moved << ", the key file of another key, aside as " << moved << ".bad\n";
  if (r.keysRebuilt) {
    out << name << ": rebuilt the key file" << (found.keys.size() == 1 ? "" : "s");
    for (const KeyCheck& k : found.keys) out << " " << k.fileName;
    out << " from its " << plural(r.live, "record", "records") << "\n";
  }
  // Printed after the lines above, so that a repair that stopped midway still shows what it had
  // done by then.
  if (r.error) out << name << ": the repair stopped: " << errorText(r.error, r.osError) << "\n";
  // A repair changes no record in use, so such values, and the shared key values below, remain for
  // the user to correct. They also keep the file unsound in the check that follows.
  if (!found.badValues.empty())
    out << name << ": left as they are: " << plural(found.badValues.size(), "value", "values")
        << " that cannot be shown (give them a value in the program)\n";
  const bool shared = std::any_of(found.keys.begin(), found.keys.end(),
                                  [](const KeyCheck& k) { return !k.sharedValues.empty(); });
  if (shared) out << name << ": left as they are: records that share a unique key value (renumber one in the program)\n";
}

// Checks every file, as `fs` has them.
std::vector<FileCheck> checkAll(DataFiles& files, const std::filesystem::path& folder, FileSystem& fs) {
  // The results stand in the order of inOpeningOrder, one for each file. runCheck relies on this
  // when it pairs checks[i] with order[i] for a repair, so no file may be skipped here.
  std::vector<FileCheck> out;
  const std::vector<DataFile*> all = files.inOpeningOrder();
  Progress progress("checking", "files", all.size());
  for (DataFile* f : all) {
    progress.at(out.size());
    FileCheck c = checkFile(*f, folder, fs);
    // One locked file ends the whole run. The report is printed only after this function has
    // returned, so nothing of a half-finished check reaches standard output.
    if (c.openError == err::FileLocked) throw ToolError(alreadyLocked(f->messageName(), files.folderLock));
    out.push_back(std::move(c));
  }
  return out;
}

// A missing file beside the five is an earlier installation's folder, not
// damage: it is made empty when it is first opened. Key files behind a sound
// data file are no damage either: the next start builds them again.
size_t unsound(DataFiles& files, const std::vector<FileCheck>& checks) {
  // A missing file is forgiven only when it is one of those beside the five; one of the five that
  // is missing counts. For example, one missing of the five, one missing beside them and one with
  // its key files behind give 1.
  return static_cast<size_t>(std::count_if(checks.begin(), checks.end(), [&files](const FileCheck& c) {
    return !c.sound() && !c.soundButKeysBehind() && !(c.openError == err::FileNotFound && files.isBesideTheFive(c.file));
  }));
}

// Counts key files, not data files: two otherwise sound files with one and two key files behind
// give 3. Key files of a damaged data file are left out, as that file is already counted by
// unsound.
size_t keysBehind(const std::vector<FileCheck>& checks) {
  size_t n = 0;
  for (const FileCheck& c : checks)
    if (c.soundButKeysBehind())
      n += static_cast<size_t>(std::count_if(c.keys.begin(), c.keys.end(), [](const KeyCheck& k) { return !k.sound(); }));
  return n;
}

}  // namespace

// The exit status and the promise that no record in use is dropped or changed are stated to the
// user here, so a change to either in runCheck or in the repair needs a change to this text.
const char* const CheckUsage =
    "Usage: kostra check [--repair]\n"
    "\n"
    "Reads the data files of the current directory and their key files, and\n"
    "reports for each: its records and deleted records, records past the count\n"
    "its header gives or cut short at its end, a broken chain of deleted\n"
    "records, records that a key misses and key entries without their record,\n"
    "keys out of order, and numbers that cannot be shown (not a number, infinite).\n"
    "Key files behind their data file, as a step cut short between the data and\n"
    "the key files leaves them, lose nothing: the next start builds them again\n"
    "from the records, and the check says so without counting them as damage.\n"
    "The exit status is 0 when every file is sound, 1 when not.\n"
    "\n"
    "Options:\n"
    "  --repair   mend what can be mended: every whole record in the file is\n"
    "             counted (a record cut short at the end is dropped), the chain\n"
    "             of deleted records is linked anew and the key files are built\n"
    "             again from the records. No record in use is dropped or changed.\n"
    "             Then the files are checked again.\n";

namespace {

// Step journals that do not belong to the files: the one this check found
// (set aside by a repair; by a look, only in its copy of the folder), and any
// set aside before. Nothing of them was written into the files.
std::string journalSetAside(const std::vector<FileCheck>& checks) {
  // The first name found speaks for the whole folder, since the live journal has a single fixed
  // name. Empty means that none was set aside.
  for (const FileCheck& c : checks)
    if (!c.journalSetAside.empty()) return c.journalSetAside;
  return {};
}

// Tells of three groups in turn: the journal this run found, those a repair renamed back, and
// those still lying in the folder under a name of their own.
void noteJournalsSetAside(std::ostream& out, const std::string& foundNow, const std::filesystem::path& folder,
                          bool repairing, const std::vector<std::string>& putBack) {
  // During a look the setting aside happened only in the copy. The folder itself still has the
  // journal under its usual name, so the name in foundNow would mean nothing to the user and is
  // not printed.
  if (!foundNow.empty())
    out << journal::FileName << ": a step journal that does not belong to these files (damaged, or of other copies "
        << "of them: a backup put back, another folder's files, an older state of these): nothing of it was put "
        << "back, the files are as they were found; "
        << (repairing ? "set aside as " + foundNow : std::string("the next start sets it aside")) << "\n";
  for (const std::string& name : putBack)
    out << name << ": fits these files now; renamed back to " << journal::FileName
        << " and put back into them whole\n";
  for (const std::string& name : journal::setAsideIn(folder)) {
    // Starts as false, so a journal gets the cautious advice below unless fitsNow says that it
    // fits.
    bool fits = false;
    journal::fitsNow(posixFileSystem(), folder / name, fits);
    if (fits)
      out << name << ": a step journal set aside that fits these files now (the files it came from are back): "
          << "kostra check --repair puts it back\n";
    else
      out << name << ": a step journal set aside, not written into these files; if they are not the files you "
          << "meant to have, put back the ones you meant (the folder the journal came from, or the copy from "
          << "before the backup) and then rename " << name << " back to " << journal::FileName
          << ": the next start puts the step back whole. Never delete it while those files are back\n";
  }
}

// A repair first renames back a journal set aside that fits the files now
// (the files it came from put back), so that opening them puts it back.
std::vector<std::string> renameBackFitting(const std::filesystem::path& folder) {
  std::vector<std::string> done;
  FileSystem& fs = posixFileSystem();
  for (const std::string& name : journal::setAsideIn(folder)) {
    bool fits = false;
    // A journal that could not be judged is passed over like one that does not fit, and keeps its
    // name.
    if (journal::fitsNow(fs, folder / name, fits) || !fits) continue;
    // The link is made only when no journal has the name yet, so a waiting journal is never
    // overwritten. If two set aside both fit, the first takes the name and the second stays where
    // it is.
    if (fs.linkNew(folder / name, folder / journal::FileName)) continue;  // a journal is there already
    // The old name goes only after the new one exists. A stop between the two steps leaves the
    // journal under both names, never under none.
    fs.remove(folder / name);
    fs.syncFolder(folder);
    done.push_back(name);
  }
  return done;
}

// The history beside the files, on standard error: the lines above are the
// five files' own.
void noteHistory(const std::filesystem::path& folder) {
  // A size of 0 is shown as "none yet", and the file is then not read at all.
  const uint64_t size = History::sizeOf(folder);
  std::string text = std::string("history ") + History::FileName + ": ";
  text += size ? std::to_string(size) + " bytes" : std::string("none yet");
  text += History::onBySetting() ? ", kept" : std::string(", not kept (") + History::SettingVariable + "=off)";
  std::vector<HistoryEntry> entries;
  // EILSEQ is the one result reported as damage. The entries read up to that point are in
  // `entries`, and their changes are what the line counts.
  if (size && History::read(folder, entries) == EILSEQ)
    text += "; damaged after " + plural(changeCount(entries), "change", "changes") +
            ": every save is refused while it is kept, until it is renamed (a new one is begun) or " +
            History::SettingVariable + "=off";
  note(text);
}

}  // namespace

// The order of the steps matters: the files are held or copied first, then a fitting journal is
// renamed back, and only then are the files opened by checkAll. The exit status comes from the
// last check made.
int runCheck(const std::vector<std::string_view>& words) {
  Arguments a(words, {{}, {"--repair"}});
  if (a.helpAsked()) {
    std::cout << CheckUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("check takes no file name: it checks them all");
  const std::filesystem::path folder = std::filesystem::current_path();
  noteFolderNotDatabase(folder);
  refuseSharedFolder(folder);
  DataFiles files(folder);
  // A repair is a writer's, refused while the program or another writer has
  // the files open, and it holds them from the first look to the last. A
  // look alone reads the folder as it is between two writes, beside
  // whoever has them open; what opening puts back or rebuilds stays in its
  // memory.
  FileSystem* fs = &posixFileSystem();
  if (a.flag("--repair")) {
    if (int rc = files.folderLock.holdForWriting()) {
      // The refusals go from the most specific to the most general: another holder of the lock,
      // then a reason found in the lock file itself, then the plain text of the system error.
      if (err::ofOsError(rc) == err::FileLocked) throw ToolError(alreadyLocked(files.BDM.messageName(), files.folderLock));
      if (std::string why = lockFileRefusal(files.folderLock, folder); !why.empty()) throw ToolError(why);
      throw ToolError(files.BDM.messageName() + ": " + ErrorState::textOf(err::ofOsError(rc)));
    }
  } else {
    if (int rc = files.readFromCopy(folder))
      throw ToolError(std::string(FolderLock::FileName) + " cannot be locked: " + osErrorText(rc));
    // From here the check must read through `fs`. Reading the folder directly would miss what was
    // put back in the copy and could catch a writer between two writes.
    fs = &files.copy;
  }
  // Done only under the writing lock, and before checkAll, because it is the opening of the files
  // that puts the renamed journal back into them.
  const std::vector<std::string> putBack =
      a.flag("--repair") ? renameBackFitting(folder) : std::vector<std::string>{};
  std::vector<FileCheck> checks = checkAll(files, folder, *fs);
  // Kept aside now because a repair replaces `checks` below, and the second check would no longer
  // find this journal.
  const std::string setAside = journalSetAside(checks);
  Report report(std::cout);
  for (const FileCheck& c : checks) report.file(c);

  // Wider than unsound: a file whose key files are merely behind is repaired too. Files that could
  // not be looked at are passed over, as there are no findings to repair from.
  const auto toRepair = [](const FileCheck& c) { return c.looked() && !c.sound(); };
  if (a.flag("--repair") && std::any_of(checks.begin(), checks.end(), toRepair)) {
    std::cout << "\nrepairing:\n";
    const auto order = files.inOpeningOrder();
    Progress progress("repairing", "files", checks.size());
    for (size_t i = 0; i < checks.size(); ++i)
      if (toRepair(checks[i])) {
        // Readers wait for the mended file, key files and all.
        ChangeLock change(&files.folderLock);
        // The lock is taken anew for each file and lasts to the end of this block, so readers can
        // get in between two files but not into the middle of one.
        if (change.rc) throw ToolError(std::string(FolderLock::FileName) + " cannot be locked: " + osErrorText(change.rc));
        progress.at(i);
        const auto repaired = repairFile(*order[i], folder, checks[i]);
        progress.clear();  // the report's lines go on standard output, perhaps the same terminal
        describeRepair(std::cout, checks[i], repaired);
      }
    std::cout << "\nafter the repair:\n";
    // Every file is checked again, not only the mended ones.
    checks = checkAll(files, folder, *fs);
    for (const FileCheck& c : checks) report.file(c);
  }

  noteJournalsSetAside(std::cout, setAside, folder, a.flag("--repair"), putBack);
  noteHistory(folder);
  const size_t bad = unsound(files, checks);
  if (bad == 0) {
    std::cout << "all data files are sound\n";
    if (const size_t behind = keysBehind(checks))
      std::cout << (behind == 1 ? "1 key file is behind its data file"
                                : std::to_string(behind) + " key files are behind their data files")
                << ", as a step cut short leaves them: nothing is lost, and the next start builds them again from "
                   "the records\n";
    return 0;
  }
  // True when a finding is of a kind that a repair works on: slots, chain or key files. Bad values
  // alone, shared key values alone or a file that cannot be opened leave it false, so the user is
  // not sent to --repair in vain.
  const bool canMend = std::any_of(checks.begin(), checks.end(), [](const FileCheck& c) {
    return c.looked() && (!c.slotCheck.sound() || !c.chain.sound(c.deleted) || c.keysNeedRebuild());
  });
  std::cout << plural(bad, "data file is", "data files are") << " not sound";
  if (canMend && !a.flag("--repair")) std::cout << "; kostra check --repair mends the chain and the key files";
  const bool unfinished = std::any_of(checks.begin(), checks.end(), [](const FileCheck& c) {
    return c.osError == UnfinishedSave;
  });
  // The advice on an unfinished save comes first and replaces the remark that the rest is not for
  // --repair, because there is still something the user can do.
  if (unfinished) std::cout << "; " << unfinishedSaveAdvice(folder);
  else if (!canMend && a.flag("--repair")) std::cout << "; what is left is not for --repair to mend";
  std::cout << "\n";
  return ExitFailure;
}

}  // namespace kostra::tools
