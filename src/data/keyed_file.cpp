#include "data/keyed_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

#include "data/file_backend.h"
#include "data/file_format.h"
#include "data/history.h"
#include "data/folder_lock.h"
#include "data/key_tree.h"
#include "data/key_value.h"
#include "data/key_sort.h"
#include "data/os_file.h"
#include "data/record_store.h"
#include "data/remote_file.h"
#include "data/status.h"
#include "data/step_journal.h"

namespace kostra {

// Where a file's sequential reading stands: a place between two entries of
// one key's order, kept as the entry next to it so that it stays right while
// records come and go, with the tree position of the entry after it as a
// shortcut while the tree is unchanged.
struct Place {
  enum Kind { Start, End, Before, After } kind = Start;
  std::vector<uint8_t> entry;  // Before: the place is just before it; After: just after it
  KeyTree::Pos hint;           // the first entry after the place
  uint64_t hintVersion = UINT64_MAX;
};

// The file kept in the folder: its record store and key files, through the
// state and helpers of DataFile::Impl.
class FolderFile : public FileBackend {
 public:
  FolderFile(DataFile& file, DataFile::Impl& impl) : self(file), m(impl) {}

  void open() override;
  void create() override;
  void rebuildKeys() override;
  void close() override;
  bool isOpen() const override;

  void set(size_t key) override;
  void setEnd(size_t key) override;
  void setAt(size_t key, uint32_t recno) override;
  void next() override;
  void previous() override;
  bool eof() override;
  bool bof() override;
  void skip(int count) override;

  void get(size_t key) override;
  void get(uint32_t recno) override;
  int stored(uint32_t recno, std::vector<uint8_t>& out) override;
  uint32_t pointer() const override;
  void clearCurrent() override;

  void add() override;
  void put() override;
  void remove() override;
  bool duplicate(size_t key) override;
  uint32_t records() override;

  void guardWritesBy(const StringField*) override {}  // the folder's writes are the writer's alone
  void cache(size_t key, double fraction) override;
  void setBulk(bool on) override;
  void flush(bool sync) override;

 private:
  DataFile& self;
  DataFile::Impl& m;
};

struct DataFile::Impl {
  explicit Impl(DataFile& f) : self(f), store(f) {
    for (Key* k : f.keys()) trees.push_back(std::make_unique<KeyTree>(*k));
    addedEntries.resize(trees.size());
    for (size_t k = 0; k < trees.size(); ++k) allKeys.push_back(k);
  }

  DataFile& self;
  ErrorState ownErrors;
  ErrorState* errors = &ownErrors;
  std::filesystem::path folder;
  FileSystem* fs = &posixFileSystem();
  History* history = nullptr;
  // The folder's locks (folder_lock.h): the writer's lock from the first
  // open to the close, the change lock around every write. None for a
  // reader's copy.
  FolderLock* folderLock = nullptr;
  bool holdsFolder = false;
  bool bulkHoldsChange = false;  // a bulk run holds the change lock from its start to its end
  // The change lock for one write, or none where the run holds it already:
  // a step writes nothing before its commit, which takes it once (step.h),
  // and a bulk run holds it throughout.
  FolderLock* lockForWrite() const { return stepping || bulk ? nullptr : folderLock; }
  void endBulkChange() {
    if (bulkHoldsChange) folderLock->endChange();
    bulkHoldsChange = false;
  }
  RecordStore store;
  std::vector<std::unique_ptr<KeyTree>> trees;
  bool open = false;
  bool keysValid = false;
  bool bulk = false;
  bool stepping = false;  // in a Step: changes held in memory, see step.h
  uint32_t current = 0;
  size_t seqKey = 0;
  Place place;
  std::vector<uint8_t> probe, scratch, oldRecord;
  // An addition's entries, one a key, kept so that additions allocate nothing.
  std::vector<std::vector<uint8_t>> addedEntries;
  std::vector<size_t> allKeys;  // 0, 1, ... one a key
  // The file's records in a shared database, in place of everything above.
  std::unique_ptr<RemoteFile> remote;
  FolderFile inFolder{self, *this};
  // Where the operations go: the folder, or the database given before the
  // file is opened.
  FileBackend* backend = &inFolder;

  std::filesystem::path pathOf(const std::string& name) const { return folder / name; }
  std::filesystem::path dataPath() const { return pathOf(self.fileName()); }
  std::filesystem::path journalPath() const { return pathOf(format::journalFileName(self)); }
  std::filesystem::path keyPath(size_t k) const { return pathOf(format::keyFileName(self, static_cast<int>(k + 1))); }
  std::filesystem::path stepJournalPath() const { return pathOf(journal::FileName); }

  // What key files left clean now say they fit.
  KeyTree::Fit fit() const {
    return {store.counts().changes, KeyTree::headerChecksum(store.header().data(), format::HeaderSize), store.live()};
  }

  void fail(int code, int osError = 0) { errors->set(code, osError); }
  Status fail(Status s) {
    errors->set(s.code, s.osError);
    return s;
  }
  void ok() { errors->clear(); }
  [[noreturn]] void halt(const char* op, int code, int osError, std::string detail = {}) {
    errors->set(code, osError);
    throw Halt(op, self.fileName(), code, osError, std::move(detail));
  }

