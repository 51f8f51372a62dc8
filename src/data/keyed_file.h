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

#include "data/value.h"

// The keyed-file layer: a data file with its one record buffer, its fields
// and keys (declared once, in records.h), and the operations every screen and
// report uses. Every operation sets the program-wide error state; a failure the
// program cannot continue from throws Halt, which the main procedure reports.

namespace kostra {

// The program-wide error state of the keyed-file layer.
struct ErrorState {
  int code = 0;        // 0 after a successful operation
  std::string text;    // blank when code is 0
  int osError = 0;     // errno of the failing system call, 0 when none
  void set(int errorCode, int osErr = 0);
  void clear() { set(0); }
  bool ok() const { return code == 0; }
  // "FILE NOT FOUND", ...; "UNKNOWN ERROR" above 72 but for the shared
  // database's own (80-85) and the damaged history's (86).
  static std::string textOf(int errorCode);
};

// Error numbers the callers test.
namespace err {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int DiskFull = 29;     // "DISK FULL": no room left for a write
inline constexpr int DiskError = 30;    // "DISK ERROR": any other failing read, write or sync
inline constexpr int FileLocked = 32;
inline constexpr int RecordNotAvailable = 33;
inline constexpr int EndOfFile = 34;
inline constexpr int RecordNotFound = 35;
inline constexpr int InvalidDataFile = 36;
inline constexpr int FileNotOpen = 37;
inline constexpr int InvalidKeyFile = 38;
inline constexpr int DuplicateKey = 40;
inline constexpr int KeyFileMustBeRebuilt = 46;
inline constexpr int InvalidRecordDeclaration = 47;
inline constexpr int FileAlreadyOpen = 51;
// A shared database's answers (database.h).
inline constexpr int DatabaseError = 80;     // the server refused or the connection is gone
inline constexpr int ChangedByAnother = 81;  // "CHANGED BY ANOTHER USER": nothing written
inline constexpr int DeletedByAnother = 82;  // "DELETED BY ANOTHER USER": nothing written
inline constexpr int InUse = 83;             // "IN USE BY name SINCE hh:mm": another user edits the estimate
inline constexpr int Busy = 84;              // "BUSY: try again": another user's step held the record too long
inline constexpr int ReadOnly = 85;          // "READ ONLY: NOT SAVED": the login may only read
// "HISTORY KOSTRA.HIS DAMAGED: NOT SAVED": the history the change must go to
// first cannot take it; nothing written.
inline constexpr int HistoryDamaged = 86;
// The error number of a failing system call.
int ofOsError(int osError);
// The error number of a failing write to the history.
inline int ofHistoryError(int osError) { return osError == EILSEQ ? HistoryDamaged : ofOsError(osError); }
}  // namespace err

// A failure the program cannot continue from: the main procedure restores the
// terminal, prints the halt report, appends it to KOSTRA.ERR and ends.
struct Halt : std::exception {
  Halt(std::string operation, std::string fileName, int code, int osError, std::string detail = {});
  std::string operation;  // "OPEN", "NEXT", "ADD", ...
  std::string fileName;   // "BDMASTER.DAT"
  int code;
  std::string text;       // the error number's text
  int osError;
  std::string detail;     // what the database server said, when it was the server
  // "ERROR IN NEXT: BDMASTER.DAT: 33 RECORD NOT AVAILABLE (os error 5: Input/output error)"
  std::string report() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

enum class FieldType : uint8_t { Real = 2, String = 3, Short = 6 };

class DataFile;
class Database;
class RemoteFile;
class FileSystem;
class History;
class FolderLock;
class Step;
struct Status;
namespace journal {
struct Part;
}

// A field of a record buffer. Fields register with their file in declaration
// order; each takes its offset from the fields declared before it.
class Field {
 public:
  Field(const Field&) = delete;
  const std::string& name() const { return name_; }  // "BDM:MASTER"
  FieldType type() const { return type_; }
  int offset() const { return offset_; }
  int length() const { return length_; }
  int number() const { return number_; }  // 1-based, in declaration order
  DataFile& file() const { return file_; }

 protected:
  Field(DataFile& file, const char* name, FieldType type, int length);
  uint8_t* bytes() const;

