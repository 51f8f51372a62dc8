// A small program on the real terminal for the terminal tests: a framed
// screen in colours, every byte's glyph, and the name of each key read.
//
//   terminal_demo          Ctrl+Q ends with exit status 3 (the terminal object is destroyed)
//   terminal_demo halt     Ctrl+Q restores the terminal, prints a report, exits with 1
//   terminal_demo exit     Ctrl+Q calls exit(4) with the terminal still open
//
// Ins switches the cursor between overwrite and insert shape, 'h' hides or
// shows it, 'p' waits up to 3 s for a key to peek at (without taking it),
// 'P' peeks once.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/colours.h"
#include "platform/keys.h"
#include "platform/screen_buffer.h"
#include "platform/terminal/terminal.h"

using namespace kostra;

namespace {

constexpr Attr Title = attr(White, Blue);
constexpr Attr Frame = attr(Yellow, Blue);
constexpr Attr Inside = attr(LightGrey, Blue);
constexpr Attr Info = attr(LightCyan, Blue);
constexpr Attr Glyphs = attr(White, Black);
constexpr Attr Help = attr(Black, Cyan);

std::string repeat(uint8_t ch, int n) { return std::string(static_cast<size_t>(n), static_cast<char>(ch)); }

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

void drawFrame(ScreenBuffer& s) {
  s.clear();
  s.fill(1, 1, 1, 80, ' ', Title);
  s.write(1, 30, "KOSTRA terminal check", Title);
  s.fill(3, 2, 20, 78, ' ', Inside);
  s.write(2, 1, "\xC9" + repeat(0xCD, 78) + "\xBB", Frame);
  for (int r = 3; r <= 22; ++r) {
    s.write(r, 1, "\xBA", Frame);
    s.write(r, 80, "\xBA", Frame);
  }
  s.write(23, 1, "\xC8" + repeat(0xCD, 78) + "\xBC", Frame);

  for (int row = 0; row < 8; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "%02X", row * 32);
    s.write(9 + row, 3, label, Inside);
    std::string bytes;
    for (int b = row * 32; b < row * 32 + 32; ++b) bytes.push_back(static_cast<char>(b));
    s.write(9 + row, 6, bytes, Glyphs);
  }

  s.write(18, 3, "Colours:", Inside);
  for (int fg = 0; fg < 16; ++fg) s.write(18, 12 + fg, std::string(1, "0123456789ABCDEF"[fg]), attr(static_cast<Colour>(fg), Black));
  for (int bg = 0; bg < 8; ++bg) s.write(18, 30 + bg, std::string(1, static_cast<char>('0' + bg)), attr(White, static_cast<Colour>(bg)));
  s.write(19, 3, "Blink", attr(LightRed, Blue, true));

  s.fill(25, 1, 1, 80, ' ', Help);
  s.write(25, 2, "Ins cursor shape \xFA h hide cursor \xFA p peek \xFA Ctrl+Q end", Help);
  s.write(25, 80, "\xAF", Help);  // the bottom-right cell
}

struct State {
  int keysRead = 0;
  std::string lastKey = "none";
  bool insert = false;
  bool hidden = false;
  std::string peek = "-";
};

void show(ScreenBuffer& s, const State& st) {
  s.write(4, 3, padded("Last key: " + st.lastKey, 40), Info);
  s.write(5, 3, padded("Keys read: " + std::to_string(st.keysRead), 40), Info);
  s.write(6, 3, padded(std::string("Cursor: ") + (st.hidden ? "hidden" : st.insert ? "insert" : "overwrite"), 40), Info);
  s.write(7, 3, padded("Peek: " + st.peek, 40), Info);
  s.setCursorShape(st.insert ? CursorShape::Insert : CursorShape::Overwrite);
  if (st.hidden)
    s.hideCursor();
  else
    s.showCursor(4, 13 + static_cast<int>(st.lastKey.size()));
}

std::string peekName(std::optional<KeyCode> k) { return k ? keyName(*k) : "none"; }

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  ScreenBuffer screen;
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = openTerminal(screen);
  } catch (const TerminalError& e) {
    std::fprintf(stderr, "terminal_demo: %s\n", e.what());
    return 2;
  }
  drawFrame(screen);
  State st;
  for (;;) {
    show(screen, st);
    KeyCode k = terminal->keyboard().read();
    st.keysRead++;
    st.lastKey = keyName(k);
    if (k == key::Ins) st.insert = !st.insert;
    if (k == 'h') st.hidden = !st.hidden;
    if (k == 'P') st.peek = peekName(terminal->keyboard().peek());
    if (k == 'p') {
      st.peek = "waiting";
      show(screen, st);
      terminal->render();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      std::optional<KeyCode> seen;
      while (!(seen = terminal->keyboard().peek()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      st.peek = peekName(seen);
    }
    if (k == key::CtrlQ) {
      if (mode == "halt") {
        restoreTerminal();
        std::printf("HALT REPORT: the demo stopped on Ctrl+Q\n");
        std::fflush(stdout);
        return 1;
      }
      if (mode == "exit") std::exit(4);
      return 3;
    }
  }
}
