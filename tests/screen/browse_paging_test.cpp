// Scrolling and paging of a list: the page operations behind Up, Down, PgUp,
// PgDn, Ctrl+PgUp and Ctrl+PgDn, on the master list (16 rows a page).

#include "master/master_fixture.h"

namespace kostra {
namespace {

using testing::MasterTest;
using testing::Moment;

class Paging : public MasterTest {};

TEST_F(Paging, AFileShorterThanThePageShowsAllAndPagingChangesNothing) {
  addNumbered(5);
  browse({key::PgDn, key::PgUp, key::CtrlPgDn, key::Down, key::Down, key::Down, key::CtrlEsc});
  const std::vector<std::string> page = {"001", "002", "003", "004", "005", "", "", "", "", "", "", "", "", "", "", ""};
  ASSERT_EQ(moments.size(), 7u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(numbers(moments[i]), page) << "before key " << i;
  EXPECT_EQ(bar(moments[0]), 1);
  EXPECT_EQ(bar(moments[1]), 1);  // PgDn changed nothing
  EXPECT_EQ(bar(moments[2]), 1);  // nor PgUp
  EXPECT_EQ(bar(moments[3]), 5);  // Ctrl+PgDn: the last record
  // Down on the last record passes the blank rows; no record follows, so the
  // bar is back on the first row.
  EXPECT_EQ(bar(moments[4]), 1);
  EXPECT_EQ(numbers(moments[6]), page);
}

struct PagingCase {
  const char* name;
  std::vector<KeyCode> keys;
  std::string first;  // the number on the top row afterwards
  int bar;            // the bar's row afterwards
  friend void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }
};

class PagingOf40 : public MasterTest, public ::testing::WithParamInterface<PagingCase> {};

std::vector<KeyCode> times(int n, KeyCode k) { return std::vector<KeyCode>(static_cast<size_t>(n), k); }
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(PagingOf40, ShowsTheRecordsInKeyOrder) {
  addNumbered(40);
  for (KeyCode c : GetParam().keys) keys().push(c);
  browse({key::CtrlEsc});
  const Moment& m = last();
  EXPECT_EQ(firstNumber(m), GetParam().first);
  EXPECT_EQ(bar(m), GetParam().bar);
  // Whatever the keys, a page is 16 consecutive records.
  const std::vector<std::string> rows = numbers(m);
  const int first = std::stoi(rows.front());
  for (int i = 0; i < PageRows; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)], number(first + i));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PagingOf40,
    ::testing::Values(
        PagingCase{"Opening", {}, "001", 1},
        PagingCase{"DownToTheLastRow", times(15, key::Down), "001", 16},
        PagingCase{"DownOnTheLastRowScrollsOne", times(16, key::Down), "002", 16},
        PagingCase{"DownScrollsOnePerKey", times(20, key::Down), "006", 16},
        PagingCase{"PgDn", {key::PgDn}, "017", 1},
        PagingCase{"PgDnNearTheEndShowsTheLast16", {key::PgDn, key::PgDn}, "025", 1},
        PagingCase{"PgDnAtTheEndChangesNothing", {key::PgDn, key::PgDn, key::PgDn, key::PgDn}, "025", 1},
        PagingCase{"CtrlPgDn", {key::CtrlPgDn}, "025", 16},
        PagingCase{"DownAtTheEndChangesNothing", {key::CtrlPgDn, key::Down, key::Down}, "025", 16},
        PagingCase{"CtrlPgUp", {key::PgDn, key::Down, key::CtrlPgUp}, "001", 1},
        PagingCase{"PgUpNearTheStartShowsTheFirst16", times(18, key::Down) + std::vector<KeyCode>{key::PgUp}, "001", 16},
        PagingCase{"PgUp", {key::CtrlPgDn, key::PgUp}, "009", 16},
        PagingCase{"UpOnTheFirstRowScrollsOne", std::vector<KeyCode>{key::CtrlPgDn} + times(16, key::Up), "024", 1},
        PagingCase{"UpAtTheStartChangesNothing", {key::Up, key::Up}, "001", 1},
        PagingCase{"PgUpAtTheStartChangesNothing", {key::PgUp}, "001", 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kostra
