#pragma once
// Scenario tests of the company and customer lists and forms: a fresh data
// folder with the five files, records put straight into the files, what the
// screen showed each time the program waited for a key, and the files read
// back by a new run.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "company/company.h"
#include "company/customers.h"
#include "platform/cp437.h"
#include "screen/form.h"
#include "screen/window.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra::testing {

struct Company {
  std::string number, name;
  double alburdn = 0, bburdn = 0;
  bool operator==(const Company&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Company& c) {
  return os << "{" << c.number << "," << c.name << "," << c.alburdn << "," << c.bburdn << "}";
}

// The screen as it stood while the program waited for a key, with the
// innermost window's place.
struct Place {
  int top = 0, left = 0, rows = 0, cols = 0;
};

struct Moment {
  ScreenBuffer screen;
  int top = 0, left = 0, rows = 0, cols = 0;  // the innermost window
  std::vector<Place> stack;                   // every open window, outermost first
  int request = 0;
  bool cursorShown = false;
  int cursorRow = 0, cursorCol = 0;  // inside the window

  // Window text as a person reads it.
  std::string text(int row, int col, int width) const {
    return cp437ToUtf8(screen.text(top + row - 1, left + col - 1, width));
  }
  std::string trimmed(int row, int col, int width) const { return std::string(trimRight(text(row, col, width))); }
  // One whole row of the window.
  std::string row(int r) const { return text(r, 1, cols); }
  Attr attrAt(int row, int col) const { return screen.attrAt(top + row - 1, left + col - 1); }
  bool is(int r, int c) const { return rows == r && cols == c; }
  // The same moment read in the window `depth` places from the outermost.
  Moment in(size_t depth) const {
    Moment m = *this;
    const Place& p = stack.at(depth);
    m.top = p.top, m.left = p.left, m.rows = p.rows, m.cols = p.cols;
    return m;
  }
};

// The windows by their size.
inline bool isCompanyList(const Moment& m) { return m.is(21, 50); }
inline bool isCompanyForm(const Moment& m) { return m.is(23, 71); }
inline bool isCustomerList(const Moment& m) { return m.is(22, 55); }
inline bool isCustomerForm(const Moment& m) { return m.is(9, 55); }

class CompanyTest : public AppFixture {
 protected:
  CompanyTest() {
    openFiles();
    keys().beforeRead = [this] { remember(); };
  }

  void remember() {
    Moment m;
    m.screen = tp.screen;
    m.request = k->REQUEST;
    for (const Window* w : k->ui.windows()) m.stack.push_back({w->top(), w->left(), w->rows(), w->cols()});
    if (!m.stack.empty()) {
      const Place& p = m.stack.back();
      m.top = p.top, m.left = p.left, m.rows = p.rows, m.cols = p.cols;
    }
    m.cursorShown = tp.screen.cursorVisible();
    m.cursorRow = tp.screen.cursorRow() - m.top + 1;
    m.cursorCol = tp.screen.cursorCol() - m.left + 1;
    moments.push_back(m);
  }

  // --- Records put straight into the files -------------------------------

  void addCompany(const Company& c) {
    Burdens b;
    b.all = c.alburdn;
    b.bid = c.bburdn;
    testing::addCompany(*k, c.number, c.name, b);
  }
  void addCustomer(const Customer& c) { testing::addCustomer(*k, c); }

  // --- The files as a new run reads them back, in key order --------------

  std::vector<Company> storedCompanies() {
    std::vector<Company> out;
    reopen();
    CompanyFile& f = k->COD;
    readAll(*k, f, f.CODKY, [&] { out.push_back({f.CONOBR.trimmed(), f.CONAM.trimmed(), f.ALBURDN, f.BBURDN}); });
    return out;
  }
  std::vector<Customer> storedCustomers() {
    reopen();
    return readCustomers(*k);
  }
  // A new run on the same folder, its files open.
  void reopen() {
    restart();
    openFiles();
  }

  // --- Reading the moments -------------------------------------------------

  // The moments at which the given window waited.
  template <class Is>
  std::vector<Moment> when(Is is) const {
    std::vector<Moment> out;
    for (const Moment& m : moments)
      if (is(m)) out.push_back(m);
    return out;
  }
  template <class Is>
  const Moment& lastOf(Is is) const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (is(*it)) return *it;
    throw std::runtime_error("that window never waited for a key");
  }

  // Keys n times over.
  static std::vector<KeyCode> times(int n, KeyCode key) { return std::vector<KeyCode>(static_cast<size_t>(n), key); }
  void push(const std::vector<KeyCode>& ks) {
    for (KeyCode c : ks) keys().push(c);
  }

  std::vector<Moment> moments;
};

}  // namespace kostra::testing
