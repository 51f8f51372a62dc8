// Two programs in real terminals (tmux) on one shared database, as two users
// at two desks: the estimate one of them edits is held from the other, the
// hold passes on when its holder is killed, a save over the other user's
// change is refused and shows what is stored now, and a report printed while
// another session rewrites the whole estimate shows one moment of it. What
// is stored is read with plain SQL, round the program.

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/records.h"
#include "data/step.h"
#include "shared_pg_server.h"
#include "support/app_fixture.h"
#include "support/printed_paper.h"
#include "support/records.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;
using std::chrono::milliseconds;
using testing::EstimateLine;

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }


// One row of a table as the server holds it.
struct StoredRow {
  uint64_t version = 0;
  std::vector<uint8_t> record;
  bool operator==(const StoredRow&) const = default;
};

// The first row of the screen that holds the text (and the other, when
// given); 0 when none does.
int rowWith(tmux::Session& s, std::string_view text, std::string_view also = {}) {
  const std::vector<std::string> lines = s.lines();
  for (size_t r = 0; r < lines.size(); ++r)
    if (has(lines[r], text) && has(lines[r], also)) return static_cast<int>(r) + 1;
  return 0;
}

class SharedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    KOSTRA_REQUIRE_TMUX();
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    conninfo_ = server->freshDatabase();
    // The tables, made as an installation makes them.
    tmux::Session init({KOSTRA_PROGRAM, "db", "init"}, at(deskA));
    const auto exit = init.waitForExit();
    ASSERT_TRUE(exit && exit->status) << init.dump();
    ASSERT_EQ(*exit->status, 0) << init.dump();
  }

  // A program's terminal: its own folder (the error log and the printouts)
  // and the shared database.
  tmux::Session::Options at(const testing::TempFolder& desk, std::vector<std::string> env = {}) const {
    tmux::Session::Options o;
    o.workDir = desk.path();
    o.env = std::move(env);
    o.env.push_back("KOSTRA_DATABASE=" + conninfo_);
    return o;
  }

  // The five files on the database through the keyed-file layer, opened.
  std::unique_ptr<DataFiles> openDatabase() const {
    auto files = std::make_unique<DataFiles>(seeds.path());
    files->useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
    for (DataFile* f : files->inOpeningOrder()) {
      f->open();
      if (!files->errors.ok()) throw std::runtime_error(f->fileName() + ": " + files->errors.text);
    }
    return files;
  }

  // Every row of a table in record-number order, straight from the server.
  std::vector<StoredRow> stored(const std::string& table) const {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo_.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
    // The table names are the test's own.
    const std::string sql = "SELECT version, encode(record, 'hex') FROM " + table + " ORDER BY recno";
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r.get()));
    std::vector<StoredRow> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      StoredRow row{std::stoull(PQgetvalue(r.get(), i, 0)), {}};
      const std::string hex = PQgetvalue(r.get(), i, 1);
      for (size_t at = 0; at + 1 < hex.size(); at += 2)
        row.record.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The stored estimate lines and master items, read through their layouts.
  std::vector<EstimateLine> storedLines() const {
    DataFiles layout(seeds.path());  // the declarations only
    EstimateFile& f = layout.EST;
    std::vector<EstimateLine> out;
    for (const StoredRow& row : stored("estimate")) {
      std::memcpy(f.record(), row.record.data(), row.record.size());
      out.push_back({f.ESTNO.trimmed(), f.ESTITM.trimmed(), f.ESTORD.get(), f.ESTMAST.trimmed(), f.ESTYPE.trimmed(),
                     f.ESTDESCR.trimmed(), f.ESTUNIT.trimmed(), f.ESTQTY, f.ESTAMT});
    }
    return out;
  }
  std::vector<testing::MasterItem> storedMasters() const {
    DataFiles layout(seeds.path());
    MasterFile& f = layout.BDM;
    std::vector<testing::MasterItem> out;
    for (const StoredRow& row : stored("bdmaster")) {
      std::memcpy(f.record(), row.record.data(), row.record.size());
      out.push_back({f.MASTER.trimmed(), f.MTYPE.text(), f.MDESCR.trimmed(), f.MUNIT.trimmed(), f.MQTY, f.MAMT});
    }
    return out;
  }

  // In the change form of the estimate item under the bar: the amount typed
  // over, and saved with Ctrl+Enter.
  static void changeItemAmount(tmux::Session& s, std::string_view amount) {
    s.send(keys::Enter);
    ASSERT_TRUE(s.waitForText("Record will be Changed")) << s.dump();
    for (int i = 0; i < 5; ++i) s.send(keys::Enter);  // item, order, type, descr, unit: on to the amount
    s.send(amount);
    ASSERT_TRUE(s.waitUntil([&] { return rowWith(s, "Amount", amount) != 0; })) << s.dump();
    s.send(keys::CtrlEnter);
  }

  // The login of the sessions on the server: IN USE BY names it.
  std::string inUseBy() const {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo_.c_str()), PQfinish);
    return "IN USE BY " + std::string(PQuser(c.get())) + " SINCE ";
  }

  testing::TempFolder deskA, deskB, seeds;
  std::string conninfo_;
};