  // The keys could not be rebuilt after `f`. A record its keys name that the
  // data file holds as deleted, while the header's counts say it is in use,
  // is damage to the data file: the halt names the record and its mend.
  [[noreturn]] void haltOnDamage(const char* op, const IoFailure& f, const Status& rebuilt) {
    if (f.recno == 0 || rebuilt.code != err::InvalidDataFile) halt(op, f.code, f.osError);
    halt(op, err::InvalidDataFile, 0,
         "record " + std::to_string(f.recno) +
             " is damaged: its keys name it, but the data file holds it as deleted; kostra check --repair mends it");
  }

  // ---- opening

  // The writer's lock of the folder: 0 or an error number (error state set).
  int holdFolder() {
    if (!folderLock || holdsFolder) return 0;
    const int rc = folderLock->holdForWriting();
    // No folder to make the lock file in: the open says what is missing.
    if (rc == ENOENT) return 0;
    if (rc) {
      fail(err::ofOsError(rc), rc);
      return errors->code;
    }
    holdsFolder = true;
    return 0;
  }
  void releaseFolder() {
    if (holdsFolder) folderLock->release();
    holdsFolder = false;
  }
  // False, with the error state set, when the change lock cannot be had.
  bool changeLocked(const ChangeLock& change) {
    if (!change.rc) return true;
    fail(err::ofOsError(change.rc), change.rc);
    return false;
  }

  Status openFile() {
    if (int code = holdFolder()) return Status{code, errors->osError};
    // An open may put back what an interrupted change had overwritten.
    ChangeLock change(folderLock);
    if (!changeLocked(change)) {
      releaseFolder();
      return Status{errors->code, errors->osError};
    }
    Status s = store.open(*fs, dataPath(), journalPath(), stepJournalPath());
    if (s) releaseFolder();
    if (s.code == err::InvalidRecordDeclaration) halt("OPEN", s.code, s.osError);
    if (s) return fail(s);
    return attachKeys();
  }

  // Opens the key files of the open data file: ok, or KeyFileMustBeRebuilt
  // with the file open and its keys to be rebuilt, or another error with the
  // file closed.
  Status attachKeys() {
    // Bulk mode asked for before the file was open holds from the open on.
    store.setBulk(bulk);
    open = true;
    current = 0;
    keysValid = true;
    Status worst;
    for (size_t k = 0; k < trees.size(); ++k) {
      Status s = trees[k]->open(*fs, keyPath(k), store.writable(), fit());
      if (s.code == err::KeyFileMustBeRebuilt) keysValid = false;
      else if (s && !worst) worst = s;
    }
    if (worst) {
      closeQuietly();
      return fail(worst);
    }
    if (!keysValid) {
      for (auto& t : trees) t->drop();
      return fail(Status::of(err::KeyFileMustBeRebuilt));
    }
    applyCacheSizes();
    ok();
    return Status::ok();
  }

  void closeQuietly() {
    for (auto& t : trees) t->drop();
    store.close();
    endBulkChange();
    releaseFolder();
    open = false;
    keysValid = false;
    bulk = false;
    stepping = false;
    current = 0;
    place = Place{};
  }

  // An operation on a closed file opens it first; failing that, or keys that
  // cannot be rebuilt, the program cannot go on.
  void ready(const char* op) {
    if (open && keysValid) return;
    ChangeLock change(folderLock);
    if (!changeLocked(change)) halt(op, errors->code, errors->osError);
    if (!open) {
      Status s = openFile();
      if (s && s.code != err::KeyFileMustBeRebuilt) halt(op, s.code, s.osError);
    }
    if (!keysValid) {
      if (Status s = rebuild()) halt(op, s.code, s.osError);
    }
  }

  // Runs an operation; a failure it cannot go on from ends the program. The
  // keys are then left to be rebuilt at the next open (their files say so or
  // are stale), never written in a half-changed state.
  //
  // Keys found damaged on the way (a block whose checksum or shape is wrong,
  // an entry for a record that is not there) are rebuilt from the records at
  // once, and the operation made again; one whose record was written already
  // is done (the rebuilt keys have it).
  template <typename F>
  auto guarded(const char* op, F&& body) {
    using Result = decltype(body());
    for (bool again = true;; again = false) {
      try {
        recordWritten = false;
        return body();
      } catch (const IoFailure& f) {
        for (auto& t : trees) t->drop();
        keysValid = false;
        if (!(f.keys && again && open)) halt(op, f.code, f.osError);
        if (const Status s = rebuild()) haltOnDamage(op, f, s);
        if (recordWritten) {
          ok();
          if constexpr (std::is_void_v<Result>) return;
          else return Result{};
        }
      }
    }
  }
  bool recordWritten = false;  // the operation under way has written its record

  // ---- keys

  KeyTree& seq() { return *trees[seqKey]; }

  void entryOf(size_t k, const uint8_t* record, uint32_t recno, std::vector<uint8_t>& out) {
    out.resize(trees[k]->entrySize());
    KeyTree::setRecno(out.data(), recno);
    keyvalue::build(*self.keys()[k], record, out.data() + 4);
  }

