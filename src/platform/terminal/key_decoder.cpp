#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace kostra {

namespace {

constexpr char Esc = '\x1B';
// A sequence that runs longer than this without its final byte is not a key.
constexpr size_t MaxSequence = 48;

KeyEvent keyEvent(KeyCode k) { return {KeyEvent::Kind::Key, k}; }
constexpr KeyEvent Refused{KeyEvent::Kind::Refused, key::None};
constexpr KeyEvent Ignored{KeyEvent::Kind::Ignored, key::None};

DecodedInput done(KeyEvent e, size_t length) { return {e, length}; }
DecodedInput needMore() { return {std::nullopt, 0}; }

// Modifier bits as the reports carry them (the parameter is 1 + these bits).
enum Modifier : unsigned { Shift = 1, Alt = 2, Ctrl = 4, LockBits = 64 | 128 };

// The keys that control bytes stand for; none for the ones the program has no use for.
std::optional<KeyCode> controlByteKey(unsigned byte) {
  switch (byte) {
    case 0x0D: return key::Enter;
    case 0x0A: return key::CtrlEnter;  // Ctrl+J
    case 0x09: return key::Tab;
    case 0x08: case 0x7F: return key::Backspace;
    case 0x11: return key::CtrlQ;
    case 0x1B: return key::Esc;
    default: return std::nullopt;
  }
}

KeyEvent byteEvent(unsigned byte) {
  if (byte >= 0x20 && byte < 0x7F) return keyEvent(static_cast<KeyCode>(byte));
  if (auto k = controlByteKey(byte)) return keyEvent(*k);
  return Refused;
}

// A typed character as a key: its byte of the PC character set, when it has
// one from 32 up; otherwise a key that says the character cannot be stored.
KeyEvent characterEvent(char32_t cp) {
  if (cp < 0x80) return byteEvent(cp);
  auto b = unicodeToCp437(cp);
  if (!b || *b < 0x20) return keyEvent(key::NotInCharacterSet);
  return keyEvent(*b);
}

// The Ctrl form of a key, for the keys that have one.
std::optional<KeyCode> withCtrl(KeyCode k) {
  switch (k) {
    case key::Left: return key::CtrlLeft;
    case key::Right: return key::CtrlRight;
    case key::Home: return key::CtrlHome;
    case key::End: return key::CtrlEnd;
    case key::PgUp: return key::CtrlPgUp;
    case key::PgDn: return key::CtrlPgDn;
    case key::Enter: return key::CtrlEnter;
    case key::Esc: return key::CtrlEsc;
    default: return std::nullopt;
  }
}

// Alt with PgUp/PgDn, Home/End and Left/Right stands for the Ctrl form, for
// terminals where the Ctrl keys send what the plain keys send (the Linux
// console's own keymap) or are taken by the terminal itself.
std::optional<KeyCode> altStandIn(KeyCode k) {
  switch (k) {
    case key::Left: case key::Right: case key::Home: case key::End: case key::PgUp: case key::PgDn:
      return withCtrl(k);
    default:
      return std::nullopt;
  }
}

// A key reported with modifiers: only plain keys, the Ctrl forms above and
// their Alt stand-ins exist.
KeyEvent modified(KeyCode base, unsigned mods) {
  if (mods == 0) return keyEvent(base);
  if (mods == Ctrl) {
    if (auto k = withCtrl(base)) return keyEvent(*k);
  }
  if (mods == Alt) {
    if (auto k = altStandIn(base)) return keyEvent(*k);
  }
  if (mods == Shift && base == key::Tab) return keyEvent(key::ShiftTab);
  return Refused;
}

// The parameters of a CSI sequence: numbers split by ';', each maybe with
// ':'-separated sub-values of which the first counts. Empty means absent.
struct Params {
  std::vector<std::optional<unsigned>> values;
  std::optional<unsigned> at(size_t i) const { return i < values.size() ? values[i] : std::nullopt; }
  unsigned get(size_t i, unsigned fallback) const { return at(i).value_or(fallback); }
  // The modifier bits of the parameter at i (reports send 1 + bits; lock keys do not count).
  unsigned mods(size_t i) const {
    unsigned m = get(i, 1);
    return m == 0 ? 0 : (m - 1) & ~static_cast<unsigned>(LockBits);
  }
};

Params parseParams(std::string_view text) {
  Params p;
  std::optional<unsigned> current;
  bool inSub = false;
  for (char c : text) {
    if (c == ';') {
      p.values.push_back(current);
      current.reset();
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      unsigned v = current.value_or(0);
      current = v > 100000000u ? v : v * 10 + static_cast<unsigned>(c - '0');
    }
  }
  p.values.push_back(current);
  return p;
}

// Keys of the kitty keypad and navigation block that the program has codes for.
std::optional<KeyEvent> kittyFunctionalKey(unsigned cp) {
  static constexpr char keypadChars[] = "0123456789./*-+";
  if (cp >= 57399 && cp <= 57413) return keyEvent(static_cast<unsigned char>(keypadChars[cp - 57399]));
  switch (cp) {
    case 57414: return keyEvent(key::Enter);
    case 57415: return keyEvent('=');
    case 57416: return keyEvent(',');
    case 57417: return keyEvent(key::Left);
    case 57418: return keyEvent(key::Right);
    case 57419: return keyEvent(key::Up);
    case 57420: return keyEvent(key::Down);
    case 57421: return keyEvent(key::PgUp);
    case 57422: return keyEvent(key::PgDn);
    case 57423: return keyEvent(key::Home);
    case 57424: return keyEvent(key::End);
    case 57425: return keyEvent(key::Ins);
    case 57426: return keyEvent(key::Del);
    default: return std::nullopt;
  }
}

// A key reported by its Unicode code point and modifiers (kitty "u" reports
// and xterm modifyOtherKeys reports).
KeyEvent codePointKey(unsigned cp, unsigned mods) {
  if (auto functional = kittyFunctionalKey(cp)) {
    if (functional->kind == KeyEvent::Kind::Key && !isCharacter(functional->key))
      return modified(functional->key, mods);
    return mods == 0 || mods == Shift ? *functional : Refused;
  }
  switch (cp) {
    case 27: return modified(key::Esc, mods == Shift ? 0 : mods);
    case 13: return modified(key::Enter, mods == Shift ? 0 : mods);
    case 9: return modified(key::Tab, mods);
    case 8: case 127: return mods == 0 || mods == Shift ? keyEvent(key::Backspace) : Refused;
    default: break;
  }
  if (mods == Ctrl) {
    // Ctrl with a letter or one of @[\]^_ is the control byte it always was.
    unsigned upper = (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    if (upper >= '@' && upper <= '_') {
      KeyEvent e = byteEvent(upper & 0x1F);
      if (e.kind == KeyEvent::Kind::Refused) return {KeyEvent::Kind::ControlByte, static_cast<KeyCode>(upper & 0x1F)};
      return e;
    }
    return Refused;
  }
  if (mods == Shift && cp >= 'a' && cp <= 'z') return characterEvent(cp - 32);
  if (mods == 0 || mods == Shift) return characterEvent(static_cast<char32_t>(cp));
  return Refused;
}

// "CSI n ~" keys of xterm, rxvt and the Linux console.
std::optional<KeyCode> tildeKey(unsigned n) {
  switch (n) {
    case 1: case 7: return key::Home;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4: case 8: return key::End;
    case 5: return key::PgUp;
    case 6: return key::PgDn;
    case 11: return key::F1;
    case 12: return key::F2;
    case 13: return key::F3;
    case 14: return key::F4;
    case 15: return key::F5;
    case 17: return key::F6;
    case 18: return key::F7;
    case 19: return key::F8;
    case 20: return key::F9;
    case 21: return key::CtrlEnter;  // F10
    case 24: return key::CtrlEsc;    // F12
    default: return std::nullopt;
  }
}

// F1 to F4 by the final byte of their SS3 form (and kitty's CSI form).
std::optional<KeyCode> pqrsKey(char final) {
  switch (final) {
    case 'P': return key::F1;
    case 'Q': return key::F2;
    case 'R': return key::F3;
    case 'S': return key::F4;
    default: return std::nullopt;
  }
}

// Cursor keys by the final byte of their CSI or SS3 form.
std::optional<KeyCode> cursorKey(char final) {
  switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return key::Right;
    case 'D': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    default: return std::nullopt;
  }
}

KeyEvent csiKey(std::string_view paramText, char final) {
  // Reports that answer the terminal's own queries start with a private marker.
  if (!paramText.empty() && (paramText[0] == '?' || paramText[0] == '>' || paramText[0] == '<' || paramText[0] == '='))
    return Ignored;
  Params p = parseParams(paramText);
  if (final == 'u') {
    if (!p.at(0)) return Refused;
    return codePointKey(*p.at(0), p.mods(1));
  }
  if (final == '~') {
    unsigned n = p.get(0, 0);
    if (n == 27) {  // modifyOtherKeys: 27 ; modifiers ; code
      if (!p.at(2)) return Refused;
      return codePointKey(*p.at(2), p.mods(1));
    }
    auto k = tildeKey(n);
    if (!k) return Refused;
    bool functionKey = key::isFunctionKey(*k) || n == 21 || n == 24;
    if (functionKey) return p.mods(1) == 0 ? keyEvent(*k) : Refused;
    return modified(*k, p.mods(1));
  }
  if (final == '^') {  // rxvt: Ctrl with a "CSI n" key
    auto k = tildeKey(p.get(0, 0));
    if (!k || *k == key::CtrlEnter || *k == key::CtrlEsc || key::isFunctionKey(*k)) return Refused;
    return modified(*k, Ctrl);
  }
  if (final == 'Z') return keyEvent(key::ShiftTab);
  if (auto k = pqrsKey(final)) return p.mods(1) == 0 ? keyEvent(*k) : Refused;  // kitty, xterm with modifiers
  if (auto k = cursorKey(final)) return modified(*k, p.mods(1));
  return Refused;
}

KeyEvent ss3Key(std::string_view paramText, char final) {
  Params p = parseParams(paramText);
  if (auto k = cursorKey(final)) return modified(*k, p.mods(paramText.find(';') == std::string_view::npos ? 0 : 1));
  // The keypad in application mode.
  static constexpr std::string_view keypad = "pqrstuvwxyjklmnoX";
  static constexpr std::string_view keypadChars = "0123456789*+,-./=";
  if (auto i = keypad.find(final); i != std::string_view::npos) return keyEvent(static_cast<unsigned char>(keypadChars[i]));
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S':
      return p.mods(paramText.find(';') == std::string_view::npos ? 0 : 1) == 0 ? keyEvent(*pqrsKey(final)) : Refused;
    case 'M': return modified(key::Enter, p.mods(0));
    case 'c': return keyEvent(key::CtrlRight);  // rxvt
    case 'd': return keyEvent(key::CtrlLeft);   // rxvt
    default: return Refused;
  }
}

