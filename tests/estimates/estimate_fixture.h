#pragma once
// Scenario tests of the estimate names, the item list and the item forms: a
// fresh data folder with the five files, records put straight into them,
// what the screen showed each time the program waited for a key, and the
// files read back by a new run after the program wrote them.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimates/estimate_items.h"
#include "estimates/estimate_names.h"
#include "screen/window.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra::testing {

using Line = EstimateLine;

// Which window waited for the key, by its size.
enum class Shown { Other, NamesList, NamesForm, Selection, ItemList, AddForm, ChangeForm, MasterList, CompanyChoice, CompanyList, Totals, Alternates, AlternateForm };

inline Shown shownBySize(int rows, int cols) {
  struct Size {
    int rows, cols;
    Shown shown;
  };
  static const Size sizes[] = {{22, 46, Shown::NamesList},  {21, 67, Shown::NamesForm},     {5, 26, Shown::Selection},
                               {23, 78, Shown::ItemList},   {17, 36, Shown::AddForm},       {15, 36, Shown::ChangeForm},
                               {22, 67, Shown::MasterList}, {7, 26, Shown::CompanyChoice}, {21, 50, Shown::CompanyList},
                               {24, 78, Shown::Totals},     {21, 78, Shown::Alternates},   {10, 60, Shown::AlternateForm}};
  for (const Size& s : sizes)
    if (s.rows == rows && s.cols == cols) return s.shown;
  return Shown::Other;
}

// The screen as it stood while the program waited for a key, with the
// innermost window's place.
struct Moment {
  struct Place {
    Shown shown;
    int top, left;
  };
  ScreenBuffer screen;
  Shown shown = Shown::Other;
  int top = 0, left = 0;
  std::vector<Place> open;  // every open window, innermost last
  int request = 0;
  int beeps = 0;
  std::string message;  // MSGLINE
  // Window positions.
  std::string text(int row, int col, int width) const { return screen.text(top + row - 1, left + col - 1, width); }
  // The place of an open window of this kind (the innermost one).
  const Place& placeOf(Shown s) const {
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (it->shown == s) return *it;
    throw std::runtime_error("that window was not open");
  }
  std::string trimmed(int row, int col, int width) const { return std::string(trimRight(text(row, col, width))); }
  // A message line's words, without the blanks that centre them.
  std::string words(int row, int col, int width) const {
    const std::string t = trimmed(row, col, width);
    return t.substr(std::min(t.find_first_not_of(' '), t.size()));
  }
  Attr attrAt(int row, int col) const { return screen.attrAt(top + row - 1, left + col - 1); }
  // The cursor's window row and column; 0, 0 when hidden.
  std::pair<int, int> cursor() const {
    if (!screen.cursorVisible()) return {0, 0};
    return {screen.cursorRow() - top + 1, screen.cursorCol() - left + 1};
  }
};

class EstimateTest : public AppFixture {
 protected:
  static constexpr int ItemRows = 16, NameRows = 18;

  EstimateTest() {
    openFiles();
    watch();
  }

  void watch() {
    keys().beforeRead = [this] { remember(); };
  }

  void remember() {
    Moment m;
    m.screen = tp.screen;
    m.request = k->REQUEST;
    m.beeps = beeps();
    m.message = k->MSGLINE.text();
    for (Window* w : k->ui.windows()) m.open.push_back({shownBySize(w->rows(), w->cols()), w->top(), w->left()});
    if (!m.open.empty()) {
      m.shown = m.open.back().shown;
      m.top = m.open.back().top;
      m.left = m.open.back().left;
    }
    moments.push_back(m);
  }

  // --- Records put straight into the files -------------------------------

  void addName(const std::string& number, const std::string& name = "", const std::string& comment = "") {
    testing::addName(*k, {number, name.empty() ? "Estimate " + number : name, comment, {}});
  }

  void addLine(const Line& l) { addEstimateLine(*k, l); }
  // Lines of one estimate: items "001" to the count, order 1, described by
  // estimate and item so that a line shown on screen tells whose it is.
  void addLines(const std::string& estno, int count) {
    for (int n = 1; n <= count; ++n) addLine({estno, number(n), 1, "M1", "M", lineDescr(estno, n), "EA", 1.0 * n, 2.0 * n});
  }
  static std::string lineDescr(const std::string& estno, int n) { return estno + " line " + number(n); }

