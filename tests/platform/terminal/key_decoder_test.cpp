#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kostra {
namespace {

KeyEvent K(KeyCode k) { return {KeyEvent::Kind::Key, k}; }
const KeyEvent Refused{KeyEvent::Kind::Refused, key::None};
const KeyEvent Ignored{KeyEvent::Kind::Ignored, key::None};

std::string show(const KeyEvent& e) {
  switch (e.kind) {
    case KeyEvent::Kind::Key: return keyName(e.key);
    case KeyEvent::Kind::Refused: return "refused";
    case KeyEvent::Kind::Ignored: return "ignored";
    case KeyEvent::Kind::ControlByte: return "control " + std::to_string(e.key);
  }
  return "?";
}

// Feeds the bytes, takes every event, and settles a trailing lone ESC as a
// terminal would once its timeout has passed.
std::vector<std::string> decodeAll(const KeyDecoder& base, std::string_view bytes) {
  KeyDecoder d = base;
  d.feed(bytes);
  std::vector<std::string> out;
  for (;;) {
    auto e = d.next(false);
    if (!e) e = d.next(true);
    if (!e) break;
    out.push_back(show(*e));
  }
  return out;
}

struct Form {
  const char* bytes;
  KeyEvent expected;
};

// One row for every form the screens' keys arrive in.
const Form keyForms[] = {
    // Esc
    {"\x1b", K(key::Esc)},
    {"\x1b[27u", K(key::Esc)},
    // Enter
    {"\r", K(key::Enter)},
    {"\x1b[13u", K(key::Enter)},
    {"\x1bOM", K(key::Enter)},  // keypad Enter in application mode
    // Ctrl+Enter
    {"\x1b[13;5u", K(key::CtrlEnter)},
    {"\x1b[27;5;13~", K(key::CtrlEnter)},
    {"\n", K(key::CtrlEnter)},
    {"\x1b[21~", K(key::CtrlEnter)},        // F10
    {"\x1b[106;5u", K(key::CtrlEnter)},     // Ctrl+J as kitty reports it
    {"\x1b[27;5;106~", K(key::CtrlEnter)},  // ... and modifyOtherKeys
    // Ctrl+Esc
    {"\x1b[27;5u", K(key::CtrlEsc)},
    {"\x1b[27;5;27~", K(key::CtrlEsc)},
    {"\x1b[24~", K(key::CtrlEsc)},  // F12
    // F2: xterm and tmux, kitty, rxvt, the Linux console
    {"\x1bOQ", K(key::F2)},
    {"\x1b[Q", K(key::F2)},
    {"\x1b[12~", K(key::F2)},
    {"\x1b[[B", K(key::F2)},
    // Ctrl+PgUp, Ctrl+PgDn
    {"\x1b[5;5~", K(key::CtrlPgUp)},
    {"\x1b[6;5~", K(key::CtrlPgDn)},
    {"\x1b[5^", K(key::CtrlPgUp)},  // rxvt
    {"\x1b[6^", K(key::CtrlPgDn)},
    // Ctrl+arrows, Ctrl+Home, Ctrl+End
    {"\x1b[1;5D", K(key::CtrlLeft)},
    {"\x1b[1;5C", K(key::CtrlRight)},
    {"\x1b[1;5H", K(key::CtrlHome)},
    {"\x1b[1;5F", K(key::CtrlEnd)},
    {"\x1bOd", K(key::CtrlLeft)},  // rxvt
    {"\x1bOc", K(key::CtrlRight)},
    {"\x1b[7^", K(key::CtrlHome)},
    {"\x1b[8^", K(key::CtrlEnd)},
    {"\x1b[1;133D", K(key::CtrlLeft)},  // Num Lock on, as kitty counts it
    // Ins, Del, PgUp, PgDn
    {"\x1b[2~", K(key::Ins)},
    {"\x1b[3~", K(key::Del)},
    {"\x1b[5~", K(key::PgUp)},
    {"\x1b[6~", K(key::PgDn)},
    // Home, End: xterm, application mode, VT220 and rxvt forms
    {"\x1b[H", K(key::Home)},
    {"\x1bOH", K(key::Home)},
    {"\x1b[1~", K(key::Home)},
    {"\x1b[7~", K(key::Home)},
    {"\x1b[F", K(key::End)},
    {"\x1bOF", K(key::End)},
    {"\x1b[4~", K(key::End)},
    {"\x1b[8~", K(key::End)},
    // Arrows, normal and application mode
    {"\x1b[A", K(key::Up)},
    {"\x1b[B", K(key::Down)},
    {"\x1b[C", K(key::Right)},
    {"\x1b[D", K(key::Left)},
    {"\x1bOA", K(key::Up)},
    {"\x1bOB", K(key::Down)},
    {"\x1bOC", K(key::Right)},
    {"\x1bOD", K(key::Left)},
    // Tab, Shift+Tab
    {"\t", K(key::Tab)},
    {"\x1b[Z", K(key::ShiftTab)},
    {"\x1b[9;2u", K(key::ShiftTab)},
    {"\x1b[27;2;9~", K(key::ShiftTab)},
    // Ctrl+Q
    {"\x11", K(key::CtrlQ)},
    {"\x1b[113;5u", K(key::CtrlQ)},
    {"\x1b[27;5;113~", K(key::CtrlQ)},
    // Backspace
    {"\x7f", K(key::Backspace)},
    {"\x08", K(key::Backspace)},
    {"\x1b[127u", K(key::Backspace)},
    // Kitty keypad keys
    {"\x1b[57399u", K('0')},
    {"\x1b[57414u", K(key::Enter)},
    {"\x1b[57414;5u", K(key::CtrlEnter)},
    {"\x1b[57417;5u", K(key::CtrlLeft)},
    {"\x1b[57426u", K(key::Del)},
    // Alt stands in for Ctrl with PgUp/PgDn, Home/End, Left/Right: reported
    // as a modifier, or sent as an ESC before the plain key (Meta)
    {"\x1b[5;3~", K(key::CtrlPgUp)},
    {"\x1b[1;3F", K(key::CtrlEnd)},
    {"\x1b[1;3D", K(key::CtrlLeft)},
    {"\x1b\x1b[6~", K(key::CtrlPgDn)},
    {"\x1b\x1b[1~", K(key::CtrlHome)},  // the Linux console's Home
    {"\x1b\x1bOC", K(key::CtrlRight)},
    // F1, help
    {"\x1bOP", K(key::F1)},
    {"\x1b[11~", K(key::F1)},
    {"\x1b[P", K(key::F1)},       // kitty
    {"\x1b[1P", K(key::F1)},
    {"\x1b[[A", K(key::F1)},      // the Linux console
    // F5, F6, F7, F8: copy, reprice, balanced bid, crews
    {"\x1b[15~", K(key::F5)},
    {"\x1b[[E", K(key::F5)},
    {"\x1b[17~", K(key::F6)},
    {"\x1b[18~", K(key::F7)},
    // F3, F4, F8, F9: quotes, alternates, crews, compare
    {"\x1b[13~", K(key::F3)},
    {"\x1bOR", K(key::F3)},
    {"\x1bOS", K(key::F4)},
    {"\x1b[14~", K(key::F4)},
    {"\x1b[[C", K(key::F3)},      // the Linux console
    {"\x1b[[D", K(key::F4)},
    {"\x1b[19~", K(key::F8)},
    {"\x1b[20~", K(key::F9)},
    {"\x1b[20;5~", Refused},     // Ctrl+F9
    {"\x1b[15;5~", Refused},      // Ctrl+F5
    // Characters
    {"a", K('a')},
    {" ", K(' ')},
    {"~", K('~')},
    {"\x1b[97;2u", K('A')},
    {"\x1b[27;2;65~", K('A')},
    {"\x1b[233u", K(0x82)},       // kitty report of é
    {"\xc3\xa9", K(0x82)},        // é
    {"\xe2\x95\x94", K(0xC9)},    // ╔
    {"\xc2\xa0", K(0xFF)},        // no-break space
    {"\xe2\x8c\x82", K(0x7F)},    // ⌂, the glyph of byte 127
    // Refused: keys the program has no code for
    {"\xe2\x82\xac", K(key::NotInCharacterSet)},      // €: said where it is typed
    {"\xf0\x9f\x98\x80", K(key::NotInCharacterSet)},  // an emoji
    {"\xe2\x98\xba", K(key::NotInCharacterSet)},      // ☺ is the glyph of byte 1, not a character 32-255
    {"\x01", Refused},            // Ctrl+A
    {"\x1b[99;5u", {KeyEvent::Kind::ControlByte, 3}},      // Ctrl+C in kitty's form
    {"\x1b[27;5;122~", {KeyEvent::Kind::ControlByte, 26}}, // Ctrl+Z as modifyOtherKeys reports it
    {"\x1b[1;5A", Refused},       // Ctrl+Up
    {"\x1b[1;2D", Refused},       // Shift+Left
    {"\x1b[3;5~", Refused},       // Ctrl+Del
    {"\x1b[21;2~", Refused},      // Shift+F10
    {"\x1b[23~", Refused},        // F11
    {"\x1b[1;2P", Refused},       // Shift+F1
    {"\x1b[1;5Q", Refused},       // Ctrl+F2
    {"\x1b[12;2~", Refused},      // Shift+F2
    {"\x1b[97;3u", Refused},      // Alt+a
    {"\x1b[u", Refused},
    {"\xff", Refused},            // no UTF-8 lead byte
    {"\x80", Refused},
    {"\xc0\xaf", Refused},        // overlong
    // Reports from the terminal are no keys
    {"\x1b[?1u", Ignored},        // kitty flags
    {"\x1b[?62;22c", Ignored},    // device attributes
};

TEST(KeyDecoder, EveryFormDecodesToItsKey) {
  KeyDecoder decoder;
  for (const Form& f : keyForms) {
    auto got = decodeAll(decoder, f.bytes);
    ASSERT_EQ(got, std::vector<std::string>{show(f.expected)}) << describeBytes(f.bytes);
  }
}

TEST(KeyDecoder, KeysInOneReadComeOutInOrder) {
  KeyDecoder decoder;
  struct Case {
    const char* bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"ab\r", {"char 97", "char 98", "Enter"}},
      {"\x1b[A\x1b[B\x1bOC", {"Up", "Down", "Right"}},
      {"\x1b\x1b", {"Esc", "Esc"}},                   // two Esc presses
      {"\x1bx", {"Esc", "char 120"}},                 // Esc then a letter (or Alt+x)
      {"\x1b\x1b[A", {"Esc", "Up"}},               // Alt+Up stands for nothing
      {"\x1b[1;3A", {"refused"}},
      {"\xe2\x82\xac" "a", {"a character not in the PC set", "char 97"}},  // it takes only its own bytes
      {"\xc3" "a", {"refused", "char 97"}},           // a broken UTF-8 character
      {"\x1b[1;5\x01x", {"refused", "refused", "char 120"}},  // a control byte breaks a sequence
      {"\x1b[?1u\r", {"ignored", "Enter"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeAll(decoder, c.bytes), c.keys) << describeBytes(c.bytes);
}

TEST(KeyDecoder, UnfinishedInputWaitsUntilTimedOut) {
  struct Case {
    const char* bytes;
    std::vector<std::string> afterTimeout;
  } cases[] = {
      {"\x1b", {"Esc"}},
      {"\x1b[", {"Esc", "char 91"}},
      {"\x1b[1;5", {"Esc", "char 91", "char 49", "char 59", "char 53"}},
      {"\x1bO", {"Esc", "char 79"}},
      {"\x1b[[", {"Esc", "char 91", "char 91"}},
      {"\xe2\x95", {"refused"}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes);
    EXPECT_FALSE(d.next(false)) << describeBytes(c.bytes);
    EXPECT_TRUE(d.unfinished());
    EXPECT_EQ(decodeAll(d, ""), c.afterTimeout) << describeBytes(c.bytes);
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  const std::string sequence = "\x1b[27;5;13~";
  for (size_t cut = 1; cut < sequence.size(); ++cut) {
    KeyDecoder d;
    d.feed(sequence.substr(0, cut));
    EXPECT_FALSE(d.next(false)) << cut;
    d.feed(sequence.substr(cut));
    EXPECT_EQ(d.next(false), K(key::CtrlEnter)) << cut;
    EXPECT_FALSE(d.unfinished());
  }
  KeyDecoder d;
  d.feed("\xe2");
  EXPECT_FALSE(d.next(false));
  d.feed("\x95\x94");
  EXPECT_EQ(d.next(false), K(0xC9));
}

TEST(KeyDecoder, TerminalDescriptionSequencesWin) {
  KeyDecoder d;
  d.addSequence("\x1b[15~", key::CtrlEnter);  // a terminal whose F10 sends what is F5 elsewhere
  d.addSequence("\x1b" "f", key::CtrlRight);   // a sequence that is neither CSI nor SS3
  d.addSequence("\x1bxyz", key::Ins);
  d.addSequence("x", key::Del);                // single bytes keep their one meaning
  EXPECT_EQ(decodeAll(d, "\x1b[15~"), std::vector<std::string>{"Ctrl+Enter"});
  EXPECT_EQ(decodeAll(d, "\x1b" "f"), std::vector<std::string>{"Ctrl+Right"});
  EXPECT_EQ(decodeAll(d, "\x1bxyz"), std::vector<std::string>{"Ins"});
  EXPECT_EQ(decodeAll(d, "x"), std::vector<std::string>{"char 120"});
  // The start of such a sequence waits for its rest.
  KeyDecoder w = d;
  w.feed("\x1bx");
  EXPECT_FALSE(w.next(false));
  w.feed("y");
  EXPECT_FALSE(w.next(false));
  w.feed("z");
  EXPECT_EQ(w.next(false), K(key::Ins));
}

TEST(KeyDecoder, EndlessSequenceIsRefusedNotBuffered) {
  KeyDecoder d;
  d.feed("\x1b[" + std::string(200, '1'));
  auto e = d.next(false);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Refused);
}

}  // namespace
}  // namespace kostra