  size_t indexOf(const Key& key) const {
    if (&key.file() != &self) throw std::logic_error(key.name() + " is not a key of " + self.fileName());
    return static_cast<size_t>(key.number() - 1);
  }

  bool sameValue(const KeyTree& t, const uint8_t* a, const uint8_t* b) const {
    return std::memcmp(a + 4, b + 4, t.entrySize() - 4) == 0;
  }

  // Another record than `except` holds the key value of this entry.
  bool taken(size_t k, const std::vector<uint8_t>& entry, uint32_t except) {
    KeyTree& t = *trees[k];
    probe = entry;
    KeyTree::setRecno(probe.data(), 0);
    for (KeyTree::Pos p = t.lowerBound(probe.data(), false); !p.atEnd(); p = t.next(p)) {
      const uint8_t* e = t.entry(p);
      if (!sameValue(t, e, probe.data())) break;
      if (KeyTree::recnoOf(e) != except) return true;
    }
    return false;
  }

  // A file opened read-only refuses every write; in a folder opened
  // read-only, as a login that may only read is refused, and named so.
  bool refusesWrites() {
    if (store.writable() && !inReadOnlyFolder()) return false;
    refuseWrite();
    return true;
  }
  bool inReadOnlyFolder() const { return folderLock && folderLock->readOnly(); }
  void refuseWrite() {
    if (!inReadOnlyFolder()) return fail(err::AccessDenied, EACCES);
    fail(err::ReadOnly);
    errors->text = err::ReadOnlyFolderText;
  }

  // In a step the key files are written only once its records are (step.h).
  // In bulk mode changed blocks may reach the disk before the data file's
  // header changes, so the mark must be there before them.
  int markChanging(const std::vector<size_t>& keys) {
    if (stepping) return 0;
    for (size_t k : keys)
      if (int rc = trees[k]->markChanging(bulk)) {
        fail(err::ofOsError(rc), rc);
        return rc;
      }
    return 0;
  }

  void trimCaches() {
    for (auto& t : trees) t->trim();
    store.trim();
  }

  size_t cacheBlocks = 2048;  // per key file
  size_t cachePages = 256;    // of the data file
  void applyCacheSizes() {
    for (auto& t : trees) t->setCacheBlocks(cacheBlocks);
    store.setCachePages(cachePages);
  }

  // ---- the history (history.h): a write is kept there before it is made

  bool keepsHistory() const { return history && history->enabled(); }

  // False, with the error state set, when the history cannot take the change:
  // the write is then not made. In a step the change waits for the commit,
  // in bulk mode for the flush.
  bool historyBefore(HistoryChange::Kind kind, uint32_t recno, const uint8_t* before, const uint8_t* after) {
    if (!keepsHistory()) return true;
    history->hold(self.fileName(), recno, kind, before, after, self.buffer_.size());
    if (stepping || bulk) return true;
    if (int rc = history->writeHeld()) {
      fail(err::ofHistoryError(rc), rc);
      return false;
    }
    return true;
  }
  void historyAfter(bool written) {
    if (keepsHistory() && !stepping && !bulk) history->endHeld(written);
  }

  // A bulk run writes its history and records a batch at a time, so that it
  // never holds a whole run's changes in memory.
  static constexpr size_t BulkBatch = 16384;
  size_t changesInBulk = 0;
  void bulkChangeMade() {
    if (!bulk || !keepsHistory() || ++changesInBulk < BulkBatch) return;
    changesInBulk = 0;
    if (int rc = flushStore(false)) throw IoFailure{err::ofOsError(rc), rc};
  }

  // What bulk mode held back, into the history and then the data file.
  int flushStore(bool sync) {
    // Only a batch of this flush's own is ended here: one a step left
    // "written" is not this file's to settle.
    const bool keeps = keepsHistory() && !stepping && history->holding();
    if (keeps)
      if (int rc = history->writeHeld()) return rc;
    int rc = store.flush(sync);
    if (keeps) history->endHeld(rc == 0);
    return rc;
  }

  // ---- the place

  KeyTree::Pos placePos() {
    KeyTree& t = seq();
    if (place.hintVersion == t.version()) return place.hint;
    switch (place.kind) {
      case Place::Start: place.hint = t.first(); break;
      case Place::End: place.hint = {}; break;
      case Place::Before: place.hint = t.lowerBound(place.entry.data(), false); break;
      case Place::After: place.hint = t.lowerBound(place.entry.data(), true); break;
    }
    place.hintVersion = t.version();
    return place.hint;
  }

  void placeAt(Place::Kind kind, const uint8_t* entry, KeyTree::Pos hint, bool hintValid) {
    place.kind = kind;
    place.entry.assign(entry, entry + seq().entrySize());
    place.hint = hint;
    place.hintVersion = hintValid ? seq().version() : UINT64_MAX;
  }

  // Just after the record in the buffer, in the order of the last positioning.
  void placeAfterCurrent() {
    entryOf(seqKey, self.record(), current, scratch);
    placeAt(Place::After, scratch.data(), {}, false);
  }

  // Reading in key order lands anywhere in the data file: the record a few
  // entries on is asked for from memory while this one is read and used.
  static constexpr uint32_t ReadAhead = 8;
  void prefetchAhead(KeyTree::Pos p, bool forward) {
    if (uint32_t recno = seq().recnoAhead(p, ReadAhead, forward)) store.prefetch(recno);
  }

