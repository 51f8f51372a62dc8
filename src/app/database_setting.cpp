#include "app/database_setting.h"

#include "data/engine/pg_engine.h"

namespace kostra {

std::unique_ptr<Database> databaseFromSetting() {
  const std::string conninfo = engine::databaseSetting();
  if (conninfo.empty()) return nullptr;
  const std::string place = engine::placeOf(conninfo);
  const std::string named = place.empty() ? "the database" : place;
  try {
    std::unique_ptr<engine::StorageEngine> engine = engine::connectPostgres(conninfo);
    // Only kostra db init makes the tables: a mistyped name is no new office.
    if (const std::string why = engine->missingForProgram(); !why.empty())
      throw DatabaseUnreachable(named + ": " + why + "; run kostra db init");
    return std::make_unique<Database>(std::move(engine), named);
  } catch (const engine::EngineFailure& e) {
    throw DatabaseUnreachable(place.empty() ? e.what() : place + ": " + e.what());
  }
}

}  // namespace kostra
