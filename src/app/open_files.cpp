#include <string>

#include "app/app.h"
#include "screen/message_line.h"
#include "screen/stop_box.h"

namespace kostra {

namespace {

// A file that cannot be used: the stop box comes back after every Enter,
// so the only way on is to end the program.
[[noreturn]] void stopOn(Kostra& k, const DataFile& file) {
  // The first open holds the folder's lock file: when that is what failed, it is named.
  std::string message = k.folderLock.isNotARegularFile() ? std::string(FolderLock::FileName) + ": NOT A REGULAR FILE"
                                                         : file.messageName() + ": " + k.errors.text;
  for (;;) showStopBox(k.ui, message);
}

// Nothing of a step journal that belongs to other files (or is damaged) was written, and it
// was set aside: the user is told (`kostra check` says what to do).
void tellOfJournalSetAside(Kostra& k, DataFile& file) {
  if (file.journalSetAside().empty()) return;
  showStopBox(k.ui, "KOSTRA.JNL SET ASIDE, KEEP IT: KOSTRA CHECK");
}

}  // namespace

void G_OPENFILES(Kostra& k) {
  ScreenBuffer& screen = k.platform.screen;
  const Attr normal = attr(LightGrey, Black);
  const Attr rebuilding = attr(Black, LightGrey);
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
  MAINMENU(k);
}

}  // namespace kostra