  // A record that a key names must be there.
  void readInto(uint32_t recno) {
    if (!store.read(recno, self.record())) throw IoFailure{err::RecordNotAvailable, 0, true, recno};
    current = recno;
  }

  // ---- rebuilding

  Status rebuild() {
    for (auto& t : trees) t->drop();
    keysValid = false;
    place.hintVersion = UINT64_MAX;
    const bool sync = !bulk;
    std::vector<std::vector<uint8_t>> entries(trees.size());
    uint32_t scanned = 0;
    try {
      // Sized once for the records the header counts, written in place.
      const uint32_t expect = store.live();
      for (size_t k = 0; k < trees.size(); ++k) entries[k].resize(size_t{expect} * trees[k]->entrySize());
      store.scan([&](uint32_t recno, const uint8_t* record) {
        for (size_t k = 0; k < trees.size(); ++k) {
          std::vector<uint8_t>& v = entries[k];
          const size_t size = trees[k]->entrySize(), at = size_t{scanned} * size;
          if (at + size > v.size()) v.resize(at + size);
          KeyTree::setRecno(v.data() + at, recno);
          keyvalue::build(*self.keys()[k], record, v.data() + at + 4);
        }
        ++scanned;
      });
      for (size_t k = 0; k < trees.size(); ++k) entries[k].resize(size_t{scanned} * trees[k]->entrySize());
    } catch (const IoFailure& f) {
      return fail(Status{f.code, f.osError});
    }
    // Records in use that the header's counts do not account for (a damaged
    // count of deleted records, a status byte gone wrong): keys built now
    // would never fit the header, and the chain of deleted records may name a
    // record in use, which the next addition would overwrite. Only the check
    // tool's repair can set the counts right.
    if (scanned != store.live()) return fail(Status::of(err::InvalidDataFile));
    std::vector<size_t> sizes;
    for (auto& t : trees) sizes.push_back(t->entrySize());
    sortEntries(entries, sizes);
    for (size_t k = 0; k < trees.size(); ++k) {
      size_t count = entries[k].size() / trees[k]->entrySize();
      int rc = KeyTree::build(*fs, keyPath(k), *self.keys()[k], entries[k].data(), count, fit(),
                              sync);
      std::vector<uint8_t>().swap(entries[k]);
      if (rc) return fail(Status::ofOs(rc));
    }
    if (sync)
      if (int rc = fs->syncFolder(folder.empty() ? std::filesystem::path(".") : folder))
        return fail(Status::ofOs(rc));
    for (size_t k = 0; k < trees.size(); ++k) {
      if (Status s = trees[k]->open(*fs, keyPath(k), store.writable(), fit())) {
        for (auto& t : trees) t->drop();
        return fail(s);
      }
    }
    keysValid = true;
    applyCacheSizes();
    if (stepping)
      for (auto& t : trees) t->holdChanges(true);
    ok();
    return Status::ok();
  }

  // Opens the key files again as the disk has them, after a step's changes
  // are forgotten; keys that do not fit are rebuilt at the next operation.
  void reattachKeys() {
    keysValid = true;
    for (size_t k = 0; k < trees.size(); ++k)
      if (trees[k]->open(*fs, keyPath(k), store.writable(), fit())) keysValid = false;
    if (!keysValid)
      for (auto& t : trees) t->drop();
    applyCacheSizes();
  }

  // ---- closing

  int writeKeysClean(bool sync) {
    if (!keysValid) return 0;
    for (auto& t : trees)
      if (int rc = t->writeClean(fit(), sync)) return rc;
    return 0;
  }

  // After a completed write outside bulk mode and steps: every key file is
  // left clean for the data file as it now is (its change count moved even
  // where its entries did not), so that a reader may use them. One that
  // cannot be written says it is being changed or fits an older count, and
  // is rebuilt by the next open and by readers; the record is in.
  //
  // Not synced (key_tree.h): the data file's header, synced before, already
  // keeps every older clean point from fitting, and one left clean without
  // a sync is trusted only until the system starts again. Closing and
  // flushing sync them.
  void keysSettled() {
    if (!bulk && !stepping) writeKeysClean(false);
  }

  // Only the key files changed since they were last left clean.
  int writeChangedKeysClean() {
    if (!keysValid) return 0;
    for (auto& t : trees)
      if (t->needsWriting())
        if (int rc = t->writeClean(fit(), false)) return rc;
    return 0;
  }
};

namespace {

size_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string name;
  size_t kb = 0;
  std::string unit;
  while (in >> name >> kb >> unit)
    if (name == "MemAvailable:") return kb * 1024;
  long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(size) : size_t{64} << 20;
}

}  // namespace

// ---- DataFile

DataFile::DataFile(const char* fileName, const char* messageName, const char* prefix, int recordLength)
    : FileDeclaration(fileName, messageName, prefix, recordLength) {
  journal::declareDataFile(this->fileName());
}

// Every declaration is a DataFile's: its constructor is for DataFile alone.
DataFile& Field::file() const { return static_cast<DataFile&>(file_); }
DataFile& Key::file() const { return static_cast<DataFile&>(file_); }

