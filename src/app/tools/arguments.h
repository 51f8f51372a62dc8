#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The words after a tool's name: positional words, options with a value
// ("--estimate 12" or "--estimate=12") and flags ("--repair"). Each tool says
// which options and flags it takes; anything else is a usage error.

namespace kostra::tools {

struct OptionSpec {
  std::set<std::string> withValue;  // "--estimate", ...
  std::set<std::string> flags;      // "--repair", ...
  std::set<std::string> repeated{}; // options with a value that may be given more than once ("--lock")
};

class Arguments {
 public:
  Arguments(const std::vector<std::string_view>& words, const OptionSpec& options);

  const std::vector<std::string>& positional() const { return positional_; }
  std::optional<std::string> value(const std::string& option) const;
  // Every value of a repeated option, in the order given.
  std::vector<std::string> values(const std::string& option) const;
  bool has(const std::string& option) const { return options_.count(option) || flags_.count(option); }
  bool flag(const std::string& flag) const { return flags_.count(flag) > 0; }
  bool helpAsked() const { return help_; }
  // The options and flags given, for refusing those a choice does not use.
  std::vector<std::string> given() const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
  std::map<std::string, std::vector<std::string>> repeated_;
  std::set<std::string> flags_;
  bool help_ = false;
};

}  // namespace kostra::tools
