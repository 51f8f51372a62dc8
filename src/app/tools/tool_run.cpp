/*
 * Builds a run of the program without screens for a command-line tool, then opens its data files,
 * which are either the folder's own or the tables of a database. The constructors open no data
 * file themselves, so a tool follows them with one of the open calls. Writers go through openFiles
 * or openFolderFiles, and readers through openToRead and its variants. These all end in the
 * private open, whose copy flag marks a caller that only reads. Refusals are thrown as ToolError
 * with a text that says what to do. ErrorLogWatch stands apart and hands out what the error log
 * has gained.
 */
#include "app/tools/tool_run.h"

#include "data/step_journal.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "app/database_setting.h"
#include "app/exit_report.h"
#include "app/tools/history_text.h"
#include "app/tools/tool_error.h"
#include "data/folder_lock.h"
#include "data/network_fs.h"
#include "data/os_file.h"
#include "platform/printer/printer_destination.h"
#include "platform/error_log.h"
#include "platform/printer/printer_log.h"

namespace kostra::tools {

// A wait for a key here could never end, so it throws instead. This is no ToolError, so runTool
// reports it as an ERROR with status 3.
KeyCode NoKeyboard::read() { throw std::logic_error("a tool waited for a key"); }

std::unique_ptr<PrintJob> NoPrinter::open(std::string_view, int) { return std::make_unique<DiscardingJob>(); }

namespace {

// No setting and "-" are different cases: without one the environment decides, while "-" is caught
// here and never reaches printerFromSetting.
std::unique_ptr<Printer> printerFor(const std::optional<std::string>& setting, const std::filesystem::path& folder,
                                    Clock& clock) {
  if (!setting) return printerFromEnvironment(folder, clock);
  if (*setting == "-") return std::make_unique<NoPrinter>();
  return printerFromSetting(*setting, folder, clock);
}

}  // namespace

// The fields are built in the order the class declares them, not the order written here. clock_
// must come before printer_, printer_ before platform_ and platform_ before k_, since each is
// handed to the next.
ToolRun::ToolRun(const std::filesystem::path& folder, const std::optional<std::string>& printerSpec)
    : folder_(folder),
      printer_(printerFor(printerSpec, folder, clock_)),
      platform_{screen_, keyboard_, speaker_, clock_, *printer_},
      k_(std::make_unique<Kostra>(platform_, folder)) {}

// printer_ stays empty here, because the platform is given the caller's printer and clock.
ToolRun::ToolRun(const std::filesystem::path& folder, Printer& printer, Clock& clock)
    : folder_(folder),
      platform_{screen_, keyboard_, speaker_, clock, printer},
      k_(std::make_unique<Kostra>(platform_, folder)) {}

void refuseSharedFolder(const std::filesystem::path& folder) {
  if (std::string why = sharedFolderRefusal(folder); !why.empty()) throw ToolError(why);
}

// A null database means none is configured, and the folder's files are used. The database is
// handed to the run before any file is opened, because open and historyOfFiles decide by
// k_->database.
bool ToolRun::useDatabase() {
  std::unique_ptr<Database> db;
  try {
    db = databaseFromSetting();
  } catch (const DatabaseUnreachable& e) {
    throw ToolError(e.what());
  }
  if (!db) return false;
  k_->useDatabase(std::move(db));
  return true;
}

void ToolRun::openFiles(Missing missing, bool writes) {
  if (useDatabase()) {
    // Checked before the first table is opened. With `writes` false a login that may only read
    // gets past this, yet still opens as a writer does, with `copy` false.
    if (writes && k_->database->readOnly())
      throw ToolError(k_->database->place() + ": this login may only read the records; nothing was written");
    return open(missing, false);
  }
  openFolderFiles(missing);
}

void ToolRun::openFolderFiles(Missing missing) {
  // Comes first, so that a refused folder has none of its data files opened.
  refuseSharedFolder(folder_);
  open(missing, false);
}

void ToolRun::openToRead() {
  if (useDatabase()) {
    try {
      // The snapshot begins before open reads the first table, so that all the tables are seen as
      // of one moment.
      k_->database->begin(engine::TransactionKind::Snapshot);
    } catch (const engine::EngineFailure& e) {
      throw ToolError(k_->database->place() + ": " + e.what());
    }
    return open(Missing::Refuse, true);
  }
  openFolderToRead();
}

void ToolRun::openFolderToRead(HistoryView* history) {
  refuseSharedFolder(folder_);
  Kostra& k = *k_;
  if (history) {
    // The long part of a long history, beside the writes; only the batches
    // appended meanwhile are left for the moment the files are copied.
    history->readEnded();
    k.copy.alsoAtTheMoment([history] { history->readRest(); });
  }
  const int rc = k.readFromCopy(folder_);
  // Cleared before rc is looked at, so that the failing path does not leave a hook holding the raw
  // `history` pointer either.
  k.copy.alsoAtTheMoment(nullptr);
  if (rc) throw ToolError(std::string(FolderLock::FileName) + " cannot be locked: " + osErrorText(rc));
  open(Missing::Refuse, true);
  if (history)
    history->settle([&k](const std::string& name, uint32_t recno, std::vector<uint8_t>& out) {
      DataFile* f = k.named(name);
      return f ? f->stored(recno, out) : -1;
    });
}

std::unique_ptr<HistorySource> ToolRun::openToReadWithHistory() {
  if (databaseSetting().empty()) {
    // The view is made before the files are read, since openFolderToRead has it read most of the
    // history ahead of that moment.
    auto view = std::make_unique<HistoryView>(folder_, k_->history.enabled());
    openFolderToRead(view.get());
    return view;
  }
  openToRead();
  // In the snapshot the records are read in.
  return std::make_unique<ServerHistory>(*k_->database);
}

std::vector<HistoryEntry> ToolRun::historyOfFiles() {
  // Decided by the database the run already holds, not by the setting. That is why openFiles has
  // to come first: before it, k_->database is not yet set by this class.
  if (!k_->database) return readHistory(*k_, folder_);
  ServerHistory history(*k_->database);
  return readHistory(history);
}

// A step journal that does not belong to the files (or is damaged) was set
// aside by the opening, nothing of it written: the user hears of it.
void ToolRun::noteJournalSetAside(DataFile& f, bool copy) {
  if (copy || f.journalSetAside().empty()) return;
  note(std::string(journal::FileName) + " does not belong to these files or is damaged: nothing of it was put back, "
       "it is kept as " + f.journalSetAside() + " (never delete it; kostra check says what to do)");
}

// Opens each file in turn and mends what it may: key files are rebuilt, and a missing file is
// created where that is allowed. A file beside the five is created even under Missing::Refuse, as
// that branch is tested first. In a database nothing is created, whatever `missing` says. The loop
// goes on to the next file only if k.errors is ok after the mending.
void ToolRun::open(Missing missing, bool copy) {
  Kostra& k = *k_;
  for (DataFile* f : k.inOpeningOrder()) {
    f->open();
    noteJournalSetAside(*f, copy);
    // Kept in a local because rebuildKeys and create report through the same k.errors. Below,
    // `code` says how the opening went, and k.errors how things stand after the mending.
    const int code = k.errors.code;
    if (code == 0) continue;
    if (code == err::KeyFileMustBeRebuilt) {
      // A reader rebuilds them in its memory only: the files stay as they are.
      if (!copy) note("rebuilding the key files of " + f->fileName());
      f->rebuildKeys();
    } else if (code == err::FileNotFound && !k.database && k.isBesideTheFive(f)) {
      // An earlier installation's folder: the file is made empty (in a
      // reader's copy only for a reader), as the program makes it.
      f->create();
    } else if (code == err::FileNotFound && missing == Missing::Create && !k.database) {
      note("creating " + f->fileName() + ", which was not there");
      f->create();
    } else if (code == err::FileNotFound && k.database) {
      throw ToolError(k.database->place() + " has no table for " + f->fileName() +
                      ": kostra db init makes the tables");
    } else if (code == err::FileNotFound) {
      throw ToolError(f->fileName() + " is not in " + folder_.string() +
                      ": run the tool in the folder of the data files");
    }
    // Must stand before the next check, or a lock file that cannot be used would be reported as a
    // data file locked by somebody else. It returns quietly when the lock file is not the cause.
    if (!k.errors.ok() && !copy) refuseUnusableLock();
    if (code == err::FileLocked && !copy) throw ToolError(alreadyLocked(f->messageName(), k.folderLock));
    // A failed rebuild or create ends here too, with the text of that later error.
    if (!k.errors.ok())
      throw ToolError(f->messageName() + ": " + k.errors.text +
                      (k.errors.osError == NotARegularFile ? " (" + notRegular(*f) + ")" : "") +
                      (k.errors.osError == UnfinishedSave ? ": " + unfinishedSaveAdvice(folder_) : ""));
  }
}

// A writer's first open fails when the folder's lock file cannot be held;
// when the lock file is why, it is named rather than the data file.
void ToolRun::refuseUnusableLock() const {
  if (std::string why = lockFileRefusal(k_->folderLock, folder_); !why.empty()) throw ToolError(why);
}

// Any cause but these two gives the empty text, which refuseUnusableLock takes as no objection,
// and open goes on to its other messages.
std::string lockFileRefusal(const FolderLock& lock, const std::filesystem::path& folder) {
  const std::string named = std::string(FolderLock::FileName) + " in " + folder.string();
  if (lock.isNotARegularFile())
    return named + " is not a regular file (a link, a folder or a device): nothing was opened; remove it, and the "
                   "next run makes it again";
  if (lock.refusedThisUser())
    return named + " cannot be written by this user (" + osErrorText(EACCES) +
           "): nothing was opened; every user who saves in this folder must be able to write it and the data "
           "files (its owner can chmod g+w or a+w them), or use a reader: print, export, totals, check";
  return "";
}

std::string alreadyLocked(const std::string& name, const FolderLock& lock) {
  // The holder may be unknown, in which case the message says "another program".
  const std::string who = lock.writerHolding();
  return name + ": " + ErrorState::textOf(err::FileLocked) + " by " + (who.empty() ? "another program" : who) +
         ": quit it, or use a reader: print, export, totals, check";
}

std::string notRegular(const DataFile& f) {
  return f.fileName() + ", a key file or a journal of it is not a regular file";
}

void noteFolderNotDatabase(const std::filesystem::path& folder) {
  if (databaseSetting().empty()) return;
  note("this works on the data files in " + folder.string() +
       ", not on the database KOSTRA_DATABASE names (kostra db dump makes files of it)");
}

// Standard error keeps notes out of what a tool writes to standard output.
void note(const std::string& message) { std::cerr << "kostra: " << message << "\n"; }

}  // namespace kostra::tools

