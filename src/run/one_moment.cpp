#include "run/one_moment.h"

namespace kostra {

ReadingOneMoment::ReadingOneMoment(DataFiles& files) {
  Database* db = files.database.get();
  // Inside a step's transaction the report reads what the step sees.
  if (!db || db->inTransaction()) return;
  try {
    db->begin(engine::TransactionKind::Snapshot);
  } catch (const engine::EngineFailure& e) {
    throw Halt("SNAPSHOT", db->place(), err::DatabaseError, 0, e.what());
  }
  db_ = db;
}

ReadingOneMoment::~ReadingOneMoment() {
  if (!db_) return;
  try {
    db_->rollback();  // it wrote nothing
  } catch (...) {
    // The connection is gone, and the snapshot with it.
  }
}

}  // namespace kostra
