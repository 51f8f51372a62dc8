#pragma once
#include <memory>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/screen_buffer.h"
#include "platform/terminal/cell_style.h"

// The real terminal: the keyboard and the speaker of the platform, and the
// renderer of the program's 80 x 25 screen buffer.
//
//   ScreenBuffer screen;
//   std::unique_ptr<Terminal> terminal = openTerminal(screen);  // throws TerminalError
//   SystemClock clock;
//   Platform platform{screen, terminal->keyboard(), terminal->speaker(), clock, printer};
//   ... run the program; every read() shows the screen first ...
//   terminal.reset();  // or let it go out of scope: the terminal is put back
//
// A halt that prints a report to the ordinary screen calls restoreTerminal()
// first. Signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT, and the faults SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE) and exit() put the terminal back by themselves;
// Ctrl+Z stops and resumes cleanly.
//
// What the user sees: every byte of a cell as its glyph of the PC character
// set (a byte never reaches the terminal as a control character), 16
// foreground and 8 background colours and blink (bright foregrounds as bold
// where the terminal has 8 colours), the screen in the top-left corner of a
// larger terminal, a plain notice in place of the screen while the terminal
// is smaller than 80 x 25 (keys typed then are refused with the beep), and the
// cursor as the buffer says: hidden, or placed with a block for overwrite and
// a bar (or, without cursor shapes, the terminal's normal cursor) for insert.
//
// Keys are read as raw bytes and decoded by KeyDecoder; at start the terminal
// is asked for unambiguous key reports (kitty "disambiguate", xterm
// modifyOtherKeys), undone when it is put back. Input that is no key the
// program knows, and characters without a PC form, are refused with the beep.
// Ctrl+C, Ctrl+\ and Ctrl+Z keep their tty meaning (interrupt, quit, stop),
// also where the terminal reports them as keys.
//
// Opening the terminal sets LC_CTYPE from the environment (the other
// categories, LC_NUMERIC among them, are left alone). In a UTF-8 locale the
// glyphs are written as UTF-8; outside one, frames and shading use the
// terminal's line-drawing set and text goes out in the locale's encoding
// (GlyphTable), and typed characters are read in it.

namespace kostra {

struct TerminalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Terminal : public Keyboard, public Speaker {
 public:
  Keyboard& keyboard() { return *this; }
  Speaker& speaker() { return *this; }

  // Brings the terminal up to date with the screen buffer now (read() does
  // this by itself before it waits; only changes are sent, in one write).
  virtual void render() = 0;

  // How colours are drawn on this terminal.
  virtual ColourDepth colourDepth() const = 0;
  // The terminal is smaller than 80 x 25 and shows the notice.
  virtual bool tooSmall() const = 0;
};

// Takes over the controlling terminal (standard input and output) to show
// `screen`, which must outlive the terminal. Only one terminal can be open
// at a time. Throws TerminalError when standard input or output is not a
// terminal, or the terminal type is unknown.
std::unique_ptr<Terminal> openTerminal(const ScreenBuffer& screen);

// Puts the terminal back as it was found (ordinary screen, cursor, tty modes,
// key reports). Safe to call at any time and more than once; does nothing when
// no terminal is open. After it, the open terminal is not used again.
void restoreTerminal();

}  // namespace kostra