namespace kostra::tools {

// Remembers the log's size as the starting point. A missing log counts as 0 bytes, so one created
// later is handed out whole.
ErrorLogWatch::ErrorLogWatch(const std::filesystem::path& folder) : path_(folder / ErrorLogName) {
  std::error_code ec;
  seen_ = std::filesystem::exists(path_, ec) ? std::filesystem::file_size(path_, ec) : 0;
  // On failure file_size returns the largest uintmax_t. Left in seen_, that would make added()
  // find nothing new ever again.
  if (ec) seen_ = 0;
}

// Reads from the remembered size to the present end. With seen_ at 100 and a log of 140 bytes, it
// skips 100, reads 40 and sets seen_ to 140. A log that has not grown gives the empty text and
// leaves seen_ alone.
std::string ErrorLogWatch::added() {
  std::error_code ec;
  const uintmax_t size = std::filesystem::exists(path_, ec) ? std::filesystem::file_size(path_, ec) : 0;
  if (ec || size <= seen_) return {};
  std::ifstream in(path_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(seen_));
  std::string text(static_cast<size_t>(size - seen_), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the text to the bytes that were really read, so that a short read leaves no zero bytes at
  // its end.
  text.resize(static_cast<size_t>(in.gcount()));
  seen_ = size;
  return text;
}

}  // namespace kostra::tools
