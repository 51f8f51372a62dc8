#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "run/kostra.h"
#include "platform/terminal/system_clock.h"

// A run of the program without the screens, for the command-line tools: the
// run object on a platform with no keyboard input, no speaker, an unseen
// screen buffer, the system clock and a printer of the tool's choice.

namespace kostra::tools {

// A keyboard on which nobody types: a report's stop-key check finds nothing.
class NoKeyboard : public Keyboard {
 public:
  KeyCode read() override;
  std::optional<KeyCode> peek() override { return std::nullopt; }
};

class SilentSpeaker : public Speaker {
 public:
  void beep() override {}
};

// A printer for tools that print nothing.
class NoPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> open(std::string_view, int) override;
};

class ToolRun {
 public:
  // The data folder, and the printer destination as KOSTRA_PRINTER values
  // (none: as KOSTRA_PRINTER says; the tools that print nothing pass "-").
  ToolRun(const std::filesystem::path& folder, const std::optional<std::string>& printerSpec);
  // With a printer and a clock of the tool's own (printouts kept in memory,
  // printed on a given day).
  ToolRun(const std::filesystem::path& folder, Printer& printer, Clock& clock);
  ToolRun(const ToolRun&) = delete;

  Kostra& k() { return *k_; }
  Clock& clock() { return clock_; }
  const std::filesystem::path& folder() const { return folder_; }

  enum class Missing { Refuse, Create };
  // For a tool that writes: opens the five files in the program's order,
  // taking the writer's locks; missing key files are rebuilt, with a note on
  // standard error. A file the program or another writer has open ("FILE IS
  // ALREADY LOCKED") or that cannot be opened is a ToolError, and so is a
  // missing one unless it is to be created.
  // With KOSTRA_DATABASE set, the files are the tables of that database
  // instead (database_setting.h), and a step of writes is one transaction;
  // a login that may only read is refused there, unless this run of the
  // tool only shows what it would write (`writes` false: a dry run).
  void openFiles(Missing missing, bool writes = true);
  // The folder's own five files, whatever KOSTRA_DATABASE says: for the
  // tools that write the files themselves (restore from their history, db).
  void openFolderFiles(Missing missing);
  // For a tool that only reads: opens the five files as they are between
  // two writes of whoever has them open, read in place (folder_snapshot.h),
  // so that they are all as one moment left them; the program's next write
  // waits until the tool ends. Key files that were not left clean for their
  // data file are built again in the reader's memory from the records. A missing file is a ToolError. In a shared
  // database the files are read in one snapshot of it, which no writer
  // waits for.
  void openToRead();
  // The folder's own five files read as openToRead reads them, whatever
  // KOSTRA_DATABASE says: for the tools that only read the files themselves
  // (their history, seals). With a history, it is read as the same moment
  // left it (HistoryView, history.h), its last batch settled by the files read.
  void openFolderToRead(HistoryView* history = nullptr);
  // For a tool that reads the files with their history (history, verify):
  // the files as openToRead opens them, the folder's or the database's, and
  // the history kept with them as the same moment left it: the folder's
  // KOSTRA.HIS, or the one the server keeps.
  std::unique_ptr<HistorySource> openToReadWithHistory();
  // For a tool that writes from the history (restore), after openFiles: the
  // folder's history brought up to date, or the server's. On a database,
  // read it and the records it is used with in one ReadingOneMoment.
  std::vector<HistoryEntry> historyOfFiles();

 private:
  void open(Missing missing, bool copy);
  void noteJournalSetAside(DataFile& f, bool copy);
  void refuseUnusableLock() const;
  // The database KOSTRA_DATABASE names, for the files: false when unset.
  bool useDatabase();

 public:
 private:
  std::filesystem::path folder_;
  ScreenBuffer screen_;
  NoKeyboard keyboard_;
  SilentSpeaker speaker_;
  SystemClock clock_;
  std::unique_ptr<Printer> printer_;
  Platform platform_;
  std::unique_ptr<Kostra> k_;
};

// A ToolError when the folder is on a network file system and
// KOSTRA_SHARED_FOLDER=1 does not accept that (network_fs.h).
void refuseSharedFolder(const std::filesystem::path& folder);

// A writer refused because another has the folder: which program it is, when
// its lock file names one that still runs, and what to do. `name` is the
// file whose open was refused ("BDMASTER").
std::string alreadyLocked(const std::string& name, const FolderLock& lock);

// Why a writer could not hold the folder when the lock file itself is the
// cause (no regular file, or one this user may not write), with what to do;
// "" when it is not.
std::string lockFileRefusal(const FolderLock& lock, const std::filesystem::path& folder);

// Says that one of the file's files is a FIFO, a device or a folder.
std::string notRegular(const DataFile& f);

// "kostra <tool>: " before messages on standard error.
void note(const std::string& message);

// For a tool that works on the folder's own files (check):
// with KOSTRA_DATABASE set, a note that the database is not what it works on.
void noteFolderNotDatabase(const std::filesystem::path& folder);

}  // namespace kostra::tools

namespace kostra::tools {

// What was added to the error log of the data folder since the last look:
// printer destinations report their failures only there.
class ErrorLogWatch {
 public:
  explicit ErrorLogWatch(const std::filesystem::path& folder);
  // The lines added since the watch began or since the last call.
  std::string added();

 private:
  std::filesystem::path path_;
  uintmax_t seen_ = 0;
};

}  // namespace kostra::tools
