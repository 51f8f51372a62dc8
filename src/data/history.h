#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// The history of a data folder, KOSTRA.HIS: every add, change and delete of
// the data files, with its time, the user and the record before and after,
// appended in the same step as the write itself. The byte layout is given
// in history.cpp beside its reader.
//
// How a change is in both files or in neither, whatever stops the program:
//  1. the change (or all the changes of an all-or-nothing step) is appended
//     as one batch marked "written", and synced, before the data file is
//     touched; the history file stays locked until 3;
//  2. the data file is written as always (or the step commits);
//  3. the batch is marked "done" (or "void" when the write failed and the
//     data file is as it was). This byte is not synced: a kill leaves it in
//     the page cache, and a power cut that loses it leaves the batch as
//     "written", which is settled as follows.
// The next writer that finds the last batch still "written" settles it by
// the data files (a reader does the same in memory only, HistoryView): the batch is done when every record it
// changed now holds what the batch says it holds afterwards (a deleted
// record: not in use), else void. A batch cut short by a kill during 1 (it
// is shorter than its length or has another checksum) is cut off: its data
// write had not begun.

namespace kostra {

struct HistoryChange {
  enum Kind : uint8_t { Added = 1, Changed = 2, Deleted = 3 };
  std::string file;  // "ESTIMATE.DAT"
  uint32_t recno = 0;
  Kind kind = Changed;
  std::vector<uint8_t> before;  // empty for an addition
  std::vector<uint8_t> after;   // empty for a deletion
};

struct HistoryEntry {
  int64_t micros = 0;  // when, in microseconds since 1970-01-01 UTC
  std::string user;
  std::vector<HistoryChange> changes;  // one, or every change of one step
};

// The changes the entries hold: a step's entry holds all of its changes.
inline size_t changeCount(const std::vector<HistoryEntry>& entries) {
  size_t n = 0;
  for (const HistoryEntry& e : entries) n += e.changes.size();
  return n;
}

class History {
 public:
  static constexpr const char* FileName = "KOSTRA.HIS";
  // Turns the history of the program and of every tool off: KOSTRA_HISTORY=off.
  static constexpr const char* SettingVariable = "KOSTRA_HISTORY";
  // Whether the setting leaves the history on (the default).
  static bool onBySetting();

  explicit History(std::filesystem::path folder);
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  bool enabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  // The file calls of the writing side (by default the system's), so that a
  // test can fail them one by one. Before the history is first written.
  void useFileSystem(FileSystem& fs) { fs_ = &fs; }

  // How a batch left "written" is settled: the record as the data file now
  // stores it: 1 in use (its bytes in out), 0 not in use, -1 cannot tell.
  using StoredRecord = std::function<int(const std::string& file, uint32_t recno, std::vector<uint8_t>& out)>;
  void setStoredRecord(StoredRecord r) { stored_ = std::move(r); }

  // The writing side, as the data files use it. Changes are held until
  // writeHeld() appends them as one batch (step 1 above): 0 or an errno
  // (nothing appended, the write must not be made). endHeld() is step 3;
  // a batch whose write did not happen is taken out of the file again
  // (marked "void" only where it cannot be).
  void hold(const HistoryChange& c);
  // The same for a record of n bytes (before: nullptr for an addition;
  // after: nullptr for a deletion), held without a copy of its own.
  void hold(const std::string& file, uint32_t recno, HistoryChange::Kind kind, const uint8_t* before,
            const uint8_t* after, size_t n);
  bool holding() const { return heldCount_ > 0; }
  int writeHeld();
  void endHeld(bool written);
  // The batch appended stays "written" when this run cannot tell whether its
  // write counts on disk (a step whose journal could not be retired): it is
  // left to the next open, which puts the files back first and then settles
  // it by what they hold. This run settles nothing and appends nothing after
  // (EIO from settle() and writeHeld()).
  void leaveHeldWritten();
  void dropHeld() {
    heldBytes_.clear();
    heldCount_ = 0;
  }

  // Settles a last batch left "written": 0 or an errno.
  int settle();
  // Every done batch in the order written: 0, or an errno (ENOENT: no history
  // yet, and out empty). A damaged batch ends the reading (EILSEQ) with the
  // batches before it in out. Nothing is settled (HistoryView does that for
  // a reader).
  static int read(const std::filesystem::path& folder, std::vector<HistoryEntry>& out);
  // A new history file in a folder that has none, holding these entries as
  // done batches with their own times and users (kostra db dump): 0 or an
  // errno (EEXIST: the folder has one).
  static int writeNew(const std::filesystem::path& folder, const std::vector<HistoryEntry>& entries);
  // The size of the history file in bytes, 0 when there is none.
  static uint64_t sizeOf(const std::filesystem::path& folder);
  // The user of this process, as recorded with its changes.
  static std::string currentUser();

