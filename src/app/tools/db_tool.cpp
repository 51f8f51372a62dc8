// kostra db init | load FOLDER | dump FOLDER: the tables of the shared
// database, and an installation's five data files copied into it and out of
// it again.
//
// Records keep their order, not their numbers: a load adds the live records
// of each file in record-number order, a dump writes the stored ones in the
// same order into new files, so both number them anew from the next free
// number (1 in a new table or file), and every key lists equal values in the
// order it did before. The history goes with them, its record numbers made
// those of the copy.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "app/database_setting.h"
#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/history_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/database.h"
#include "data/os_file.h"
#include "data/records.h"

namespace kostra::tools {
namespace {

namespace fs = std::filesystem;
using engine::StorageEngine;
using engine::Table;

// Rows read from the database at a time.
constexpr size_t PageRows = 1000;
// Held by a load for its whole run, so two loads cannot both find the
// database empty.
constexpr const char* LoadLock = "kostra db load";
// Where a dump makes its files before they go into the dump folder.
constexpr const char* WorkFolder = ".kostra-dump";

// The connection to the database KOSTRA_DATABASE names. Its messages name
// the database and host at most.
std::unique_ptr<StorageEngine> connectDatabase() {
  if (databaseSetting().empty())
    throw ToolError("KOSTRA_DATABASE is not set: give it the connection string of the database "
                    "(postgresql://HOST/DATABASE)");
  try {
    return engineFromSetting().engine;
  } catch (const DatabaseUnreachable& e) {
    throw ToolError(e.what());
  }
}

std::string records(uint32_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

void throwOnError(DataFile& f) {
  if (!f.errors().ok()) throw ToolError(f.messageName() + ": " + f.errors().text);
}

// The stored table of every data file; a missing one or one of another
// layout is refused before anything is read or written.
std::vector<Table*> openTables(StorageEngine& db, DataFiles& files) {
  std::vector<Table*> out;
  for (DataFile* f : files.inOpeningOrder()) {
    StorageEngine::OpenStatus status;
    Table* t = db.open(*f, status);
    if (status == StorageEngine::OpenStatus::Missing)
      throw ToolError("the database has no table for " + f->fileName() + ": kostra db init makes the tables");
    if (status == StorageEngine::OpenStatus::DeclarationDiffers)
      throw ToolError("the database's table for " + f->fileName() + " holds records of another layout");
    out.push_back(t);
  }
  return out;
}

// ---- init

struct RoleNames {
  std::string read, write;
};

// The group roles of the office: as given, else named after the database
// (and the schema, where it is not public), as roles are the server's and
// not the database's.
RoleNames roleNames(StorageEngine& db, const std::optional<std::string>& read, const std::optional<std::string>& write) {
  std::string base = db.officeName();
  return {read.value_or(base + "_read"), write.value_or(base + "_write")};
}

void refuseWithoutHolds(StorageEngine& db) {
  if (const std::string why = db.missingForProgram(); !why.empty()) throw ToolError("the database: " + why + "; run kostra db init");
}

int init(const std::optional<std::string>& readRole, const std::optional<std::string>& writeRole) {
  DataFiles files(fs::current_path());  // the declarations only: no file is opened
  std::unique_ptr<StorageEngine> db = connectDatabase();
  std::vector<DataFile*> missing;
  for (DataFile* f : files.inOpeningOrder()) {
    StorageEngine::OpenStatus status;
    db->open(*f, status);
    if (status == StorageEngine::OpenStatus::DeclarationDiffers)
      throw ToolError("the database's table for " + f->fileName() +
                      " holds records of another layout; no table was made");
    if (status == StorageEngine::OpenStatus::Missing) missing.push_back(f);
  }
  for (DataFile* f : files.inOpeningOrder()) {
    const bool make = std::find(missing.begin(), missing.end(), f) != missing.end();
    if (make) db->create(*f);
    std::cout << f->fileName() << ": " << (make ? "table made" : "table there already") << "\n";
  }
  db->prepareHolds();
  std::cout << "the holds of the estimates: ready\n";
  const RoleNames roles = roleNames(*db, readRole, writeRole);
  try {
    db->grantRoles(roles.read, roles.write);
  } catch (const engine::EngineFailure& e) {
    throw ToolError(std::string("the tables are made, but not the roles ") + roles.read + " and " + roles.write +
                    ": " + e.what() + " (kostra db init again, as a login that may make roles)");
  }
  std::cout << "roles: " << roles.read << " reads, " << roles.write
            << " reads and writes (grant one of them to each estimator's login)\n";
  return 0;
}

// ---- holds

int holds() {
  std::unique_ptr<StorageEngine> db = connectDatabase();
  refuseWithoutHolds(*db);
  const std::vector<engine::LockHolder> all = db->holders();
  for (const engine::LockHolder& h : all)
    std::cout << h.name << "  " << h.user << "  since " << Database::localTime(h.since, "%Y-%m-%d %H:%M") << "\n";
  if (all.empty()) std::cout << "nothing is held\n";
  return 0;
}

int release(const std::string& estimate) {
  std::unique_ptr<StorageEngine> db = connectDatabase();
  refuseWithoutHolds(*db);
  if (!db->mayWriteRecords()) throw ToolError("this login may only read: it cannot release a hold");
  const std::string name = Database::holdNameOf(estimate);
  const std::optional<std::string> holder = db->breakHold(name);
  if (!holder) throw ToolError("estimate " + estimate + " is not held");
  std::cout << "released estimate " << estimate << ", held by " << *holder << " (told at their next key)\n";
  return 0;
}

// ---- the history

// Each file's record numbers, from those of the store copied from to those
// of the copy.
using Renumbering = std::map<std::string, std::map<uint32_t, uint32_t>>;

// The history's record numbers made those of the copy: a record copied
// takes its new number; one that was deleted before the copy takes a number
// above every new one of its file (the same at every mention, in the order
// of the old numbers). A folder gives such a number to its next addition
// again, as it does any deleted record's; the server never does: a load sets
// each table's numbering past every number its history names.
void renumber(std::vector<HistoryEntry>& entries, Renumbering& numbers) {
  std::map<std::string, std::set<uint32_t>> gone;
  for (const HistoryEntry& e : entries)
    for (const HistoryChange& c : e.changes)
      if (!numbers[c.file].count(c.recno)) gone[c.file].insert(c.recno);
  for (const auto& [file, recnos] : gone) {
    std::map<uint32_t, uint32_t>& to = numbers[file];
    uint32_t next = 0;
    for (const auto& [from, number] : to) next = std::max(next, number);
    for (uint32_t recno : recnos) to[recno] = ++next;
  }
  for (HistoryEntry& e : entries)
    for (HistoryChange& c : e.changes) c.recno = numbers[c.file][c.recno];
}

// ---- load

// The live records of a file in record-number order, found through its first
// key; a key that does not list every record the header counts is refused.
std::vector<uint32_t> recordNumbers(DataFile& f, const fs::path& folder) {
  std::vector<uint32_t> numbers;
  f.clear();
  f.set(*f.keys().front());
  throwOnError(f);
  while (!f.eof()) {
    f.next();
    throwOnError(f);
    numbers.push_back(f.pointer());
  }
  std::sort(numbers.begin(), numbers.end());
  const bool whole = std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end() &&
                     numbers.size() == f.records();
  if (!whole)
    throw ToolError(f.fileName() + ": its key file does not list every record once; kostra check --repair in " +
                    folder.string() + " mends it. Nothing was loaded");
  return numbers;
}

// The file's live records into its table in one stream, in record-number
// order; false when a value of a unique key came twice (nothing stored).
bool copyFile(DataFile& f, Table& t, const std::vector<uint32_t>& numbers) {
  Progress progress("loading " + f.fileName() + ":", "records", numbers.size());
  size_t at = 0;
  const engine::WriteStatus s = t.addAll([&]() -> const uint8_t* {
    if (at == numbers.size()) return nullptr;
    progress.step();
    f.get(numbers[at++]);
    throwOnError(f);
    return f.record();
  });
  return s == engine::WriteStatus::Ok;
}

// After a refused stream, the record that holds a unique key's value an
// earlier one holds, found by adding the records one by one (all of it
// rolled back): its number for the message.
[[noreturn]] void refuseDuplicate(StorageEngine& db, const std::vector<DataFile*>& files,
                                  const std::vector<Table*>& tables, const fs::path& folder) {
  engine::Transaction again(db);
  for (size_t i = 0; i < files.size(); ++i) {
    DataFile& f = *files[i];
    for (uint32_t recno : recordNumbers(f, folder)) {
      f.get(recno);
      throwOnError(f);
      if (tables[i]->add(f.record()).status == engine::WriteStatus::DuplicateKey)
        throw ToolError(f.fileName() + ": record " + std::to_string(recno) +
                        " holds a value of a unique key that an earlier record holds too (kostra check lists "
                        "them). Nothing was loaded");
    }
  }
  throw ToolError("a value of a unique key is held twice (kostra check lists them). Nothing was loaded");
}

// The number the server gave each record of a stream, by the folder's number:
// a stream is stored in its order into an empty table, so the table's
// records in number order are the stream's.
std::map<uint32_t, uint32_t> storedNumbers(const DataFile& f, Table& t, const std::vector<uint32_t>& numbers) {
  std::map<uint32_t, uint32_t> stored;
  const std::vector<uint32_t> given = t.numbers();
  size_t at = 0;
  for (; at < numbers.size() && at < given.size(); ++at) stored[numbers[at]] = given[at];
  if (at != numbers.size() || given.size() != numbers.size())
    throw ToolError(f.fileName() + ": records were added by another user while it was loaded. Nothing was loaded");
  return stored;
}

// The load's own additions are not kept in the server's history when the
// tables' owner loads: the folder's history (or none) stands for them. Only
// the owner may put a folder's history in place of the server's own; for
// another login the server keeps the additions as that login's. Whether
// they are left out.
bool leaveOutOfHistory(StorageEngine& db, const fs::path& folder, bool folderHasHistory) {
  if (db.keepsHistory() && db.leaveOutOfHistory()) return true;
  if (!folderHasHistory) return false;
  throw ToolError("the history of " + folder.string() + " is loaded only by the owner of the tables (the login "
                  "that ran kostra db init), so that no one else can write who changed what. Nothing was loaded");
}

// No other user writes a record from the count that finds the tables empty
// to the commit: what is loaded, and its history, stay the database's first.
void keepOthersOut(StorageEngine& db) {
  try {
    db.keepOtherWritersOut();
  } catch (const engine::EngineBusy&) {
    throw ToolError("another user is writing to the database; a load goes only into empty tables, with no one "
                    "writing meanwhile. Nothing was loaded");
  }
}

int load(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw ToolError(folder.string() + " is not a folder");
  ToolRun run(folder, "-");  // the declarations outlive the connection, which keeps them
  Kostra& k = run.k();
  // The files beside the five may be missing from an earlier installation's
  // folder: opening makes them empty, and their tables stay empty.
  for (DataFile* f : k.theFive())
    if (!fs::exists(folder / f->fileName()))
      throw ToolError(f->fileName() + " is not in " + folder.string() +
                      ": a load takes the folder of an installation's five data files");
  std::unique_ptr<StorageEngine> db = connectDatabase();
  run.openFolderFiles(ToolRun::Missing::Refuse);
  std::vector<Table*> tables = openTables(*db, k);
  refuseWithoutHolds(*db);
  if (!db->tryLock(LoadLock)) throw ToolError("another kostra db load is filling the database");

  // The folder's history goes with its records: the server then keeps the
  // changes as the folder kept them, and not the load's own additions.
  std::vector<HistoryEntry> history = readHistory(k, folder);
  if (!history.empty() && !db->keepsHistory())
    throw ToolError("the database keeps no history yet, and " + folder.string() + " has one: kostra db init makes "
                    "it. Nothing was loaded");
  engine::Transaction transaction(*db);
  keepOthersOut(*db);
  const auto files = k.inOpeningOrder();
  for (size_t i = 0; i < files.size(); ++i)
    if (const uint32_t n = tables[i]->count())
      throw ToolError("the database is not empty (" + files[i]->fileName() + ": " + records(n) +
                      "); a load goes only into empty tables. Nothing was loaded");
  const bool historyLoaded = leaveOutOfHistory(*db, folder, !history.empty());
  std::vector<uint32_t> loaded;
  Renumbering renumbered;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<uint32_t> numbers = recordNumbers(*files[i], folder);
    if (!copyFile(*files[i], *tables[i], numbers)) {
      transaction.rollback();
      refuseDuplicate(*db, files, tables, folder);
    }
    loaded.push_back(static_cast<uint32_t>(numbers.size()));
    // The numbers the server gave, for the history that names the folder's.
    if (historyLoaded && !history.empty())
      renumbered[files[i]->fileName()] = storedNumbers(*files[i], *tables[i], numbers);
  }
  if (historyLoaded) {
    renumber(history, renumbered);
    db->loadHistory(ServerHistory::rowsOf(history));
  }
  transaction.commit();

  uint32_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::cout << files[i]->fileName() << ": " << records(loaded[i]) << "\n";
    total += loaded[i];
  }
  std::cout << "loaded " << records(total) << " from " << folder.string() << "\n";
  return 0;
}

// ---- dump

// A dump goes into a new folder or an empty one; says whether it made it.
bool prepareFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status s = fs::status(folder, ec);
  if (fs::exists(s)) {
    if (!fs::is_directory(s)) throw ToolError(folder.string() + " is not a folder");
    if (fs::exists(folder / WorkFolder))
      throw ToolError(folder.string() + " holds " + WorkFolder +
                      ", left by a dump that was cut short: remove it, then dump again");
    if (!fs::is_empty(folder)) throw ToolError(folder.string() + " is not empty: a dump goes into a new or empty folder");
    return false;
  }
  if (!fs::create_directories(folder, ec) && ec)
    throw ToolError("cannot make the folder " + folder.string() + ": " + ec.message());
  return true;
}

