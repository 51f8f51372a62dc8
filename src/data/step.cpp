#include "data/step.h"

#include <stdexcept>

#include "data/database.h"
#include "data/history.h"
#include "data/status.h"
#include "data/folder_lock.h"
#include "data/step_journal.h"

namespace kostra {

Step::Step(std::initializer_list<DataFile*> files) : files_(files) {
  if (files_.empty()) throw std::logic_error("a step of no files");
  if ((db_ = files_.front()->database())) {
    beginTransaction();
    return;
  }
  // A batch another run left unsettled is settled by the files as they are
  // on disk, before this step holds changes of them.
  if (History* h = files_.front()->history(); h && h->enabled()) h->settle();
  for (DataFile* f : files_) {
    if (f->folder() != files_.front()->folder()) throw std::logic_error("a step over two folders");
    if (Status s = f->stepBegin()) {
      refuse(s.code, s.osError);
      return;
    }
    active_ = true;
  }
  // The step's files were put back as they were opened; a step cut short
  // over files this run has not opened is put back before the journal is
  // written anew.
  const std::filesystem::path journalPath = files_.front()->folder() / journal::FileName;
  journal::Outcome outcome;
  if (int rc = journal::restorePending(files_.front()->fileSystem(), journalPath, outcome)) {
    refuse(err::ofOsError(rc), rc);
    return;
  }
  files_.front()->errors().clear();
}

void Step::beginTransaction() {
  for (DataFile* f : files_)
    if (f->database() != db_) throw std::logic_error("a step over two databases");
  try {
    db_->begin(engine::TransactionKind::ReadWrite);
  } catch (const engine::EngineFailure&) {
    refuse(err::DatabaseError, 0);
    return;
  }
  active_ = true;
  files_.front()->errors().clear();
}

void Step::refuse(int code, int osError) {
  rollback();
  beginError_ = code;
  beginOsError_ = osError;
  fail(code, osError);
}

Step::~Step() {
  try {
    rollback();
  } catch (...) {
  }
}

void Step::fail(int code, int osError) {
  DataFile& f = *files_.front();
  f.errors().set(code, osError);
  if (code == err::ReadOnly && f.inReadOnlyFolder()) f.errors().text = err::ReadOnlyFolderText;
}

void Step::rollback() {
  if (db_) {
    if (active_) {
      active_ = false;
      for (DataFile* f : files_) f->clearCurrent();
      db_->rollback();
    }
    return;
  }
  if (History* h = files_.front()->history()) h->dropHeld();
  for (DataFile* f : files_) f->stepAbandon();
  active_ = false;
}

std::string Step::KeysBehind::text() const {
  return fileName + " KEY FILES NOT WRITTEN (" + ErrorState::textOf(why.code) + ")";
}

// Stops the run with the files' state unknown to it. The step's history
// batch stays "written": the next open puts the journal back (or finds it
// retired) before it settles the batch by what the files then hold.
[[noreturn]] void Step::halt(History* history, const std::string& file, int osError) {
  if (history) history->leaveHeldWritten();
  throw Halt("STEP", file, err::ofOsError(osError), osError);
}

void Step::bringKeysUpToDate() {
  if (!keysBehind_.any() || db_) return;
  ErrorState& errors = files_.front()->errors();
  const ErrorState was = errors;
  keysBehind_ = {};
  for (DataFile* f : files_) {
    f->flush(true);
    if (!errors.ok() && !keysBehind_.any()) keysBehind_ = {f->messageName(), Status{errors.code, errors.osError}};
    errors.clear();
  }
  errors = was;
}

void Step::commit() {
  if (!active_) {
    fail(beginError_ ? beginError_ : err::FileNotOpen, beginOsError_);
    return;
  }
  if (db_) {
    active_ = false;
    try {
      db_->commit();
    } catch (const engine::EngineFailure&) {
      // The server took none of it.
      for (DataFile* f : files_) f->clearCurrent();
      fail(err::DatabaseError, 0);
      return;
    }
    files_.front()->errors().clear();
    return;
  }
  // Readers see the files as before the step or after it, key files too.
  ChangeLock change(files_.front()->folderLock());
  if (change.rc) {
    rollback();
    fail(err::ofOsError(change.rc), change.rc);
    return;
  }
  FileSystem& fs = files_.front()->fileSystem();
  const std::filesystem::path journalPath = files_.front()->folder() / journal::FileName;

  std::vector<DataFile*> changed;
  std::vector<journal::Part> parts;
  for (DataFile* f : files_) {
    if (!f->stepChanged()) continue;
    journal::Part part;
    if (Status s = f->stepPart(part)) {
      rollback();
      fail(s.code, s.osError);
      return;
    }
    changed.push_back(f);
    parts.push_back(std::move(part));
  }
  // The step's changes go to the history before any of them to the files,
  // marked done once the step is (history.h).
  History* history = files_.front()->history();
  if (history && (changed.empty() || !history->enabled())) history->dropHeld();
  if (int rc = history ? history->writeHeld() : 0) {
    rollback();
    fail(err::ofHistoryError(rc), rc);
    return;
  }
  if (!changed.empty()) {
    if (int rc = journal::write(fs, journalPath, parts)) {
      if (history) history->endHeld(false);
      // Nothing of the step is in the files yet; a journal cut short does not count.
      rollback();
      fail(err::ofOsError(rc), rc);
      return;
    }
    int rc = 0;
    for (size_t i = 0; i < changed.size() && !rc; ++i) rc = changed[i]->stepWrite();
    if (rc) {
      // Back to the files as they were, and then the journal must not count
      // any more: the files will change again. Stopped half-way, the
      // journal still puts back the rest at the next open.
      for (size_t i = 0; i < changed.size(); ++i)
        if (int e = changed[i]->stepPutBack(parts[i])) halt(history, changed[i]->fileName(), e);
      if (int e = journal::retire(fs, journalPath)) halt(history, journal::FileName, e);
      if (history) history->endHeld(false);
      rollback();
      fail(err::ofOsError(rc), rc);
      return;
    }
    // Every file holds the step. A journal that cannot be retired may count
    // or not on disk: the next open finds all of the step or none of it,
    // and this run cannot tell which, so it stops.
    if ((rc = journal::retire(fs, journalPath))) halt(history, journal::FileName, rc);
    if (history) history->endHeld(true);
  }
  // Past the commit point a key file that cannot be written takes nothing
  // back: the records are in. The caller says so; the error state says the
  // step is done.
  for (DataFile* f : files_)
    if (int rc = f->stepEnd(); rc && keysBehind_.fileName.empty()) keysBehind_ = {f->messageName(), Status::ofOs(rc)};
  active_ = false;
  files_.front()->errors().clear();
}

}  // namespace kostra