DataFile::~DataFile() {
  try {
    close();
  } catch (...) {
  }
}

DataFile::Impl& DataFile::impl() {
  // Built on first use: the fields and keys of the declaration exist by then.
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  return *impl_;
}

void DataFile::attach(ErrorState& errors, const std::filesystem::path& folder) {
  Impl& m = impl();
  m.errors = &errors;
  m.folder = folder;
}

void DataFile::useFileSystem(FileSystem& fs) { impl().fs = &fs; }

void DataFile::useHistory(History* history) { impl().history = history; }

History* DataFile::history() { return impl().history; }

int DataFile::stored(uint32_t recno, std::vector<uint8_t>& out) {
  return backend().stored(recno, out);
}

int FolderFile::stored(uint32_t recno, std::vector<uint8_t>& out) {
  return m.guarded("GET", [&] {
    m.ready("GET");
    out.resize(static_cast<size_t>(self.recordLength()));
    return m.store.read(recno, out.data()) ? 1 : 0;
  });
}

void DataFile::useFolderLock(FolderLock* lock) { impl().folderLock = lock; }

void DataFile::useDatabase(Database* db) {
  Impl& m = impl();
  if (m.open || (m.remote && m.remote->isOpen())) throw std::logic_error(fileName_ + " is open already");
  m.remote = db ? std::make_unique<RemoteFile>(*this, *db) : nullptr;
  m.backend = m.remote ? static_cast<FileBackend*>(m.remote.get()) : &m.inFolder;
}

Database* DataFile::database() { return impl_ && impl_->remote ? &impl_->remote->database() : nullptr; }

void DataFile::guardWritesBy(const StringField& field) {
  if (&field.file() != this) throw std::logic_error(field.name() + " is not a field of " + fileName_);
  impl().backend->guardWritesBy(&field);
}

FileBackend& DataFile::backend() { return *impl().backend; }

FolderLock* DataFile::folderLock() { return impl().folderLock; }

std::vector<std::string> DataFile::diskFileNames() const {
  std::vector<std::string> names{fileName_, format::journalFileName(*this)};
  for (const Key* k : keys_) names.push_back(format::keyFileName(*this, k->number()));
  return names;
}

ErrorState& DataFile::errors() { return *impl().errors; }

void DataFile::open() {
  Impl& m = impl();
  if (declaredLength_ != recordLength_) m.halt("OPEN", err::InvalidRecordDeclaration, 0);
  m.backend->open();
}

void FolderFile::open() {
  if (m.open) {
    m.fail(err::FileAlreadyOpen);
    return;
  }
  m.guarded("OPEN", [&] { return m.openFile(); });
}

void DataFile::create() {
  Impl& m = impl();
  if (declaredLength_ != recordLength_) m.halt("CREATE", err::InvalidRecordDeclaration, 0);
  m.backend->create();
}

void FolderFile::create() {
  m.guarded("CREATE", [&] {
    if (m.open) self.close();
    m.closeQuietly();
    if (m.holdFolder()) return;
    ChangeLock change(m.folderLock);
    if (!m.changeLocked(change)) {
      m.releaseFolder();
      return;
    }
    bool made = false;
    Status s = m.store.create(*m.fs, m.dataPath(), m.journalPath(), m.stepJournalPath(), made);
    if (s) m.releaseFolder();
    if (s.code == err::InvalidRecordDeclaration) m.halt("CREATE", s.code, s.osError);
    if (s) {
      m.fail(s);
      return;
    }
    if (!made) {
      // Another copy made the file meanwhile: its key files are its own.
      if (m.attachKeys().code == err::KeyFileMustBeRebuilt) m.rebuild();
      return;
    }
    for (size_t k = 0; k < m.trees.size(); ++k) {
      if (int rc = KeyTree::build(*m.fs, m.keyPath(k), *self.keys()[k], nullptr, 0, m.fit(), true)) {
        m.open = true;
        m.keysValid = false;
        m.fail(err::ofOsError(rc), rc);
        return;
      }
    }
    m.attachKeys();
  });
}

void DataFile::rebuildKeys() {
  backend().rebuildKeys();
}

void FolderFile::rebuildKeys() {
  m.guarded("BUILD", [&] {
    ChangeLock change(m.folderLock);
    if (!m.changeLocked(change)) return;
    if (!m.open) {
      Status s = m.openFile();
      if (s && s.code != err::KeyFileMustBeRebuilt) return;
    }
    m.rebuild();
  });
}

void DataFile::close() {
  if (impl_) impl_->backend->close();
}

void FolderFile::close() {
  if (!m.open) return;
  if (m.stepping) self.stepAbandon();  // a step not committed leaves nothing
  int rc = 0;
  {
    ChangeLock change(m.folderLock);
    rc = change.rc;
    if (!rc) rc = m.flushStore(true);
    if (!rc) rc = m.writeKeysClean(true);
  }
  m.closeQuietly();
  if (rc) m.fail(err::ofOsError(rc), rc);
  else m.ok();
}

bool DataFile::isOpen() const { return impl_ && impl_->backend->isOpen(); }

bool FolderFile::isOpen() const { return m.open; }

// ---- the record buffer

