#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/keyed_file.h"
#include "data/os_file.h"

// A close look at one data file and its key files: the records and deleted
// records, the chain of deleted records that additions reuse, values that
// cannot be shown, and every key file entry against the records. And the
// mending of what can be mended without touching a live record: the chain
// relinked, the key files built again from the records.
//
// Both take the file's lock as the program does, so a file that the program
// has open is refused with error 32. The file is first opened the usual way,
// so a change that a crash interrupted is put back before it is looked at.

namespace kostra {

// The deleted-record chain as the file holds it, followed from the header's
// first reusable record.
struct ChainCheck {
  enum class Break {
    None,
    OutOfRange,  // a link names a record past the end of the file
    LiveRecord,  // a link names a record in use
    Loop,        // a link leads back into the chain
  };
  Break broken = Break::None;
  uint32_t from = 0;      // the record whose link breaks the chain; 0: the header
  uint32_t to = 0;        // the record it names
  uint32_t reached = 0;   // deleted records the chain reaches before any break
  uint32_t missed = 0;    // deleted records it does not reach
  uint32_t counted = 0;   // deleted records the header counts

  bool sound(uint32_t deleted) const { return broken == Break::None && missed == 0 && counted == deleted; }
};

// A key file entry: the record number it names and the key value it holds.
struct KeyEntry {
  uint32_t recno = 0;
  std::string value;  // the key value's bytes as stored (strings in upper case under UpperCase)
};

struct KeyCheck {
  enum class State {
    Sound,          // read, and every entry compared with the records
    Missing,        // no key file
    MustBeRebuilt,  // not left complete at the data file's last change, or damaged
    OtherKey,       // a key file of another key
    Unreadable,     // refused by the system (osError)
    Damaged,        // its tree cannot be walked to the end
  };
  const Key* key = nullptr;
  std::string fileName;  // "ESTIMATE.K02"
  State state = State::Sound;
  int osError = 0;
  uint32_t entries = 0;                  // entries read
  std::vector<KeyEntry> missedRecords;   // live records without their entry (the value they should have)
  std::vector<KeyEntry> strayEntries;    // entries whose record is not in use or holds another value
  std::vector<KeyEntry> outOfOrder;      // entries found after an entry that is not smaller
  // A unique key whose value more than one record holds: each record after
  // the first of its value. Rebuilding the key does not change this.
  std::vector<KeyEntry> sharedValues;

  // Whether building the key file again from the records would change it.
  bool needsRebuild() const {
    return state != State::Sound || !missedRecords.empty() || !strayEntries.empty() || !outOfOrder.empty();
  }
  bool sound() const { return !needsRebuild() && sharedValues.empty(); }
};

// A REAL field of a live record that holds NaN or an infinity.
struct BadValue {
  uint32_t recno = 0;
  const Field* field = nullptr;
  double value = 0;
  std::string firstKey;  // the record's value of the file's first key
};

// The record slots as the file's bytes hold them, beside the header's count.
struct SlotCheck {
  uint32_t whole = 0;      // whole record slots in the file
  uint32_t cutShort = 0;   // the record the file ends inside (its header counts it), 0 when none
  uint32_t cutShortBytes = 0;  // the bytes of it there
  // Slots past the header's count holding a record in use or deleted: no key
  // or addition sees them, and additions would write over them.
  std::vector<uint32_t> pastCount;
  // Records the chain does not reach marked deleted while the chain and the
  // header's count are whole: a status byte damaged, not a deletion.
  std::vector<uint32_t> markedDeleted;

  bool sound() const { return cutShort == 0 && pastCount.empty() && markedDeleted.empty(); }
};

struct FileCheck {
  const DataFile* file = nullptr;
  int openError = 0;  // the error number that kept the file from being looked at, 0 when it was
  int osError = 0;
  // The step journal that opening the file found not to belong to the files
  // and set aside under this name, writing nothing of it; empty when none.
  std::string journalSetAside;
  uint32_t slots = 0;    // record numbers the header gives, deleted ones included
  uint32_t live = 0;     // of those the file holds
  uint32_t deleted = 0;  // slots marked deleted
  uint32_t recordLength = 0;  // on disk
  SlotCheck slotCheck;
  ChainCheck chain;
  std::vector<BadValue> badValues;
  std::vector<KeyCheck> keys;

  bool looked() const { return openError == 0; }
  bool sound() const;
  bool keysNeedRebuild() const;
  // Sound but for key files not left up to date with the data file as it now
  // is (MustBeRebuilt): what a step or a write cut short between the data
  // file and its key files leaves. The next open builds them again from the
  // records by itself, so nothing is lost and nothing waits to be mended.
  bool soundButKeysBehind() const;
};

// Looks at the file of this declaration in the folder. `file` must not be
// open; it is left closed.
FileCheck checkFile(DataFile& file, const std::filesystem::path& folder, FileSystem& fs = posixFileSystem());

struct FileRepair {
  int error = 0;  // 0, or the error number that stopped the repair
  int osError = 0;
  uint32_t countedAgain = 0;                 // records past the header's count it counts again
  // Records past the header's count left out, and the file left as it is,
  // because this step journal still names the file: they may be half a step.
  uint32_t pastCountKept = 0;
  std::string keptForJournal;
  uint32_t droppedCutShort = 0;              // the record cut short it dropped, 0 when none
  std::vector<uint32_t> inUseAgain;          // records marked deleted by damage, in use again
  uint32_t live = 0;                         // records in use after the repair
  bool chainMended = false;
  uint32_t chainLength = 0;                  // deleted records the mended chain links
  std::vector<std::string> movedAside;       // key files of another key, renamed to "<name>.bad"
  bool keysRebuilt = false;
};

// Mends what `found` (a check of the same file just made) says needs it. The
// file's bytes are trusted over its header: every slot that holds a record
// in use is kept (past a damaged count too), a record cut short at the end
// is dropped from the count, a record marked deleted while no deletion put it
// in the chain is in use again; the chain relinked through every deleted
// record in record-number order with the header counting them, key files of
// another key moved aside, and the key files built again from the records.
// The bytes of a record in use are never written.
FileRepair repairFile(DataFile& file, const std::filesystem::path& folder, const FileCheck& found,
                      FileSystem& fs = posixFileSystem());

// A key value as a person reads it: its string components without their
// trailing blanks and its SHORT components as numbers, joined by " / ".
// Strings stay in the PC character set.
std::string keyValueText(const Key& key, const std::string& value);

}  // namespace kostra
