/*
 * Turns the KOSTRA_DATABASE setting into a connected engine, and that engine into a Database once
 * its tables are found. An engine failure while connecting or checking the tables is rethrown as
 * DatabaseUnreachable, with the place in front when it is known.
 */
#include "app/database_setting.h"

#include <cstdlib>

#include "data/engine/pg_engine.h"

namespace kostra {
namespace {

DatabaseUnreachable unreachable(const std::string& place, const engine::EngineFailure& e) {
  return DatabaseUnreachable(place.empty() ? e.what() : place + ": " + e.what());
}

}  // namespace

std::string databaseSetting() {
  const char* v = std::getenv("KOSTRA_DATABASE");
  return v ? v : "";
}

ConnectedEngine engineFromSetting() {
  const std::string conninfo = databaseSetting();
  if (conninfo.empty()) return {};
  const std::string place = engine::placeOf(conninfo);
  try {
    return {engine::connectPostgres(conninfo), place};
  } catch (const engine::EngineFailure& e) {
    throw unreachable(place, e);
  }
}

std::unique_ptr<Database> databaseFromSetting() {
  ConnectedEngine c = engineFromSetting();
  // An unset and an empty setting both arrive here without an engine, and the caller gets null.
  if (!c.engine) return nullptr;
  const std::string named = c.place.empty() ? "the database" : c.place;
  try {
    // Only kostra db init makes the tables: a mistyped name is no new office.
    if (const std::string why = c.engine->missingForProgram(); !why.empty())
      throw DatabaseUnreachable(named + ": " + why + "; run kostra db init");
    return std::make_unique<Database>(std::move(c.engine), named);
  } catch (const engine::EngineFailure& e) {
    // The engine may already have been moved from here, so only c.place is read.
    throw unreachable(c.place, e);
  }
}

}  // namespace kostra
