#pragma once
#include <string>
#include <string_view>

// The manual page kostra(1), in roff: what the program is, every tool with
// its --help text as the tool itself gives it, the environment, the data
// files as they are declared, and the exit statuses.

namespace kostra {

std::string manualPage(std::string_view version);

}  // namespace kostra
