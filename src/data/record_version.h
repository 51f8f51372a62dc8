#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The version of a record as the exports write it: a hash of the record's
// bytes, 16 hexadecimal digits. The bytes are the same in a folder's file and
// in a shared database, so one export's versions compare with either: an
// import sees whether a record changed since it was exported.

namespace kostra {

std::string recordVersion(const uint8_t* record, size_t length);

// Whether a text is one recordVersion() could have written.
bool isRecordVersion(const std::string& text);

}  // namespace kostra
