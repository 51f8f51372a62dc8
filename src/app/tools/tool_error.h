#pragma once
#include <stdexcept>
#include <string>

// How a command-line tool gives up: a message for standard error and the exit
// status. Usage mistakes exit with 2, refused or failed work with 1.

namespace kostra::tools {

inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitHalt = 3;

struct ToolError : std::runtime_error {
  ToolError(const std::string& message, int exitStatus = ExitFailure)
      : std::runtime_error(message), status(exitStatus) {}
  int status;
};

inline ToolError usageError(const std::string& message) { return ToolError(message, ExitUsage); }

}  // namespace kostra::tools
