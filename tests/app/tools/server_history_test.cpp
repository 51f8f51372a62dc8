// The history the server keeps of a shared database, through the tools as a
// user runs them: the same changes made in a folder and on the server read
// back alike (kostra history, kostra restore --as-of), a dump and a load
// carry the history byte for byte, and no estimator's login can write it.

#include <libpq-fe.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"
#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/engine/shared_pg_server.h"
#include "data/step.h"

namespace kostra::testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// This second as the tools take a time, and then the next one begun.
std::string nowThenNextSecond() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  while (std::time(nullptr) == t) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return buf;
}

// The history as kostra history prints it, without the time and the user
// that begin each change's line: those of two runs differ.
std::string withoutWhenAndWho(const std::string& printed) {
  return std::regex_replace(printed, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  [^ ]+  ",
                                                std::regex::multiline),
                            "");
}

// A statement run as some login: "" when it was done, else the server's error.
std::string sqlError(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
  const ExecStatusType s = PQresultStatus(r.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r.get());
}

std::string sqlValue(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1) return "?";
  return PQgetvalue(r.get(), 0, 0);
}

void setLine(EstimateFile& e, const std::string& item, int order) {
  e.clear();
  e.ESTNO = "00100";
  e.ESTITM = item;
  e.ESTORD = order;
}

void addLine(EstimateFile& e, const std::string& item, int order, const std::string& description, double quantity) {
  setLine(e, item, order);
  e.ESTMAST = "M1";
  e.ESTYPE = "M";
  e.ESTDESCR = description;
  e.ESTUNIT = "EA";
  e.ESTQTY = quantity;
  e.ESTAMT = 10;
  e.add();
}

// One series of changes of every kind, single writes and steps, with a
// moment between its two halves: what `middle` is told.
void changes(DataFiles& f, const std::function<void()>& middle) {
  MasterFile& m = f.BDM;
  m.clear();
  m.MASTER = "M1";
  m.MTYPE = "M";
  m.MDESCR = "STEEL";
  m.MAMT = 10;
  m.add();
  NamesFile& n = f.BNM;
  n.clear();
  n.NAMNO = "00100";
  n.NAMDSC = "SCHOOL GYM";
  n.NAMLBRDN = 0.2;
  n.add();
  {
    Step step({&f.EST});
    addLine(f.EST, "001", 1, "BEAMS", 4);
    addLine(f.EST, "001", 2, "BOLTS", 100);
    addLine(f.EST, "002", 1, "PLATES", 8);
    step.commit();
  }
  ASSERT_TRUE(f.errors.ok()) << f.errors.text;
  middle();
  EstimateFile& e = f.EST;
  setLine(e, "001", 2);
  e.get(e.ESTKY);
  e.ESTQTY = 250;
  e.put();
  setLine(e, "002", 1);
  e.get(e.ESTKY);
  e.remove();
  n.clear();
  n.NAMNO = "00100";
  n.get(n.ESTNAMKY);
  n.NAMDSC = "SCHOOL GYM AND POOL";
  n.put();
  {
    Step step({&f.EST, &f.BDM});
    setLine(e, "001", 1);
    e.get(e.ESTKY);
    e.ESTAMT = 12.5;
    e.put();
    m.clear();
    m.MASTER = "M1";
    m.get(m.MASKY);
    m.MAMT = 12.5;
    m.put();
    step.commit();
  }
  ASSERT_TRUE(f.errors.ok()) << f.errors.text;
}

class ServerKeptHistory : public ToolTest {
 protected:
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    server_ = server;
    conninfo_ = server->freshDatabase();
  }
  void TearDown() override { ::unsetenv("KOSTRA_DATABASE"); }

  ToolResult onServer(const std::string& conninfo, const std::vector<std::string>& args) {
    ::setenv("KOSTRA_DATABASE", conninfo.c_str(), 1);
    ToolResult r = tool(args);
    ::unsetenv("KOSTRA_DATABASE");
    return r;
  }
  ToolResult onServer(const std::vector<std::string>& args) { return onServer(conninfo_, args); }

  // The series made on the database by a run of its own; the moment between
  // its halves, as the tools take a time.
  std::string changesOnServer() {
    fs::create_directories(at("session"));
    DataFiles files(at("session"));
    files.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
    for (DataFile* f : files.inOpeningOrder()) {
      f->open();
      EXPECT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
    }
    EXPECT_TRUE(files.database->holdEstimate("00100"));
    std::string middle;
    changes(files, [&] { middle = nowThenNextSecond(); });
    files.closeAll();
    return middle;
  }

  test::PgServer* server_ = nullptr;
  std::string conninfo_;
};

