#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Writing what a tool made to the path the user named, opened as asked and
// never through a shell. A regular file is replaced in one step (written
// beside it and renamed), so a failed write leaves the old one; a device or
// pipe is written directly. Failures are ToolErrors.

namespace kostra::tools {

void writeOutput(const std::filesystem::path& path, std::string_view bytes);
void writeStandardOutput(std::string_view bytes);

// A text as a JSON string, quotes and all (UTF-8 in, UTF-8 out).
std::string jsonText(const std::string& utf8);

}  // namespace kostra::tools
