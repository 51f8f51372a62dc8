#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// One report on its way to a destination: the raw byte stream of the printer.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual void write(std::string_view bytes) = 0;
  // Finishes the job; a destination that fails logs it and never stops the report.
  virtual void close() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // reportName names the report (for file names), pageLength its lines a page.
  virtual std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) = 0;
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
