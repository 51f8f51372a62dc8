// Refusals that name their real cause and say what to do: a lock file this
// user may not write, a holder the lock file does not name, a holder with a
// long name, and the writes of a read-only folder, in the built program and
// its tools as a user meets them.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/folder_writer.h"
#include "data/records.h"
#include "support/app_fixture.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

constexpr uid_t Nobody = 65534;

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string shownText(tmux::Session& s) {
  std::string shown;
  for (const auto& line : s.history()) shown += line;  // the last words wrap at the terminal's width
  return shown;
}

struct Ran {
  int status = -1;
  std::string said;  // standard output and error
};

// Runs the shell command in `dir`, what it writes on both outputs kept.
Ran run(const std::filesystem::path& dir, const std::string& command) {
  Ran r;
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.said.append(buf.data(), got);
  const int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

std::string asNobody(const std::string& args) {
  return "setpriv --reuid=" + std::to_string(Nobody) + " --regid=" + std::to_string(Nobody) + " --clear-groups " +
         KOSTRA_PROGRAM + " " + args;
}

// An estimate 00100 with one line, and a master item, made before the program starts.
void addAnEstimate(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) f->create();
  files.BDM.clear();
  files.BDM.MASTER = "M1";
  files.BDM.MTYPE = "M";
  files.BDM.MDESCR = "MATERIAL";
  files.BDM.add();
  files.BNM.clear();
  files.BNM.NAMNO = "00100";
  files.BNM.NAMDSC = "SCHOOL GYM";
  files.BNM.add();
  files.EST.clear();
  files.EST.ESTNO = "00100";
  files.EST.ESTITM = "1";
  files.EST.ESTORD = 1;
  files.EST.ESTMAST = "M1";
  files.EST.ESTYPE = "M";
  files.EST.ESTQTY = 1;
  files.EST.ESTAMT = 10;
  files.EST.add();
  files.closeAll();
}

class RefusalCauses : public ::testing::Test {
 protected:
  tmux::Session::Options inFolder() {
    tmux::Session::Options o;
    o.workDir = folder.path();
    o.recordOutput = true;
    return o;
  }
  // The folder and its data files nobody's, and the lock file made by root's
  // reader (0644 under root's umask), as a reader run by root leaves it.
  bool lockFileOfRoot() {
    if (::geteuid() != 0 || std::system("setpriv --help >/dev/null 2>&1") != 0) return false;
    addAnEstimate(folder.path());
    std::filesystem::remove(folder.path() / "KOSTRA.LCK");
    if (run(folder.path(), "chown -R " + std::to_string(Nobody) + " . && chmod 755 .").status != 0) return false;
    if (run(folder.path(), asNobody("--version >/dev/null")).status != 0) return false;  // the folder out of its reach
    const Ran reader = run(folder.path(), "umask 022 && " + std::string(KOSTRA_PROGRAM) + " export names --csv >/dev/null");
    return reader.status == 0 && std::filesystem::exists(folder.path() / "KOSTRA.LCK");
  }
  testing::TempFolder folder;
};

// A writer's lock file this user may not write is named as the cause, by
// every tool that writes, not the first data file it was opening.
TEST_F(RefusalCauses, ToolsNameALockFileThisUserMayNotWrite) {
  if (!lockFileOfRoot()) GTEST_SKIP() << "not root, or no setpriv to run as another user";
  {
    std::ofstream csv(folder.path() / "in.csv", std::ios::binary);
    csv << "number,type,description,unit,quantity,amount\r\nA2,B,NEW,EA,1,1\r\n";
  }
  const auto before = fileText(folder.path() / "BDMASTER.DAT");
  for (const char* args : {"import master --csv in.csv", "copy estimate --from 00100 --to 00200", "check --repair"}) {
    SCOPED_TRACE(args);
    const Ran r = run(folder.path(), asNobody(args));
    EXPECT_EQ(r.status, 1) << r.said;
    EXPECT_NE(r.said.find("KOSTRA.LCK in " + folder.path().string() + " cannot be written by this user"),
              std::string::npos)
        << r.said;
    EXPECT_NE(r.said.find("or use a reader: print, export, totals, check"), std::string::npos) << r.said;
    EXPECT_EQ(r.said.find("BDMASTER"), std::string::npos) << r.said;
  }
  EXPECT_EQ(fileText(folder.path() / "BDMASTER.DAT"), before);
  const Ran reader = run(folder.path(), asNobody("export names --csv"));
  EXPECT_EQ(reader.status, 0) << reader.said;
  EXPECT_NE(reader.said.find("SCHOOL GYM"), std::string::npos) << reader.said;
}

