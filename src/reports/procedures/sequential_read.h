#pragma once
#include <functional>

#include "data/keyed_file.h"

namespace kostra {

// Reads on in the order the file was last positioned in until a record meets
// `wanted` (every record when empty); false at the end of the file, the buffer
// then holding the last record read.
bool readNextWanted(DataFile& file, const std::function<bool()>& wanted = {});

}  // namespace kostra
