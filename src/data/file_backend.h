#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where a DataFile keeps its records: the folder's record store and key files
// (FolderFile, keyed_file.cpp) or a shared database's tables (RemoteFile,
// remote_file.h). One is chosen for the file before it is first opened, and
// every operation of DataFile goes to it, a key given by its index in the
// declaration. Each keeps the contract of DataFile (keyed_file.h) and sets
// the file's error state as DataFile says.

namespace kostra {

class StringField;

class FileBackend {
 public:
  virtual ~FileBackend() = default;

  virtual void open() = 0;
  virtual void create() = 0;
  virtual void rebuildKeys() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  virtual void set(size_t key) = 0;
  virtual void setEnd(size_t key) = 0;
  virtual void setAt(size_t key, uint32_t recno) = 0;
  virtual void next() = 0;
  virtual void previous() = 0;
  virtual bool eof() = 0;
  virtual bool bof() = 0;
  virtual void skip(int count) = 0;

  virtual void get(size_t key) = 0;
  virtual void get(uint32_t recno) = 0;
  virtual int stored(uint32_t recno, std::vector<uint8_t>& out) = 0;
  virtual uint32_t pointer() const = 0;
  virtual void clearCurrent() = 0;

  virtual void add() = 0;
  virtual void put() = 0;
  virtual void remove() = 0;
  virtual bool duplicate(size_t key) = 0;
  virtual uint32_t records() = 0;

  // Writes of a record need the estimate this field of it names (a database's only).
  virtual void guardWritesBy(const StringField* field) = 0;
  virtual void cache(size_t key, double fraction) = 0;
  virtual void setBulk(bool on) = 0;
  virtual void flush(bool sync) = 0;
};

}  // namespace kostra
