#pragma once
#include <memory>
#include <string>

#include "data/engine/storage_engine.h"

// The storage engine on a PostgreSQL server. Each data file is one table
// named after the file ("BDMASTER.DAT": bdmaster) with its record number, a
// version, the record bytes and one bytea column per key holding the key
// value (k1, k2, ... in the order of the declaration). A key with duplicates
// is indexed on (key value, record number); a unique key on its value alone,
// unique, which orders its entries the same way. The table kostra_files holds
// each file's declaration, checked at open. One engine is one connection,
// for one thread at a time.
//
// Record numbers come from the table's sequence: a deleted record's number
// is not used again.

namespace kostra::engine {

// Connects with a libpq connection string. Throws EngineFailure.
std::unique_ptr<StorageEngine> connectPostgres(const std::string& conninfo);

// Where a connection string leads, for messages: "database D on host H"
// (either left out when the string does not name it), never its user or
// password; empty when libpq cannot read the string.
std::string placeOf(const std::string& conninfo);

}  // namespace kostra::engine