// What a failed dump wrote goes again: the folder was new or empty.
void removeDump(const fs::path& folder, bool made) {
  std::error_code ec;
  if (made) {
    fs::remove_all(folder, ec);
    return;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

uint32_t dumpFile(DataFile& f, Table& t, std::map<uint32_t, uint32_t>& numbers) {
  f.create();
  throwOnError(f);
  f.setBulk(true);
  uint32_t written = 0;
  Progress progress("dumping " + f.fileName() + ":", "records", t.count());
  for (uint32_t after = 0;;) {
    const std::vector<engine::Row> rows = t.byNumber(after, PageRows);
    if (rows.empty()) break;
    for (const engine::Row& row : rows) {
      progress.step();
      std::memcpy(f.record(), row.record.data(), row.record.size());
      f.clearCurrent();
      f.add();
      if (!f.errors().ok())
        throw ToolError(f.messageName() + ": the database's record " + std::to_string(row.recno) +
                        " cannot be written: " + f.errors().text);
      numbers[row.recno] = ++written;
    }
    after = rows.back().recno;
  }
  f.flush();
  throwOnError(f);
  f.close();
  throwOnError(f);
  return written;
}

// The files of a complete dump moved from the work folder into the dump
// folder, and the moves on disk.
void moveUp(const fs::path& work, const fs::path& folder) {
  std::vector<fs::path> made;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) made.push_back(e.path());
  // The data files last: until they are there, the folder holds no file
  // the program would open.
  std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
    return std::make_pair(a.extension() == ".DAT", a) < std::make_pair(b.extension() == ".DAT", b);
  });
  for (const fs::path& p : made) fs::rename(p, folder / p.filename());
  fs::remove(work);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    throw ToolError("cannot write the folder " + folder.string() + " to disk: " + std::strerror(e));
  }
  ::close(fd);
}