namespace {
void fillFields(DataFile& f, uint8_t stringByte, double real, int16_t shortValue) {
  for (Field* field : f.fields()) {
    uint8_t* p = f.record() + field->offset();
    switch (field->type()) {
      case FieldType::String: std::memset(p, stringByte, static_cast<size_t>(field->length())); break;
      case FieldType::Real: std::memcpy(p, &real, sizeof real); break;
      case FieldType::Short: std::memcpy(p, &shortValue, sizeof shortValue); break;
    }
  }
}
}  // namespace

void DataFile::clear() {
  fillFields(*this, ' ', 0.0, 0);
  impl().ok();
}
void DataFile::clearLow() {
  fillFields(*this, 0x00, -DBL_MAX, INT16_MIN);
  impl().ok();
}
void DataFile::clearHigh() {
  fillFields(*this, 0xFF, DBL_MAX, INT16_MAX);
  impl().ok();
}
void DataFile::clearCurrent() { impl().backend->clearCurrent(); }

void FolderFile::clearCurrent() { m.current = 0; }

// ---- positioning and sequential reading

void DataFile::set(Key& key) {
  backend().set(impl().indexOf(key));
}

void FolderFile::set(size_t key) {
  m.guarded("SET", [&] {
    m.ready("SET");
    m.seqKey = key;
    m.place = Place{};
    m.ok();
  });
}

void DataFile::setEnd(Key& key) {
  backend().setEnd(impl().indexOf(key));
}

void FolderFile::setEnd(size_t key) {
  m.guarded("SET", [&] {
    m.ready("SET");
    m.seqKey = key;
    m.place = Place{};
    m.place.kind = Place::End;
    m.ok();
  });
}

void DataFile::setAt(Key& key, uint32_t recno) {
  backend().setAt(impl().indexOf(key), recno);
}

void FolderFile::setAt(size_t key, uint32_t recno) {
  m.guarded("SET", [&] {
    m.ready("SET");
    m.seqKey = key;
    m.entryOf(m.seqKey, self.record(), recno, m.scratch);
    m.placeAt(Place::Before, m.scratch.data(), {}, false);
    m.ok();
  });
}

void DataFile::next() {
  backend().next();
}

void FolderFile::next() {
  m.guarded("NEXT", [&] {
    m.ready("NEXT");
    KeyTree& t = m.seq();
    KeyTree::Pos p = m.placePos();
    if (p.atEnd()) {
      m.fail(err::RecordNotAvailable);
      return;
    }
    const uint8_t* e = t.entry(p);
    m.prefetchAhead(p, true);
    m.readInto(KeyTree::recnoOf(e));
    m.placeAt(Place::After, e, t.next(p), true);
    m.ok();
  });
}

void DataFile::previous() {
  backend().previous();
}

void FolderFile::previous() {
  m.guarded("PREVIOUS", [&] {
    m.ready("PREVIOUS");
    KeyTree& t = m.seq();
    KeyTree::Pos q;
    if (!t.previous(m.placePos(), q)) {
      m.fail(err::RecordNotAvailable);
      return;
    }
    const uint8_t* e = t.entry(q);
    m.prefetchAhead(q, false);
    m.readInto(KeyTree::recnoOf(e));
    m.placeAt(Place::Before, e, q, true);
    m.ok();
  });
}

bool DataFile::eof() {
  return backend().eof();
}

bool FolderFile::eof() {
  return m.guarded("EOF", [&] {
    m.ready("EOF");
    return m.placePos().atEnd();
  });
}

bool DataFile::bof() {
  return backend().bof();
}

bool FolderFile::bof() {
  return m.guarded("BOF", [&] {
    m.ready("BOF");
    KeyTree::Pos q;
    return !m.seq().previous(m.placePos(), q);
  });
}

void DataFile::skip(int count) {
  backend().skip(count);
}

void FolderFile::skip(int count) {
  m.guarded("SKIP", [&] {
    m.ready("SKIP");
    KeyTree& t = m.seq();
    for (; count > 0; --count) {
      KeyTree::Pos p = m.placePos();
      if (p.atEnd()) break;
      m.placeAt(Place::After, t.entry(p), t.next(p), true);
    }
    for (; count < 0; ++count) {
      KeyTree::Pos q;
      if (!t.previous(m.placePos(), q)) break;
      m.placeAt(Place::Before, t.entry(q), q, true);
    }
    m.ok();
  });
}

// ---- direct reads

void DataFile::get(Key& key) {
  backend().get(impl().indexOf(key));
}

void FolderFile::get(size_t key) {
  m.guarded("GET", [&] {
    m.ready("GET");
    size_t k = key;
    KeyTree& t = *m.trees[k];
    m.entryOf(k, self.record(), 0, m.probe);
    KeyTree::Pos p = t.lowerBound(m.probe.data(), false);
    if (p.atEnd() || !m.sameValue(t, t.entry(p), m.probe.data())) {
      m.current = 0;
      m.fail(err::RecordNotFound);
      return;
    }
    m.readInto(KeyTree::recnoOf(t.entry(p)));
    m.placeAfterCurrent();
    m.ok();
  });
}

void DataFile::get(uint32_t recno) {
  backend().get(recno);
}

