// kostra db init / load / dump against a PostgreSQL server of the test's own:
// a folder loaded and dumped again holds the same live records byte for
// byte and in the same order, read straight from the data files and the
// tables; refusals write nothing; a password in the connection string never
// shows.

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/engine/shared_pg_server.h"
#include "data/file_format.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The live records of a data file in slot order, read from its bytes.
struct RawData {
  std::vector<Bytes> live;
  uint32_t deleted = 0;
};

RawData rawData(const fs::path& path) {
  const std::string bytes = readFile(path);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t slots = format::get32(p + format::at::Records);
  const uint32_t length = format::get16(p + format::at::RecordLength);
  const uint32_t first = format::get32(p + format::at::FirstRecord);
  RawData out;
  for (uint32_t n = 0; n < slots; ++n) {
    const uint8_t* slot = p + first + size_t{n} * length;
    if (slot[0] & format::StatusDeleted) ++out.deleted;
    else out.live.emplace_back(slot + format::PrefixSize, slot + length);
  }
  return out;
}

// Every record of a table in record-number order, read with plain SQL.
std::vector<Bytes> tableRecords(const std::string& conninfo, const std::string& table) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  // The table names are the test's own.
  const std::string sql = "SELECT record FROM " + table + " ORDER BY recno";
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr,
                                                                nullptr, 1),
                                                   PQclear);
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r.get()));
  std::vector<Bytes> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const auto* v = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 0));
    out.emplace_back(v, v + PQgetlength(r.get(), i, 0));
  }
  return out;
}

void execute(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r.get()));
}

const char* const Tables[] = {"bdmaster", "estimate", "codata", "bidnames", "custmrs"};
const char* const DataNames[] = {"BDMASTER.DAT", "ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"};

