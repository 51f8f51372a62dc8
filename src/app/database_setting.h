#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "data/database.h"
#include "data/engine/storage_engine.h"

// The shared database that KOSTRA_DATABASE names, for the program and every
// tool: the one place where the storage engine is chosen and connected.

namespace kostra {

// A failure to reach the database; the message names the database and host
// at most, never a user or password.
struct DatabaseUnreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The connection string of KOSTRA_DATABASE; empty when unset (the folder's
// files are used then).
std::string databaseSetting();

// A storage engine connected to the database the setting names, and where
// that is for messages ("database D on host H", empty when it cannot be told).
struct ConnectedEngine {
  std::unique_ptr<engine::StorageEngine> engine;
  std::string place;
};

// Connected to the database KOSTRA_DATABASE names; no engine when it is
// unset. Throws DatabaseUnreachable.
ConnectedEngine engineFromSetting();

// The database the program and the tools keep the data files in, over the
// engine of engineFromSetting(); none when the setting is unset. Only kostra
// db init makes the tables, so a database without them is refused. Throws
// DatabaseUnreachable.
std::unique_ptr<Database> databaseFromSetting();

}  // namespace kostra
