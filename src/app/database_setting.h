#pragma once
#include <memory>
#include <stdexcept>

#include "data/database.h"

// The shared database that KOSTRA_DATABASE names, for the program and the
// tools that read and write records.

namespace kostra {

// A failure to reach the database; the message names the database and host
// at most, never a user or password.
struct DatabaseUnreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Connected to the database KOSTRA_DATABASE names; none when it is unset
// (the folder's files are used then). Throws DatabaseUnreachable.
std::unique_ptr<Database> databaseFromSetting();

}  // namespace kostra