// The same changes made in a folder and on the server: kostra history prints
// them alike (but for when and by whom), and restore --as-of brings back the
// same estimate from either.
TEST_F(ServerKeptHistory, TheSameChangesReadAlikeFromTheFolderAndTheServer) {
  std::string folderMiddle;
  changes(*k, [&] { folderMiddle = nowThenNextSecond(); });
  const ToolResult inFolder = tool({"history"});
  ASSERT_EQ(inFolder.status, 0) << inFolder.err;
  ASSERT_EQ(tool({"restore", "--estimate", "00100", "--as-of", folderMiddle, "--as", "00900"}).status, 0);
  const ToolResult folderRestored = tool({"export", "estimate", "--estimate", "00900", "--csv"});

  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  const std::string serverMiddle = changesOnServer();
  const ToolResult onTheServer = onServer({"history"});
  ASSERT_EQ(onTheServer.status, 0) << onTheServer.err;
  EXPECT_EQ(withoutWhenAndWho(onTheServer.out), withoutWhenAndWho(inFolder.out));
  EXPECT_TRUE(has(onTheServer.out, "ESTIMATE.DAT record 3 deleted (estimate 00100)")) << onTheServer.out;
  // Who: the session's login as the server knows it.
  const std::string login = sqlValue(conninfo_, "SELECT session_user");
  EXPECT_TRUE(std::regex_search(onTheServer.out, std::regex("^20[0-9-]{8} [0-9:]{8}  " + login + "  BDMASTER.DAT")))
      << onTheServer.out;
  const ToolResult only = onServer({"history", "--estimate", "00100", "--since", serverMiddle});
  EXPECT_EQ(withoutWhenAndWho(only.out), withoutWhenAndWho(tool({"history", "--estimate", "00100", "--since",
                                                                  folderMiddle}).out));

  const ToolResult restored = onServer({"restore", "--estimate", "00100", "--as-of", serverMiddle, "--as", "00900"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "restored estimate 00100 as it was at " + serverMiddle + " as estimate 00900: 3 lines\n");
  const ToolResult serverRestored = onServer({"export", "estimate", "--estimate", "00900", "--csv"});
  EXPECT_EQ(serverRestored.out, folderRestored.out);
  EXPECT_TRUE(has(serverRestored.out, "PLATES")) << serverRestored.out;
  // The restore is a change the server keeps too.
  EXPECT_TRUE(has(onServer({"history", "--estimate", "00900"}).out, "record 4 added (estimate 00900)"));
}

// kostra compare --as-of on the database reads the server's history as it
// reads the folder's: the same changes give the same comparison, the lines,
// the items and every figure of the totals.
TEST_F(ServerKeptHistory, CompareAsOfGivesTheSameFromTheFolderAndTheServer) {
  std::string folderMiddle;
  changes(*k, [&] { folderMiddle = nowThenNextSecond(); });
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  const std::string serverMiddle = changesOnServer();
  const auto withoutTheTime = [](const std::string& out, const std::string& time) {
    return std::regex_replace(out, std::regex(time), "TIME");
  };
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--csv"}, {"--json"}}) {
    std::vector<std::string> inFolder{"compare", "--estimate", "00100", "--as-of", folderMiddle};
    std::vector<std::string> onTheServer{"compare", "--estimate", "00100", "--as-of", serverMiddle};
    inFolder.insert(inFolder.end(), form.begin(), form.end());
    onTheServer.insert(onTheServer.end(), form.begin(), form.end());
    const ToolResult folderSays = tool(inFolder), serverSays = onServer(onTheServer);
    ASSERT_EQ(folderSays.status, 0) << folderSays.err;
    ASSERT_EQ(serverSays.status, 0) << serverSays.err;
    EXPECT_EQ(serverSays.err, "") << "no note that the folder is read instead";
    EXPECT_EQ(withoutTheTime(serverSays.out, serverMiddle), withoutTheTime(folderSays.out, folderMiddle));
    EXPECT_TRUE(has(serverSays.out, "EST:ESTQTY")) << serverSays.out;
    EXPECT_TRUE(has(serverSays.out, "002")) << "the line removed since: " << serverSays.out;
  }
  // Before the estimate was made it had no name record, there as here.
  const ToolResult early = onServer({"compare", "--estimate", "00100", "--as-of", "2000-01-01"});
  EXPECT_EQ(early.status, 1);
  EXPECT_TRUE(has(early.err, "estimate 00100 had no name record at 2000-01-01 23:59:59")) << early.err;
}

