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
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string in(utf8);
  std::vector<char> out(4 * in.size() + 4);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  std::u32string cps;
  for (const char* p = out.data(); p < outPtr; p += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    cps.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  }
  return cps;
}

std::string describe(char32_t cp) {
  std::string glyph;
  if (cp >= 0x20 && cp != 0x7F) appendUtf8(glyph, cp);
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

std::string pcToUtf8(std::string_view pc) { return cp437ToUtf8(trimRight(pc)); }

std::string asKeyNumber(std::string pc) {
  const size_t first = pc.find_first_not_of(' ');
  return toUpperPc(first == std::string::npos ? std::string() : pc.substr(first));
}

}  // namespace kostra::tools