// The estimate of the first tests: a bid item and one cost line.
void addGym(DataFiles& files) {
  testing::addName(files, {"00100", "SCHOOL GYM", "", {}});
  testing::addEstimateLine(files, {"00100", "1", 1, "", "B", "FOUNDATION", "EA", 2, 100});
  testing::addEstimateLine(files, {"00100", "1", 2, "", "L", "FORM WORK", "HR", 3, 10});
}

// The second program looks at the estimate the first one edits: row 25 names
// the holder, its save is refused with the same words on the form, which
// keeps what was typed, and nothing of it is stored, and what the first one saves shows in its list at its next key.
TEST_F(SharedDatabase, TheSecondUserOfAnEstimateSeesWhoHoldsItAndCannotWriteIt) {
  addGym(*openDatabase());
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  ASSERT_TRUE(tmux::atFirstEstimate(b, "FOUNDATION"));
  ASSERT_TRUE(b.waitUntil([&] { return has(b.row(25), inUseBy()); })) << b.dump();
  EXPECT_TRUE(std::regex_search(b.row(25), std::regex("IN USE BY \\S+ SINCE [0-2][0-9]:[0-5][0-9]$"))) << b.row(25);
  EXPECT_FALSE(has(a.row(25), "IN USE")) << a.dump();

  const std::vector<StoredRow> before = stored("estimate");
  ASSERT_NO_FATAL_FAILURE(changeItemAmount(b, "777"));
  // Refused on the form's own message line (row 25 says it too), with what
  // was typed kept; the form is left without saving.
  ASSERT_TRUE(b.waitUntil([&] {
    const int r = rowWith(b, inUseBy());
    return r != 0 && r < 25;
  })) << b.dump();
  EXPECT_NE(rowWith(b, "Amount", "777"), 0) << b.dump();
  EXPECT_FALSE(has(b.dump(), "Program Stop")) << b.dump();
  b.send(keys::CtrlEsc);
  ASSERT_TRUE(b.waitWhileText("ESTIMATE ITEM")) << b.dump();
  EXPECT_TRUE(b.waitForText("100.0000")) << b.dump();
  EXPECT_FALSE(has(b.row(rowWith(b, "FOUNDATION")), "777")) << b.dump();
  EXPECT_EQ(stored("estimate"), before) << "the refused save wrote nothing, not even a new version";

  // The first program changes the cost line; the second sees it after a key.
  a.send(keys::Down);
  ASSERT_NO_FATAL_FAILURE(changeItemAmount(a, "55"));
  ASSERT_TRUE(a.waitWhileText("Record will be Changed")) << a.dump();
  ASSERT_TRUE(a.waitForText("55.0000")) << a.dump();
  EXPECT_EQ(storedLines()[1].amt, 55);
  EXPECT_EQ(storedLines()[0].amt, 100);
  b.send(keys::Down);  // a key the bar takes within the page
  EXPECT_TRUE(b.waitForText("55.0000")) << b.dump();
  EXPECT_TRUE(has(b.row(25), inUseBy())) << b.dump();
}

