#pragma once
#include <cstdint>

#include "data/file_declaration.h"

// Key values: the bytes of a record's key components, built so that memcmp
// gives the key order.

namespace kostra::keyvalue {

// The upper-case form of a PC-character-set byte: a to z and the accented
// letters that have an upper-case form in the set.
uint8_t upper(uint8_t c);

// Writes the key value of a record image (key.length() bytes).
void build(const Key& key, const uint8_t* record, uint8_t* out);

}  // namespace kostra::keyvalue
