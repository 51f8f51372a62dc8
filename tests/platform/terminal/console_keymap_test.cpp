// The keymap file for the Linux console: loadkeys reads it (without loading
// it: --mktable only compiles it) and it binds the six Ctrl keys to the
// xterm forms the key decoder reads.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace kostra {
namespace {

const std::string Keymap = std::string(KOSTRA_SOURCE_DIR) + "/contrib/kostra-console.map";

TEST(ConsoleKeymap, LoadkeysReadsItAndItsStringsAreTheCtrlKeys) {
  if (std::system("command -v loadkeys >/dev/null 2>&1") != 0) GTEST_SKIP() << "loadkeys is not installed";
  std::string table;
  FILE* p = popen(("loadkeys --mktable '" + Keymap + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) table.append(buf.data(), n);
  ASSERT_EQ(pclose(p), 0) << table;
  // The table spells each string a character at a time: '\033', '[', '5', ...
  for (size_t at; (at = table.find("', '")) != std::string::npos;) table.erase(at, 4);

  KeyDecoder d;
  const struct {
    const char* compiled;  // as the table spells the string, its quotes run together
    const char* sent;
    KeyCode key;
  } strings[] = {{"\\033[5;5~", "\x1b[5;5~", key::CtrlPgUp}, {"\\033[6;5~", "\x1b[6;5~", key::CtrlPgDn},
                 {"\\033[1;5H", "\x1b[1;5H", key::CtrlHome}, {"\\033[1;5F", "\x1b[1;5F", key::CtrlEnd},
                 {"\\033[1;5D", "\x1b[1;5D", key::CtrlLeft}, {"\\033[1;5C", "\x1b[1;5C", key::CtrlRight}};
  for (const auto& s : strings) {
    EXPECT_NE(table.find(s.compiled), std::string::npos) << s.compiled << "\n" << table.substr(0, 2000);
    const DecodedInput got = d.decode(s.sent, false);
    ASSERT_TRUE(got.event);
    EXPECT_EQ(got.event->key, s.key) << s.compiled;
  }
}

}  // namespace
}  // namespace kostra