// The program's stop box names the lock file, and row 25 says why in place
// of the "OPENING FILE" of the data file it was opening.
TEST_F(RefusalCauses, TheProgramNamesALockFileThisUserMayNotWrite) {
  KOSTRA_REQUIRE_TMUX();
  if (!lockFileOfRoot()) GTEST_SKIP() << "not root, or no setpriv to run as another user";
  tmux::Session s({"sh", "-c", asNobody("")}, inFolder());
  ASSERT_TRUE(s.waitForText("KOSTRA.LCK: ACCESS DENIED")) << s.dump();
  EXPECT_TRUE(s.waitForText("THIS USER CANNOT WRITE KOSTRA.LCK: ASK ITS OWNER FOR WRITE ACCESS")) << s.dump();
  EXPECT_EQ(s.row(25).find("OPENING FILE"), std::string::npos) << s.dump();
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 4);
  EXPECT_NE(shownText(s).find("this user cannot write the folder or a file in it"), std::string::npos)
      << shownText(s);
}

// Holds the folder's writer's lock from a child process, the lock file
// holding `line` (or the child's own line, under the name `name`, when
// `line` is not given); ends it when the object goes.
class Holder {
 public:
  Holder(const std::filesystem::path& folder, const char* name, std::optional<std::string> line) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name);
      const int fd = ::open((folder / "KOSTRA.LCK").c_str(), O_RDWR | O_CREAT, 0666);
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      l.l_len = 1;
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &l) != 0) _exit(1);
      const std::string text = line ? *line : writerLine(thisWriter());
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) _exit(1);
      if (::write(ready[1], "h", 1) != 1) _exit(1);
      ::pause();
      _exit(0);
    }
    char c;
    held_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Whoever holds the folder, row 25 says to quit it, and the last words say
// to quit it or use a reader: a holder the lock file does not name is
// "another program", and a long name gives way to the instruction.
TEST_F(RefusalCauses, AHeldFolderSaysToQuitTheHolderWhateverItsName) {
  KOSTRA_REQUIRE_TMUX();
  addAnEstimate(folder.path());
  const struct {
    const char* name;
    std::optional<std::string> line;
    std::string row;
  } cases[] = {
      {"holder", std::string(), "HELD BY ANOTHER PROGRAM: QUIT IT FIRST"},
      {"abcdefghijklmno", std::nullopt, "(abcdefghijklmno), since "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder(folder.path(), c.name, c.line);
    ASSERT_TRUE(holder.held());
    tmux::Session s({KOSTRA_PROGRAM}, inFolder());
    ASSERT_TRUE(s.waitForText("BDMASTER: FILE IS ALREADY LOCKED")) << s.dump();
    EXPECT_TRUE(s.waitForText(c.row)) << s.dump();
    EXPECT_NE(s.row(25).find(": QUIT IT FIRST"), std::string::npos) << s.dump();
    EXPECT_EQ(s.row(25).find("OPENING FILE"), std::string::npos) << s.dump();
    s.send(keys::Esc);
    auto exit = s.waitForExit();
    ASSERT_TRUE(exit && exit->status) << s.dump();
    EXPECT_EQ(*exit->status, 4);
    EXPECT_NE(shownText(s).find("quit it, or use a reader: print, export, totals, check"), std::string::npos)
        << shownText(s);
  }
}

// In a read-only folder F5's copy and an alternate's link are refused on
// the form's message line, as every other write there, and the program
// goes on: no stop box, no error log.
TEST_F(RefusalCauses, ACopyOrALinkInAReadOnlyFolderIsRefusedOnTheFormsLine) {
  KOSTRA_REQUIRE_TMUX();
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
  addAnEstimate(folder.path());
  const std::string dir = folder.path().string();
  const std::string script = "mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir +
                             "' && cd '" + dir + "' && exec '" + KOSTRA_PROGRAM + "'";
  tmux::Session s({"unshare", "-m", "sh", "-c", script}, inFolder());
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("1");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("SCHOOL GYM")) << s.dump();
  s.send("\x1b[15~");  // F5
  ASSERT_TRUE(s.waitForText("COPY ESTIMATE")) << s.dump();
  s.send("00150");
  s.send(keys::Enter);
  s.send(keys::Enter);
  EXPECT_TRUE(s.waitForText("READ-ONLY FOLDER")) << s.dump();
  EXPECT_FALSE(s.waitForText("Program Stop", std::chrono::milliseconds(300))) << s.dump();
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitUntil([&] { return s.dump().find("COPY ESTIMATE") == std::string::npos; })) << s.dump();
  s.send("\x1bOS");  // F4
  ASSERT_TRUE(s.waitForText("ALTERNATE")) << s.dump();
  s.send(keys::Ins);
  ASSERT_TRUE(s.waitForText("ALTERNATE OF 00100")) << s.dump();
  s.send("1");
  s.send(keys::Enter);
  s.send(keys::Enter);
  s.send("00300");
  s.send(keys::Enter);
  s.send("EXTRA WORK");
  s.send(keys::Enter);  // the last field: the link is written
  EXPECT_TRUE(s.waitForText("READ-ONLY FOLDER")) << s.dump();
  EXPECT_FALSE(s.waitForText("Program Stop", std::chrono::milliseconds(300))) << s.dump();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "KOSTRA.ERR"));
}

}  // namespace
}  // namespace kostra
