/*
 * Sorts a tool's words in one pass into positional words, flags, single options and repeated
 * options, by the names in the OptionSpec. A word that breaks the rules throws a usage error from
 * the constructor, so an Arguments that exists has been fully parsed.
 */
#include "app/tools/arguments.h"

#include "app/tools/tool_error.h"

namespace kostra::tools {

Arguments::Arguments(const std::vector<std::string_view>& words, const OptionSpec& options) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string word(words[i]);
    // Parsing goes on after a request for help, so a wrong word elsewhere is still an error.
    if (word == "--help" || word == "-h") {
      help_ = true;
      continue;
    }
    // Words with a single dash, other than -h, count as positional.
    if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
      positional_.push_back(word);
      continue;
    }
    const size_t eq = word.find('=');
    // Without an equals sign eq is npos, and substr then gives the whole word.
    const std::string name = word.substr(0, eq);
    if (options.flags.count(name)) {
      if (eq != std::string::npos) throw usageError(name + " takes no value");
      flags_.insert(name);
    } else if (options.withValue.count(name) || options.repeated.count(name)) {
      std::string v;
      if (eq != std::string::npos) {
        // "--estimate=" gives an empty value, which still counts as given.
        v = word.substr(eq + 1);
      } else {
        if (i + 1 == words.size()) throw usageError(name + " needs a value");
        // The next word is taken whatever it looks like, even "--help", and the loop then skips
        // it.
        v = std::string(words[++i]);
      }
      if (options.repeated.count(name)) {
        repeated_[name].push_back(v);
        continue;
      }
      if (options_.count(name)) throw usageError(name + " is given twice");
      options_[name] = v;
    } else {
      throw usageError("unknown option '" + name + "'");
    }
  }
}

std::optional<std::string> Arguments::value(const std::string& option) const {
  auto it = options_.find(option);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Arguments::values(const std::string& option) const {
  auto it = repeated_.find(option);
  return it == repeated_.end() ? std::vector<std::string>{} : it->second;
}

// A repeated option is listed once, however many values it has.
std::vector<std::string> Arguments::given() const {
  std::vector<std::string> out;
  for (const auto& [name, v] : options_) out.push_back(name);
  for (const auto& [name, v] : repeated_) out.push_back(name);
  out.insert(out.end(), flags_.begin(), flags_.end());
  return out;
}

}  // namespace kostra::tools
