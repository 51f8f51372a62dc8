#pragma once
// Scenario tests of the master list and form: a fresh data folder with the
// five files, master items put straight into the file, and what the screen
// showed each time the program waited for a key.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "master/master.h"
#include "screen/window.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra::testing {

using Item = MasterItem;

// The screen as it stood while the program waited for a key, with the
// innermost window's place.
struct Moment {
  ScreenBuffer screen;
  int top = 0, left = 0, rows = 0, cols = 0;
  int request = 0;
  std::string text(int row, int col, int width) const { return screen.text(top + row - 1, left + col - 1, width); }
  Attr attrAt(int row, int col) const { return screen.attrAt(top + row - 1, left + col - 1); }
  bool isList() const { return rows == 22 && cols == 67; }
  bool isForm() const { return rows == 11 && cols == 36; }
};

class MasterTest : public AppFixture {
 protected:
  static constexpr int PageRows = 16;

  MasterTest() {
    openFiles();
    keys().beforeRead = [this] { remember(); };
  }

  void remember() {
    if (auto a = actions.find(moments.size()); a != actions.end()) a->second();
    Moment m;
    m.screen = tp.screen;
    m.request = k->REQUEST;
    if (Window* w = k->ui.activeWindow()) {
      m.top = w->top();
      m.left = w->left();
      m.rows = w->rows();
      m.cols = w->cols();
    }
    moments.push_back(m);
  }

  void add(const Item& i) { addMaster(*k, i); }
  // Items numbered "001" to the count, as text.
  void addNumbered(int count) {
    k->BDM.setBulk(true);
    for (int n = 1; n <= count; ++n) add({number(n), "M", "Item " + std::to_string(n), "EA", n * 1.5, n * 10.0});
    k->BDM.setBulk(false);
  }
  static std::string number(int n) { return testing::number(n); }

  // The master file as a new run reads it back, in number order.
  std::vector<Item> stored() {
    restart();
    openFiles();
    return readMasterItems(*k);
  }
  std::vector<std::string> storedNumbers() {
    std::vector<std::string> n;
    for (const Item& i : stored()) n.push_back(std::string(trimRight(i.number)));
    return n;
  }

  // Runs the list in maintenance mode on the keys given; Ctrl+Esc at the end
  // closes whatever is still open.
  void browse(std::initializer_list<KeyCode> ks, int request = 0) {
    keys().push(ks);
    k->REQUEST = request;
    SHOWMAST(*k);
  }

  // --- Reading a moment of the list ------------------------------------
  // The numbers on the list rows ("" for a blank row).
  static std::vector<std::string> numbers(const Moment& m) {
    std::vector<std::string> r;
    for (int i = 1; i <= PageRows; ++i) r.push_back(std::string(trimRight(m.text(5 + i, 4, 6))));
    return r;
  }
  static std::string firstNumber(const Moment& m) { return numbers(m).front(); }
  // The row under the selector bar (shown reversed), 0 when none.
  static int bar(const Moment& m) {
    for (int i = 1; i <= PageRows; ++i)
      if (m.attrAt(5 + i, 3) == attr(LightGrey, Black)) return i;
    return 0;
  }
  static std::string barNumber(const Moment& m) {
    const int b = bar(m);
    return b == 0 ? "" : numbers(m)[static_cast<size_t>(b - 1)];
  }
  static std::string locator(const Moment& m) { return m.text(2, 13, 6); }
  // The form's message line.
  static std::string message(const Moment& m) { return m.text(3, 4, 30); }

  const Moment& last() const { return moments.back(); }
  // Every moment's screen, for failure messages.
  std::string dump() const {
    std::string s;
    for (size_t i = 0; i < moments.size(); ++i) {
      s += "--- before key " + std::to_string(i) + "\n";
      for (int r = 1; r <= ScreenBuffer::Rows; ++r) s += moments[i].screen.rowUtf8(r) + "\n";
    }
    return s;
  }
  // The last moment at which the list (not a form over it) waited.
  const Moment& lastList() const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (it->isList()) return *it;
    throw std::runtime_error("the list never waited for a key");
  }

  std::vector<Moment> moments;
  // Run just before the program reads key n (0-based), as if another hand
  // changed things while the screen waited.
  std::map<size_t, std::function<void()>> actions;
};

}  // namespace kostra::testing
