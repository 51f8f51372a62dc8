#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/screen_buffer.h"

// What the program needs of the machine: keyboard, speaker, clock and printer
// beside the screen buffer. Each has a real implementation and a test double;
// nothing above this folder knows which one it has.

namespace kostra {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key (the terminal shows the screen first).
  virtual KeyCode read() = 0;
  // The next waiting key without taking it; none when no key is waiting.
  virtual std::optional<KeyCode> peek() = 0;
  // Waits at most about `ms` milliseconds for the next key; none when no key
  // came. A keyboard that cannot time its wait waits for the key.
  virtual std::optional<KeyCode> readWithin(int ms) {
    (void)ms;
    return read();
  }
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void beep() = 0;  // 150 Hz for 0.16 s where the machine can
};

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
};

// How a print job ended, for the user: where its bytes went and whether the
// destination failed (the error log says how).
struct PrintOutcome {
  enum class Kind { Unknown, File, Command };
  Kind kind = Kind::Unknown;       // Unknown: the destination cannot say
  std::string where;               // "PRINTOUT/20260307-093000-names-listing.pdf", "lp -o raw"
  std::vector<std::string> files;  // every file the job wrote, as opened
  bool failed = false;
  // How it failed, when the error log could not take it (a read-only folder).
  std::string unlogged;
  bool stopped = false;            // the report was stopped with Ctrl+Esc
};

// One report on its way to a destination: the raw byte stream of the printer.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual void write(std::string_view bytes) = 0;
  // Finishes the job; a destination that fails logs it and never stops the report.
  virtual void close() = 0;
  // How the job went, once closed.
  virtual PrintOutcome outcome() const { return {}; }
};

class Printer {
 public:
  virtual ~Printer() = default;
  // reportName names the report (for file names), pageLength its lines a page.
  virtual std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) = 0;

  // The title a job's files take, from its report name ("ALESTR" may become
  // "main-estimate-01001"); destinations that make no files need none.
  using FileTitles = std::function<std::string(std::string_view reportName)>;
  virtual void nameFilesBy(FileTitles) {}

  // How the last job ended: a report leaves it here when it closes, for the
  // screen it returns to.
  std::optional<PrintOutcome> lastOutcome;
};

// The machine as the program sees it.
struct Platform {
  ScreenBuffer& screen;
  Keyboard& keyboard;
  Speaker& speaker;
  Clock& clock;
  Printer& printer;
};

}  // namespace kostra