// Two users' writes that overlap: a transaction is one entry, after a
// write another session made and committed while it was open, so a restore
// takes back the later one first.
TEST_F(ServerKeptHistory, AStepIsOneEntryAfterWhatCommittedWhileItWasOpen) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  fs::create_directories(at("anna"));
  fs::create_directories(at("ben"));
  DataFiles anna(at("anna")), ben(at("ben"));
  for (DataFiles* files : {&anna, &ben}) {
    files->useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
    for (DataFile* f : files->inOpeningOrder()) f->open();
    ASSERT_TRUE(files->errors.ok()) << files->errors.text;
  }
  auto setMaster = [](MasterFile& m, const std::string& number, const std::string& description) {
    m.clear();
    m.MASTER = number;
    m.MTYPE = "M";
    m.MDESCR = description;
  };
  {
    Step step({&anna.BDM});
    setMaster(anna.BDM, "A1", "FIRST OF ANNA'S STEP");
    anna.BDM.add();
    setMaster(ben.BDM, "B1", "BEN'S, MEANWHILE");
    ben.BDM.add();
    ASSERT_TRUE(ben.errors.ok()) << ben.errors.text;
    setMaster(anna.BDM, "A2", "LAST OF ANNA'S STEP");
    anna.BDM.add();
    step.commit();
    ASSERT_TRUE(anna.errors.ok()) << anna.errors.text;
  }
  ServerHistory history(*anna.database);
  ASSERT_EQ(history.error(), 0);
  const std::vector<HistoryEntry>& entries = history.entries();
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[0].changes.size(), 1u);
  EXPECT_EQ(entries[0].changes[0].recno, 2u) << "Ben's";
  ASSERT_EQ(entries[1].changes.size(), 2u);
  EXPECT_EQ(entries[1].changes[0].recno, 1u);
  EXPECT_EQ(entries[1].changes[1].recno, 3u);
  EXPECT_LE(entries[0].micros, entries[1].micros);
  anna.closeAll();
  ben.closeAll();
}

