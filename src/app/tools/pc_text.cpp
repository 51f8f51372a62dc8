/*
 * Converts between UTF-8 and the one-byte PC character set, and makes foreign text fit to show on
 * a terminal. utf8ToPc decodes the whole text first and then maps it character by character,
 * giving up at the first one without a PC form. visible does not use that decoder: it walks the
 * bytes with utf8At, so that a bad byte is escaped and the rest still shown. The iconv descriptor
 * is shared by the calls of decodeUtf8, which resets it before use because a refused text can
 * leave it in mid-sequence.
 */
#include "app/tools/pc_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/value.h"
#include "platform/cp437.h"
#include "screen/field_editor.h"

namespace kostra::tools {
namespace {

// Strict UTF-8 decoding by the C library: malformed and truncated sequences
// are refused.
std::optional<std::u32string> decodeUtf8(std::string_view utf8) {
  // Opened once: an import decodes every cell of its file.
  static const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string in(utf8);
  // A UTF-8 byte yields at most one character, and a character takes four bytes here, so the
  // output cannot run out of room.
  std::vector<char> out(4 * in.size() + 4);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  std::u32string cps;
  for (const char* p = out.data(); p < outPtr; p += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // UTF-32LE puts the low byte first; building the value by shifts works whatever the byte order
    // of the machine.
    cps.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  }
  return cps;
}

// Characters a terminal acts on, or that reorder or hide the text around them.
bool steersTheTerminal(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// The length of the UTF-8 sequence at p (at most n bytes) and its character;
// 0 when the bytes there are not one.
size_t utf8At(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char b = p[0];
  const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  // The shifted mask leaves the payload bits of the lead byte: for E2 82 AC len is 3, the mask
  // 0x0F gives 2, and the two bytes after it make 0x82 and then 0x20AC.
  cp = len == 1 ? b : b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  // The smallest character allowed for each length, indexed by len; C0 80 decodes to 0, below
  // 0x80, and is refused as an overlong form.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string describe(char32_t cp) {
  std::string glyph;
  if (!steersTheTerminal(cp)) appendUtf8(glyph, cp);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return glyph.empty() ? std::string(code) : "'" + glyph + "' (" + code + ")";
}

}  // namespace

std::optional<std::string> utf8ToPc(std::string_view utf8, std::string& problem) {
  std::optional<std::u32string> cps = decodeUtf8(utf8);
  if (!cps) {
    problem = "is not UTF-8 text";
    return std::nullopt;
  }
  std::string pc;
  for (char32_t cp : *cps) {
    std::optional<uint8_t> b = unicodeToCp437(cp);
    if (!b) {
      problem = "holds " + describe(cp) + ", a character the data files cannot hold";
      return std::nullopt;
    }
    pc.push_back(static_cast<char>(*b));
  }
  return pc;
}

std::string visible(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = utf8At(p + i, text.size() - i, cp);
    char code[16];
    if (len == 0) {
      // Escapes a single byte and tries again at the next, so a broken sequence does not swallow
      // valid text after it.
      std::snprintf(code, sizeof code, "\\x%02X", p[i]);
      out += code;
      ++i;
      continue;
    }
    if (steersTheTerminal(cp)) {
      std::snprintf(code, sizeof code, cp < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(cp));
      out += code;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string pcToUtf8(std::string_view pc) { return cp437ToUtf8(trimRight(pc)); }

std::string asKeyNumber(std::string pc) {
  const size_t first = pc.find_first_not_of(' ');
  return toUpperPc(first == std::string::npos ? std::string() : pc.substr(first));
}

}  // namespace kostra::tools
