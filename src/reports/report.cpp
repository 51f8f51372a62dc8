#include "reports/report.h"

#include <utility>

#include "format/print_pattern.h"

namespace kostra {

Report::Report(Platform& platform, ReportLayout layout) : platform_(platform), layout_(std::move(layout)) {
  job_ = platform_.printer.open(layout_.name, layout_.pageLength());
  write("\r");
  refreshDate();
}

Report::~Report() { close(); }

void Report::write(const std::string& bytes) {
  if (job_) job_->write(bytes);
  const size_t shift = bytes.find_last_of("\x0F\x12");
  if (shift != std::string::npos) condensed_ = bytes[shift] == '\x0F';
}

void Report::refreshDate() { context_.date = formatDate(platform_.clock.now()); }

void Report::printHeading() {
  write(layout_.heading.bytes(context_));
  used_ = 0;
  ++page_;
}

void Report::finishPage() {
  std::string fill = "\r";
  if (bodyLinesLeft() > 0) fill.append(static_cast<size_t>(bodyLinesLeft()), '\n');
  write(fill);
  write(layout_.footer.bytes(context_));
}

void Report::open() {
  if (opened_ || closed_) return;
  opened_ = true;
  printHeading();
}

bool Report::print(const Band& band) {
  if (closed_) return false;
  open();
  // A band longer than a whole body cannot fit anywhere: it goes on a page of
  // its own rather than breaking pages for ever.
  if (used_ > 0 && used_ + band.lines() > layout_.bodyLength) {
    finishPage();
    printHeading();
  }
  write(band.bytes(context_));
  used_ += band.lines();
  return checkStopKey();
}

bool Report::checkStopKey() {
  if (closed_) return false;
  while (platform_.keyboard.peek()) {
    if (platform_.keyboard.read() == key::CtrlEsc) {
      stopped_ = true;
      close();
      return false;
    }
  }
  return true;
}

void Report::close() {
  if (closed_) return;
  open();
  finishPage();
  // A report stopped before its closing band never leaves the printer in
  // condensed print for the next one.
  if (condensed_) write(std::string(DC2));
  closed_ = true;
  if (!job_) return;
  job_->close();
  PrintOutcome outcome = job_->outcome();
  outcome.stopped = stopped_;
  platform_.printer.lastOutcome = std::move(outcome);
}

}  // namespace kostra
