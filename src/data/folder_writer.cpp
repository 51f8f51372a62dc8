/*
 * Makes, reads back and checks the line that names the process holding a folder for writing.
 * thisWriter() gathers the process's identity and writerLine() turns it into text; on the other
 * side liveWriter() parses that text and compares its start time with the one /proc gives now, and
 * describeWriter() words the result for people. What cannot be read or parsed becomes an empty
 * result, not an error.
 */
#include "data/folder_writer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kostra {
namespace {

// Reads in blocks of 512 bytes and stops at 4096, so an unexpectedly long file cannot fill memory.
// A file that cannot be opened gives an empty string.
std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[512];
  while (in && text.size() < 4096) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

// The program's name from /proc/<pid>/comm, printable characters only.
std::string processName(long pid) {
  std::string name = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
  std::string shown;
  for (char c : name)
    if (c >= 0x21 && c <= 0x7e) shown += c;
  return shown.substr(0, 32);
}

// The pid /proc gives this process ("self" links to it); nothing without a /proc.
std::optional<long> pidInProc(const std::filesystem::path& proc) {
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink(proc / "self", ec).string();
  // With at most 18 digits and nothing else in the text, std::stol cannot throw where long has 64
  // bits.
  if (ec || target.empty() || target.size() > 18 ||
      target.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long pid = std::stol(target);
  return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

}  // namespace

FolderWriter thisWriter(const std::filesystem::path& proc) {
  FolderWriter w;
  const std::optional<long> seen = pidInProc(proc);
  w.pid = seen.value_or(static_cast<long>(::getpid()));
  // Start times are looked up only for a pid that /proc itself gave: under the number from
  // getpid() it could list another process.
  w.startTicks = seen ? processStartTicks(w.pid, proc).value_or(0) : 0;
  w.since = std::time(nullptr);
  return w;
}

std::string writerLine(const FolderWriter& w) {
  return "writer " + std::to_string(w.pid) + " " + std::to_string(w.startTicks) + " " +
         std::to_string(static_cast<long long>(w.since)) + "\n";
}

// Text after the third number is ignored, and a start time of 0 is accepted here; liveWriter() is
// what turns it down.
std::optional<FolderWriter> parseWriterLine(const std::string& text) {
  std::istringstream in(text.substr(0, 200));
  std::string word;
  long pid = 0;
  unsigned long long ticks = 0;
  long long since = 0;
  if (!(in >> word >> pid >> ticks >> since) || word != "writer" || pid <= 0 || since <= 0) return std::nullopt;
  return FolderWriter{pid, ticks, static_cast<std::time_t>(since)};
}

std::optional<unsigned long long> processStartTicks(long pid, const std::filesystem::path& proc) {
  if (pid <= 0) return std::nullopt;
  const std::string stat = readSmallFile((proc / std::to_string(pid) / "stat").string());
  // The name in parentheses may hold spaces and parentheses itself: the
  // fields are counted from the last ")", which is field 2's end.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  // The first word after the name is field 3, so field 22 is the twentieth word read.
  for (int n = 3; n <= 22; ++n) {
    if (!(in >> field)) return std::nullopt;
    if (n == 22) {
      try {
        return std::stoull(field);
      } catch (...) {
        // std::stoull throws on text that is no number or is too large; both count as no start
        // time.
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

std::optional<FolderWriter> liveWriter(const std::string& lockFileText, const std::filesystem::path& proc) {
  const std::optional<FolderWriter> w = parseWriterLine(lockFileText);
  // An unknown start time would match the processes that started with the
  // system (their time is 0): it names nobody.
  if (!w || w->startTicks == 0) return std::nullopt;
  const std::optional<unsigned long long> ticks = processStartTicks(w->pid, proc);
  // A pid can be given to a new process, so the start time has to match as well.
  if (!ticks || *ticks != w->startTicks) return std::nullopt;
  return w;
}

std::string describeWriter(const FolderWriter& w) {
  std::string text = "process " + std::to_string(w.pid);
  if (const std::string name = processName(w.pid); !name.empty()) text += " (" + name + ")";
  std::tm local{};
  const std::time_t since = w.since;
  // If the time cannot be converted, the text simply ends after the process.
  if (::localtime_r(&since, &local)) {
    char when[40];
    std::strftime(when, sizeof when, "%H:%M on %Y-%m-%d", &local);
    text += std::string(", since ") + when;
  }
  return text;
}

}  // namespace kostra
