// kostra copy estimate --from A --to B [--name TEXT]: a new estimate from an
// old one, as F5 in the estimate names list makes it.

#include <iostream>

#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "estimates/copy_estimate.h"

namespace kostra::tools {

const char* const CopyUsage =
    "Usage: kostra copy estimate --from A --to B [--name TEXT]\n"
    "\n"
    "Makes estimate B a copy of estimate A in the data files of the current\n"
    "directory: A's name record with its comment and every burden, and every\n"
    "line of A under the number B. B takes A's name unless --name gives one.\n"
    "A is left as it was.\n"
    "\n"
    "B must be new: a number that has a name record, or lines without one, is\n"
    "refused and nothing is written. The copy is all or nothing, also when the\n"
    "program is stopped in the middle of it.\n"
    "\n"
    "Options:\n"
    "  --from A      the estimate copied\n"
    "  --to B        the new estimate's number (at most 5 characters)\n"
    "  --name TEXT   the new estimate's name (at most 35 characters)\n";

// Nothing is opened until the words and options have passed; the name is the exception, since its
// length limit comes from the field NAMDSC of the opened files.
int runCopy(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--from", "--to", "--name"}, {}});
  if (a.helpAsked()) {
    std::cout << CopyUsage;
    return 0;
  }
  // The word estimate is itself counted, so exactly one positional word may be left: "copy
  // estimate 7" has two and is refused.
  if (a.positional().size() != 1 || a.positional()[0] != "estimate")
    throw usageError("only estimates are copied: kostra copy estimate --from A --to B");
  const std::optional<std::string> from = a.value("--from"), to = a.value("--to"), name = a.value("--name");
  if (!from || !to) throw usageError("say which estimate to copy and its new number: --from A --to B");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  // Both numbers go through keyNumber with the same field, so that source and target have one form
  // when copyEstimate gets them.
  const std::string source = keyNumber(*from, k.BNM.NAMNO, "estimate number");
  const std::string target = keyNumber(*to, k.BNM.NAMNO, "new estimate number");
  std::optional<std::string> newName;
  if (name) {
    std::string problem;
    newName = utf8ToPc(*name, problem);
    if (!newName) throw usageError("the name '" + *name + "' " + problem);
    if (trimRight(*newName).empty()) throw usageError("the name is empty");
    // The size is that of the converted text, not of the UTF-8 argument, where an accented letter
    // takes two bytes or more. Trailing blanks count, as only the test for an empty name trims
    // them.
    if (newName->size() > static_cast<size_t>(k.BNM.NAMDSC.length()))
      throw usageError("the name '" + *name + "' is longer than " + std::to_string(k.BNM.NAMDSC.length()) +
                       " characters");
  }

  // The total is not known before the copy begins, so it starts at 0 and the callback sets it from
  // what copyEstimate passes.
  Progress progress("copying", "lines", 0);
  const CopyOutcome done = copyEstimate(k, source, target, newName, [&](size_t n, size_t total) {
    progress.setTotal(total);
    progress.at(n);
  });
  progress.clear();
  // Here the message is the reason for a copy that did not happen. With a finished copy, a message
  // tells of trouble afterwards and is handled below.
  if (!done.copied()) throw ToolError(pcToUtf8(done.message) + "; nothing was copied");
  const std::string said = "copied estimate " + pcToUtf8(trimRight(source)) + " to " + pcToUtf8(trimRight(target)) +
                           ": " + std::to_string(done.lines) + (done.lines == 1 ? " line" : " lines");
  // The run still ends as an error, but the text has to say that the records are in: a second try
  // would find that B exists and be refused.
  if (!done.message.empty())
    throw ToolError(said + "; but " + pcToUtf8(done.message) +
                    ". The records are in: do not copy again. The next open rebuilds the key files once there is "
                    "room.");
  std::cout << said << "\n";
  return 0;
}

}  // namespace kostra::tools