// The history the server keeps, as the folder's (none from a database that
// keeps none: the folder's history begins with its next change).
void writeHistory(StorageEngine& db, const fs::path& work, Renumbering& numbers) {
  if (!db.keepsHistory()) return;
  std::vector<HistoryEntry> entries = ServerHistory::entriesOf(db.history());
  if (entries.empty()) return;
  renumber(entries, numbers);
  if (const int rc = History::writeNew(work, entries))
    throw ToolError("cannot write " + std::string(History::FileName) + " in " + work.string() + ": " + osErrorText(rc));
}

int dump(const fs::path& folder) {
  // The files are made in a work folder inside the dump folder and moved up
  // when all five are complete, so a dump killed halfway leaves no data file
  // that would show an office with some of its records.
  const fs::path work = folder / WorkFolder;
  // The declarations outlive the connection, which keeps them. Everything
  // that can be refused is, before the folder is touched.
  DataFiles files(work);
  // The history is the server's, written apart: not the dump's additions.
  files.history.setEnabled(false);
  std::unique_ptr<StorageEngine> db = connectDatabase();
  std::vector<Table*> tables = openTables(*db, files);
  const bool made = prepareFolder(folder);
  std::vector<uint32_t> dumped;
  try {
    fs::create_directory(work);
    // One consistent view of all five tables, whatever others write meanwhile.
    engine::Transaction snapshot(*db, engine::TransactionKind::Snapshot);
    const auto order = files.inOpeningOrder();
    Renumbering numbers;
    for (size_t i = 0; i < order.size(); ++i)
      dumped.push_back(dumpFile(*order[i], *tables[i], numbers[order[i]->fileName()]));
    writeHistory(*db, work, numbers);
    snapshot.commit();
    moveUp(work, folder);
  } catch (...) {
    files.closeAll();
    removeDump(folder, made);
    throw;
  }
  uint32_t total = 0;
  const auto order = files.inOpeningOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    std::cout << order[i]->fileName() << ": " << records(dumped[i]) << "\n";
    total += dumped[i];
  }
  std::cout << "dumped " << records(total) << " into " << folder.string() << "\n";
  return 0;
}

}  // namespace