// Deleting the estimate another program holds, from the names list: refused
// under the list until the next key, the name and its items all kept.
TEST_F(SharedDatabase, ADeletionOfAHeldEstimateIsRefusedAndDeletesNothing) {
  addGym(*openDatabase());
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  ASSERT_TRUE(tmux::atMainMenu(b));
  b.send("2");
  b.send(keys::Enter);
  ASSERT_TRUE(b.waitForText("SCHOOL GYM")) << b.dump();
  const std::vector<StoredRow> names = stored("bidnames"), lines = stored("estimate");
  b.send(keys::Del);
  ASSERT_TRUE(b.waitForText("Press Enter to DELETE")) << b.dump();
  b.send(keys::Enter);
  ASSERT_TRUE(b.waitUntil([&] { return has(b.row(25), inUseBy()); })) << b.dump();
  EXPECT_FALSE(has(b.dump(), "Program Stop")) << b.dump();
  EXPECT_EQ(stored("bidnames"), names);
  EXPECT_EQ(stored("estimate"), lines);
  b.send(keys::Down);
  EXPECT_TRUE(b.waitUntil([&] { return !has(b.row(25), "IN USE"); })) << "gone at the next key\n" << b.dump();
}

// The holder killed outright: its session ends on the server, the second
// program's row 25 clears within about a second, and its save then works.
TEST_F(SharedDatabase, TheHoldPassesOnWhenItsHolderIsKilled) {
  addGym(*openDatabase());
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  ASSERT_TRUE(tmux::atFirstEstimate(b, "FOUNDATION"));
  ASSERT_TRUE(b.waitUntil([&] { return has(b.row(25), inUseBy()); })) << b.dump();

  a.kill(SIGKILL);
  const auto exit = a.waitForExit();
  ASSERT_TRUE(exit && exit->signal) << a.dump();
  EXPECT_EQ(*exit->signal, SIGKILL);
  EXPECT_TRUE(b.waitUntil([&] { return !has(b.row(25), "IN USE"); }, milliseconds(3000))) << b.dump();

  ASSERT_NO_FATAL_FAILURE(changeItemAmount(b, "250"));
  ASSERT_TRUE(b.waitWhileText("Record will be Changed")) << b.dump();
  ASSERT_TRUE(b.waitForText("250.0000")) << b.dump();
  EXPECT_FALSE(has(b.dump(), "IN USE")) << b.dump();
  EXPECT_EQ(storedLines()[0].amt, 250);
}

// Two programs save the same master item: the later save is refused with the
// stored record shown, nothing is lost, and the save made after seeing it
// is the one that stays.
TEST_F(SharedDatabase, ASaveOverAnotherUsersChangeIsRefusedAndShowsTheStoredRecord) {
  {
    std::unique_ptr<DataFiles> files = openDatabase();
    testing::addMaster(*files, {"M1", "M", "PIPE", "EA", 1, 25.5});
    testing::addMaster(*files, {"M2", "M", "ELBOW", "EA", 1, 3});
  }
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  for (tmux::Session* s : {&a, &b}) {
    ASSERT_TRUE(tmux::atMainMenu(*s));
    s->send("3");
    s->send(keys::Enter);
    ASSERT_TRUE(s->waitForText("25.5000")) << s->dump();
    s->send(keys::Enter);  // change M1: both read the same version
    ASSERT_TRUE(s->waitForText("Record will be Changed")) << s->dump();
  }
  auto typeAmount = [](tmux::Session& s, std::string_view amount) {
    for (int i = 0; i < 5; ++i) s.send(keys::Enter);  // number, type, descr, unit, qty: on to the amount
    s.send(amount);
    ASSERT_TRUE(s.waitUntil([&] { return rowWith(s, "AMOUNT:", amount) != 0; })) << s.dump();
    s.send(keys::CtrlEnter);
  };

  ASSERT_NO_FATAL_FAILURE(typeAmount(a, "30"));
  ASSERT_TRUE(a.waitWhileText("Record will be Changed")) << a.dump();
  ASSERT_TRUE(a.waitForText("30.0000")) << a.dump();

  ASSERT_NO_FATAL_FAILURE(typeAmount(b, "40"));
  ASSERT_TRUE(b.waitForText("CHANGED BY ANOTHER USER")) << b.dump();
  const int title = rowWith(b, "MASTER ITEMS");
  EXPECT_EQ(rowWith(b, "CHANGED BY ANOTHER USER"), title + 1) << b.dump();
  EXPECT_TRUE(b.waitUntil([&] { return rowWith(b, "AMOUNT:", "30.0000") != 0; })) << b.dump();
  EXPECT_EQ(storedMasters()[0], (testing::MasterItem{"M1", "M", "PIPE", "EA", 1, 30}));

  ASSERT_NO_FATAL_FAILURE(typeAmount(b, "40"));
  ASSERT_TRUE(b.waitWhileText("MASTER ITEMS")) << b.dump();
  EXPECT_TRUE(b.waitForText("40.0000")) << b.dump();
  EXPECT_EQ(storedMasters()[0], (testing::MasterItem{"M1", "M", "PIPE", "EA", 1, 40}));
  // The first program's list takes the second save at its next key, and a
  // third user's deletion.
  a.send(keys::Home);
  EXPECT_TRUE(a.waitForText("40.0000")) << a.dump();
  {
    std::unique_ptr<DataFiles> files = openDatabase();
    files->BDM.MASTER = "M2";
    files->BDM.get(files->BDM.MASKY);
    files->BDM.remove();
    ASSERT_TRUE(files->errors.ok()) << files->errors.text;
  }
  a.send(keys::Home);
  EXPECT_TRUE(a.waitWhileText("ELBOW")) << a.dump();
  EXPECT_TRUE(has(a.dump(), "40.0000")) << a.dump();
}