  void addMaster(const std::string& number, const std::string& type, const std::string& descr,
                 const std::string& unit, double qty, double amt) {
    testing::addMaster(*k, {number, type, descr, unit, qty, amt});
  }

  void addCompany(const std::string& number, const std::string& name, const Burdens& b) {
    testing::addCompany(*k, number, name, b);
  }

  static std::string number(int n) { return testing::number(n); }

  // --- The files as a new run reads them back ----------------------------

  std::vector<Line> storedLines() {
    reopen();
    return readEstimateLines(*k);
  }
  std::vector<Line> storedLinesOf(const std::string& estno) {
    std::vector<Line> r;
    for (const Line& l : storedLines())
      if (l.estno == estno) r.push_back(l);
    return r;
  }

  std::vector<Name> storedNames() {
    reopen();
    return readNames(*k);
  }
  std::vector<std::string> storedNameNumbers() {
    std::vector<std::string> r;
    for (const Name& n : storedNames()) r.push_back(n.number);
    return r;
  }

  // A new run on the same folder (what the run wrote is read from disk).
  void reopen() {
    restart();
    openFiles();
    watch();
  }

  // --- Running the procedures --------------------------------------------

  // The names list in maintenance mode on the keys given.
  void names(std::initializer_list<KeyCode> ks) {
    keys().push(ks);
    k->REQUEST = 0;
    CHOSNUM(*k);
  }

  // The names list in select mode opened for `wanted`, as the estimate
  // selection opens it.
  void selectName(const std::string& wanted, std::initializer_list<KeyCode> ks) {
    keys().push(ks);
    k->BNM.NAMNO = wanted;
    k->BNM.get(k->BNM.ESTNAMKY);
    k->REQUEST = request::Select;
    CHOSNUM(*k);
  }

  // "Estimates" from the main menu: the selection, then the item list.
  void estimates() {
    k->REQUEST = 0;
    SHOWEST(*k);
  }

  void type(const std::string& s) { keys().type(s); }
  void press(std::initializer_list<KeyCode> ks) { keys().push(ks); }

  // --- Reading moments -----------------------------------------------------

  // The moments at which a window of this kind waited.
  std::vector<const Moment*> all(Shown s) const {
    std::vector<const Moment*> r;
    for (const Moment& m : moments)
      if (m.shown == s) r.push_back(&m);
    return r;
  }
  const Moment& lastOf(Shown s) const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (it->shown == s) return *it;
    throw std::runtime_error("that window never waited for a key");
  }
  const Moment& last() const { return moments.back(); }
  // The index of the first moment whose message line shows the text.
  size_t firstMomentShowing(const std::string& message) const {
    for (size_t i = 0; i < moments.size(); ++i)
      if (moments[i].message.find(message) != std::string::npos) return i;
    throw std::runtime_error("no message line showed " + message);
  }

  // The item list's rows: item numbers and descriptions ("" for blank rows).
  static std::vector<std::string> itemColumn(const Moment& m, int col, int width) {
    std::vector<std::string> r;
    for (int i = 1; i <= ItemRows; ++i) r.push_back(m.trimmed(6 + i, col, width));
    return r;
  }
  static std::vector<std::string> items(const Moment& m) { return itemColumn(m, 3, 4); }
  static std::vector<std::string> descriptions(const Moment& m) { return itemColumn(m, 25, 20); }
  // The row under the selector bar (shown reversed), 0 when none.
  static int itemBar(const Moment& m) {
    for (int i = 1; i <= ItemRows; ++i)
      if (m.attrAt(6 + i, 2) == attr(LightGrey, Black)) return i;
    return 0;
  }

  static std::vector<std::string> nameNumbers(const Moment& m) {
    std::vector<std::string> r;
    for (int i = 1; i <= NameRows; ++i) r.push_back(m.trimmed(3 + i, 3, 5));
    return r;
  }
  static int nameBar(const Moment& m) {
    for (int i = 1; i <= NameRows; ++i)
      if (m.attrAt(3 + i, 3) == attr(LightGrey, Black)) return i;
    return 0;
  }
  static std::string barName(const Moment& m) {
    const int b = nameBar(m);
    return b == 0 ? "" : nameNumbers(m)[static_cast<size_t>(b - 1)];
  }

  std::vector<Moment> moments;
};

}  // namespace kostra::testing