 private:
  DataFile& file_;
  std::string name_;
  FieldType type_;
  int offset_;
  int length_;
  int number_;
};

class StringField : public StringValue, public Field {
 public:
  StringField(DataFile& file, const char* name, int n) : Field(file, name, FieldType::String, n) {}
  StringField& operator=(const StringField& o) { setText(o.text()); return *this; }
  StringField& operator=(const StringValue& o) { setText(o.text()); return *this; }
  StringField& operator=(std::string_view t) { setText(t); return *this; }
  int size() const override { return length(); }
  // The value read as a number (Field::number(), the field's number, through a Field&).
  double number() const override { return StringValue::number(); }
  std::string text() const override { return std::string(reinterpret_cast<const char*>(bytes()), static_cast<size_t>(length())); }
  void setText(std::string_view t) override;
};

class RealField : public RealValue, public Field {
 public:
  RealField(DataFile& file, const char* name) : Field(file, name, FieldType::Real, 8) {}
  RealField& operator=(const RealField& o) { setNumber(o.number()); return *this; }
  RealField& operator=(double v) { setNumber(v); return *this; }
  double number() const override;
  void setNumber(double v) override;
};

class ShortField : public ShortValue, public Field {
 public:
  ShortField(DataFile& file, const char* name) : Field(file, name, FieldType::Short, 2) {}
  ShortField& operator=(const ShortField& o) { setNumber(o.get()); return *this; }
  ShortField& operator=(int v) { setNumber(v); return *this; }
  // The value (Field::number(), the field's number, through a Field&).
  double number() const override { return get(); }
  int16_t get() const override;
  void setNumber(double v) override;
};

// Key flags as stored in the key descriptor.
enum KeyFlag : uint8_t { Duplicates = 0x10, UpperCase = 0x20 };

// A key: its components in order, and its flags. A key value is built so that
// comparing it byte by byte gives the key order (strings upper-cased under
// UpperCase, a SHORT high byte first with its sign bit inverted); equal key
// values order by record number.
class Key {
 public:
  Key(DataFile& file, const char* name, std::initializer_list<const Field*> components, uint8_t flags);
  Key(const Key&) = delete;
  const std::string& name() const { return name_; }  // "EST:ESTKY"
  uint8_t flags() const { return flags_; }
  bool unique() const { return (flags_ & Duplicates) == 0; }
  int length() const { return length_; }  // sum of the component lengths
  int number() const { return number_; }  // 1-based: the k of the key file ".Kkk"
  const std::vector<const Field*>& components() const { return components_; }
  DataFile& file() const { return file_; }
  // The key value of a record image.
  std::string valueOf(const uint8_t* record) const;

 private:
  DataFile& file_;
  std::string name_;
  std::vector<const Field*> components_;
  uint8_t flags_;
  int length_;
  int number_;
};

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
class DataFile {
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

  // The declaration.
  const std::string& fileName() const { return fileName_; }        // "BDMASTER.DAT"
  const std::string& messageName() const { return messageName_; }  // "BDMASTER"
  const std::string& prefix() const { return prefix_; }            // "BDM"
  int recordLength() const { return recordLength_; }               // 47
  const std::vector<Field*>& fields() const { return fields_; }
  const std::vector<Key*>& keys() const { return keys_; }

  // The record buffer.
  uint8_t* record() { return buffer_.data(); }
  const uint8_t* record() const { return buffer_.data(); }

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
  friend class Field;
  friend class Key;
  // A file's part in a Step (step.h). The error state is left to the step.
  friend class Step;
  Status stepBegin();
  bool stepChanged();
  Status stepPart(journal::Part& out);
  int stepWrite();             // 0 or an errno
  int stepPutBack(const journal::Part& part);  // 0 or an errno
  void stepEnd();              // the changes kept, the key files written
  void stepAbandon();          // the changes forgotten
  FileSystem& fileSystem();
  FolderLock* folderLock();
  std::filesystem::path folder();
  History* history();

  Impl& impl();
  RemoteFile* remote();
  int addField(Field* f, int length);
  int addKey(Key* k);

  std::string fileName_, messageName_, prefix_;
  int recordLength_;
  int declaredLength_ = 0;
  std::vector<Field*> fields_;
  std::vector<Key*> keys_;
  std::vector<uint8_t> buffer_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kostra
