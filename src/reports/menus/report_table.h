#pragma once
#include <span>
#include <string>
#include <vector>

#include "run/kostra.h"

// The reports and listings of the program, each with everything the rest of
// the program knows of it: the reports menu and the file listings menu show
// the entries of their menu in table order, `kostra print` prints an entry
// by its tool name, its files take its title, and the stress tests print
// every entry. A new report is one entry here plus its own procedure (and
// its prompt, when it asks for more than the menu choice).

namespace kostra {

// The menu a report is on. A report that no menu of the program had is on
// none, so the menus keep their windows: it is printed by `kostra print` and
// from a key of its own on the screen it belongs to.
enum class ReportMenuKind { Reports, Listings, None };

// The type a report is printed for, and where its prompt keeps it.
enum class TypeAsked {
  None,
  CostType,  // one of the cost types, in SELTYPE
  LineType,  // one of the line types (B and the cost types), in LSTTYPE
};

struct ReportEntry {
  ReportMenuKind menu;
  const char* menuText;         // "Main Estimate": its menu line, after the choice number
  void (*fromMenu)(Kostra&);    // what the menu choice calls: the prompt, or the report itself
  void (*procedure)(Kostra&);   // the report, once everything it prints for is chosen
  const char* jobName;          // "ALESTR": the name the report gives its printer job
  const char* toolName;         // "main-estimate": what kostra print calls it
  const char* fileTitle;        // "main-estimate": the title its printout files take
  bool ofEstimate;              // printed for one estimate (whose number ends the file title)
  TypeAsked type;
  bool quotation;               // printed for a company and a customer as well
  void (*promptResets)(Kostra&);  // what its prompt sets back when it opens; none when null
  const char* toolHelp;         // its line in kostra print --help, after the tool name;
                                // "{letters}" stands for the letters of its type
  // What keeps the printout from being final, one line each (none when
  // nothing can): kostra print then refuses it, or prints it marked DRAFT
  // with --draft. Null for the printouts that are always final.
  std::vector<std::string> (*refusals)(Kostra&) = nullptr;
  bool takesThreshold = false;  // kostra print --threshold sets k.subcontractorShare
};

// Every report and listing, the reports menu's first.
std::span<const ReportEntry> reportTable();

// The entry whose report names its printer job `jobName`; none when no entry does.
const ReportEntry* reportByJobName(std::string_view jobName);
// The entry kostra print calls `toolName`; none when no entry is called so.
const ReportEntry* reportByToolName(std::string_view toolName);

}  // namespace kostra