void FolderFile::get(uint32_t recno) {
  m.guarded("GET", [&] {
    m.ready("GET");
    if (recno == 0 || !m.store.read(recno, self.record())) {
      m.current = 0;
      m.fail(err::RecordNotFound);
      return;
    }
    m.current = recno;
    m.placeAfterCurrent();
    m.ok();
  });
}

uint32_t DataFile::pointer() const { return impl_ ? impl_->backend->pointer() : 0; }

uint32_t FolderFile::pointer() const { return m.current; }

// ---- writing

void DataFile::add() {
  backend().add();
}

void FolderFile::add() {
  m.guarded("ADD", [&] {
    ChangeLock change(m.lockForWrite());
    if (!m.changeLocked(change)) return;
    m.ready("ADD");
    if (m.refusesWrites()) return;
    std::vector<std::vector<uint8_t>>& entries = m.addedEntries;
    // The entries as they will be, so that a unique key's check finds the
    // place where its entry then goes.
    const uint32_t slot = m.store.slotForAdd();
    for (size_t k = 0; k < m.trees.size(); ++k) {
      m.entryOf(k, self.record(), slot, entries[k]);
      if (self.keys()[k]->unique() && m.trees[k]->holdsValueOf(entries[k].data())) {
        m.fail(err::DuplicateKey);
        return;
      }
    }
    if (m.markChanging(m.allKeys)) return;
    uint32_t recno = 0;
    if (!m.historyBefore(HistoryChange::Added, slot, nullptr, self.record())) return;
    const Status s = m.store.add(self.record(), recno);
    m.historyAfter(s.code == 0);
    if (s) {
      m.fail(s);
      return;
    }
    m.recordWritten = true;
    m.current = recno;
    for (auto& entry : entries) KeyTree::setRecno(entry.data(), recno);
    m.placeAt(Place::After, entries[m.seqKey].data(), {}, false);
    for (size_t k = 0; k < m.trees.size(); ++k) m.trees[k]->insert(entries[k].data());
    m.keysSettled();
    m.trimCaches();
    m.bulkChangeMade();
    m.ok();
  });
}

namespace {

// The current record as it stands on disk, into oldRecord, before a change or
// a deletion replaces it; false (error 33) when there is no current record.
bool readCurrentAsStored(DataFile::Impl& m, size_t length) {
  if (m.current == 0) {
    m.fail(err::RecordNotAvailable);
    return false;
  }
  m.oldRecord.resize(length);
  if (!m.store.read(m.current, m.oldRecord.data())) {
    m.current = 0;
    m.fail(err::RecordNotAvailable);
    return false;
  }
  return true;
}

}  // namespace

void DataFile::put() {
  backend().put();
}

void FolderFile::put() {
  m.guarded("PUT", [&] {
    ChangeLock change(m.lockForWrite());
    if (!m.changeLocked(change)) return;
    m.ready("PUT");
    if (m.refusesWrites()) return;
    if (!readCurrentAsStored(m, static_cast<size_t>(self.recordLength()))) return;
    std::vector<std::vector<uint8_t>> olds(m.trees.size()), news(m.trees.size());
    std::vector<size_t> moved;
    for (size_t k = 0; k < m.trees.size(); ++k) {
      m.entryOf(k, m.oldRecord.data(), m.current, olds[k]);
      m.entryOf(k, self.record(), m.current, news[k]);
      if (olds[k] == news[k]) continue;
      if (self.keys()[k]->unique() && m.taken(k, news[k], m.current)) {
        m.fail(err::DuplicateKey);
        return;
      }
      moved.push_back(k);
    }
    if (m.markChanging(moved)) return;
    if (!m.historyBefore(HistoryChange::Changed, m.current, m.oldRecord.data(), self.record())) return;
    const Status s = m.store.change(m.current, self.record());
    m.historyAfter(s.code == 0);
    if (s) {
      m.fail(s);
      return;
    }
    m.recordWritten = true;
    m.placeAfterCurrent();
    for (size_t k : moved) {
      if (!m.trees[k]->erase(olds[k].data())) throw IoFailure{err::InvalidKeyFile, 0, true};
      m.trees[k]->insert(news[k].data());
    }
    m.keysSettled();
    m.trimCaches();
    m.bulkChangeMade();
    m.ok();
  });
}

void DataFile::remove() {
  backend().remove();
}

void FolderFile::remove() {
  m.guarded("DELETE", [&] {
    ChangeLock change(m.lockForWrite());
    if (!m.changeLocked(change)) return;
    m.ready("DELETE");
    if (m.refusesWrites()) return;
    if (!readCurrentAsStored(m, static_cast<size_t>(self.recordLength()))) return;
    std::vector<size_t> all(m.trees.size());
    for (size_t k = 0; k < all.size(); ++k) all[k] = k;
    if (m.markChanging(all)) return;
    if (!m.historyBefore(HistoryChange::Deleted, m.current, m.oldRecord.data(), nullptr)) return;
    const Status s = m.store.remove(m.current);
    m.historyAfter(s.code == 0);
    if (s) {
      m.fail(s);
      return;
    }
    m.recordWritten = true;
    const uint32_t removed = m.current;
    m.current = 0;
    for (size_t k = 0; k < m.trees.size(); ++k) {
      m.entryOf(k, m.oldRecord.data(), removed, m.scratch);
      if (!m.trees[k]->erase(m.scratch.data())) throw IoFailure{err::InvalidKeyFile, 0, true};
    }
    m.keysSettled();
    m.trimCaches();
    m.bulkChangeMade();
    m.ok();
  });
}

