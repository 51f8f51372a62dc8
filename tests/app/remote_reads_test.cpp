// What the program asks of a shared database for one key of a list and for
// one report: a page is one statement, whichever way it goes, and a report
// reads its lines in a few batches, never a row twice. And what the reads
// ahead must not do: show a row another user changed a while ago, or let a
// save go through over another user's change.
#include <libpq-fe.h>

#include <chrono>
#include <thread>

#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/step.h"
#include "estimates/estimate_items.h"
#include "master/master.h"
#include "shared_pg_server.h"
#include "reports/procedures/main_estimate.h"
#include "run/one_moment.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra {
namespace {

using testing::addEstimateLine;
using testing::addMaster;
using testing::addName;
using testing::number;

class RemoteReads : public testing::AppFixture {
 protected:
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    conninfo_ = server->freshDatabase();
    engine::connectPostgres(conninfo_)->prepareHolds();
    k->useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test database"));
    openFiles();
  }

  uint64_t sent() const { return k->database->engine().statementsSent(); }

  // The statements each key of the script cost, in order, and the screen
  // as each key found it.
  struct Costs {
    std::vector<uint64_t> perKey;
    std::vector<std::string> screens;
  };
  Costs onTheMasterList(std::initializer_list<KeyCode> script) {
    Costs c;
    std::vector<uint64_t> marks;
    keys().beforeRead = [&] {
      marks.push_back(sent());
      c.screens.push_back(screenText());
    };
    keys().push(script);
    keys().push(key::CtrlEsc);
    k->REQUEST = 0;
    SHOWMAST(*k);
    keys().beforeRead = nullptr;
    for (size_t i = 1; i < marks.size(); ++i) c.perKey.push_back(marks[i] - marks[i - 1]);
    return c;
  }

  std::string conninfo_;
};

TEST_F(RemoteReads, EveryPageOfAListIsOneStatement) {
  for (int i = 1; i <= 100; ++i) addMaster(*k, {number(i), "M", "ITEM " + number(i), "EA", 1, double(i)});

  // End puts the bar on the last row without reading, so Down scrolls.
  const Costs c =
      onTheMasterList({key::PgDn, key::PgDn, key::PgUp, key::CtrlPgDn, key::CtrlPgUp, '0', '5', key::End, key::Down});
  ASSERT_EQ(c.perKey.size(), 9u);
  const char* names[] = {"PgDn", "PgDn", "PgUp", "Ctrl+PgDn", "Ctrl+PgUp", "typing 0 (5 follows)", "search 05",
                         "End", "Down on the last row"};
  const uint64_t wanted[] = {1, 1, 1, 1, 1, 0, 1, 0, 1};
  for (size_t i = 0; i < c.perKey.size(); ++i) EXPECT_EQ(c.perKey[i], wanted[i]) << names[i];

  // What the pages show: the rows read ahead are the rows of the file.
  auto showsItem = [](const std::string& screen, int n) { return screen.find("ITEM " + number(n)) != std::string::npos; };
  EXPECT_TRUE(showsItem(c.screens[1], 17) && showsItem(c.screens[1], 32) && !showsItem(c.screens[1], 33));
  EXPECT_TRUE(showsItem(c.screens[2], 33) && showsItem(c.screens[2], 48));
  EXPECT_TRUE(showsItem(c.screens[3], 17) && !showsItem(c.screens[3], 33));
  EXPECT_TRUE(showsItem(c.screens[4], 85) && showsItem(c.screens[4], 100));
  EXPECT_TRUE(showsItem(c.screens[5], 1) && showsItem(c.screens[5], 16));
  EXPECT_TRUE(showsItem(c.screens[7], 50) && showsItem(c.screens[7], 65) && !showsItem(c.screens[7], 49));
  EXPECT_TRUE(showsItem(c.screens[9], 51) && showsItem(c.screens[9], 66) && !showsItem(c.screens[9], 50));
}

