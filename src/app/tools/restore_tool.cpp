// kostra restore --estimate N --as-of TIME --as M: estimate N as it was at a
// moment of the history, written as the new estimate M.

#include <iostream>

#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/history_text.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "estimates/copy_estimate.h"
#include "estimates/estimate_compare.h"
#include "run/one_moment.h"

namespace kostra::tools {

// Rebuilds an estimate as it stood at a past moment and stores it under a new number. The command
// line is checked first, then the old version is read through the history within a single reading
// moment, and its name record and lines are handed to addEstimateAs under the target number. The
// source estimate is only read. A failure before the records are in says that nothing was written;
// a problem after that is worded differently, because the new estimate then exists.
const char* const RestoreUsage =
    "Usage: kostra restore --estimate N --as-of TIME --as M\n"
    "\n"
    "Writes estimate N as it was at TIME, its name record and every line, as\n"
    "the new estimate M in the data files of the current directory (or the\n"
    "database KOSTRA_DATABASE names), from the records as they are now and the\n"
    "changes kept in the history since TIME.\n"
    "N itself is left as it is. M must be new, as for kostra copy estimate,\n"
    "and it is written all or nothing.\n"
    "\n"
    "Options:\n"
    "  --estimate N  the estimate brought back\n"
    "  --as-of TIME  YYYY-MM-DD HH:MM:SS, YYYY-MM-DD HH:MM or YYYY-MM-DD, local\n"
    "                time; a time without seconds or a date alone means its end\n"
    "  --as M        the new estimate's number (at most 5 characters)\n"
    "\n"
    "Changes made while KOSTRA_HISTORY=off was set are not in the history, so\n"
    "what they changed cannot be taken back.\n";

int runRestore(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--as-of", "--as"}, {}});
  if (a.helpAsked()) {
    std::cout << RestoreUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("unexpected '" + a.positional()[0] + "'");
  const std::optional<std::string> from = a.value("--estimate"), when = a.value("--as-of"), to = a.value("--as");
  if (!from || !when || !to) throw usageError("say which estimate, when and its new number: --estimate N --as-of TIME --as M");
  const std::optional<int64_t> asOf = parseTime(*when);
  if (!asOf) throw usageError("'" + *when + "' is no time: " + TimeForms);

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  // Both numbers are put into key form, by the field NAMNO, before the history is read, so a bad
  // target number is found before that work is done.
  const std::string source = keyNumber(*from, k.BNM.NAMNO, "estimate number");
  const std::string target = keyNumber(*to, k.BNM.NAMNO, "new estimate number");

  // The estimate's records then, from the history and the records as one
  // moment left them: what a comparison as of that time compares with.
  std::optional<EstimateVersion> then;
  {
    // The block ends this reading before addEstimateAs starts to write; the version read lives on
    // in the optional declared outside it.
    ReadingOneMoment moment(k);
    then = versionAsOf(k, run.historyOfFiles(), source, *asOf);
  }
  // Tested before the empty result below: a failed read must be reported as such and not as an
  // estimate that had no name record at that time.
  if (!k.errors.ok()) throw ToolError("the estimate as of " + timeText(*asOf) + " cannot be read: " + k.errors.text);
  const std::string shown = pcToUtf8(trimRight(source));
  if (!then) throw ToolError("estimate " + shown + " had no name record at " + timeText(*asOf) + "; nothing was written");
  // A reference into the version, not a copy, so that version has to stay alive and unchanged
  // until addEstimateAs returns.
  const std::vector<std::vector<uint8_t>>& lines = then->lines;

  Progress progress("restoring", "lines", lines.size());
  const CopyOutcome done = addEstimateAs(k, then->names, lines, target, [&](size_t n, size_t) { progress.at(n); });
  progress.clear();
  if (!done.copied()) throw ToolError(pcToUtf8(done.message) + "; nothing was written");
  const std::string said = "restored estimate " + shown + " as it was at " + timeText(*asOf) + " as estimate " +
                           pcToUtf8(trimRight(target)) + ": " + std::to_string(done.lines) +
                           (done.lines == 1 ? " line" : " lines");
  // Copied, yet with a message: the estimate is in, so the text opens with what was restored and
  // warns against a second run.
  if (!done.message.empty())
    throw ToolError(said + "; but " + pcToUtf8(done.message) +
                    ". The records are in: do not restore again. The next open rebuilds the key files once there "
                    "is room.");
  std::cout << said << "\n";
  return 0;
}

}  // namespace kostra::tools
