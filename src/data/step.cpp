#include "data/step.h"

#include <stdexcept>

#include "data/folder_lock.h"
#include "data/step_journal.h"

namespace kostra {

Step::Step(std::initializer_list<DataFile*> files) : files_(files) {
  if (files_.empty()) throw std::logic_error("a step of no files");
  for (DataFile* f : files_) {
    if (f->folder() != files_.front()->folder()) throw std::logic_error("a step over two folders");
    int osError = 0;
    if (int code = f->stepBegin(osError)) {
      rollback();
      beginError_ = code;
      beginOsError_ = osError;
      fail(code, osError);
      return;
    }
    active_ = true;
  }
  files_.front()->errors().clear();
}

Step::~Step() {
  try {
    rollback();
  } catch (...) {
  }
}

void Step::fail(int code, int osError) { files_.front()->errors().set(code, osError); }

void Step::rollback() {
  for (DataFile* f : files_) f->stepAbandon();
  active_ = false;
}

void Step::commit() {
  if (!active_) {
    fail(beginError_ ? beginError_ : err::FileNotOpen, beginOsError_);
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
    int osError = 0;
    if (int code = f->stepPart(part, osError)) {
      rollback();
      fail(code, osError);
      return;
    }
    changed.push_back(f);
    parts.push_back(std::move(part));
  }
  if (!changed.empty()) {
    if (int rc = journal::write(fs, journalPath, parts)) {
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
        if (int e = changed[i]->stepPutBack(parts[i])) throw Halt("STEP", changed[i]->fileName(), err::ofOsError(e), e);
      if (int e = journal::retire(fs, journalPath)) throw Halt("STEP", journal::FileName, err::ofOsError(e), e);
      rollback();
      fail(err::ofOsError(rc), rc);
      return;
    }
    // Every file holds the step. A journal that cannot be retired may count
    // or not on disk: the next open finds all of the step or none of it,
    // and this run cannot tell which, so it stops.
    if ((rc = journal::retire(fs, journalPath))) throw Halt("STEP", journal::FileName, err::ofOsError(rc), rc);
  }
  for (DataFile* f : files_) f->stepEnd();
  active_ = false;
  files_.front()->errors().clear();
}

}  // namespace kostra
