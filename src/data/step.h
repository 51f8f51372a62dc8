#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "data/keyed_file.h"
#include "data/status.h"

// An all-or-nothing step of many writes over one or more data files of one
// folder: deleting an estimate name with its items, an import, the copy of an
// estimate. Once the files are reopened after a kill, or at once after a
// failing write, either every write of the step is in the files or none is.
//
//   Step step({&k.EST, &k.BNM});   // begins; the error state says whether it could
//   ... the files' ordinary add(), put(), remove(), reads ...
//   step.commit();                 // all of it on disk, or none of it (error state)
//
// A step that is not committed (the caller returns early, a write is refused,
// a Halt passes through) is rolled back when the Step is destroyed, or by
// rollback(): the files and their keys are as at the beginning, and so is
// the record buffer's current record (none).
//
// How: from the beginning on, the files' changes stay in memory, nothing of
// them is written (a step of many records costs memory, not syncs). commit()
//  1. writes into the journal KOSTRA.JNL beside the files the bytes that the
//     step will overwrite in each, as they are, with each file's size, and
//     syncs it (and the folder);
//  2. writes every file's changed pages and header, and syncs each;
//  3. retires the journal (its first bytes zeroed and synced, then removed):
//     from here on the step is done;
//  4. writes the key files, left clean for the files as they now are.
// A kill before 3 leaves the journal whole: the next open of each of its
// files puts that file's old bytes back and its old size, before anything
// else, and marks its part of the journal as put back. A failing write in 2
// puts the old bytes back at once. A journal that cannot be retired in 3 may
// or may not count on disk, so the run stops (a Halt) and the next open
// decides: all of the step or none of it. The step's history batch is then
// left "written" and this run settles nothing: the next open settles it by
// the files once the journal has been put back or found retired. The key files are written only after
// 3, so a kill before leaves them as they were, fitting the old bytes; a kill
// during 4 leaves key files that no longer fit the data file and are rebuilt.
//
// A journal is put back only into the files it belongs to (file_format.h,
// "Whose file is it"): before anything is written, every file it still has
// to put back must hold its header before the step or the header the step
// writes, with a size between the two sizes, and every part must name a
// file of the journal's own folder. Otherwise (a backup of the files put
// back, a journal from another folder, an older journal of this one, or one
// made by hand) it is set aside as KOSTRA.JNL.aside (.aside2, ...: renamed,
// never removed), nothing of it is written, and the program and
// `kostra check` say so.
//
// Journal layout (numbers little-endian):
//   0   8  "KOSTRAST" (zeros once retired)
//   8   2  layout version: 2
//   10  2  number of parts P (one per data file the step changed)
//   12  4  length of the journal in bytes, checksum included
//   16  P  one byte per part: 0 still to be put back, 1 put back already
//   then each part:
//       1  length n of the data file's name, then its n bytes ("ESTIMATE.DAT")
//       8  the data file's size before the step
//       8  its size once the step is written (at most)
//       85 the header the step writes into it (with its new file stamp)
//       4  number of regions R, then R times:
//          8 offset, 4 length m, m bytes as they were before the step;
//          the first region is the whole header before the step, at 0
//   end 4  FNV-1a checksum of all bytes before it but the P part bytes
// A journal that is short, has another checksum or no magic is not a step
// that can have touched the files (their writes start after it is synced).
// Layout 1 had neither the size after nor the header after: such a journal
// is put back only into files that hold exactly the header it has as before.
//
// In a shared database (database.h) a step is one transaction of the
// server: the same calls, all of it or nothing, and other users see none of
// it before the commit.
//
// Steps do not nest; a file takes part in one step at a time. The files must
// be writable, in one folder, and open (they are opened first if not). The
// journal is the folder's: its steps are made by the one program that holds
// its files (as the program and every tool hold all five).

namespace kostra {

class History;

class Step {
 public:
  // Begins the step: 0 in the error state, or why it could not begin (and
  // then commit() does nothing and reports the same).
  explicit Step(std::initializer_list<DataFile*> files);
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // Writes the step: afterwards the error state is 0 and all of it is on
  // disk, or an error and none of it is (the files are then as at the
  // beginning). A failure that leaves the files unknown throws Halt; the next
  // open puts them back.
  void commit();
  // After a commit that succeeded: the data file whose key files could not
  // be written once the step was in its files, and why (the records are in,
  // nothing of the step is lost, and the next open rebuilds the key files);
  // no file name when every key file was written.
  struct KeysBehind {
    std::string fileName;  // the data file's message name
    Status why;
    bool any() const { return !fileName.empty(); }
    // As a screen says it: "ESTIMATE KEY FILES NOT WRITTEN (DISK FULL)".
    std::string text() const;
  };
  const KeysBehind& keysBehind() const { return keysBehind_; }
  // Writes the key files that were behind once more (the disk may have room
  // again, or the error passed): afterwards keysBehind() names a file only
  // when they are still behind. The error state is left as it was.
  void bringKeysUpToDate();
  // Forgets every change of the step.
  void rollback();
  bool active() const { return active_; }

 private:
  [[noreturn]] static void halt(History* history, const std::string& file, int osError);
  void fail(int code, int osError);
  void refuse(int code, int osError);
  void beginTransaction();
  std::vector<DataFile*> files_;
  Database* db_ = nullptr;  // the files' database; none for a folder's
  bool active_ = false;
  int beginError_ = 0, beginOsError_ = 0;
  KeysBehind keysBehind_;
};

}  // namespace kostra