class DbTool : public ToolTest {
 protected:
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    conninfo_ = server->freshDatabase();
    ::setenv("KOSTRA_DATABASE", conninfo_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KOSTRA_DATABASE"); }

  // A text field's bytes set as they are, whatever they are.
  static void setBytes(const Field& f, uint8_t* record, const Bytes& bytes) {
    ASSERT_EQ(bytes.size(), static_cast<size_t>(f.length()));
    std::memcpy(record + f.offset(), bytes.data(), bytes.size());
  }

  // Master items whose descriptions hold every byte value and whose numbers
  // hold control and high bytes; two of them deleted again. Lines that
  // share masters (a key with duplicates), two companies of one number,
  // amounts of -0 and of bits no decimal figure keeps.
  void fillFolder() {
    MasterFile& m = k->BDM;
    for (int i = 0; i < 13; ++i) {
      m.clear();
      Bytes number{static_cast<uint8_t>(i), 0x01, 0xFF, 0x80, static_cast<uint8_t>(0xE0 + i), ' '};
      setBytes(m.MASTER, m.record(), number);
      Bytes description(20);
      for (int b = 0; b < 20; ++b) description[static_cast<size_t>(b)] = static_cast<uint8_t>((i * 20 + b) % 256);
      setBytes(m.MDESCR, m.record(), description);
      m.MTYPE = "M";
      m.MQTY = i;
      m.MAMT = i == 3 ? -0.0 : 1.25 * i + 1e-300 * i;
      m.add();
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    }
    for (const uint8_t gone : {uint8_t{2}, uint8_t{7}}) {
      m.clear();
      setBytes(m.MASTER, m.record(), Bytes{gone, 0x01, 0xFF, 0x80, static_cast<uint8_t>(0xE0 + gone), ' '});
      m.get(m.MASKY);
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
      m.remove();
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    }
    addName("00100", "SCHOOL GYM");
    addName("00200", "FIRE STATION");
    // The last line takes the slot of the deleted first one: first among
    // the lines of its master, last in the estimate.
    addLine("00200", "2", 1, "A1", "M", "STEEL", 2, 10);
    addLine("00100", "1", 1, "A1", "B", "BID", 1, 100);
    addLine("00100", "1", 2, "A1", "L", "LABOR", 3, 20);
    k->EST.ESTNO = "00200";
    k->EST.ESTITM = "2";
    k->EST.ESTORD = 1;
    k->EST.get(k->EST.ESTKY);
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    k->EST.remove();
    addLine("00200", "3", 1, "A1", "E", "CRANE", 1, 500);
    addCompany("01", "ACME BUILDERS");
    addCompany("01", "ACME BUILDERS WEST");
    addCustomer("C1", "CITY OF SPRINGFIELD");
    CustomerFile& c = k->CUS;
    c.clear();
    c.CUSTNO = "C2";
    Bytes name(40);
    for (int b = 0; b < 40; ++b) name[static_cast<size_t>(b)] = static_cast<uint8_t>(255 - b);
    setBytes(c.CUSTNAM, c.record(), name);
    c.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }

  std::vector<RawData> folderData(const fs::path& folder) const {
    std::vector<RawData> out;
    for (const char* name : DataNames) out.push_back(rawData(folder / name));
    return out;
  }

  ToolResult db(const std::vector<std::string>& args) {
    std::vector<std::string> words{"db"};
    words.insert(words.end(), args.begin(), args.end());
    return tool(words);
  }

  // The descriptions of a master's lines, in the order of the key by master.
  static std::vector<std::string> linesOfMaster(DataFiles& files, const std::string& master) {
    EstimateFile& e = files.EST;
    e.clear();
    e.ESTMAST = master;
    e.setAt(e.ESTMASKY);
    std::vector<std::string> out;
    for (e.next(); files.errors.ok() && e.ESTMAST.text().rfind(master, 0) == 0; e.next())
      out.push_back(e.ESTDESCR.text());
    return out;
  }

  size_t storedRecords() const {
    size_t n = 0;
    for (const char* t : Tables) n += tableRecords(conninfo_, t).size();
    return n;
  }

  std::string conninfo_;
};

TEST_F(DbTool, LoadThenDumpKeepsEveryLiveRecordByteForByteInOrder) {
  fillFolder();
  closeFiles();
  const std::vector<RawData> source = folderData(folder());
  reopen();
  ASSERT_EQ(source[0].deleted, 2u);

  ToolResult r = db({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "BDMASTER.DAT: table made")) << r.out;
  r = db({"init"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "CUSTMRS.DAT: table there already")) << r.out;

  r = db({"load", folder().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "loaded 20 records")) << r.out;
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tableRecords(conninfo_, Tables[i]), source[i].live) << Tables[i];