// A seal of an estimate on the server verifies until a line changes, and
// then names the field with its value then and now from the server's history.
TEST_F(ServerKeptHistory, SealAndVerifyOnTheServer) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  changesOnServer();
  ToolResult r = onServer({"seal", "--estimate", "00100", "--out", "gym.seal"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = onServer({"verify", "gym.seal"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "sealed estimate unchanged\n");
  ASSERT_EQ(sqlError(conninfo_, "SELECT 1"), "");
  // Another user changes a line's quantity with the program.
  {
    DataFiles files(folder());
    files.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
    for (DataFile* f : files.inOpeningOrder()) f->open();
    ASSERT_TRUE(files.database->holdEstimate("00100"));
    setLine(files.EST, "001", 1);
    files.EST.get(files.EST.ESTKY);
    files.EST.ESTQTY = 5;
    files.EST.put();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    files.closeAll();
  }
  r = onServer({"verify", "gym.seal"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "ESTIMATE.DAT record 1 EST:ESTQTY: '4' \u2192 '5'")) << r.out;
}

// db dump writes the history the server keeps, db load puts it on another
// server, and a dump of that one writes the same KOSTRA.HIS byte for byte:
// every change with its time, its user and its records.
TEST_F(ServerKeptHistory, DumpThenLoadKeepsTheHistoryByteForByte) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  changesOnServer();
  const std::string printed = onServer({"history"}).out;
  ASSERT_EQ(onServer({"db", "dump", at("first").string()}).status, 0);
  ASSERT_TRUE(fs::exists(at("first") / "KOSTRA.HIS"));
  const ToolResult folderPrinted = runKostra(at("first"), {"history"});
  EXPECT_EQ(folderPrinted.out, printed) << "the dump's history is the server's";

  const std::string second = server_->freshDatabase();
  ASSERT_EQ(onServer(second, {"db", "init"}).status, 0);
  const ToolResult loaded = onServer(second, {"db", "load", at("first").string()});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(onServer(second, {"history"}).out, printed) << "the load's own additions are not kept";
  ASSERT_EQ(onServer(second, {"db", "dump", at("again").string()}).status, 0);
  EXPECT_EQ(readFile(at("again") / "KOSTRA.HIS"), readFile(at("first") / "KOSTRA.HIS"));
}

// A folder whose deleted records are not copied: the history names each
// record by its new number, and a deleted one by a number of its own, so a
// restore from the loaded history brings back what the folder's would.
TEST_F(ServerKeptHistory, ALoadedHistoryFollowsTheRecordsNumberedAnew) {
  addName("00050", "GONE");
  addName("00100", "SCHOOL GYM");
  NamesFile& n = k->BNM;
  n.clear();
  n.NAMNO = "00050";
  n.get(n.ESTNAMKY);
  n.remove();
  const std::string middle = nowThenNextSecond();
  n.clear();
  n.NAMNO = "00100";
  n.get(n.ESTNAMKY);
  n.NAMDSC = "SCHOOL GYM AND POOL";
  n.put();
  ASSERT_TRUE(k->errors.ok());
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  ASSERT_EQ(onServer({"db", "load", folder().string()}).status, 0);
  const std::string printed = onServer({"history"}).out;
  EXPECT_TRUE(has(printed, "BIDNAMES.DAT record 1 changed (estimate 00100)")) << printed;
  EXPECT_TRUE(has(printed, "BIDNAMES.DAT record 2 deleted (estimate 00050)")) << printed;
  ASSERT_EQ(onServer({"restore", "--estimate", "00100", "--as-of", middle, "--as", "00900"}).status, 0);
  EXPECT_TRUE(has(onServer({"export", "names", "--csv"}).out, "00900,SCHOOL GYM,")) << "the name as it was";
  // The deleted record's number is not given to the next addition.
  const std::string after = onServer({"history", "--estimate", "00900"}).out;
  EXPECT_TRUE(has(after, "BIDNAMES.DAT record 3 added (estimate 00900)")) << after;
}

// A folder's history whose user names hold what the load's copy stream
// must escape (a backslash, a tab, a line break): the server keeps them as
// they were, and a dump gives them back the same.
TEST_F(ServerKeptHistory, ALoadedHistoryKeepsUserNamesAsTheyWere) {
  changes(*k, [] {});
  std::vector<HistoryEntry> entries;
  ASSERT_EQ(History::read(folder(), entries), 0);
  ASSERT_FALSE(entries.empty());
  const std::string odd = "back\\slash\ttab\nline \\N";
  for (HistoryEntry& e : entries) e.user = odd;
  fs::create_directories(at("odd"));
  for (const auto& f : fs::directory_iterator(folder()))
    if (f.is_regular_file() && f.path().filename() != History::FileName) fs::copy_file(f.path(), at("odd") / f.path().filename());
  ASSERT_EQ(History::writeNew(at("odd"), entries), 0);

  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  const ToolResult loaded = onServer({"db", "load", at("odd").string()});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  ASSERT_EQ(onServer({"db", "dump", at("back").string()}).status, 0);
  std::vector<HistoryEntry> back;
  ASSERT_EQ(History::read(at("back"), back), 0);
  ASSERT_EQ(back.size(), entries.size());
  for (const HistoryEntry& e : back) EXPECT_EQ(e.user, odd);
}

// The history is written by the server alone: an estimator's login writes
// records (and its changes are kept under its name) but cannot add, change
// or remove a row of the history, cannot stop it for its transaction, and
// cannot load a folder's history in place of the server's.
TEST_F(ServerKeptHistory, NoEstimatorCanWriteTheHistory) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  changesOnServer();
  const std::string database = conninfo_.substr(conninfo_.rfind("dbname=") + 7);
  ASSERT_EQ(sqlError(conninfo_, "CREATE ROLE anna_" + database + " LOGIN IN ROLE " + database + "_write"), "");
  const std::string anna = conninfo_ + " user=anna_" + database;
  EXPECT_EQ(sqlError(anna, "UPDATE bdmaster SET version = version + 1, record = record"), "")
      << "the write role writes records";
  EXPECT_EQ(sqlError(anna, "UPDATE bdmaster SET version = version + 1, record = overlay(record placing '\\x41' "
                           "from 30 for 1)"),
            "");
  EXPECT_EQ(sqlValue(conninfo_, "SELECT login FROM kostra_history ORDER BY id DESC LIMIT 1"), "anna_" + database);
  for (const std::string& sql :
       {std::string("INSERT INTO kostra_history (batch, micros, login, file, recno, kind) VALUES (1, 1, 'x', "
                    "'BDMASTER.DAT', 1, 1)"),
        std::string("UPDATE kostra_history SET login = 'someone else'"), std::string("DELETE FROM kostra_history"),
        std::string("TRUNCATE kostra_history"),
        std::string("INSERT INTO kostra_history_loading (xact) VALUES (txid_current())"),
        std::string("ALTER TABLE bdmaster DISABLE TRIGGER kostra_history_change"),
        std::string("SELECT kostra_keep_history()")})
    EXPECT_NE(sqlError(anna, sql), "") << sql;
  const std::string rows = sqlValue(conninfo_, "SELECT count(*) FROM kostra_history");
  // A login that may only read reads the history too.
  ASSERT_EQ(sqlError(conninfo_, "CREATE ROLE olga_" + database + " LOGIN IN ROLE " + database + "_read"), "");
  const ToolResult read = onServer(conninfo_ + " user=olga_" + database, {"history", "--estimate", "00100"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(has(read.out, "ESTIMATE.DAT record 3 deleted")) << read.out;

  // Loading a folder's history takes the tables' owner.
  ASSERT_EQ(onServer({"db", "dump", at("dumped").string()}).status, 0);
  const std::string fresh = server_->freshDatabase();
  ASSERT_EQ(onServer(fresh, {"db", "init"}).status, 0);
  const std::string freshDatabase = fresh.substr(fresh.rfind("dbname=") + 7);
  ASSERT_EQ(sqlError(fresh, "CREATE ROLE vera_" + freshDatabase + " LOGIN IN ROLE " + freshDatabase + "_write"), "");
  const ToolResult r = onServer(fresh + " user=vera_" + freshDatabase, {"db", "load", at("dumped").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "is loaded only by the owner of the tables")) << r.err;
  EXPECT_EQ(sqlValue(fresh, "SELECT count(*) FROM bdmaster"), "0") << "nothing was loaded";
  EXPECT_EQ(sqlValue(conninfo_, "SELECT count(*) FROM kostra_history"), rows);
  // A folder without a history: the server keeps the additions as hers.
  fs::remove(at("dumped") / "KOSTRA.HIS");
  ASSERT_EQ(onServer(fresh + " user=vera_" + freshDatabase, {"db", "load", at("dumped").string()}).status, 0);
  EXPECT_EQ(sqlValue(fresh, "SELECT string_agg(DISTINCT login, ',') FROM kostra_history"), "vera_" + freshDatabase);
  EXPECT_EQ(sqlValue(fresh, "SELECT count(*) FROM kostra_history"), sqlValue(fresh, "SELECT (SELECT count(*) FROM "
                                                                                    "bdmaster) + (SELECT count(*) "
                                                                                    "FROM estimate) + (SELECT "
                                                                                    "count(*) FROM bidnames)"));
}

// The owner's load of a folder without a history keeps none of its additions:
// the server's history begins after the load, as the folder's would.
TEST_F(ServerKeptHistory, AnOwnersLoadOfAFolderWithoutAHistoryKeepsNone) {
  addName("00100", "SCHOOL GYM");
  closeFiles();
  fs::remove(at("KOSTRA.HIS"));
  reopen();
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  ASSERT_EQ(onServer({"db", "load", folder().string()}).status, 0);
  EXPECT_EQ(onServer({"history"}).out, "no changes in the history\n");
  EXPECT_EQ(sqlValue(conninfo_, "SELECT count(*) FROM kostra_history_loading"), "0");
  // The load's own additions were left out; a write after it is kept again.
  EXPECT_EQ(sqlValue(conninfo_, "SELECT count(*) FROM pg_trigger WHERE tgname LIKE 'kostra_history%' AND tgenabled = 'D'"),
            "0");
  ASSERT_EQ(onServer({"restore", "--estimate", "00100", "--as-of", "2100-01-01", "--as", "00101"}).status, 0);
  EXPECT_NE(onServer({"history"}).out, "no changes in the history\n");
}

// A database made before the server kept a history: the program writes as
// before, the history tools say what is missing, and db init again makes it.
TEST_F(ServerKeptHistory, ADatabaseWithoutTheHistoryGetsItFromInit) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  ASSERT_EQ(sqlError(conninfo_, "SET client_min_messages = warning; DROP FUNCTION kostra_keep_history() CASCADE; DROP TABLE kostra_history"), "");
  changesOnServer();
  ToolResult r = onServer({"history"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "is not kept: its tables were made before the server kept one; kostra db init makes it"))
      << r.err;
  EXPECT_EQ(onServer({"restore", "--estimate", "00100", "--as-of", "2030-01-01", "--as", "00900"}).status, 1);
  ASSERT_EQ(onServer({"db", "dump", at("old").string()}).status, 0);
  EXPECT_FALSE(fs::exists(at("old") / "KOSTRA.HIS")) << "no history is made up";

  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  EXPECT_EQ(onServer({"history"}).out, "no changes in the history\n");
  r = onServer({"restore", "--estimate", "00100", "--as-of", "2030-01-01", "--as", "00900"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(onServer({"history"}).out, "(estimate 00900)"));
}

// What an estimator's login could write with SQL that the history cannot
// tell is refused by the server: a record's number changed, or its keys
// changed while its bytes stay. A database whose tables an earlier db init
// made gets the refusals from db init again.
TEST_F(ServerKeptHistory, NoEstimatorRenumbersARecordOrChangesItsKeysAlone) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  ASSERT_EQ(sqlError(conninfo_, "SET client_min_messages = warning; "
                                "DROP FUNCTION IF EXISTS kostra_guard_record() CASCADE"),
            "");
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  changesOnServer();
  const std::string database = conninfo_.substr(conninfo_.rfind("dbname=") + 7);
  ASSERT_EQ(sqlError(conninfo_, "CREATE ROLE anna_" + database + " LOGIN IN ROLE " + database + "_write"), "");
  const std::string anna = conninfo_ + " user=anna_" + database;
  const std::string totals = onServer({"totals", "--estimate", "00100"}).out;
  const std::string kept = sqlValue(conninfo_, "SELECT count(*) FROM kostra_history");
  const std::string rekey = "overlay(k1 placing '999  ' from 1 for 5)";
  for (const std::string& sql :
       {std::string("UPDATE estimate SET recno = 3000 WHERE recno = 1"),
        std::string("UPDATE estimate SET recno = recno + 1000"),
        "UPDATE estimate SET k1 = " + rekey + ", k3 = overlay(k3 placing '999  ' from 1 for 5) WHERE recno = 1",
        "UPDATE estimate SET version = version + 1, record = record, k1 = " + rekey + " WHERE recno = 1",
        // A number of its own for a new record: one the server gives later, or none a record can have.
        std::string("INSERT INTO estimate (recno, version, record, k1, k2, k3) SELECT 3, 1, record, k1, k2, k3 "
                    "FROM estimate WHERE recno = 1"),
        std::string("INSERT INTO estimate (recno, version, record, k1, k2, k3) SELECT -5, 1, record, "
                    "overlay(k1 placing '777' from 6 for 3), k2, k3 FROM estimate WHERE recno = 1"),
        // Keys that are not those of the bytes, with the bytes changed or added.
        "UPDATE estimate SET version = version + 1, record = overlay(record placing 'X' from 40 for 1), k1 = " + rekey +
            " WHERE recno = 1",
        std::string("INSERT INTO estimate (version, record, k1, k2, k3) SELECT 1, record, "
                    "overlay(k1 placing '777' from 6 for 3), k2, k3 FROM estimate WHERE recno = 1"),
        // Lower case in the bytes, the key as they are rather than as the key compares them.
        std::string("INSERT INTO estimate (version, record, k1, k2, k3) SELECT 1, overlay(record placing 'abc' "
                    "from 6 for 3), overlay(k1 placing 'abc' from 6 for 3), k2, k3 FROM estimate WHERE recno = 1")})
    EXPECT_NE(sqlError(anna, sql), "") << sql;
  EXPECT_EQ(sqlValue(conninfo_, "SELECT count(*) FROM kostra_history"), kept);
  EXPECT_EQ(sqlValue(conninfo_, "SELECT string_agg(recno::text, ',' ORDER BY recno) FROM estimate"), "1,2");
  EXPECT_EQ(onServer({"totals", "--estimate", "00100"}).out, totals);
  // The server's key values are the program's, for every kind of component:
  // accented lower case, a negative order.
  {
    DataFiles files(at("session"));
    files.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
    for (DataFile* f : files.inOpeningOrder()) f->open();
    ASSERT_TRUE(files.database->holdEstimate("00100"));
    testing::addLine(files.EST, "\x81" "b" "\xa4", -3, "ACCENTED", 1);
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    files.BDM.clear();
    files.BDM.MASTER = "m\x87\x94" "a";
    files.BDM.MTYPE = "M";
    files.BDM.add();
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    files.closeAll();
  }
  // A change of the bytes with their keys is the program's own, and so is an
  // addition that the server numbers.
  EXPECT_EQ(sqlError(anna, "UPDATE estimate SET version = version + 1, record = record WHERE recno = 1"), "");
  EXPECT_EQ(sqlError(anna, "INSERT INTO estimate (version, record, k1, k2, k3) SELECT 1, overlay(record placing "
                           "'abc' from 6 for 3), overlay(k1 placing 'ABC' from 6 for 3), k2, k3 FROM estimate "
                           "WHERE recno = 1"),
            "");
}

// A record whose stored keys are not those of its bytes (written before the
// server checked them, and kept by a db init again) is named as damaged by
// the reads that meet it, which end: none walks round it for ever.
TEST_F(ServerKeptHistory, ARecordWhoseKeysAreNotItsBytesIsNamedAsDamaged) {
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  changesOnServer();
  ASSERT_EQ(onServer({"seal", "--estimate", "00100", "--out", "gym.seal"}).status, 0);
  ASSERT_EQ(sqlError(conninfo_, "ALTER TABLE estimate DROP CONSTRAINT kostra_k1_of_record; "
                                "ALTER TABLE estimate DISABLE TRIGGER USER; "
                                "UPDATE estimate SET k1 = overlay(k1 placing '999  ' from 1 for 5) WHERE recno = 1; "
                                "ALTER TABLE estimate ENABLE TRIGGER USER"),
            "");
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "gym.seal"},
        std::vector<std::string>{"export", "estimate", "--estimate", "00100", "--csv"}}) {
    const ToolResult r = onServer(args);
    EXPECT_NE(r.status, 0) << args[0] << "\n" << r.out;
    EXPECT_NE(r.status, -1) << args[0] << " ended by itself";
    EXPECT_TRUE(has(r.out + r.err, "ESTIMATE.DAT: record 1 is damaged")) << args[0] << "\n" << r.out << r.err;
    EXPECT_FALSE(has(r.err, "kostra check")) << "no folder to check";
  }
}

