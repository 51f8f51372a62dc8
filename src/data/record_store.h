#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include "data/block_cache.h"
#include "data/file_format.h"
#include "data/file_declaration.h"
#include "data/os_file.h"
#include "data/status.h"
#include "data/step_journal.h"

// The records of a data file: its header, the record slots with their status
// byte, the chain of deleted records, and the writes that change them.
//
// Each change is one step that either completes or leaves the file as it was:
// first the old header, the old bytes of what it rewrites in place (a change,
// a deletion, the reuse of a deleted record) and the old size of the file are
// saved in the journal beside the data file ("BDMASTER.JNL"), with the header
// and the bytes the change writes, and synced; then the record is written (at
// the end, or in place) and the header that counts it, and the data file is
// synced once: that sync is the change's commit point. The next open puts the
// old bytes back while the file holds the header before, or the header after
// with any of the change's bytes missing (a power cut may keep one write of
// the two and lose the other); a file that holds all of the change, or has
// moved on since, leaves the journal void. The journal names the change
// count it was written at. Outside bulk mode every step is synced before the
// next.
//
// Journal layout (numbers little-endian):
//   off size  meaning
//   0   8     "KOSTRAJ2"
//   8   4     the header's change counter before the change
//   12  8     the data file's size before the change
//   20  85    the header the change writes
//   105 2     number of regions R, then R times:
//             8 offset, 2 length m, m bytes as they were (the first region
//             is the whole old header, at offset 0)
//   then  2   number of regions A, then A times, as above: the bytes the
//             change writes (its record slot)
//   end 4     FNV-1a (32-bit) of every byte before it
// A journal that is short, of another change count or another checksum is
// void; a valid one is put back and the journal emptied at the next open.
// A journal of layout 1 ("KOSTRAJN": no header after, no bytes after, the
// regions from offset 20) is read as well, and put back only into the
// header before.
//
// Within an all-or-nothing step of many writes (step.h) the changes are held
// in memory instead, the file untouched, until the step writes them all at
// once after their old bytes are in the step's journal.

namespace kostra {

class RecordStore {
 public:
  explicit RecordStore(const FileDeclaration& decl);
  RecordStore(const RecordStore&) = delete;

  // The stored declaration is checked last: InvalidRecordDeclaration.
  // A part of an interrupted step in the step journal (stepJournal) is put
  // back first.
  Status open(FileSystem& fs, const std::filesystem::path& dataPath, const std::filesystem::path& journalPath,
              const std::filesystem::path& stepJournal);
  // A new, empty data file, written beside and given its name only where
  // none is there, and open; a file that is there (made meanwhile by another
  // copy of the program) is opened instead.
  Status create(FileSystem& fs, const std::filesystem::path& dataPath, const std::filesystem::path& journalPath,
                const std::filesystem::path& stepJournal, bool& made);
  // Writes what bulk mode kept back and syncs; 0 or an errno.
  int flush(bool sync);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  bool writable() const { return writable_; }

  const format::Counts& counts() const { return counts_; }
  uint32_t live() const { return counts_.records - counts_.deleted; }

  // Reads record n: false when there is no such record or it is deleted; a
  // failing read throws IoFailure.
  bool read(uint32_t n, uint8_t* record);
  // Record n brought towards the processor's caches when its page is cached,
  // so that a read of it shortly after does not wait for memory.
  void prefetch(uint32_t n) const;
  // Every record in use, in record-number order.
  void scan(const std::function<void(uint32_t recno, const uint8_t* record)>& visit);

  // The writes; the file is unchanged on error.
  Status add(const uint8_t* record, uint32_t& recno);
  // The record number the next add() takes; with nextFree, the deleted
  // record it leaves first in the chain when it takes a deleted one.
  uint32_t slotForAdd(uint32_t* nextFree = nullptr);
  Status change(uint32_t n, const uint8_t* record);
  Status remove(uint32_t n);

  // Bulk mode: changes stay in memory until flush(); nothing is synced.
  void setBulk(bool on);

  // A step: from beginStep() on, every change stays in memory and the file
  // is not written (whatever the cache size) until writeStep().
  // What bulk mode kept back must have been flushed.
  void beginStep();
  bool stepping() const { return stepping_; }
  bool stepChanged() const { return headerPending_ || pages_.dirty(); }
  // What writeStep() will overwrite, as the file holds it now, and the size
  // of the file before the step.
  std::vector<Region> beforeImages();
  uint64_t sizeBeforeStep() const { return stepSize_; }
  // The header writeStep() writes, with its new file stamp, and the size it
  // leaves the file at most.
  const format::Header& headerAfterStep();
  uint64_t sizeAfterStep() const { return std::max(dataEnd(), fileSize_); }
  // Writes the step's changes and the header, and syncs: 0 or an errno.
  int writeStep();
  // Out of the step, its changes kept.
  void endStep();
  // Out of the step, its changes forgotten: the file as at beginStep() (once
  // what writeStep() wrote is put back).
  void abandonStep();
  // Puts back bytes as they were: 0 or an errno.
  int putBack(const std::vector<Region>& before, uint64_t oldSize);
  const format::Header& header() const { return header_; }
  // The step journal the last open set aside (step_journal.h), empty when none.
  const std::string& journalSetAside() const { return journalSetAside_; }
  void setCachePages(size_t pages) { pages_.setCapacity(pages); }
  static constexpr uint32_t PageSize = 4096;
  void trim() { pages_.trim(); }

 private:
  Status adopt(std::unique_ptr<OsFile> f, bool writable);
  Status recover();
  Status commit(const std::vector<Region>& regions, const format::Counts& next);
  Status writeJournal(const std::vector<Region>& old, const format::Header& headerAfter,
                      const std::vector<Region>& after);
  bool holdsAll(const std::vector<Region>& regions);
  void restore(const std::vector<Region>& old, uint64_t oldSize);
  void readBytes(uint64_t offset, uint8_t* out, size_t n);
  void cacheWrite(uint64_t offset, const uint8_t* bytes, size_t n);
  uint64_t slotOffset(uint32_t n) const { return firstOffset_ + uint64_t{n - 1} * diskLength_; }
  uint64_t dataEnd() const { return firstOffset_ + uint64_t{counts_.records} * diskLength_; }

  const FileDeclaration& decl_;
  FileSystem* fs_ = nullptr;
  std::filesystem::path journalPath_;
  std::filesystem::path stepJournal_;
  std::unique_ptr<OsFile> file_;
  std::unique_ptr<OsFile> journal_;
  bool writable_ = false;
  bool bulk_ = false;
  bool stepping_ = false;
  bool stepStamped_ = false;  // the header the step will write has its file stamp
  std::string journalSetAside_;
  format::Header stepHeader_{};  // as at beginStep()
  uint64_t stepSize_ = 0;
  bool headerPending_ = false;  // bulk mode: the header in memory is newer than on disk
  bool unsynced_ = false;       // bulk mode or a step: written since the last sync, perhaps
  bool journalNeeded_ = false;  // old bytes could not be put back: only the journal still has them
  format::Header header_{};
  format::Counts counts_;
  uint64_t firstOffset_ = 0;
  uint32_t diskLength_ = 0;
  uint64_t fileSize_ = 0;
  BlockCache pages_{PageSize};
  std::vector<uint8_t> slot_;
  std::vector<Region> added_;  // the slot an addition writes, its memory kept for the next
};

}  // namespace kostra
