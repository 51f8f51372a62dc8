#pragma once
#include <filesystem>
#include <string_view>

#include "platform/platform.h"

namespace kostra {

// The halt and error log of a data folder.
inline constexpr const char* ErrorLogName = "KOSTRA.ERR";

// Appends "yyyy-mm-dd hh:mm:ss text" as one line to KOSTRA.ERR in the folder.
// Never throws: a log that cannot be written (a read-only folder) is skipped,
// and the answer is false.
bool appendToErrorLog(const std::filesystem::path& folder, std::string_view text, const DateTime& when);

}  // namespace kostra