// Two users adding the same new master number, and two copying an estimate
// to the same new number: the later one's form says DUPLICATES NOT ALLOWED
// with what was typed kept, never the program-stop box, and the first one's
// record stays as saved.
TEST_F(SharedDatabase, ANumberAnotherUserTookAMomentAgoIsTheFormsDuplicate) {
  {
    std::unique_ptr<DataFiles> files = openDatabase();
    testing::addMaster(*files, {"M1", "M", "PIPE", "EA", 1, 25.5});
    addGym(*files);
  }
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  for (tmux::Session* s : {&a, &b}) {
    ASSERT_TRUE(tmux::atMainMenu(*s));
    s->send("3");
    s->send(keys::Enter);
    ASSERT_TRUE(s->waitForText("25.5000")) << s->dump();
    s->send(keys::Ins);
    ASSERT_TRUE(s->waitForText("Record will be Added")) << s->dump();
    s->send("N1");
    s->send(keys::Enter);  // the number is free for both
    s->send(keys::Enter);  // the type
    s->send(s == &a ? "FIRST" : "SECOND");
    ASSERT_TRUE(s->waitUntil([&] { return rowWith(*s, "DESCR", s == &a ? "FIRST" : "SECOND") != 0; })) << s->dump();
  }
  a.send(keys::CtrlEnter);
  ASSERT_TRUE(a.waitWhileText("Record will be Added")) << a.dump();
  b.send(keys::CtrlEnter);
  ASSERT_TRUE(b.waitForText("DUPLICATES NOT ALLOWED")) << b.dump();
  EXPECT_NE(rowWith(b, "DESCR", "SECOND"), 0) << b.dump();
  EXPECT_FALSE(has(b.dump(), "Program Stop")) << b.dump();
  ASSERT_EQ(storedMasters().size(), 2u);
  EXPECT_EQ(storedMasters()[1].descr, "FIRST");
  // Another number, and the same form saves.
  b.send(keys::CtrlHome);
  b.send("N2");
  b.send(keys::CtrlEnter);
  ASSERT_TRUE(b.waitWhileText("DUPLICATES NOT ALLOWED")) << b.dump();
  ASSERT_TRUE(b.waitUntil([&] { return storedMasters().size() == 3; })) << b.dump();
  EXPECT_EQ(storedMasters()[2].number, "N2");
  EXPECT_EQ(storedMasters()[2].descr, "SECOND");

  for (tmux::Session* s : {&a, &b}) {
    s->send(keys::Esc);
    ASSERT_TRUE(s->waitForText("M A I N   M E N U")) << s->dump();
    s->send("2");
    s->send(keys::Enter);
    ASSERT_TRUE(s->waitForText("SCHOOL GYM")) << s->dump();
    s->send("\x1b[15~");  // F5
    ASSERT_TRUE(s->waitForText("COPY ESTIMATE")) << s->dump();
    s->send("00150");
    s->send(keys::Enter);  // free for both
    ASSERT_TRUE(s->waitUntil([&] { return rowWith(*s, "Name", "SCHOOL GYM") != 0; })) << s->dump();
  }
  a.send(keys::Enter);
  ASSERT_TRUE(a.waitWhileText("COPY ESTIMATE")) << a.dump();
  b.send(keys::Enter);
  ASSERT_TRUE(b.waitForText("DUPLICATES NOT ALLOWED")) << b.dump();
  EXPECT_TRUE(has(b.dump(), "COPY ESTIMATE")) << b.dump();
  EXPECT_FALSE(has(b.dump(), "Program Stop")) << b.dump();
  EXPECT_EQ(stored("bidnames").size(), 2u);
  EXPECT_EQ(storedLines().size(), 4u) << "one copy of the two lines";
}

