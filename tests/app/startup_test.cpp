/*
 * Runs start-up inside the test process against the fixture's folder and checks what the user is
 * shown when data files are created, rebuilt, blocked or held by another process. Keys are queued
 * before the program starts, since it takes them from that queue as it runs. What the screen holds
 * in mid-run is caught by two hooks, the presenter for row 25 and beforeRead for the moment before
 * a key is read. Tests that need files already there call openFiles and then restart before they
 * disturb the folder.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/exit_report.h"
#include "data/os_file.h"
#include "screen/message_line.h"
#include "screen/stop_box.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

const char* const kDataFiles[] = {"BDMASTER.DAT", "ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"};

class StartUp : public AppFixture {
 protected:
  // Every time start-up shows row 25 during its work, what it shows.
  void recordMessages() {
    screen().setPresenter([this] {
      std::string text = row(25);
      size_t first = text.find_first_not_of(' ');
      // On a blank row both searches give npos, and substr(npos) would throw, so an empty string
      // is recorded. Text from index 3 to 9 gives a length of 7.
      size_t last = text.find_last_not_of(' ');
      messages.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
      messageAttrs.push_back(screen().attrAt(25, 40));
    });
  }
  // Runs the whole program; true when it ended through the stop box.
  bool runProgram() {
    // The stop box leaves by throwing EndProgram, while leaving from the menu is an ordinary
    // return.
    try {
      KOSTRA(*k);
    } catch (const EndProgram&) {
      return true;
    }
    return false;
  }
  std::vector<std::string> messages;
  std::vector<Attr> messageAttrs;
};

TEST_F(StartUp, FirstRunCreatesTheFiveFilesShowingEachOpeningMessage) {
  recordMessages();
  keys().push({key::Enter, '8', key::Enter});
  EXPECT_FALSE(runProgram());
  // The whole vector is compared, so one more presentation or another order fails as well.
  EXPECT_EQ(messages, (std::vector<std::string>{"OPENING FILE: BDMASTER", "OPENING FILE: ESTIMATE",
                                                "OPENING FILE: CODATA", "OPENING FILE: BIDNAMES",
                                                "OPENING FILE: CUSTMRS"}));
  for (const char* f : kDataFiles) EXPECT_TRUE(std::filesystem::exists(folder() / f)) << f;
  EXPECT_EQ(std::filesystem::file_size(folder() / "BDMASTER.DAT"), 272u);
}

TEST_F(StartUp, AMissingKeyFileIsRebuiltWithItsMessageAndTheRecordsStay) {
  openFiles();
  k->BDM.clear();
  k->BDM.MASTER = "A1";
  k->BDM.MDESCR = "Concrete";
  k->BDM.add();
  ASSERT_TRUE(k->errors.ok());
  restart();
  // Only the key file goes; the records in BDMASTER.DAT are what it is rebuilt from.
  std::filesystem::remove(folder() / "BDMASTER.K01");
  recordMessages();
  keys().push({key::Enter, '8', key::Enter});
  runProgram();
  // Entry 0 is the opening message and entry 1 the rebuilding one, so both must exist before they
  // are indexed.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1], "REBUILDING KEY FILES FOR BDMASTER");
  EXPECT_EQ(messageAttrs[1], attr(Black, LightGrey));
  EXPECT_EQ(messageAttrs[0], attr(LightGrey, Black));
  // Clearing first means that "Concrete" can only come from the file. The record was stored as A1
  // and is sought as a1, so the rebuilt key must also ignore case.
  k->BDM.clear();
  k->BDM.MASTER = "a1";
  k->BDM.get(k->BDM.MASKY);
  EXPECT_TRUE(k->errors.ok()) << k->errors.text;
  EXPECT_EQ(k->BDM.MDESCR.trimmed(), "Concrete");
}

TEST_F(StartUp, AFileThatCannotBeOpenedStopsWithItsNameAfterEveryEnterUntilEsc) {
  openFiles();
  restart();
  // A folder where the estimate file should be: the system refuses to open it.
  std::filesystem::remove(folder() / "ESTIMATE.DAT");
  std::filesystem::create_directory(folder() / "ESTIMATE.DAT");
  std::vector<bool> boxShown;
  // One entry is added for each key read: two Enters and the Esc give three.
  keys().beforeRead = [&] { boxShown.push_back(shows("ESTIMATE: " + k->errors.text)); };
  keys().push({key::Enter, key::Enter, key::Esc});
  EXPECT_TRUE(runProgram());
  EXPECT_EQ(boxShown, (std::vector<bool>{true, true, true})) << k->errors.text;
  EXPECT_TRUE(k->BDM.isOpen());
  EXPECT_FALSE(k->EST.isOpen());
}

// The folder's lock file as a link: never followed, and named as the cause.
TEST_F(StartUp, ALockFileThatIsALinkStopsWithTheLockFileNamed) {
  openFiles();
  restart();
  std::filesystem::remove(folder() / "KOSTRA.LCK");
  std::filesystem::create_symlink("elsewhere", folder() / "KOSTRA.LCK");
  std::vector<bool> boxShown;
  keys().beforeRead = [&] { boxShown.push_back(shows("KOSTRA.LCK: NOT A REGULAR FILE")); };
  keys().push({key::Enter, key::Esc});
  EXPECT_TRUE(runProgram());
  EXPECT_EQ(boxShown, (std::vector<bool>{true, true}));
  // Opening through the link with creation would have made this file.
  EXPECT_FALSE(std::filesystem::exists(folder() / "elsewhere"));
}

TEST_F(StartUp, ASecondCopyInTheSameFolderIsToldTheFileIsLocked) {
  openFiles();
  // This process must let go of the files first, or the child could not lock them.
  k->closeAll();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    TestPlatform other;
    Kostra holder(other.platform, folder());
    for (DataFile* f : holder.inOpeningOrder()) f->open();
    char c = holder.errors.ok() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    sleep(30);
    _exit(0);
  }
  // With the parent's writing end closed, a child that dies early makes the read below return 0
  // instead of waiting for ever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  restart();
  bool boxShown = false, holderShown = false;
  // The box has no room for the holder: the message row under it names it.
  const std::string holder = "HELD BY process " + std::to_string(child) + " (";
  keys().beforeRead = [&] {
    boxShown = shows("BDMASTER: FILE IS ALREADY LOCKED");
    holderShown = row(MessageRow).find(holder) != std::string::npos;
  };
  keys().push({key::Esc});
  bool ended = false;
  try {
    G_OPENFILES(*k);
  } catch (const EndProgram&) {
    ended = true;
  }
  // The child would otherwise sleep on with the files locked; waitpid then collects it.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(holderShown) << row(MessageRow);
}

// A save cut short in files that refuse writes stops the opening; the words
// after the box name that cause and what to do, not only "access denied".
TEST_F(StartUp, AnUnfinishedSaveInFilesThatCannotBeWrittenSaysToCopyTheFolder) {
  const std::string ending = stopBoxEnding("BDMASTER: ACCESS DENIED", err::AccessDenied, UnfinishedSave, folder());
  EXPECT_NE(ending.find("kostra: a save was cut short in this folder"), std::string::npos) << ending;
  EXPECT_NE(ending.find("this user cannot write its files: copy the folder somewhere writable (cp -a) and open "
                        "the copy there"),
            std::string::npos)
      << ending;
  EXPECT_EQ(ending.find("Permission denied"), std::string::npos) << ending;
  // The message has one screen row to fit in.
  EXPECT_LE(unfinishedSaveRow(folder()).size(), static_cast<size_t>(ScreenBuffer::Cols));
}

}  // namespace
}  // namespace kostra
