#pragma once
// Key codes as the screens see them. Characters 32 to 255 are their own code
// (a byte of the PC character set); every other key has a code above 255.

namespace kostra {

using KeyCode = int;

namespace key {
inline constexpr KeyCode None = 0;  // "no key": a step that ran without one
inline constexpr KeyCode Esc = 0x100;
inline constexpr KeyCode Enter = 0x101;
inline constexpr KeyCode CtrlEnter = 0x102;
inline constexpr KeyCode CtrlEsc = 0x103;
inline constexpr KeyCode Backspace = 0x104;
inline constexpr KeyCode Tab = 0x105;
inline constexpr KeyCode ShiftTab = 0x106;
inline constexpr KeyCode Ins = 0x107;
inline constexpr KeyCode Del = 0x108;
inline constexpr KeyCode Home = 0x109;
inline constexpr KeyCode End = 0x10A;
inline constexpr KeyCode PgUp = 0x10B;
inline constexpr KeyCode PgDn = 0x10C;
inline constexpr KeyCode Up = 0x10D;
inline constexpr KeyCode Down = 0x10E;
inline constexpr KeyCode Left = 0x10F;
inline constexpr KeyCode Right = 0x110;
inline constexpr KeyCode CtrlPgUp = 0x111;
inline constexpr KeyCode CtrlPgDn = 0x112;
inline constexpr KeyCode CtrlLeft = 0x113;
inline constexpr KeyCode CtrlRight = 0x114;
inline constexpr KeyCode CtrlHome = 0x115;
inline constexpr KeyCode CtrlEnd = 0x116;
inline constexpr KeyCode CtrlQ = 0x117;
// Function keys beyond F10 and F12 (which stand for Ctrl+Enter and Ctrl+Esc)
// are numbered from 0x120: Fn is 0x120 + n. F1 help, F2 the estimate's
// totals, F3 the quote board of a line, F4 the alternates of an estimate,
// F5 copy, F6 reprice, F7 balanced bid, F8 crews, F9 compare.
inline constexpr KeyCode F1 = 0x121;
inline constexpr KeyCode F2 = 0x122;
inline constexpr KeyCode F3 = 0x123;
inline constexpr KeyCode F4 = 0x124;
inline constexpr KeyCode F5 = 0x125;
inline constexpr KeyCode F6 = 0x126;
inline constexpr KeyCode F7 = 0x127;
inline constexpr KeyCode F8 = 0x128;
inline constexpr KeyCode F9 = 0x129;
constexpr bool isFunctionKey(KeyCode k) { return k >= F1 && k <= F9; }
// A character was typed that the PC character set has no byte for (€, À,
// an emoji): it cannot be stored, and the window says so rather than take it.
inline constexpr KeyCode NotInCharacterSet = 0x130;
}  // namespace key

// A character key: a byte of the PC character set from 32 to 255.
constexpr bool isCharacter(KeyCode k) { return k >= 32 && k <= 255; }

// The key's name for messages and test failures ("Esc", "'A'", ...).
const char* keyName(KeyCode k);

}  // namespace kostra
