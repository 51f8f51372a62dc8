#pragma once
#include <string_view>
#include <termios.h>

// The process-wide side of the terminal. A signal can end or stop the program
// anywhere, past every destructor, so what puts the terminal back is kept here
// where a signal handler can reach it: the tty modes found at start, the
// program's own modes, and the bytes that undo what the program asked of the
// terminal. Handlers only write those bytes and set the modes (both safe in a
// handler), then let the signal take its usual course.
//
// SIGTERM, SIGHUP, SIGINT and SIGQUIT restore the terminal and end the program
// with the signal; so do the faults SIGSEGV, SIGABRT, SIGBUS and SIGFPE, which
// still leave their core dump. SIGTSTP restores it, stops, and on continuing enters the
// program's modes again and wakes the input loop to redraw. SIGWINCH wakes the
// input loop. A signal that was ignored when the program started stays ignored.

namespace kostra::terminal_signals {

// What the input loop is woken for.
inline constexpr char Resized = 'W';
inline constexpr char Continued = 'C';

// Installs the handlers (before the screen library sets up its own) and
// returns the read end of the wake-up pipe; -1 when no pipe could be made.
int install();

// From now on a signal restores the terminal: `original` and `leave` put it
// back as found, `program` and `resume` enter the program's state again after
// a stop. The byte strings are copied (each at most 1 KiB).
void arm(const termios& original, const termios& program, std::string_view leave, std::string_view resume);
// Updates the program's tty modes (after the screen library changed them).
void setProgramModes(const termios& program);
// The terminal has been put back in the ordinary way: signals have nothing more to undo.
void disarm();
bool armed();

// Takes the handlers down again and closes the pipe.
void uninstall();

}  // namespace kostra::terminal_signals