// A save of a record another session's transaction holds (an import under
// way): row 25 says whom it waits for, then the form says BUSY with what was
// typed kept, and the same save goes through once the transaction is over.
TEST_F(SharedDatabase, ASaveThatWaitsSaysForWhomThenBusyWithTheFormKept) {
  testing::addMaster(*openDatabase(), {"M1", "M", "PIPE", "EA", 1, 25.5});
  std::unique_ptr<PGconn, void (*)(PGconn*)> other(PQconnectdb(conninfo_.c_str()), PQfinish);
  auto sql = [&](const char* statement) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(other.get(), statement), PQclear);
    ASSERT_NE(PQresultStatus(r.get()), PGRES_FATAL_ERROR) << PQerrorMessage(other.get());
  };
  sql("BEGIN");
  sql("UPDATE bdmaster SET version = version");
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atMainMenu(a));
  a.send("3");
  a.send(keys::Enter);
  ASSERT_TRUE(a.waitForText("25.5000")) << a.dump();
  a.send(keys::Enter);
  ASSERT_TRUE(a.waitForText("Record will be Changed")) << a.dump();
  for (int i = 0; i < 5; ++i) a.send(keys::Enter);
  a.send("31");
  ASSERT_TRUE(a.waitUntil([&] { return rowWith(a, "AMOUNT:", "31") != 0; })) << a.dump();
  a.send(keys::CtrlEnter);
  ASSERT_TRUE(a.waitUntil([&] { return has(a.row(25), "WAITING FOR " + std::string(PQuser(other.get())) + " ..."); },
                          milliseconds(1500)))
      << a.dump();
  ASSERT_TRUE(a.waitForText("BUSY: try again", milliseconds(8000))) << a.dump();
  EXPECT_FALSE(has(a.row(25), "WAITING")) << a.dump();
  EXPECT_NE(rowWith(a, "AMOUNT:", "31"), 0) << a.dump();
  EXPECT_FALSE(has(a.dump(), "Program Stop")) << a.dump();
  EXPECT_EQ(storedMasters()[0].amt, 25.5);

  sql("COMMIT");
  a.send(keys::CtrlEnter);
  ASSERT_TRUE(a.waitWhileText("MASTER ITEMS")) << a.dump();
  EXPECT_TRUE(a.waitUntil([&] { return storedMasters()[0].amt == 31; })) << a.dump();
}

// A colleague whose login is of the read role: the estimate's list opens
// with READ ONLY under it, a save is refused on the form with what was typed
// kept, F6 is refused under the list, and nothing is written.
TEST_F(SharedDatabase, AReadOnlyColleagueLooksAndCannotWrite) {
  addGym(*openDatabase());
  std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(conninfo_.c_str()), PQfinish);
  const std::string database = PQdb(admin.get());
  PQclear(PQexec(admin.get(), ("CREATE ROLE viewer_" + database + " LOGIN IN ROLE " + database + "_read").c_str()));
  tmux::Session::Options o;
  o.workDir = deskB.path();
  o.env.push_back("KOSTRA_DATABASE=" + conninfo_ + " user=viewer_" + database);
  tmux::Session v({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atFirstEstimate(v, "FOUNDATION"));
  ASSERT_TRUE(v.waitUntil([&] { return has(v.row(25), "READ ONLY: LOOK AND PRINT"); })) << v.dump();
  const std::vector<StoredRow> before = stored("estimate");
  ASSERT_NO_FATAL_FAILURE(changeItemAmount(v, "777"));
  ASSERT_TRUE(v.waitForText("READ ONLY: NOT SAVED")) << v.dump();
  EXPECT_NE(rowWith(v, "Amount", "777"), 0) << v.dump();
  v.send(keys::CtrlEsc);
  ASSERT_TRUE(v.waitWhileText("ESTIMATE ITEM")) << v.dump();
  v.send("\x1b[17~");  // F6
  ASSERT_TRUE(v.waitUntil([&] { return has(v.row(25), "READ ONLY: NOT SAVED"); })) << v.dump();
  EXPECT_FALSE(has(v.dump(), "REPRICE")) << v.dump();
  EXPECT_FALSE(has(v.dump(), "Program Stop")) << v.dump();
  EXPECT_EQ(stored("estimate"), before);
}