// Where the CSI or SS3 sequence starting at bytes[0] ends: the index of its
// final byte; none while it is unfinished; 0 when a byte that no sequence can
// hold turns up (the sequence is refused up to there).
std::optional<size_t> sequenceEnd(std::string_view bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '$') return i;                 // rxvt's Shift final
    if (c >= 0x30 && c <= 0x3F) continue;  // parameters
    if (c >= 0x20 && c <= 0x2F) continue;  // intermediates
    if (c >= 0x40 && c <= 0x7E) return i;  // final
    return 0;
  }
  return std::nullopt;
}

DecodedInput decodeUtf8(std::string_view bytes, bool timedOut) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Not a character's first byte: refused with the continuation bytes after it, one beep.
    size_t n = 1;
    while (n < bytes.size() && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) ++n;
    return done(Refused, n);
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return timedOut ? done(Refused, i) : needMore();
    auto c = static_cast<unsigned char>(bytes[i]);
    bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return done(Refused, i);
    cp = (cp << 6) | (c & 0x3F);
  }
  return done(characterEvent(cp), need);
}

}  // namespace

void KeyDecoder::addSequence(std::string sequence, KeyCode k) {
  if (sequence.size() < 2 || sequence[0] != Esc) return;
  extras_.emplace_back(std::move(sequence), k);
}

