// F9 in the items list of an estimate kept in a shared database: the
// estimate as it was at a time comes from the history the server keeps, as
// kostra compare --as-of reads it there.
#include <chrono>
#include <thread>

#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/history_moments.h"
#include "estimates/estimate_items.h"
#include "shared_pg_server.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra {
namespace {

using testing::addEstimateLine;

class ServerCompareWindow : public testing::AppFixture {
 protected:
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    const std::string conninfo = server->freshDatabase();
    k->useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo), "the test database"));
    openFiles();
    // As kostra db init leaves it: the holds, and the history kept of every table.
    k->database->engine().prepareHolds();
  }

  // The screens the keys found, F9 and the time typed after opening the list of 00100.
  // `closing`: the keys that leave what the time opened, then the list.
  std::vector<std::string> comparedAt(const std::string& when, std::initializer_list<KeyCode> closing) {
    std::vector<std::string> screens;
    keys().beforeRead = [&] { screens.push_back(screenText()); };
    keys().push({key::Enter, key::F9, key::Down, key::Enter});
    keys().type(when);
    keys().push(key::Enter);
    keys().push(closing);
    k->REQUEST = 0;
    SHOWEST(*k);
    keys().beforeRead = nullptr;
    return screens;
  }
};

bool anyShows(const std::vector<std::string>& screens, const std::string& part) {
  for (const std::string& s : screens)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(ServerCompareWindow, TheEstimateAtATimeComesFromTheServersHistory) {
  k->BNM.clear();
  k->BNM.NAMNO = "00100";
  k->BNM.NAMDSC = "SCHOOL GYM";
  testing::added(*k, k->BNM);
  addEstimateLine(*k, {"00100", "001", 1, "M1", "L", "BEAMS", "EA", 1, 2});
  addEstimateLine(*k, {"00100", "001", 2, "M1", "L", "BOLTS", "EA", 2, 2});
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string when = timeText(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EstimateFile& e = k->EST;
  e.clear();
  e.ESTNO = "00100";
  e.ESTITM = "001";
  e.ESTORD = 2;
  e.get(e.ESTKY);
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  e.ESTQTY = 9;
  e.put();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;

  const std::vector<std::string> screens = comparedAt(when, {key::Esc, key::CtrlEsc});
  EXPECT_TRUE(anyShows(screens, "COMPARED WITH 00100 AS OF " + when)) << screens.back();
  EXPECT_TRUE(anyShows(screens, "EST:ESTQTY: 2 -> 9")) << screens.back();
  EXPECT_FALSE(anyShows(screens, "FOLDER'S")) << "no refusal on a database";
  // A time before the estimate: said in the prompt, as on a folder.
  EXPECT_TRUE(anyShows(comparedAt("2000-01-01", {key::Esc, key::Esc, key::CtrlEsc}), "ESTIMATE 00100 HAD NO NAME RECORD AT 2000-01-01 23:59:59"));
}

}  // namespace
}  // namespace kostra