 private:
  int openFile();
  int lock();
  void unlock();
  int settleLocked();
  std::filesystem::path folder_;
  bool enabled_;
  StoredRecord stored_;
  // The held changes as a batch lays them out, so that a bulk run's batch
  // of thousands is appended without a copy of each change of its own.
  std::vector<uint8_t> heldBytes_;
  uint32_t heldCount_ = 0;
  FileSystem* fs_;
  std::unique_ptr<OsFile> file_;
  bool locked_ = false;
  uint64_t pendingAt_ = 0;  // where this process's batch in steps 1 and 2 begins
  uint64_t pendingEnd_ = 0;
  uint64_t pendingSizeBefore_ = 0;  // the file's size before the batch, its zeros ahead included
  bool cutBackPending();
  std::vector<uint8_t> pendingBytes_;  // that batch, for its state's checksum
  uint32_t pendingDone_ = 0, pendingVoid_ = 0;  // its checksums once done, once void
  uint64_t scanned_ = 0;    // the history is known whole and settled up to here
  bool leftWritten_ = false;  // a batch this run could not end: no more settling or appending
};

// A reader's history, wherever it is kept: the folder's file (HistoryView)
// or the server's table (ServerHistory, database.h). The tools read every
// history through this, so the folder's and the server's read alike.
class HistorySource {
 public:
  virtual ~HistorySource() = default;
  // 0, or the errno that ended the reading (ENOENT: no history yet; EILSEQ:
  // damaged, the changes before the damage in entries(); ENOTSUP: this
  // place keeps no history).
  virtual int error() const = 0;
  // Whether an error is one of bringing the history up to date (as the next
  // writer would meet it) rather than of reading it.
  virtual bool settling() const = 0;
  // Every change in the order written, a step's changes in one entry.
  virtual std::vector<HistoryEntry>& entries() = 0;
  // The history as messages name it ("KOSTRA.HIS").
  virtual std::string name() const = 0;
};

// The history as a reader sees it beside a writer, as one moment between two
// writes left it together with the data files, and without writing a byte of
// it: the next writer settles the file. Read in three parts:
//
//  1. readEnded(), with no lock, before the moment: the batches from the
//     start up to the first one that is not whole and ended. A done or void
//     batch is never written again, so nothing a writer does meanwhile
//     changes what this read; it is nearly all of a long history.
//  2. readRest(), at the moment, while the folder's change lock is held
//     shared (a reader's copy of the data files is taken under it: no write
//     is under way then): the rest, from where 1 stopped to the end of the
//     batches, which is no more than what was appended during 1.
//  3. settle(), after: a last batch left "written" by a run that was killed
//     is settled here, in memory, by the records as the reader's copy holds
//     them, as the next writer will settle it on disk.
//
// Only the decoded batches are held, each once; the file is read a batch at
// a time. The file's own flock is not taken: its writers change it only
// under the folder's change lock, but for settling, which changes nothing
// the view depends on (a state byte this view settles alike, or a batch cut
// short that it does not count).
//
// Settling (the history on, as writers keep it), the view is what the next
// writer leaves: a batch cut short or damaged ends it, and a file shorter
// than its header is an empty history. Not settling (KOSTRA_HISTORY=off), it
// is what History::read gives, damage reported as EILSEQ.
class HistoryView : public HistorySource {
 public:
  HistoryView(std::filesystem::path folder, bool settling);
  ~HistoryView() override;
  HistoryView(const HistoryView&) = delete;
  HistoryView& operator=(const HistoryView&) = delete;

  void readEnded();
  void readRest();
  void settle(const History::StoredRecord& stored);

  // 0, or the errno that ended the view (ENOENT: no history; EILSEQ: a
  // damaged history, the batches before the damage in entries()).
  int error() const override { return error_; }
  // Whether the view settles, so that an error is one of bringing the history
  // up to date (as the next writer would meet it) rather than of reading it.
  bool settling() const override { return settling_; }
  std::vector<HistoryEntry>& entries() override { return entries_; }
  std::string name() const override { return History::FileName; }
  // Bytes of the history read by readRest(), for the tests.
  uint64_t restBytes() const { return restBytes_; }

 private:
  friend class History;
  int openFile();
  void scan(bool toTheEnd);
  void fail(int rc);
  std::filesystem::path folder_;
  bool settling_;
  int fd_ = -1;
  bool started_ = false;  // the header was found good, batches begin at next_
  uint16_t version_ = 0;  // the file's layout
  bool done_ = false;     // the end of the view was found, or an error
  uint64_t next_ = 0;     // the first batch not yet read
  uint64_t restBytes_ = 0;
  int error_ = 0;
  std::vector<HistoryEntry> entries_;
  bool pending_ = false;  // the last batch read is "written": its entry is held here
  HistoryEntry pendingEntry_;
};

}  // namespace kostra