std::optional<KeyCode> KeyDecoder::extraSequence(std::string_view sequence) const {
  for (const auto& [s, k] : extras_)
    if (s == sequence) return k;
  return std::nullopt;
}

bool KeyDecoder::isPrefixOfExtra(std::string_view bytes) const {
  return std::any_of(extras_.begin(), extras_.end(),
                     [&](const auto& e) { return e.first.size() > bytes.size() && e.first.starts_with(bytes); });
}

DecodedInput KeyDecoder::decode(std::string_view bytes, bool timedOut) const {
  if (bytes.empty()) return needMore();
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead == 0x1B) return decodeEscape(bytes, timedOut);
  if (lead < 0x80) return done(byteEvent(lead), 1);
  if (char32_t c = singleByte_[lead - 0x80]) return done(characterEvent(c), 1);
  return decodeUtf8(bytes, timedOut);
}

DecodedInput KeyDecoder::decodeEscape(std::string_view bytes, bool timedOut) const {
  const DecodedInput loneEsc = done(keyEvent(key::Esc), 1);
  if (bytes.size() == 1) return timedOut ? loneEsc : needMore();
  char second = bytes[1];
  if (second == Esc) {
    // Alt as an ESC prefix (Meta): ESC, then a key's own sequence.
    const DecodedInput rest = decodeEscape(bytes.substr(1), timedOut);
    if (!rest.event) return needMore();
    if (rest.event->kind == KeyEvent::Kind::Key)
      if (auto k = altStandIn(rest.event->key)) return done(keyEvent(*k), rest.length + 1);
    return loneEsc;
  }
  if (second != '[' && second != 'O') {
    // Sequences of the terminal's description that are not CSI or SS3.
    size_t best = 0;
    std::optional<KeyCode> bestKey;
    for (const auto& [s, k] : extras_)
      if (s.size() > best && bytes.starts_with(s)) best = s.size(), bestKey = k;
    if (bestKey) return done(keyEvent(*bestKey), best);
    if (!timedOut && isPrefixOfExtra(bytes)) return needMore();
    return loneEsc;  // Esc, then whatever follows as keys of its own
  }
  size_t from = 2;
  if (second == '[' && bytes.size() > 2 && bytes[2] == '[') {
    // Linux console F1 to F5: ESC [ [ A to E.
    if (bytes.size() < 4) return timedOut ? loneEsc : needMore();
    const char f = bytes[3];
    const auto k = static_cast<KeyCode>(key::F1 + (f - 'A'));
    return done(f >= 'A' && f <= 'E' && key::isFunctionKey(k) ? keyEvent(k) : Refused, 4);
  }
  auto end = sequenceEnd(bytes.substr(0, std::min(bytes.size(), MaxSequence)), from);
  if (!end) {
    if (bytes.size() >= MaxSequence) return done(Refused, MaxSequence);
    return timedOut ? loneEsc : needMore();
  }
  if (*end == 0) {
    size_t bad = from;
    while (bad < bytes.size() && static_cast<unsigned char>(bytes[bad]) >= 0x20 &&
           static_cast<unsigned char>(bytes[bad]) <= 0x7E)
      ++bad;
    return done(Refused, bad);
  }
  size_t length = *end + 1;
  if (auto k = extraSequence(bytes.substr(0, length))) return done(keyEvent(*k), length);
  std::string_view params = bytes.substr(from, *end - from);
  char final = bytes[*end];
  return done(second == '[' ? csiKey(params, final) : ss3Key(params, final), length);
}

std::optional<KeyEvent> KeyDecoder::next(bool timedOut) {
  DecodedInput d = decode(waiting_, timedOut);
  if (!d.event) return std::nullopt;
  waiting_.erase(0, d.length);
  return d.event;
}

std::string describeBytes(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (!out.empty()) out += ' ';
    if (c == 0x1B) {
      out += "ESC";
    } else if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kostra
