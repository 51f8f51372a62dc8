#include "reports/menus/printout.h"

#include <algorithm>

#include "reports/menus/report_table.h"
#include "screen/window.h"

namespace kostra {

namespace {

constexpr Attr NoticeColour = attr(Black, LightGrey);
constexpr Attr FailureColour = attr(White, Red);

// Cut to the screen's width, keeping the end of a long path (its file name).
std::string fitted(const std::string& lead, const std::string& where) {
  const size_t room = static_cast<size_t>(ScreenBuffer::Cols) - 2;  // a blank either side
  if (lead.size() + where.size() <= room) return lead + where;
  const std::string dots = "...";
  // Must come before the subtraction below, which is unsigned and would wrap if the lead and dots
  // left no room.
  if (lead.size() + dots.size() >= room) return (lead + where).substr(0, room);
  // With a room of 78 and the 11 characters of "Printed to ", the last 64 characters of the path
  // remain.
  return lead + dots + where.substr(where.size() - (room - lead.size() - dots.size()));
}

// A failure the error log could not take, said on the row itself: its cause
// as the system gave it (the words after the last ": ", "Read-only file
// system"), and a destination that need not be the data folder.
std::string unloggedFailure(const std::string& stopped, const std::string& failure) {
  const size_t colon = failure.rfind(": ");
  std::string cause = colon == std::string::npos ? failure : failure.substr(colon + 2);
  const std::string lead = stopped + "PRINTING FAILED: ", elsewhere = "; try KOSTRA_PRINTER=pdf:DIR";
  const size_t room = static_cast<size_t>(ScreenBuffer::Cols) - 2;  // a blank either side
  if (lead.size() + cause.size() + elsewhere.size() > room) cause.resize(room - lead.size() - elsewhere.size());
  return lead + cause + elsewhere;
}

}  // namespace

std::string printoutTitle(std::string_view reportName, const SharedValues& shared) {
  const ReportEntry* r = reportByJobName(reportName);
  if (!r) return std::string(reportName);
  // A blank estimate number yields the plain title, without a trailing dash.
  const std::string estimate = r->ofEstimate ? shared.SELESTNO.trimmed() : std::string();
  return estimate.empty() ? r->fileTitle : std::string(r->fileTitle) + "-" + estimate;
}

void namePrintouts(Kostra& k) {
  const SharedValues& shared = k;
  // Captures a reference, so a title uses the estimate selected when the printer asks for it, not
  // the one selected now.
  k.platform.printer.nameFilesBy([&shared](std::string_view reportName) { return printoutTitle(reportName, shared); });
}

std::string printoutNotice(const PrintOutcome& outcome) {
  const std::string stopped = outcome.stopped ? "Stopped; " : "";
  if (outcome.failed && !outcome.unlogged.empty()) return unloggedFailure(stopped, outcome.unlogged);
  if (outcome.failed) return stopped + "PRINTING FAILED: see KOSTRA.ERR";
  switch (outcome.kind) {
    case PrintOutcome::Kind::File: return fitted(stopped + (outcome.stopped ? "printed to " : "Printed to "), outcome.where);
    case PrintOutcome::Kind::Command: return fitted(stopped + (outcome.stopped ? "sent to " : "Sent to "), outcome.where);
    case PrintOutcome::Kind::Unknown: break;
  }
  return {};
}

std::function<bool(int)> sayingWherePrinted(Kostra& k, const Window& menu, std::function<bool(int)> take) {
  return [&k, &menu, take = std::move(take)](int choice) {
    std::optional<PrintOutcome>& last = k.platform.printer.lastOutcome;
    last.reset();
    const bool goOn = take(choice);
    if (!goOn || !last) return goOn;
    const std::string text = printoutNotice(*last);
    if (text.empty()) return goOn;
    const std::string line = " " + text + " ";
    const int width = static_cast<int>(line.size());
    // On the screen's last row, below every window of the menus, so that it
    // covers none of their text; centred under the menu in hand.
    const int centre = menu.left() + menu.cols() / 2;
    const int col = std::clamp(centre - width / 2, 1, ScreenBuffer::Cols - width + 1);
    k.ui.showUntilNextKey(ScreenBuffer::Rows, col, line, last->failed ? FailureColour : NoticeColour);
    if (last->failed) k.ui.beep();
    last.reset();
    return goOn;
  };
}

}  // namespace kostra
