#pragma once
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/errors.h"
#include "data/file_declaration.h"

// The keyed-file layer: a data file with its one record buffer, its fields
// and keys (declared once, in records.h), and the operations every screen and
// report uses. Every operation sets the program-wide error state; a failure the
// program cannot continue from throws Halt, which the main procedure reports.

namespace kostra {

class Database;
class FileBackend;
class FileSystem;
class History;
class FolderLock;
class Step;
struct Status;
namespace journal {
struct Part;
}

// One data file with its record buffer. The operations follow the keyed-file
// layer's contract:
//  - Sequential position: a place between two entries of a key's order.
//    next() reads the entry after it, previous() the entry before it, and
//    either leaves the place on the far side of the entry it read (so next()
//    then previous() read the same record twice).
//  - setAt(key, recno): the place just before the first entry whose
//    (key value, record number) is >= (the buffer's key value, recno); recno 0
//    means before every record of that value. So setAt(k, r) then previous()
//    reads the record before (value, r), and setAt(k, r + 1) then next() the
//    record after it.
//  - eof(): no entry after the place; bof(): no entry before it. Both hold for
//    an empty file.
//  - get(key), get(recno), add() and put() make the record current and leave
//    the place just after it in the order of the last positioning (the first
//    key before any positioning; a get(key) on another key does not change
//    which key's order that is).
//  - The place is kept as the entry next to it, so it stays good while
//    records come and go: after remove() of the record just read, next()
//    reads its successor; after put(), the place is just after the changed
//    record where it now sorts.
//  - A read that fails (error 33 past either end, 35 not found) leaves the
//    buffer and the place as they were; a failed get() leaves no current
//    record, a failed next()/previous() the current record as it was.
//  - skip() stops at either end without an error.
//  - put() and remove() with no current record: error 33, nothing written.
//  - Every operation sets the error state (eof(), bof(), pointer() and
//    records() only ask and leave it); one on a file that is not open opens it
//    first (rebuilding keys reported missing), and a failure there, or a
//    failing read in the middle of an operation, throws Halt.
class DataFile : public FileDeclaration {
 public:
  DataFile(const char* fileName, const char* messageName, const char* prefix, int recordLength);
  virtual ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Where the file lives and which error state it reports to.
  void attach(ErrorState& errors, const std::filesystem::path& folder);
  ErrorState& errors();
  // The operating-system calls to go through (the real ones unless a test
  // puts its own in, before the file is opened).
  void useFileSystem(FileSystem& fs);
  // Where every write is kept as well, in the same step (history.h); none
  // unless given.
  void useHistory(History* history);
  // Record n as the file stores it, the buffer, the current record and the
  // place left alone: 1 in use (its bytes in out), 0 not.
  int stored(uint32_t recno, std::vector<uint8_t>& out);
  // The locks of the folder the file's writes take (folder_lock.h); none
  // (the default) for a file on its own or a reader's copy.
  void useFolderLock(FolderLock* lock);
  // Keeps the file's records in a shared database instead of the folder
  // (database.h, remote_file.h); before the file is opened. The history and
  // the folder's locks are the folder's, and are not used then.
  void useDatabase(Database* db);
  // The database the file is kept in; none for a folder's file.
  Database* database();
  // In a database, a record is written only by the session that holds the
  // estimate this field of it names (remote_file.h).
  void guardWritesBy(const StringField& field);
  // The names of the file, its journal and its key files in the folder.
  std::vector<std::string> diskFileNames() const;

  // The declaration (fileName(), fields(), keys(), record(), ...) is the
  // FileDeclaration's.

  // Opening. open() sets error 2 for a missing data file, 46 for a missing key
  // file (the file stays usable, its keys can be rebuilt), 38 for a key file
  // that does not fit its key, 32 when another program holds the file; it
  // throws Halt (error 47) when the stored declaration differs. A key file
  // that may be stale (the program ended without closing the file), damaged
  // or not one of ours is reported as missing: 46. Error 36 for a data file
  // that is not one, 51 when the file is open already.
  void open();
  // The step journal (KOSTRA.JNL) that the last open or create found not to
  // belong to this file's folder as it is, and set aside under this name
  // instead of putting it back: empty when none.
  const std::string& journalSetAside();
  // A new empty data file and key files; the file is then open. A failure
  // sets the error state (the folder is left as it was when the data file
  // cannot be made).
  void create();
  // Builds every key file from the records; the file is then open. A failure
  // sets the error state.
  void rebuildKeys();
  void close();
  bool isOpen() const;

  // The record buffer: blanks and zeros; lowest or highest values (for paging).
  void clear();
  void clearLow();
  void clearHigh();
  // Forget the current record (before an addition).
  void clearCurrent();

  // Positioning and sequential reading in a key's order.
  void set(Key& key);          // before the first entry
  void setEnd(Key& key);       // after the last entry
  void setAt(Key& key, uint32_t recno = 0);
  void next();                 // error 33 past the end
  void previous();             // error 33 before the start
  bool eof();
  bool bof();
  void skip(int count);        // moves the place by count entries without reading

  // Direct reads.
  void get(Key& key);          // the record whose key value equals the buffer's; error 35 when none
  void get(uint32_t recno);    // that record; 0 reads nothing and clears the current record (error 35)
  uint32_t pointer() const;    // the current record's number, 0 when none

  // Writing. Each completed write is on disk before it returns (unless bulk).
  void add();                  // error 40 on a duplicate in a unique key, nothing stored
  void put();                  // rewrites the current record; error 40 as for add
  void remove();               // deletes the current record
  bool duplicate(Key& key);    // the buffer's value belongs to another record in a unique key

  // A speed measure only: lets the file keep up to this fraction of the free
  // memory of its key files and records in memory (never less than 1 MB each).
  void cache(Key& key, double fraction);
  // Bulk mode: no sync after each write, the header and the key files written
  // when the caller calls flush() (or leaves bulk mode, or closes the file).
  // A crash in bulk mode may lose what was not flushed.
  void setBulk(bool on);
  // Writes everything held back and leaves the key files clean; with sync
  // (the default) all of it is on disk before flush returns.
  void flush(bool sync = true);

  // Counts, for tools and tests.
  uint32_t records();          // live records

  struct Impl;

 private:
  friend class FolderFile;
  // A file's part in a Step (step.h). The error state is left to the step.
  friend class Step;
  Status stepBegin();
  bool stepChanged();
  Status stepPart(journal::Part& out);
  int stepWrite();             // 0 or an errno
  int stepPutBack(const journal::Part& part);  // 0 or an errno
  int stepEnd();               // the changes kept, the key files written: 0 or why they are not
  void stepAbandon();          // the changes forgotten
  FileSystem& fileSystem();
  FolderLock* folderLock();
  std::filesystem::path folder();
  // The folder could not be written and was opened to look and print only.
  bool inReadOnlyFolder();
  History* history();

  Impl& impl();
  FileBackend& backend();
  std::unique_ptr<Impl> impl_;
};

}  // namespace kostra