// C on the quote board of a second user, or of a login that only reads: the
// refusal on the board's message row (no stop box, whose Esc would end the
// program), the board still open, and nothing written.
TEST_F(SharedDatabase, ACarryThatCannotBeWrittenIsAnsweredOnTheBoard) {
  {
    std::unique_ptr<DataFiles> files = openDatabase();
    addGym(*files);
    QuoteFile& q = files->QUO;
    q.clear();
    q.ESTNO = "00100", q.ITEM = "1", q.ORDER = 2, q.TYPE = "L", q.VENDOR = "FORMS INC", q.BASIS = "U";
    q.PRICE = 9, q.RECEIVED = "2027-01-03 14:05";
    q.add();
    ASSERT_TRUE(files->errors.ok()) << files->errors.text;
  }
  std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(conninfo_.c_str()), PQfinish);
  const std::string database = PQdb(admin.get());
  PQclear(PQexec(admin.get(), ("CREATE ROLE viewer_" + database + " LOGIN IN ROLE " + database + "_read").c_str()));
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  const std::vector<StoredRow> before = stored("estimate");
  struct Case {
    const char* who;
    std::string login, says;
  };
  for (const Case& c : {Case{"a second user", "", "NOTHING WAS CARRIED: " + inUseBy()},
                        Case{"a login that only reads", " user=viewer_" + database, "NOTHING WAS CARRIED: READ ONLY"}}) {
    SCOPED_TRACE(c.who);
    tmux::Session::Options o = at(deskB);
    o.env.back() += c.login;
    tmux::Session b({KOSTRA_PROGRAM}, o);
    ASSERT_TRUE(tmux::atFirstEstimate(b, "FOUNDATION"));
    b.send(keys::Down);
    b.send("\x1bOR");  // F3
    ASSERT_TRUE(b.waitForText("FORMS INC")) << b.dump();
    b.send("c");
    ASSERT_TRUE(b.waitForText(c.says)) << b.dump();
    EXPECT_FALSE(has(b.dump(), "Program Stop")) << b.dump();
    EXPECT_TRUE(has(b.dump(), "QUOTES  No.")) << b.dump();
    EXPECT_FALSE(has(b.row(rowWith(b, "FORMS INC")), "*")) << b.dump();
    EXPECT_EQ(stored("estimate"), before);
    b.send(keys::Esc);
    ASSERT_TRUE(b.waitWhileText("QUOTES  No.")) << b.dump();
  }
}

// The server ends the program's session while a form is open (a restart,
// an idle timeout): the save connects again and is done, once, with what
// was typed; the estimate's hold is the program's again.
TEST_F(SharedDatabase, ADroppedConnectionIsMadeAgainAndTheSaveGoesThrough) {
  addGym(*openDatabase());
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  a.send(keys::Enter);
  ASSERT_TRUE(a.waitForText("Record will be Changed")) << a.dump();
  for (int i = 0; i < 5; ++i) a.send(keys::Enter);
  a.send("321");
  ASSERT_TRUE(a.waitUntil([&] { return rowWith(a, "Amount", "321") != 0; })) << a.dump();
  {
    std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(conninfo_.c_str()), PQfinish);
    PQclear(PQexec(admin.get(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                "WHERE datname = current_database() AND application_name LIKE 'kostra:%'"));
  }
  std::this_thread::sleep_for(milliseconds(200));
  a.send(keys::CtrlEnter);
  ASSERT_TRUE(a.waitWhileText("Record will be Changed")) << a.dump();
  ASSERT_TRUE(a.waitForText("321.0000")) << a.dump();
  EXPECT_FALSE(has(a.dump(), "DATABASE ERROR")) << a.dump();
  EXPECT_EQ(storedLines()[0].amt, 321);
  EXPECT_EQ(stored("estimate")[0].version, 2u) << "written once";
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  ASSERT_TRUE(tmux::atFirstEstimate(b, "FOUNDATION"));
  EXPECT_TRUE(b.waitUntil([&] { return has(b.row(25), inUseBy()); })) << b.dump();
}

