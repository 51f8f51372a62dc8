#pragma once
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keys.h"

// Turns the bytes a terminal sends into key codes. It is the one place that
// knows the terminals' key forms: plain bytes, CSI and SS3 sequences (xterm,
// rxvt, the Linux console), the kitty "CSI code ; modifiers u" reports, the
// xterm modifyOtherKeys "CSI 27 ; modifiers ; code ~" reports, and UTF-8
// characters, which become bytes of the PC character set.
//
// It does no input of its own: the terminal feeds it the bytes it read and
// asks for keys. A lone ESC cannot be told from the start of a sequence until
// a short time has passed without more bytes; the caller then asks again with
// `timedOut` set.

namespace kostra {

// One piece of input taken from the head of the waiting bytes.
struct KeyEvent {
  enum class Kind {
    Key,      // a key the program knows: `key` holds it
    Refused,  // a key or character the program has no code for: beep
    Ignored,  // a report from the terminal, not a key: drop silently
    // Ctrl with a letter that has no key code, reported as a key rather than
    // sent as its control byte (kitty, modifyOtherKeys): `key` holds the
    // byte, so that Ctrl+C and Ctrl+Z can still do what the tty makes of them.
    ControlByte,
  };
  Kind kind = Kind::Refused;
  KeyCode key = key::None;
  bool operator==(const KeyEvent&) const = default;
};

// The result of decoding the head of a byte string.
struct DecodedInput {
  std::optional<KeyEvent> event;  // none: the bytes are only the start of a sequence
  size_t length = 0;              // bytes the event takes
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it counts as Esc.
  static constexpr std::chrono::milliseconds EscTimeout{25};

  // Adds a sequence that the terminal's description names for a key; it wins
  // over the built-in reading of the same bytes. Sequences not starting with
  // ESC are ignored (single bytes have one meaning only).
  void addSequence(std::string sequence, KeyCode k);

  // For a terminal in a single-byte locale: the characters that bytes 0x80 to
  // 0xFF stand for (0 where none). Without them such bytes are read as UTF-8.
  void setSingleByteCharacters(const std::array<char32_t, 128>& characters) { singleByte_ = characters; }

  // Decodes the head of `bytes`. With `timedOut`, an unfinished sequence is
  // settled: a lone ESC (or ESC with an unfinished sequence behind it) is the
  // Esc key, an unfinished UTF-8 character is refused.
  DecodedInput decode(std::string_view bytes, bool timedOut) const;

  // The buffered form the terminal uses: bytes in, events out.
  void feed(std::string_view bytes) { waiting_.append(bytes); }
  // The next event, or none while the waiting bytes are empty or unfinished.
  std::optional<KeyEvent> next(bool timedOut = false);
  // Bytes are waiting that make no event yet (the start of a sequence).
  bool unfinished() const { return !waiting_.empty(); }

 private:
  DecodedInput decodeEscape(std::string_view bytes, bool timedOut) const;
  std::optional<KeyCode> extraSequence(std::string_view sequence) const;
  bool isPrefixOfExtra(std::string_view bytes) const;

  std::vector<std::pair<std::string, KeyCode>> extras_;
  std::array<char32_t, 128> singleByte_{};
  std::string waiting_;
};

// Readable form of a byte string for test failures: "ESC [ 1 3 ; 5 u".
std::string describeBytes(std::string_view bytes);

}  // namespace kostra
