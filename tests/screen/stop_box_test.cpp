/*
 * Checks the box that stops the program with a message: what it shows, which keys leave it, and
 * that going on puts back both the screen and the last key. The screen is filled with letters
 * beforehand so that a cell left changed can be seen.
 */
#include "screen/stop_box.h"

#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace kostra {
namespace {

struct StopBox : ::testing::Test, testing::ScreenTest {
  void SetUp() override {
    // Each row gets a letter of its own, from B on row 1 to Z on row 25; row 13 holds N.
    for (int r = 1; r <= 25; ++r) screen().write(r, 1, std::string(80, static_cast<char>('A' + r % 26)), attr(Yellow, Blue));
  }
};

TEST_F(StopBox, ShowsTheFirst46CharactersOfALongMessageCentred) {
  const std::string message = "BDMASTER: 0123456789012345678901234567890123456789ABCDEFGHIJ";
  ASSERT_EQ(message.size(), 60u);
  EXPECT_THROW(showStopBox(ui, message), KeyScriptExhausted);
  // The quotes and 46 characters take columns 17 to 64, the whole inside of a box whose sides are
  // columns 16 and 65.
  EXPECT_EQ(at(13, 17, 48), "'" + message.substr(0, 46) + "'");
  EXPECT_NE(row(10).find("Program Stop"), std::string::npos);
  EXPECT_EQ(at(15, 19, 44), "Press Esc to quit program, Enter to continue");
  EXPECT_EQ(at(10, 16, 1), "\xC9");
  EXPECT_EQ(at(16, 65, 1), "\xBC");
  EXPECT_EQ(at(13, 15, 1), "N");  // outside the box nothing changes
}

TEST_F(StopBox, ALetterOnlyBeepsThenEnterRestoresTheScreenAndTheLastKey) {
  const ScreenArea before = screen().save(1, 1, 25, 80);
  ui.lastKey = key::PgDn;
  keys().push({'x', key::Down, key::Enter});
  showStopBox(ui, "CUSTMRS: DISK FULL");
  EXPECT_EQ(beeps(), 2);
  EXPECT_EQ(screen().save(1, 1, 25, 80).cells, before.cells);
  EXPECT_EQ(ui.lastKey, key::PgDn);
}

TEST_F(StopBox, CtrlEnterAlsoGoesOn) {
  ui.lastKey = key::Esc;
  keys().push(key::CtrlEnter);
  showStopBox(ui, "X");
  EXPECT_EQ(ui.lastKey, key::Esc);
}

TEST_F(StopBox, EscCtrlEscAndCtrlQEndTheProgram) {
  for (KeyCode k : {key::Esc, key::CtrlEsc, key::CtrlQ}) {
    // The q beeps and the key after it ends the program without a beep, so three rounds give three
    // beeps.
    keys().push({'q', k});
    EXPECT_THROW(showStopBox(ui, "ESTIMATE: FILE IS ALREADY LOCKED"), EndProgram) << keyName(k);
  }
  EXPECT_EQ(beeps(), 3);
}

}  // namespace
}  // namespace kostra