// kostra db release ends the hold of an estimate whose holder is away from
// the desk: the holder's list says so within a second or two, and another
// program gets the estimate.
TEST_F(SharedDatabase, AReleasedHoldIsToldOnTheHoldersScreen) {
  addGym(*openDatabase());
  tmux::Session a({KOSTRA_PROGRAM}, at(deskA));
  ASSERT_TRUE(tmux::atFirstEstimate(a, "FOUNDATION"));
  // The list takes the hold as it opens: released once it has it.
  bool released = false;
  for (int tries = 0; tries < 20 && !released; ++tries) {
    tmux::Session release({KOSTRA_PROGRAM, "db", "release", "--estimate", "00100"}, at(deskB));
    const auto exit = release.waitForExit();
    ASSERT_TRUE(exit && exit->status) << release.dump();
    released = *exit->status == 0;
    if (!released) std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(released);
  EXPECT_TRUE(a.waitUntil([&] { return has(a.row(25), "YOUR HOLD WAS RELEASED BY ANOTHER USER"); },
                          milliseconds(3000)))
      << a.dump();
  tmux::Session b({KOSTRA_PROGRAM}, at(deskB));
  ASSERT_TRUE(tmux::atFirstEstimate(b, "FOUNDATION"));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_FALSE(has(b.row(25), "IN USE")) << b.dump();
}

// ---- A report while another session rewrites the estimate

constexpr int Items = 50, LinesPerItem = 20;  // 1,000 lines: a bid line and 19 cost lines an item
constexpr double OldAmount = 1, NewAmount = 2;
// A printout that read two moments is caught when a rewrite lands while it
// prints: each print gives it a chance.
constexpr int MenuPrints = 6, ToolPrints = 3;

void addLargeEstimate(DataFiles& files) {
  testing::addName(files, {"00100", "SCHOOL GYM", "", {}});
  Step step({&files.EST});
  for (int item = 1; item <= Items; ++item)
    for (int ord = 1; ord <= LinesPerItem; ++ord)
      testing::addEstimateLine(
          files, {"00100", testing::number(item), ord, "", ord == 1 ? "B" : "M", "LINE", "EA", 1, OldAmount});
  step.commit();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
}

// Another user's session: holds the estimate and sets every line's amount,
// in one step, to the other of the two amounts, over and over until stopped.
class Rewriter {
 public:
  explicit Rewriter(std::unique_ptr<DataFiles> files) : files_(std::move(files)), thread_([this] { run(); }) {}
  ~Rewriter() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int commits() const { return commits_; }
  const std::string& failure() const { return failure_; }  // once stopped

 private:
  void run() {
    try {
      if (!files_->database->holdEstimate("00100")) return fail("the estimate is held by another session");
      EstimateFile& f = files_->EST;
      for (double amount = NewAmount; !stop_; amount = amount == NewAmount ? OldAmount : NewAmount) {
        Step step({&f});
        f.clear();
        f.set(f.ESTKY);
        while (!f.eof()) {
          f.next();
          if (!files_->errors.ok()) return fail("next: " + files_->errors.text);
          f.ESTAMT = amount;
          f.put();
          if (!files_->errors.ok()) return fail("put: " + files_->errors.text);
        }
        step.commit();
        if (!files_->errors.ok()) return fail("commit: " + files_->errors.text);
        ++commits_;
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  void fail(const std::string& why) { failure_ = why; }

  std::unique_ptr<DataFiles> files_;
  std::atomic<bool> stop_{false};
  std::atomic<int> commits_{0};
  std::string failure_;
  std::thread thread_;
};

// What a main estimate printed of its lines: how many of each kind, the
// amounts they show, and the totals of all items.
struct PrintedEstimate {
  int itemLines = 0, costLines = 0;
  std::set<double> amounts;
  double totalCost = -1, totalBid = -1;
};

double figureAt(const std::string& line, int from, int to) {
  std::string digits;
  for (char c : line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)))
    if (c != ',' && c != ' ') digits += c;
  return digits.empty() ? -1 : std::stod(digits);
}

PrintedEstimate readPrintout(const std::string& bytes) {
  PrintedEstimate p;
  for (const std::string& line : testing::paperOf(bytes)) {
    if (line.size() >= 126 && line.compare(15, 18, "* * *  TOTAL ITEMS") == 0) {
      p.totalCost = figureAt(line, 83, 97);
      p.totalBid = figureAt(line, 112, 126);
    } else if (line.size() >= 110 && line[0] != ' ' && line[7] == 'B') {
      ++p.itemLines;
      p.amounts.insert(figureAt(line, 99, 110));
    } else if (line.size() >= 66 && line[7] == 'M') {
      ++p.costLines;
      p.amounts.insert(figureAt(line, 55, 66));
    }
  }
  return p;
}

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The main estimate printed from the reports menu and by kostra print while
// another session rewrites all 1,000 lines again and again: every printout
// shows one moment, all lines at the old amount or all at the new, and the
// totals of that moment.
TEST_F(SharedDatabase, AMainEstimatePrintedDuringRewritesShowsOneMomentOfIt) {
  ASSERT_NO_FATAL_FAILURE(addLargeEstimate(*openDatabase()));
  Rewriter rewriter(openDatabase());
  std::vector<std::string> printouts;
  int rewritesBefore = 0;
  const std::filesystem::path printer = deskA.path() / "printer.prn";
  {
    tmux::Session s({KOSTRA_PROGRAM}, at(deskA, {"KOSTRA_PRINTER=file:" + printer.string()}));
    ASSERT_TRUE(tmux::atMainMenu(s));
    ASSERT_TRUE(s.waitUntil([&] { return rewriter.commits() > 0 || !rewriter.failure().empty(); }, milliseconds(20000)));
    s.send("4");
    s.send(keys::Enter);
    ASSERT_TRUE(s.waitForText("E S T I M A T E    R E P O R T S")) << s.dump();
    rewritesBefore = rewriter.commits();
    for (int i = 0; i < MenuPrints; ++i) {
      const size_t before = fileBytes(printer).size();
      s.send("1");
      s.send(keys::Enter);
      ASSERT_TRUE(s.waitForText("ESTIMATE NAMES")) << s.dump();
      s.send(keys::Enter);
      ASSERT_TRUE(s.waitForText("Printed to", milliseconds(30000))) << s.dump();
      printouts.push_back(fileBytes(printer).substr(before));
    }
  }
  for (int i = 0; i < ToolPrints; ++i) {
    const std::filesystem::path file = deskB.path() / ("print" + std::to_string(i) + ".prn");
    tmux::Session p({KOSTRA_PROGRAM, "print", "main-estimate", "--estimate", "00100", "--to", "file:" + file.string()},
                    at(deskB));
    const auto exit = p.waitForExit(milliseconds(30000));
    ASSERT_TRUE(exit && exit->status) << p.dump();
    ASSERT_EQ(*exit->status, 0) << p.dump();
    printouts.push_back(fileBytes(file));
  }
  const int rewritesWhilePrinting = rewriter.commits() - rewritesBefore;
  rewriter.stop();
  ASSERT_EQ(rewriter.failure(), "");
  EXPECT_GT(rewritesWhilePrinting, 0) << "the estimate was rewritten while it printed";

  for (size_t i = 0; i < printouts.size(); ++i) {
    const PrintedEstimate p = readPrintout(printouts[i]);
    SCOPED_TRACE("printout " + std::to_string(i + 1));
    EXPECT_EQ(p.itemLines, Items);
    EXPECT_EQ(p.costLines, Items * (LinesPerItem - 1));
    ASSERT_EQ(p.amounts.size(), 1u) << "lines of two moments: " << *p.amounts.begin() << " and "
                                     << *p.amounts.rbegin();
    const double amount = *p.amounts.begin();
    EXPECT_TRUE(amount == OldAmount || amount == NewAmount) << amount;
    EXPECT_DOUBLE_EQ(p.totalCost, amount * Items * (LinesPerItem - 1));
    EXPECT_DOUBLE_EQ(p.totalBid, amount * Items);
  }
}

}  // namespace
}  // namespace kostra
