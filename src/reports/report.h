#pragma once
#include <memory>
#include <string>

#include "platform/platform.h"
#include "reports/band.h"

// One printed report: pages of a heading, body bands and a footer, made of line
// feeds alone (no form feed), to the platform's printer.
//
//   Report report(k.platform, {"NAMLST", heading, 54});   // leading CR, date
//   bool found = readFirst();
//   report.open();                                        // first heading
//   while (found && report.print(detail)) {               // stop key checked
//     report.refreshDate();
//     found = readNext();
//   }
//   report.close();                                       // last page filled out
//
// A band never splits: when it does not fit the body lines left, the page is
// finished (CR, one LF per body line left, the footer) and the next page's
// heading printed first. After every band the waiting keys are read: Ctrl+Esc
// closes the report at once and the others are discarded. A report that ends
// with the printer in condensed print (SI sent, no DC2 after it) sends DC2
// last.

namespace kostra {

struct ReportLayout {
  std::string name;         // names the print job (and so its files)
  Band heading;             // printed at the top of every page
  int bodyLength = 0;       // body lines a page
  Band footer = Band{layout::blank(4)};

  int pageLength() const { return heading.lines() + bodyLength + footer.lines(); }
};

class Report {
 public:
  // Starts the report: opens the print job, sends the leading carriage return
  // and takes today's date.
  Report(Platform& platform, ReportLayout layout);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  // Closes a report the procedure left open.
  ~Report();

  // Prints the first page heading (print and close do it when not yet done).
  void open();
  // Prints a body band, on a new page when it does not fit, then checks the
  // stop key. False once the report is stopped or closed: nothing is printed.
  bool print(const Band& band);
  // Reads every waiting key: Ctrl+Esc stops and closes the report, the others
  // are discarded. Keys behind the Ctrl+Esc stay for the screens. True while
  // the report goes on.
  bool checkStopKey();
  // Takes today's date again; the next heading shows it.
  void refreshDate();
  // Fills out the last page and its footer and finishes the job.
  void close();

  bool stopped() const { return stopped_; }
  bool closed() const { return closed_; }
  const std::string& date() const { return context_.date; }
  // Pages begun so far (1 once the first heading is printed).
  int page() const { return page_; }
  int bodyLinesLeft() const { return layout_.bodyLength - used_; }
  const ReportLayout& layout() const { return layout_; }

 private:
  void write(const std::string& bytes);
  void printHeading();
  void finishPage();

  Platform& platform_;
  ReportLayout layout_;
  std::unique_ptr<PrintJob> job_;
  PrintContext context_;
  int used_ = 0;  // body lines used on the page
  int page_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  bool stopped_ = false;
  bool condensed_ = false;  // the last print-pitch control sent was SI
};

}  // namespace kostra