const char* const DbUsage =
    "Usage: kostra db init [--read-role NAME] [--write-role NAME]\n"
    "       kostra db load FOLDER\n"
    "       kostra db dump FOLDER\n"
    "       kostra db holds\n"
    "       kostra db release --estimate N\n"
    "\n"
    "The shared database that KOSTRA_DATABASE names, as a PostgreSQL connection\n"
    "string (postgresql://HOST/DATABASE, or keywords such as host=... dbname=...;\n"
    "a password is better kept in ~/.pgpass than in the string).\n"
    "  init   makes the tables of the data files where they are missing,\n"
    "         the table of holds, and two group roles: DATABASE_read, which reads\n"
    "         every record, and DATABASE_write, which also writes (named after\n"
    "         the database, and the schema when it is not public)\n"
    "  load   copies the data files of FOLDER into the empty tables, all of\n"
    "         them or nothing, with their history (KOSTRA.HIS: loaded only by\n"
    "         the tables' owner); refused when any table holds a record\n"
    "  dump   writes the tables as the data files with their key files into\n"
    "         FOLDER, which must be new or empty, and the history the server\n"
    "         keeps as its KOSTRA.HIS\n"
    "  holds  lists the estimates held, by whom and since when\n"
    "  release --estimate N\n"
    "         ends the hold of estimate N (a program that has died holds it no\n"
    "         longer anyway); its holder is told at the next key\n"
    "\n"
    "Records keep their order in every key; deleted records are not copied, and\n"
    "the records are numbered anew from the first free number.\n";

