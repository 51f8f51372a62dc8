#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/app.h"
#include "app/exit_report.h"
#include "data/os_file.h"
#include "screen/message_line.h"
#include "screen/stop_box.h"

namespace kostra {

namespace {

constexpr std::string_view QuitItFirst = ": QUIT IT FIRST";
constexpr std::string_view LockNotWritableRow = "THIS USER CANNOT WRITE KOSTRA.LCK: ASK ITS OWNER FOR WRITE ACCESS";

// The box has no room for the program that holds the folder: the message
// row under it names that program, when the lock file names one that still
// runs, and says what to do. A long name gives way to the instruction: the
// day goes first, then the end of the name.
void sayWhoHoldsTheFolder(Kostra& k) {
  const std::string who = k.folderLock.writerHolding();
  std::string text = "HELD BY " + (who.empty() ? std::string("ANOTHER PROGRAM") : who);
  const size_t room = static_cast<size_t>(ScreenBuffer::Cols) - QuitItFirst.size();
  if (const size_t day = text.rfind(" on "); text.size() > room && day != std::string::npos) text.resize(day);
  if (text.size() > room) text.resize(room);
  showOnMessageRow(k.platform.screen, text + std::string(QuitItFirst), attr(Yellow, Black));
}

// The first open holds the folder's lock file: when that is what failed, it
// is named, and the message row says why (the row's "OPENING FILE" would
// blame the data file).
std::string lockFileFault(Kostra& k) {
  if (k.folderLock.isNotARegularFile()) return std::string(FolderLock::FileName) + ": NOT A REGULAR FILE";
  if (!k.folderLock.refusedThisUser()) return "";
  showOnMessageRow(k.platform.screen, std::string(LockNotWritableRow), attr(Yellow, Black));
  return std::string(FolderLock::FileName) + ": " + ErrorState::textOf(err::AccessDenied);
}

// A file that cannot be used: the stop box comes back after every Enter,
// so the only way on is to end the program.
[[noreturn]] void stopOn(Kostra& k, const DataFile& file) {
  std::string message = lockFileFault(k);
  if (message.empty()) message = file.messageName() + ": " + k.errors.text;
  if (k.errors.code == err::FileLocked) sayWhoHoldsTheFolder(k);
  if (k.errors.osError == UnfinishedSave)
    showOnMessageRow(k.platform.screen, unfinishedSaveRow(k.folder), attr(Yellow, Black));
  for (;;) showStopBox(k.ui, message);
}

// Nothing of a step journal that belongs to other files (or is damaged) was written, and it
// was set aside: the user is told (`kostra check` says what to do).
void tellOfJournalSetAside(Kostra& k, DataFile& file) {
  if (file.journalSetAside().empty()) return;
  showStopBox(k.ui, "KOSTRA.JNL SET ASIDE, KEEP IT: KOSTRA CHECK");
}

// The system refuses writes there: a read-only mount, or a folder or file
// the user may not write (root may write where permissions say no).
bool writeRefused(const std::filesystem::path& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

// A folder that cannot be written (a colleague's, a backup, a read-only
// mount) is opened to look and print only, rather than stopped at.
bool folderCannotBeWritten(Kostra& k) {
  if (k.database) return false;
  const std::filesystem::path folder = k.folder.empty() ? std::filesystem::path(".") : k.folder;
  if (writeRefused(folder)) return true;
  std::error_code ec;
  for (DataFile* f : k.theFive())
    if (std::filesystem::exists(folder / f->fileName(), ec) && writeRefused(folder / f->fileName())) return true;
  return false;
}

constexpr std::string_view ReadOnlyFolderLine = "READ-ONLY FOLDER: LOOK AND PRINT, NOTHING CAN BE SAVED";

}  // namespace

void G_OPENFILES(Kostra& k) {
  ScreenBuffer& screen = k.platform.screen;
  const Attr normal = attr(LightGrey, Black);
  const Attr rebuilding = attr(Black, LightGrey);
  if (folderCannotBeWritten(k)) k.folderLock.openReadOnly();
  for (DataFile* file : k.inOpeningOrder()) {
    // The files beside the five open without a word: the opening screen
    // stays as an earlier installation showed it.
    if (!k.isBesideTheFive(file)) showOnMessageRow(screen, "OPENING FILE: " + file->messageName(), normal);
    file->open();
    if (k.errors.text.empty() || k.errors.ok()) {
      tellOfJournalSetAside(k, *file);
      continue;
    }
    if (k.errors.code == err::KeyFileMustBeRebuilt) {
      showOnMessageRow(screen, "REBUILDING KEY FILES FOR " + file->messageName(), rebuilding);
      file->rebuildKeys();
      screen.fill(MessageRow, 1, 1, ScreenBuffer::Cols, ' ', normal);
    } else if (k.errors.code == err::FileNotFound) {
      file->create();
    } else {
      stopOn(k, *file);
    }
    // A create or rebuild that failed would only come back later as a halt in
    // the middle of the user's work: stop here, with the file's name.
    if (!k.errors.ok()) stopOn(k, *file);
    tellOfJournalSetAside(k, *file);
  }
  screen.clear(normal);
}

void KOSTRA(Kostra& k) {
  ScreenBuffer& screen = k.platform.screen;
  screen.hideCursor();
  screen.clear(attr(LightGrey, Black));
  G_OPENFILES(k);
  screen.clear(DefaultAttr);
  if (k.folderLock.readOnly())
    k.ui.showUntilNextKey(MessageRow, (ScreenBuffer::Cols - static_cast<int>(ReadOnlyFolderLine.size())) / 2 + 1,
                          ReadOnlyFolderLine, attr(Yellow, Black));
  MAINMENU(k);
}

}  // namespace kostra