  const fs::path out = folder() / "copy" / "office";
  r = db({"dump", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "dumped 20 records")) << r.out;
  const std::vector<RawData> dumped = folderData(out);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(dumped[i].live, source[i].live) << DataNames[i];
    EXPECT_EQ(dumped[i].deleted, 0u) << DataNames[i];
  }

  const ToolResult check = runKostra(out, {"check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(has(check.out, "all data files are sound")) << check.out;

  // The program's own reading: the lines of one master, a key with
  // duplicates, come in the same order from the source and from the dump.
  closeFiles();
  DataFiles original(folder()), copy(out);
  EXPECT_EQ(linesOfMaster(copy, "A1"), linesOfMaster(original, "A1"));
  EXPECT_EQ(linesOfMaster(copy, "A1").size(), 3u);
  original.closeAll();
  copy.closeAll();
  reopen();
}

TEST_F(DbTool, LoadIntoATableThatHoldsARecordIsRefusedWithNothingWritten) {
  fillFolder();
  ASSERT_EQ(db({"init"}).status, 0);
  {
    // One customer stored by another program before the load.
    CustomerFile customers;
    auto engine = engine::connectPostgres(conninfo_);
    engine::StorageEngine::OpenStatus status;
    engine::Table* t = engine->open(customers, status);
    ASSERT_NE(t, nullptr);
    customers.clear();
    customers.CUSTNO = "EARLY";
    ASSERT_TRUE(t->add(customers.record()).ok());
  }
  const ToolResult r = db({"load", folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "not empty")) << r.err;
  EXPECT_TRUE(has(r.err, "CUSTMRS.DAT: 1 record")) << r.err;
  EXPECT_EQ(storedRecords(), 1u);
}

TEST_F(DbTool, LoadRefusalsWriteNothing) {
  fillFolder();
  // No tables yet.
  ToolResult r = db({"load", folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "kostra db init")) << r.err;

  ASSERT_EQ(db({"init"}).status, 0);
  // The program has the folder open.
  r = runKostra(folder(), {"db", "load", folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "FILE IS ALREADY LOCKED")) << r.err;

  // A folder without the data files.
  const fs::path empty = folder() / "empty";
  fs::create_directory(empty);
  r = db({"load", empty.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "BDMASTER.DAT is not in")) << r.err;
  EXPECT_TRUE(fs::is_empty(empty));

  // Another load is running.
  {
    auto other = engine::connectPostgres(conninfo_);
    ASSERT_TRUE(other->tryLock("kostra db load"));
    r = db({"load", folder().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "another kostra db load")) << r.err;
    EXPECT_EQ(storedRecords(), 0u);
  }

  // A second load, after a first one that went in.
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  const size_t stored = storedRecords();
  r = db({"load", folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "BDMASTER.DAT: 11 records")) << r.err;
  EXPECT_EQ(storedRecords(), stored);
}

// A folder whose record bytes give two master items one number (its key
// file still lists them apart): the load names the later record and stores
// nothing of any file.
TEST_F(DbTool, ALoadOfAUniqueValueHeldTwiceNamesTheRecordAndWritesNothing) {
  addName("00100", "SCHOOL GYM");
  MasterFile& m = k->BDM;
  for (const char* number : {"A1", "B1", "C1"}) {
    m.clear();
    m.MASTER = number;
    m.MTYPE = "M";
    m.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }
  closeFiles();
  const fs::path data = folder() / "BDMASTER.DAT";
  std::string bytes = readFile(data);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t second = format::get32(p + format::at::FirstRecord) + format::get16(p + format::at::RecordLength) +
                        format::PrefixSize + static_cast<size_t>(m.MASTER.offset());
  ASSERT_EQ(bytes.substr(second, 2), "B1");
  bytes.replace(second, 2, "A1");
  writeFile(data, bytes);
  reopen();

  ASSERT_EQ(db({"init"}).status, 0);
  const ToolResult r = db({"load", folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "BDMASTER.DAT: record 2 holds a value of a unique key")) << r.err;
  EXPECT_EQ(storedRecords(), 0u);
}

TEST_F(DbTool, DumpGoesOnlyIntoANewOrEmptyFolder) {
  ASSERT_EQ(db({"init"}).status, 0);
  const fs::path used = folder() / "used";
  fs::create_directory(used);
  writeFile(used / "notes.txt", "bid day friday");
  ToolResult r = db({"dump", used.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "is not empty")) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(used), fs::directory_iterator()), 1);
  EXPECT_EQ(readFile(used / "notes.txt"), "bid day friday");

  r = db({"dump", (used / "notes.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "is not a folder")) << r.err;

  // An empty database dumps as five empty files the program opens.
  const fs::path fresh = folder() / "fresh";
  fs::create_directory(fresh);
  r = db({"dump", fresh.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const RawData& d : folderData(fresh)) EXPECT_TRUE(d.live.empty());
  EXPECT_EQ(runKostra(fresh, {"check"}).status, 0);
}

TEST_F(DbTool, ADumpThatFailsHalfwayTakesBackWhatItWrote) {
  fillFolder();
  ASSERT_EQ(db({"init"}).status, 0);
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  // A customer row too short for the data file, stored round the table's
  // own checks: the dump has written four files when it meets it.
  execute(conninfo_, "ALTER TABLE custmrs DROP CONSTRAINT custmrs_record_check");
  execute(conninfo_, "ALTER TABLE custmrs DROP CONSTRAINT kostra_k1_of_record");
  execute(conninfo_, "INSERT INTO custmrs (version, record, k1) VALUES (1, '\\x00', '\\x5a5a5a5a5a5a5a5a5a5a')");

  const fs::path made = folder() / "made", empty = folder() / "empty";
  fs::create_directory(empty);
  for (const fs::path& out : {made, empty}) {
    const ToolResult r = db({"dump", out.string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "CUSTMRS.DAT")) << r.err;
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_empty(empty));
}

TEST_F(DbTool, ADumpKilledHalfwayLeavesNoDataFileInItsFolder) {
  fillFolder();
  ASSERT_EQ(db({"init"}).status, 0);
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  closeFiles();
  // Another session holds the customers' table, so the dump waits there
  // with the other four files written.
  std::unique_ptr<PGconn, void (*)(PGconn*)> holder(PQconnectdb(conninfo_.c_str()), PQfinish);
  for (const char* sql : {"BEGIN", "LOCK TABLE custmrs IN ACCESS EXCLUSIVE MODE"})
    PQclear(PQexec(holder.get(), sql));

  const fs::path out = folder() / "out";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(KOSTRA_EXECUTABLE, KOSTRA_EXECUTABLE, "db", "dump", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(out / ".kostra-dump" / "CUSTMRS.DAT") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  PQclear(PQexec(holder.get(), "ROLLBACK"));

  ASSERT_TRUE(fs::exists(out / ".kostra-dump" / "BIDNAMES.DAT")) << "the dump did not get as far as the customers";
  for (const char* name : DataNames) EXPECT_FALSE(fs::exists(out / name)) << name;
  // The folder is not empty, so a second dump says so rather than mixing in.
  const ToolResult again = runKostra(folder(), {"db", "dump", out.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(has(again.err, "holds .kostra-dump, left by a dump that was cut short")) << again.err;
  reopen();
}

TEST_F(DbTool, DumpOfADatabaseWithoutTablesLeavesNoFolder) {
  const fs::path out = folder() / "out";
  const ToolResult r = db({"dump", out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "kostra db init")) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(DbTool, APasswordInTheConnectionStringNeverShows) {
  const std::string secret = "Pw-7f3Kq9x";
  const std::string strings[] = {
      // No server there.
      "host=/nonexistent-kostra-socket user=kostra dbname=office password=" + secret,
      "postgresql://kostra:" + secret + "@127.0.0.1:1/office",
      // The password written in URI escapes.
      "postgresql://kostra:Pw%2D7f3Kq9x@127.0.0.1:1/office",
      // The server is there; the database or the role is not.
      conninfo_ + " dbname=kostra_absent password=" + secret,
      conninfo_ + " user=nobody_here password='" + secret + "'",
      // Strings libpq cannot read.
      "postgresql://kostra:" + secret + "@[::1/office",
      "host=db.office password='" + secret,
  };
  for (const std::string& s : strings) {
    ::setenv("KOSTRA_DATABASE", s.c_str(), 1);
    for (const char* verb : {"init", "load", "dump"}) {
      std::vector<std::string> args{verb};
      if (std::string(verb) != "init") args.push_back((folder() / "out").string());
      if (std::string(verb) == "load") args.back() = folder().string();
      const ToolResult r = db(args);
      SCOPED_TRACE(s + " / " + verb);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_FALSE(r.err.empty());
      for (const std::string& shown : {r.out, r.err, readFile(folder() / "KOSTRA.ERR")}) {
        EXPECT_FALSE(has(shown, "7f3Kq9")) << shown;
        EXPECT_FALSE(has(shown, "%2D7f")) << shown;
      }
      EXPECT_FALSE(fs::exists(folder() / "out"));
    }
  }
  // Where the server is named, the message says which.
  ::setenv("KOSTRA_DATABASE", strings[1].c_str(), 1);
  EXPECT_TRUE(has(db({"init"}).err, "database office on host 127.0.0.1"));
}

// With KOSTRA_DATABASE set, the tools that read and write records, and the
// history, work on the database, whatever the folder holds; check, which
// works on the folder's own files, says that it works on the folder.
TEST_F(DbTool, RecordToolsWorkOnTheDatabaseAndFolderToolsSaySo) {
  addMaster("CONC", "M", "CONCRETE", "CY", 1, 100);
  closeFiles();
  ASSERT_EQ(db({"init"}).status, 0);
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  reopen();
  addMaster("FOLDER", "M", "ONLY IN THE FOLDER", "EA", 1, 1);
  closeFiles();

  writeFile(at("rows.csv"), "number,type,description,unit,quantity,amount\nSTEEL,M,STEEL BAR,LB,1,2.5\n");
  EXPECT_EQ(tool({"import", "master", "--csv", at("rows.csv").string()}).status, 0);
  const ToolResult exported = tool({"export", "master", "--csv"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(has(exported.out, "CONCRETE")) << exported.out;
  EXPECT_TRUE(has(exported.out, "STEEL BAR")) << exported.out;
  EXPECT_FALSE(has(exported.out, "ONLY IN THE FOLDER")) << exported.out;
  EXPECT_EQ(tableRecords(conninfo_, "bdmaster").size(), 2u) << "the import went into the database";

  const ToolResult checked = tool({"check"});
  EXPECT_TRUE(has(checked.err, "not on the database KOSTRA_DATABASE names")) << checked.err;
  const ToolResult history = tool({"history"});
  EXPECT_TRUE(has(history.out, "BDMASTER.DAT record 2 added")) << "the import, as the server kept it: " << history.out;
  EXPECT_FALSE(has(history.out, "ONLY IN THE FOLDER")) << history.out;
  ::unsetenv("KOSTRA_DATABASE");
  EXPECT_FALSE(has(tool({"check"}).err, "KOSTRA_DATABASE")) << "no note without a database";
}

// The versions an export writes are the record's bytes, the same in the
// folder and in the database; an import of an export made before another
// session's save refuses to write over it.
TEST_F(DbTool, AnImportBesideASaveWritesNothingOverIt) {
  addMaster("CONC", "M", "CONCRETE", "CY", 1, 100);
  addMaster("STEEL", "M", "STEEL BAR", "LB", 1, 2.5);
  ::unsetenv("KOSTRA_DATABASE");
  const ToolResult inFolder = tool({"export", "master", "--csv"});
  ::setenv("KOSTRA_DATABASE", conninfo_.c_str(), 1);
  closeFiles();
  ASSERT_EQ(db({"init"}).status, 0);
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  reopen();
  const ToolResult exported = tool({"export", "master", "--csv", "--out", "master.csv"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(readFile(at("master.csv")), inFolder.out);

  {
    // Another estimator saves CONCRETE at 4242 while the file is edited.
    MasterFile m;
    auto engine = engine::connectPostgres(conninfo_);
    engine::StorageEngine::OpenStatus status;
    engine::Table* t = engine->open(m, status);
    ASSERT_NE(t, nullptr);
    m.MASTER = "CONC";
    std::optional<engine::Row> row = t->readByKey(0, m.MASKY.valueOf(m.record()));
    ASSERT_TRUE(row);
    std::memcpy(m.record(), row->record.data(), row->record.size());
    m.MAMT = 4242;
    ASSERT_TRUE(t->change(row->recno, row->version, m.record()).ok());
  }
  std::string csv = readFile(at("master.csv"));
  for (const char* from : {",100,", ",2.5,"}) csv.replace(csv.find(from), std::string(from).size(), ",17.25,");
  writeFile(at("master.csv"), csv);
  const std::vector<Bytes> before = tableRecords(conninfo_, "bdmaster");
  ToolResult r = tool({"import", "master", "--csv", "master.csv", "--replace-existing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "master.csv:2: number CONC changed since the export")) << r.err;
  EXPECT_FALSE(has(r.err, "STEEL")) << r.err;
  EXPECT_EQ(tableRecords(conninfo_, "bdmaster"), before);

  r = tool({"import", "master", "--csv", "master.csv", "--replace-existing", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "2 changed")) << r.out;
}

// Only kostra db init makes the tables: a database without them (a
// mistyped name) is refused by the program and every tool, which make none.
TEST_F(DbTool, ADatabaseWithoutTheTablesIsRefusedAndGetsNone) {
  writeFile(at("rows.csv"), "number,type,description,unit,quantity,amount\nSTEEL,M,STEEL BAR,LB,1,2.5\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import", "master", "--csv", at("rows.csv").string()}, {"export", "master", "--csv"}}) {
    const ToolResult r = tool(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(has(r.err, "it has no tables of KOSTRA; run kostra db init")) << r.err;
  }
  closeFiles();
  const ToolResult program = runKostra(folder(), {});
  reopen();
  EXPECT_EQ(program.status, 1);
  EXPECT_TRUE(has(program.err, "run kostra db init")) << program.err;
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo_.c_str()), PQfinish);
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(
      PQexec(c.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), PQclear);
  EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "0");
}

// db init makes the roles; a login of the read role exports and prints but
// every writing tool refuses with status 1; kostra db holds lists who holds
// what since when, and db release ends a hold.
TEST_F(DbTool, RolesHoldsAndRelease) {
  addMaster("CONC", "M", "CONCRETE", "CY", 1, 100);
  addName("00100", "SCHOOL GYM");
  closeFiles();
  ToolResult r = db({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string database = conninfo_.substr(conninfo_.rfind("dbname=") + 7);
  EXPECT_TRUE(has(r.out, "roles: " + database + "_read reads, " + database + "_write reads and writes")) << r.out;
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  execute(conninfo_, "CREATE ROLE vera_" + database + " LOGIN IN ROLE " + database + "_read");
  reopen();

  const std::string owner = conninfo_;
  ::setenv("KOSTRA_DATABASE", (owner + " user=vera_" + database).c_str(), 1);
  EXPECT_EQ(tool({"export", "master", "--csv"}).status, 0);
  writeFile(at("rows.csv"), "number,type,description,unit,quantity,amount\nSTEEL,M,STEEL BAR,LB,1,2.5\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import", "master", "--csv", at("rows.csv").string()},
           {"reprice", "--estimate", "00100"},
           {"copy", "estimate", "--from", "00100", "--to", "00200"}}) {
    r = tool(args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_TRUE(has(r.err, "this login may only read the records; nothing was written")) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(tool({"reprice", "--estimate", "00100", "--dry-run"}).status, 0) << "a dry run only reads";
  EXPECT_EQ(db({"release", "--estimate", "00100"}).status, 1);
  ::setenv("KOSTRA_DATABASE", owner.c_str(), 1);

  EXPECT_EQ(db({"holds"}).out, "nothing is held\n");
  auto holder = std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database");
  ASSERT_TRUE(holder->holdEstimate("00100"));
  r = db({"holds"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("^kostra estimate 00100  kostra  since 20[0-9-]{8} [0-2][0-9]:[0-5][0-9]\n$")))
      << r.out;
  // An import into the held estimate is refused as that.
  writeFile(at("lines.csv"), "item,order,type,description,unit,quantity,amount\n1,1,B,BID,EA,1,5\n");
  r = tool({"import", "estimate", "--estimate", "00100", "--csv", at("lines.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("lines.csv: estimate 00100 is in use by kostra since [0-2][0-9]:[0-5][0-9]; "
                                                  "nothing was imported\n$")))
      << r.err;
  r = db({"release", "--estimate", "00100"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "released estimate 00100, held by kostra (told at their next key)\n");
  EXPECT_EQ(db({"release", "--estimate", "00100"}).status, 1);
  EXPECT_EQ(db({"holds"}).out, "nothing is held\n");
}

// A read-only login can neither break a hold with a notice of its own nor
// keep an estimate busy with a lock of the server taken under the key it saw.
TEST_F(DbTool, AStraySessionNeitherBreaksNorBlocksAHold) {
  addName("00200", "FIRE STATION");
  addName("00300", "DEPOT");
  closeFiles();
  ASSERT_EQ(db({"init"}).status, 0);
  ASSERT_EQ(db({"load", folder().string()}).status, 0);
  const std::string database = conninfo_.substr(conninfo_.rfind("dbname=") + 7);
  execute(conninfo_, "CREATE ROLE mal_" + database + " LOGIN IN ROLE " + database + "_read");
  reopen();
  std::unique_ptr<PGconn, void (*)(PGconn*)> stray(PQconnectdb((conninfo_ + " user=mal_" + database).c_str()),
                                                   PQfinish);
  ASSERT_EQ(PQstatus(stray.get()), CONNECTION_OK);
  auto strayRuns = [&](const std::string& sql) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(stray.get(), sql.c_str()), PQclear);
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK || PQresultStatus(r.get()) == PGRES_COMMAND_OK;
  };
  auto ownerReads = [&](const std::string& sql) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo_.c_str()), PQfinish);
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    return PQntuples(r.get()) ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
  };

  auto holder = std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database");
  ASSERT_TRUE(holder->holdEstimate("00200"));
  EXPECT_FALSE(holder->holdBroken("00200"));  // from here on it hears the notices
  const std::string pid = ownerReads("SELECT pid FROM kostra_holders() WHERE name = 'kostra estimate 00200'");
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(strayRuns("SELECT pg_notify('kostra_holds', '" + pid + " kostra estimate 00200')"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the notice to reach the holder's socket
  EXPECT_FALSE(holder->holdBroken("00200")) << "a notice alone breaks nothing";
  EXPECT_TRUE(has(db({"holds"}).out, "kostra estimate 00200")) << "the hold is still there";

  // The key a lock of the server marking the name busy would have had,
  // taken for good by the stray session: the hold is taken all the same.
  const std::string key = ownerReads(
      "SELECT hashtextextended('kostra hold kostra estimate 00300', (SELECT seed FROM kostra_secret LIMIT 1))");
  ASSERT_TRUE(strayRuns("SELECT pg_advisory_lock(" + key + ")"));
  EXPECT_FALSE(strayRuns("SELECT 1 FROM kostra_hold_names FOR UPDATE")) << "the busy rows are the program's";
  auto other = std::make_unique<Database>(engine::connectPostgres(conninfo_), "the test's database");
  EXPECT_TRUE(other->holdEstimate("00300"));
  const ToolResult released = db({"release", "--estimate", "00300"});
  EXPECT_EQ(released.status, 0) << released.err;

  // A real release is still told.
  ASSERT_EQ(db({"release", "--estimate", "00200"}).status, 0);
  bool told = false;
  for (int tries = 0; tries < 50 && !told; ++tries) {
    told = holder->holdBroken("00200");
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(told);
}

TEST_F(DbTool, UsageAndAMissingSetting) {
  EXPECT_EQ(db({}).status, 2);
  EXPECT_EQ(db({"frob"}).status, 2);
  EXPECT_EQ(db({"load"}).status, 2);
  EXPECT_EQ(db({"init", "extra"}).status, 2);
  const ToolResult help = db({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(has(help.out, "kostra db dump FOLDER")) << help.out;
  ::unsetenv("KOSTRA_DATABASE");
  const ToolResult r = db({"init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "KOSTRA_DATABASE is not set")) << r.err;
}

}  // namespace
}  // namespace kostra::testing
