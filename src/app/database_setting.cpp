/*
 * Makes the Database from the setting, or a null pointer when it is empty, and rethrows an engine
 * failure as DatabaseUnreachable, labelled with placeOf's text instead of the whole connection
 * string.
 */
#include "app/database_setting.h"

#include "data/engine/pg_engine.h"

namespace kostra {

std::unique_ptr<Database> databaseFromSetting() {
  const std::string conninfo = engine::databaseSetting();
  if (conninfo.empty()) return nullptr;
  const std::string place = engine::placeOf(conninfo);
  try {
    return std::make_unique<Database>(engine::connectPostgres(conninfo), place.empty() ? "the database" : place);
  } catch (const engine::EngineFailure& e) {
    throw DatabaseUnreachable(place.empty() ? e.what() : place + ": " + e.what());
  }
}

}  // namespace kostra
