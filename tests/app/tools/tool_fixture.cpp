/*
 * Runs the built executable against a test's data folder and puts seed records into that folder's
 * files. Both runners fork and execv, so no shell reads the arguments. runKostra waits for the
 * child and returns its exit status with the two streams it sent to files; kostraKilledAfter
 * throws the output away and may cut the run short. ToolTest::tool closes the fixture's files for
 * the run and opens them again, which leaves earlier references into k dead.
 */
#include "app/tools/tool_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <csignal>
#include <fstream>
#include <sstream>

namespace kostra::testing {

std::string withoutHistoryNote(const std::string& err) {
  std::string kept;
  size_t from = 0;
  while (from < err.size()) {
    size_t end = err.find('\n', from);
    // The newline stays with its line, so the kept text comes back byte for byte; a last line
    // without one ends at err.size(), which ends the loop.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(from, end - from);
    // rfind from position 0 can only match at the start, so a line that mentions the history
    // further along is kept.
    if (line.rfind("kostra: history KOSTRA.HIS: ", 0) != 0) kept += line;
    from = end;
  }
  return kept;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened gives an empty string and no error, which is what runKostra
  // returns as output when its child never made the files.
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool kostraKilledAfter(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       std::chrono::microseconds delay) {
  std::vector<char*> argv{const_cast<char*>(KOSTRA_EXECUTABLE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Status 127 makes a failed chdir or execv count as no success. _exit leaves alone the exit
    // handlers and unwritten stdio buffers copied from the parent.
    if (::chdir(folder.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(KOSTRA_EXECUTABLE, argv.data());
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + delay;
  int status = 0;
  // WNOHANG gives 0 while the child still runs. With a delay of 0 the first pass already kills it,
  // unless it has ended by then.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The second waitpid has reaped the child and set status: if the kill ended it, WIFEXITED is
      // false; if it ended just before with status 0, the answer is still true.
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ToolResult runKostra(const std::filesystem::path& folder, const std::vector<std::string>& args,
                     const std::string& printerVariable) {
  const std::filesystem::path outPath = folder / ".tool-out", errPath = folder / ".tool-err";
  std::vector<std::string> words{KOSTRA_EXECUTABLE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened before chdir, since a relative folder would no longer resolve after it.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(120);  // a tool that hangs ends, and its test fails, instead of waiting for ever
    // A KOSTRA_PRINTER in the environment of the test run would otherwise reach the tool.
    if (printerVariable.empty()) ::unsetenv("KOSTRA_PRINTER");
    else ::setenv("KOSTRA_PRINTER", printerVariable.c_str(), 1);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ToolResult r;
  int status = 0;
  // A child ended by a signal, the alarm's included, leaves r.status at -1.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

DateTime today() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

ToolResult ToolTest::tool(const std::vector<std::string>& args, const std::string& printerVariable) {
  closeFiles();
  ToolResult r = runKostra(folder(), args, printerVariable);
  reopen();
  return r;
}

void ToolTest::addMaster(const std::string& number, const std::string& type, const std::string& description,
                         const std::string& unit, double quantity, double amount) {
  MasterFile& m = k->BDM;
  m.clear();
  m.MASTER = number;
  m.MTYPE = type;
  m.MDESCR = description;
  m.MUNIT = unit;
  m.MQTY = quantity;
  m.MAMT = amount;
  m.add();
  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on unless it checks for
  // the failure itself.
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
}

void ToolTest::addName(const std::string& number, const std::string& description, double directE, double directL) {
  NamesFile& n = k->BNM;
  n.clear();
  n.NAMNO = number;
  n.NAMDSC = description;
  n.NAMCOMNT = "FOR " + description;
  n.NAMABRDN = 0.05;
  n.NAMBBRDN = 0.02;
  n.NAMEBRDN = 0.10;
  n.NAMLBRDN = 0.20;
  n.NAMMBRDN = 0.15;
  n.DE1 = directE;
  n.DE2 = "EQUIPMENT MARK-UP";
  n.DL1 = directL;
  n.DL2 = "LABOR MARK-UP";
  n.DM1 = 0.10;
  n.DM2 = "MATERIAL MARK-UP";
  n.add();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
}

void ToolTest::addLine(const std::string& estimate, const std::string& item, int order, const std::string& master,
                       const std::string& type, const std::string& description, double quantity, double amount) {
  EstimateFile& e = k->EST;
  e.clear();
  e.ESTNO = estimate;
  e.ESTITM = item;
  e.ESTORD = order;
  e.ESTMAST = master;
  e.ESTYPE = type;
  e.ESTDESCR = description;
  e.ESTUNIT = type == "B" ? "EA" : "HR";
  e.ESTQTY = quantity;
  e.ESTAMT = amount;
  e.add();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
}

void ToolTest::addCompany(const std::string& number, const std::string& name) {
  CompanyFile& c = k->COD;
  c.clear();
  c.CONOBR = number;
  c.CONAM = name;
  c.COADR1 = "12 MAIN STREET";
  c.COADR2 = "SPRINGFIELD, IL";
  c.PHONE = "(217)555-0100";
  c.TERMS = "WE ARE PLEASED TO QUOTE AS FOLLOWS:";
  c.QBOTTOM = "PRICES VALID FOR 30 DAYS.";
  c.ALBURDN = 0.05;
  c.CESC = "EQUIPMENT";
  c.CDERDN = 0.12;
  c.add();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
}

void ToolTest::addCustomer(const std::string& number, const std::string& name) {
  CustomerFile& c = k->CUS;
  c.clear();
  c.CUSTNO = number;
  c.CUSTNAM = name;
  c.CUSTADR1 = "1 ELM ROAD";
  c.CUSTADR2 = "DECATUR, IL";
  c.add();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
}

}  // namespace kostra::testing