// The items list of one estimate among others: its filter reads one row
// past the estimate, from the same statement, and the note of the line on
// the bar (its owner's item, another file) costs a page nothing: the owner
// rows are read when the list opens.
TEST_F(RemoteReads, APageOfAnEstimatesItemsIsOneStatementWithTheBarsNote) {
  for (const char* no : {"00100", "00200"}) {
    k->BNM.clear();
    k->BNM.NAMNO = no;
    k->BNM.NAMDSC = "ESTIMATE";
    testing::added(*k, k->BNM);
  }
  for (int i = 0; i < 60; ++i)
    addEstimateLine(*k, {"00100", number(i + 1), 1, "M1", "L", "LINE " + number(i + 1), "EA", 1, 2});
  for (int i = 0; i < 20; ++i) addEstimateLine(*k, {"00200", number(i + 1), 1, "M1", "L", "OTHER", "EA", 1, 2});
  // The owner's schedule prices two items: one atop the second page, one not on the bar.
  for (const auto& [item, seq] : {std::pair{"017", 1}, std::pair{"040", 2}}) {
    OwnerItemFile& own = k->OWN;
    own.clear();
    own.ESTNO = "00100";
    own.ITEM = item;
    own.CODE = std::string("A-") + item;
    own.DESCR = std::string("OWNER ITEM ") + item;
    own.SEQ = seq;
    testing::added(*k, own);
  }

  std::vector<uint64_t> marks;
  std::vector<std::string> screens;
  keys().beforeRead = [&] {
    marks.push_back(sent());
    screens.push_back(screenText());
  };
  // The estimate chosen (the first), then the pages.
  keys().push({key::Enter, key::PgDn, key::PgDn, key::PgUp, key::CtrlPgDn, key::CtrlPgUp, key::CtrlEsc, key::CtrlEsc});
  k->REQUEST = 0;
  SHOWEST(*k);
  keys().beforeRead = nullptr;
  ASSERT_GE(marks.size(), 7u);
  const char* names[] = {"PgDn", "PgDn", "PgUp", "Ctrl+PgDn", "Ctrl+PgUp"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(marks[i + 2] - marks[i + 1], 1u) << names[i];
  EXPECT_NE(screens[2].find("LINE 017"), std::string::npos) << screens[2];
  EXPECT_NE(screens[2].find("A-017  OWNER ITEM 017"), std::string::npos) << "the note of the bar's line: " << screens[2];
  EXPECT_EQ(screens[3].find("OWNER ITEM"), std::string::npos) << "no note for a line without one: " << screens[3];
  EXPECT_NE(screens[5].find("LINE 060"), std::string::npos) << screens[5];
  EXPECT_EQ(screens[5].find("OTHER"), std::string::npos) << screens[5];
}

// One estimate's lines among others: ten times the lines cost a few more
// statements, not ten times as many.
TEST_F(RemoteReads, AReportReadsItsLinesInAFewBatches) {
  auto estimate = [&](const std::string& no, int lines) {
    for (int i = 0; i < lines; ++i)
      addEstimateLine(*k, {no, number(i / 4 + 1), i % 4 + 1, "M1", i % 4 ? "L" : "B", "LINE", "EA", 1, 2});
  };
  estimate("A", 30);
  estimate("B", 40);
  estimate("C", 400);
  estimate("D", 30);
  auto print = [&](const char* no) {
    k->SELESTNO = no;
    k->BNM.NAMNO = no;
    const uint64_t before = sent();
    {
      ReadingOneMoment moment(*k);
      ALESTR(*k);
    }
    return sent() - before;
  };
  const uint64_t small = print("B"), large = print("C");
  EXPECT_LE(small, 8u);
  EXPECT_LE(large, small + 4) << "lines read in batches that grow";
  EXPECT_NE(tp.printer.jobs.back().bytes.find("LINE"), std::string::npos);
}

// The connection lost in the middle of a report, and another user's change
// committed meanwhile: the report ends with CONNECTION LOST rather than
// read the rest as the data is now beside what it read as it was.
TEST_F(RemoteReads, AReportWhoseConnectionIsLostEndsRatherThanMixTwoMoments) {
  addName(*k, {"00100", "SCHOOL GYM", "", {}});
  for (int i = 0; i < 4; ++i) addEstimateLine(*k, {"00100", number(i + 1), 1, "M1", "M", "LINE", "EA", 1, 2});
  k->SELESTNO = "00100";
  ReadingOneMoment moment(*k);
  NamesFile& n = k->BNM;
  n.clear();
  n.NAMNO = "00100";
  n.get(n.ESTNAMKY);
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;

  PGconn* admin = PQconnectdb(conninfo_.c_str());
  PQclear(PQexec(admin, "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE pid <> "
                        "pg_backend_pid() AND datname = current_database() AND state = 'idle in transaction'"));
  PQfinish(admin);
  DataFiles other(folder());
  other.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test database"));
  other.BNM.open();
  other.EST.open();
  addEstimateLine(other, {"00100", number(9), 1, "M1", "M", "ADDED LATER", "EA", 100, 2});
  ASSERT_TRUE(other.errors.ok()) << other.errors.text;

  const size_t jobs = tp.printer.jobs.size();
  try {
    ALESTR(*k);
    ADD_FAILURE() << "the report went on over a new connection";
  } catch (const Halt& h) {
    EXPECT_NE(h.report().find("CONNECTION LOST"), std::string::npos) << h.report();
  }
  // What the printer had before the loss is all it gets: no line, no totals.
  const std::string printed = tp.printer.jobs.size() > jobs ? tp.printer.jobs.back().bytes : std::string();
  EXPECT_EQ(printed.find("LINE"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("TOTALS"), std::string::npos) << printed;
  // Every read after it is refused alike until the snapshot ends.
  EXPECT_THROW(n.get(n.ESTNAMKY), Halt);
}

// A step whose connection is lost between two of its writes: the write
// after the loss is refused as the lost one was, rather than saved alone
// outside the transaction, and the step's commit saves none of it.
TEST_F(RemoteReads, AStepWhoseConnectionIsLostSavesNoneOfIt) {
  auto line = [&](const std::string& item) {
    EstimateFile& e = k->EST;
    e.clear();
    e.ESTNO = "00100";
    e.ESTITM = item;
    e.ESTORD = 1;
    e.ESTMAST = "M1";
    e.ESTYPE = "M";
    e.ESTDESCR = "LINE";
    e.ESTUNIT = "EA";
    e.add();
    return k->errors.code;
  };
  ASSERT_TRUE(k->database->holdEstimate("00100"));
  {
    Step step({&k->EST});
    ASSERT_EQ(line("0001"), 0) << k->errors.text;
    PGconn* admin = PQconnectdb(conninfo_.c_str());
    PQclear(PQexec(admin, "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE pid <> "
                          "pg_backend_pid() AND datname = current_database() AND state = 'idle in transaction'"));
    PQfinish(admin);
    EXPECT_EQ(line("0002"), err::DatabaseError);
    EXPECT_EQ(line("0003"), err::DatabaseError) << "a write after the loss is refused too";
    step.commit();
    EXPECT_NE(k->errors.code, 0) << "the step's commit fails";
  }
  EXPECT_EQ(k->EST.records(), 0u) << "nothing of the step was saved";
}

// Another user's change after the rows were read ahead: shown once a moment
// has passed, and a save over it is refused whenever it came.
TEST_F(RemoteReads, RowsReadAheadNeverHideAnotherUsersChange) {
  for (int i = 1; i <= 5; ++i) addMaster(*k, {number(i), "M", "ITEM " + number(i), "EA", 1, double(i)});
  DataFiles other(folder());
  other.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test database"));
  other.BDM.open();
  ASSERT_TRUE(other.errors.ok());
  auto changeByOther = [&](int n, const char* description) {
    other.BDM.clear();
    other.BDM.MASTER = number(n);
    other.BDM.get(other.BDM.MASKY);
    other.BDM.MDESCR = description;
    other.BDM.put();
    ASSERT_TRUE(other.errors.ok()) << other.errors.text;
  };

  MasterFile& m = k->BDM;
  m.set(m.MASKY);
  ASSERT_FALSE(m.eof());
  m.next();
  changeByOther(2, "CHANGED AT ONCE");
  m.next();  // within the moment of one page: the row as read
  m.MDESCR = "MY CHANGE";
  m.put();
  EXPECT_EQ(k->errors.code, err::ChangedByAnother) << "a save is checked against the stored version";
  testing::readMasterItems(*k);  // no error left behind

  m.set(m.MASKY);
  m.next();
  changeByOther(2, "CHANGED LATER");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  m.next();
  EXPECT_EQ(m.MDESCR.trimmed(), "CHANGED LATER") << "rows read ahead a while ago are read again";
}

}  // namespace
}  // namespace kostra