// A load keeps every other writer out from its count of the empty tables to
// its commit: a writer's transaction under way when it begins stops it
// (nothing loaded), and a write while it runs waits and is BUSY, so the
// loaded records and their history are the database's first.
TEST_F(ServerKeptHistory, ALoadLetsNoOtherWriterIn) {
  addName("00100", "SCHOOL GYM");
  ASSERT_EQ(onServer({"db", "init"}).status, 0);
  fs::create_directories(at("anna"));
  DataFiles anna(at("anna"));
  anna.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database"));
  for (DataFile* f : anna.inOpeningOrder()) f->open();
  ASSERT_TRUE(anna.errors.ok()) << anna.errors.text;
  auto addMaster = [&](const std::string& number) {
    anna.BDM.clear();
    anna.BDM.MASTER = number;
    anna.BDM.MTYPE = "M";
    anna.BDM.MDESCR = "ANNA'S";
    anna.BDM.add();
  };
  {
    Step step({&anna.BDM});
    addMaster("Z1");
    ASSERT_TRUE(anna.errors.ok()) << anna.errors.text;
    const ToolResult r = onServer({"db", "load", folder().string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "another user is writing to the database")) << r.err;
    step.commit();
    ASSERT_TRUE(anna.errors.ok()) << anna.errors.text;
  }
  EXPECT_EQ(sqlValue(conninfo_, "SELECT count(*) FROM bidnames"), "0") << "nothing was loaded";

  std::unique_ptr<engine::StorageEngine> loader = engine::connectPostgres(conninfo_);
  engine::StorageEngine::OpenStatus status;
  loader->open(anna.BDM, status);
  engine::Transaction loading(*loader);
  loader->keepOtherWritersOut();
  addMaster("Z2");
  EXPECT_EQ(anna.errors.code, err::Busy);
  loading.rollback();
  addMaster("Z2");
  EXPECT_TRUE(anna.errors.ok()) << anna.errors.text;
  anna.closeAll();
}

}  // namespace
}  // namespace kostra::testing