int runDb(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--read-role", "--write-role", "--estimate"}, {}});
  if (a.helpAsked()) {
    std::cout << DbUsage;
    return 0;
  }
  const std::vector<std::string>& p = a.positional();
  if (p.empty()) throw usageError("say what to do: init, load FOLDER or dump FOLDER");
  const std::string& verb = p[0];
  try {
    if (verb != "init" && (a.value("--read-role") || a.value("--write-role")))
      throw usageError("--read-role and --write-role go with init");
    if (verb != "release" && a.value("--estimate")) throw usageError("--estimate goes with release");
    if (verb == "init") {
      if (p.size() != 1) throw usageError("init takes no folder");
      return init(a.value("--read-role"), a.value("--write-role"));
    }
    if (verb == "holds" || verb == "release") {
      if (p.size() != 1) throw usageError(verb + " takes no folder");
      if (verb == "holds") return holds();
      if (!a.value("--estimate")) throw usageError("say which estimate: release --estimate N");
      return release(*a.value("--estimate"));
    }
    if (verb == "load" || verb == "dump") {
      if (p.size() != 2) throw usageError(verb + " takes one folder");
      return verb == "load" ? load(p[1]) : dump(p[1]);
    }
  } catch (const engine::EngineFailure& e) {
    throw ToolError(e.what());
  }
  throw usageError("there is no 'db " + verb + "': init, load, dump, holds or release");
}

}  // namespace kostra::tools
