/*
 * Builds the manual page as one roff string in memory, section by section in reading order.
 * manualPage writes the heading and the opening sections itself and hands the rest to small
 * helpers, which write one roff construct each to the same stream. Text passed to paragraph, item
 * and verbatim is escaped on the way, while the lines manualPage writes directly already carry
 * their roff escapes. The tools' help and the data file names come from the program's own
 * declarations, so the page follows changes made there.
 */
#include "app/manual_page.h"

#include <sstream>
#include <string_view>

#include "app/tools/tools.h"
#include "data/records.h"

namespace kostra {
namespace {

// A line of text as roff reads it: a backslash is written as one, and a
// line that would begin with a control character is kept as text.
std::string roffText(std::string_view line) {
  std::string out;
  // The mark \& prints nothing but takes the first place on the line, so ".prn" goes out as
  // "\&.prn" and is not read as a request. Only the first character is looked at, so the text
  // handed in must be a single line.
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  for (char c : line) {
    // A bare minus may be set as a typographic hyphen, which cannot be searched for or pasted as
    // an option; "--help" becomes "\-\-help".
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

// Text shown as it is, line by line (a tool's --help).
void verbatim(std::ostream& out, std::string_view text) {
  // Filling stays off until the .fi at the end; without that, the sections after this one would
  // keep their source line breaks.
  out << ".nf\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text. When the text does end in a
    // newline, start lands on its size and the loop stops, so no extra blank line is added.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // A blank line is written as a .sp request: "a", an empty line and "b" give "a", ".sp" and
    // "b".
    out << (line.empty() ? std::string(".sp") : roffText(line)) << "\n";
    start = end + 1;
  }
  out << ".fi\n";
}

void section(std::ostream& out, const char* name) { out << ".SH " << name << "\n"; }

void paragraph(std::ostream& out, std::string_view text) { out << ".PP\n" << roffText(text) << "\n"; }

// A term and its meaning.
void item(std::ostream& out, std::string_view term, std::string_view text) {
  // .TP takes the line after it as the term and what follows as the indented meaning, so the term
  // has to stay on one line.
  out << ".TP\n.B " << roffText(term) << "\n" << roffText(text) << "\n";
}

void environment(std::ostream& out) {
  section(out, "ENVIRONMENT");
  item(out, "KOSTRA_PRINTER",
       "Where printouts go: unset for the folder PRINTOUT (a .prn and a .pdf per report); file:PATH appends the raw "
       "bytes to PATH; pipe:COMMAND ARGS gives them to a command started without a shell; pdf:DIR only the PDF, "
       "dir:DIR both, into DIR; pdf:FILE.pdf the PDF as that one file.");
  item(out, "KOSTRA_DATABASE",
       "A PostgreSQL connection string: the data files are then the tables of that shared database, for several "
       "estimators at once. Keep a password in ~/.pgpass rather than in the string.");
  item(out, "KOSTRA_HISTORY", "off stops keeping the history KOSTRA.HIS of every change.");
  item(out, "KOSTRA_SHARED_FOLDER",
       "1 lets the program and the tools work in a folder on a network file system, at your own risk.");
  item(out, "LANG, LC_ALL", "The encoding the screens are drawn in and typed text is read in.");
}

void files(std::ostream& out) {
  section(out, "FILES");
  paragraph(out, "All data lives in the current directory:");
  // Built only to be asked for names; no file is opened through it here.
  DataFiles declarations{"."};
  for (DataFile* f : declarations.inOpeningOrder())
    item(out, f->fileName(), "a data file, with its key files beside it (" + f->messageName() + ".K01 ...)");
  item(out, "KOSTRA.HIS", "the history of every change, appended in the same step as the change");
  item(out, "KOSTRA.LCK",
       "no records: the program and the tools lock it so that readers see only whole changes; the one that "
       "writes names itself in it (process id, start time) while it does");
  item(out, "KOSTRA.JNL", "the journal of a step of several writes, while it is written");
  item(out, "KOSTRA.ERR", "the reports of failures that ended the program or a tool");
  item(out, "PRINTOUT/", "the printouts, when KOSTRA_PRINTER is not set");
}

// These statuses are plain text, not taken from the code that exits, so a status changed there has
// to be changed here as well.
void exitStatus(std::ostream& out) {
  section(out, "EXIT STATUS");
  paragraph(out, "The program:");
  item(out, "0", "ended by the user (Quit, or Esc on the main menu), and after --help or --version");
  item(out, "1", "could not start: no terminal it can use, or no current directory");
  item(out, "2", "an argument it does not know");
  item(out, "3", "halted by a file error it cannot go on from");
  item(out, "4", "ended from the program-stop box");
  paragraph(out, "The tools: 0 done, 1 refused or failed, 2 wrong usage, 3 halted by a file error.");
}

}  // namespace

// The version goes unescaped into a quoted argument of .TH, so it must not contain a double quote.
std::string manualPage(std::string_view version) {
  std::ostringstream out;
  out << ".TH KOSTRA 1 \"\" \"kostra " << version << "\" \"User Commands\"\n";
  section(out, "NAME");
  // The form "name \- description" is what whatis and apropos index, so it has to stay on one
  // line.
  out << "kostra \\- estimating program for contractors who price jobs for bids\n";
  section(out, "SYNOPSIS");
  out << ".B kostra\n[\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR]\n.br\n.B kostra\n\\fITOOL\\fR [\\fIoptions\\fR]\n";
  section(out, "DESCRIPTION");
  paragraph(out,
            "KOSTRA keeps a master file of cost items, builds estimates line by line from it, applies direct "
            "mark-ups and indirect burdens, and prints the main estimate, cost reports, listings and a quotation. "
            "Without a tool it runs on the terminal (at least 80 columns by 25 rows) with its data files in the "
            "current directory, creating them on the first run.");
  paragraph(out,
            "F1 on any screen shows the keys it takes. In every list the arrows, PgUp and PgDn move, Ins adds, Enter "
            "changes, Del deletes and Esc closes; in a form Enter goes to the next field, F10 (Ctrl+Enter) saves and "
            "F12 (Ctrl+Esc) leaves without saving.");
  section(out, "TOOLS");
  paragraph(out,
            "Each tool works on the data files of the current directory (or on the database KOSTRA_DATABASE names), "
            "writes its complaints to standard error, and takes the files' locks as the program does.");
  // Each tool gets a subsection, and its help goes through verbatim because filling would run the
  // aligned option columns together.
  for (const tools::ToolPage& page : tools::toolPages()) {
    out << ".SS " << roffText("kostra " + page.command) << "\n";
    verbatim(out, page.usage);
  }
  environment(out);
  files(out);
  exitStatus(out);
  section(out, "SEE ALSO");
  paragraph(out, "The README beside the program (share/doc/kostra/README.md) says all of this at more length.");
  return out.str();
}

}  // namespace kostra