bool DataFile::duplicate(Key& key) {
  return backend().duplicate(impl().indexOf(key));
}

bool FolderFile::duplicate(size_t key) {
  return m.guarded("DUPLICATE", [&] {
    m.ready("DUPLICATE");
    size_t k = key;
    m.ok();
    if (!self.keys()[key]->unique()) return false;
    m.entryOf(k, self.record(), 0, m.scratch);
    return m.taken(k, m.scratch, m.current);
  });
}

void DataFile::cache(Key& key, double fraction) {
  backend().cache(impl().indexOf(key), fraction);
}

void FolderFile::cache(size_t key, double fraction) {
  size_t k = key;
  if (!(fraction > 0)) return;
  size_t bytes = static_cast<size_t>(std::min(1.0, fraction) * static_cast<double>(availableMemory()));
  m.cacheBlocks = std::max(m.cacheBlocks, bytes / KeyTree::BlockSize);
  m.cachePages = std::max(m.cachePages, bytes / RecordStore::PageSize);
  (void)k;
  m.applyCacheSizes();
  m.ok();
}

void DataFile::setBulk(bool on) {
  backend().setBulk(on);
}

void FolderFile::setBulk(bool on) {
  if (on == m.bulk) {
    m.ok();
    return;
  }
  if (on) {
    // Readers wait for the whole run: they see all of it or none.
    if (m.folderLock) {
      if (int rc = m.folderLock->beginChange()) return m.fail(err::ofOsError(rc), rc);
      m.bulkHoldsChange = true;
    }
    m.ok();
  } else {
    self.flush();
    m.endBulkChange();
  }
  m.bulk = on;
  m.store.setBulk(on);
}

void DataFile::flush(bool sync) {
  backend().flush(sync);
}

void FolderFile::flush(bool sync) {
  if (!m.open || m.stepping) return;
  ChangeLock change(m.folderLock);
  int rc = change.rc;
  if (!rc) rc = m.flushStore(sync);
  if (!rc) rc = m.writeKeysClean(sync);
  if (rc) m.fail(err::ofOsError(rc), rc);
  else m.ok();
}

// ---- a file's part in a step

Status DataFile::stepBegin() {
  Impl& m = impl();
  return m.guarded("STEP", [&]() -> Status {
    m.ready("STEP");
    if (m.stepping) throw std::logic_error(fileName_ + " is in a step already");
    if (m.inReadOnlyFolder()) {
      m.refuseWrite();
      return {err::ReadOnly, 0};
    }
    if (!m.store.writable()) return {err::AccessDenied, EACCES};
    // From files that are whole on disk, so that forgetting the step is going back to them.
    ChangeLock change(m.folderLock);
    int rc = change.rc;
    if (!rc && m.bulk) rc = m.flushStore(true);
    if (!rc) rc = m.writeChangedKeysClean();
    if (rc) return Status::ofOs(rc);
    m.store.beginStep();
    for (auto& t : m.trees) t->holdChanges(true);
    m.stepping = true;
    return Status::ok();
  });
}

bool DataFile::stepChanged() { return impl().store.stepChanged(); }

Status DataFile::stepPart(journal::Part& out) {
  Impl& m = impl();
  out.fileName = fileName_;
  out.oldSize = m.store.sizeBeforeStep();
  try {
    out.before = m.store.beforeImages();
  } catch (const IoFailure& f) {
    return {f.code, f.osError};
  }
  out.hasAfter = true;
  out.headerAfter = m.store.headerAfterStep();
  out.newSize = m.store.sizeAfterStep();
  return Status::ok();
}

int DataFile::stepWrite() { return impl().store.writeStep(); }

int DataFile::stepPutBack(const journal::Part& part) { return impl().store.putBack(part.before, part.oldSize); }

int DataFile::stepEnd() {
  Impl& m = impl();
  m.store.endStep();
  m.stepping = false;
  for (auto& t : m.trees) t->holdChanges(false);
  // Left clean for the file as the step left it, for readers too. Key files
  // that cannot be written now no longer fit the data file, so the next open
  // rebuilds them; the records are in.
  return m.bulk ? m.writeChangedKeysClean() : m.writeKeysClean(false);
}

void DataFile::stepAbandon() {
  Impl& m = impl();
  if (!m.stepping) return;
  m.store.abandonStep();
  m.stepping = false;
  m.current = 0;
  m.reattachKeys();
}

FileSystem& DataFile::fileSystem() { return *impl().fs; }

const std::string& DataFile::journalSetAside() { return impl().store.journalSetAside(); }

std::filesystem::path DataFile::folder() { return impl().folder; }
bool DataFile::inReadOnlyFolder() { return impl().inReadOnlyFolder(); }

uint32_t DataFile::records() {
  return backend().records();
}

uint32_t FolderFile::records() {
  return m.guarded("RECORDS", [&] {
    if (!m.open) m.ready("RECORDS");
    return m.store.live();
  });
}

}  // namespace kostra
