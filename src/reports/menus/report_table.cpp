/*
 * Keeps one constant table that ties each report's menu line to its procedures, names, file title
 * and usage text. Callers walk the whole table through a span or look up a single row by job name
 * or tool name. Both lookups hand out pointers into the static table, which stay valid for the
 * whole run and must not be freed, and both answer nullptr for a name they do not find.
 */
#include "reports/menus/report_table.h"

#include "reports/menus/listings_menu.h"
#include "reports/menus/report_menu.h"
#include "reports/procedures/bid_summary.h"
#include "reports/procedures/bid_form.h"
#include "reports/procedures/costs_by_type.h"
#include "reports/procedures/item_reports.h"
#include "reports/procedures/listings.h"
#include "reports/procedures/main_estimate.h"
#include "reports/procedures/quote_reports.h"
#include "run/cost_types.h"

namespace kostra {

namespace {

// The main estimate adds every cost line to the type totals its prompt
// starts at 0; the costs by type adds its lines to TYPAPPLIED.
void startTypeTotals(Kostra& k) { clearTypeTotals(k); }
// Without this reset, a sum left in TYPAPPLIED by an earlier run would be carried into the next
// one.
void startTypeApplied(Kostra& k) { k.TYPAPPLIED = 0; }

// Short names keep the rows narrow. This None means a report on neither menu and is a different
// thing from TypeAsked::None further along the same rows.
constexpr ReportMenuKind R = ReportMenuKind::Reports, L = ReportMenuKind::Listings, None = ReportMenuKind::None;

// Rows are filled by position, so a new member in the middle would shift every value after it. The
// three names in a row are the job name, the tool name and the file title, as in NAMLST, names,
// names-listing; the flag after them makes printoutTitle append the estimate number. A report
// without a separate prompt gives the same procedure twice. Rows may leave off the last members,
// but SUBLIST has to write out a nullptr to reach its final flag.
constexpr ReportEntry Reports[] = {
    {R, "Main Estimate", TYPLKUP2, ALESTR, "ALESTR", "main-estimate", "main-estimate", true, TypeAsked::None,
     false, startTypeTotals, "--estimate N            the main estimate"},
    {R, "Bid Items", ESTFILT2, BDONLY, "BDONLY", "bid-items", "bid-items", true, TypeAsked::None, false, nullptr,
     "--estimate N            the bid items"},
    {R, "Costs by Type", TYPLKUP3, CTYRPT, "CTYRPT", "costs-by-type", "costs-by-type", true, TypeAsked::CostType,
     false, startTypeApplied, "--estimate N --type T   the costs of type T ({letters})"},
    {R, "List by Master & Type", TYPLKUP4, ESTMLIST, "ESTMLIST", "list-by-master", "list-by-master", true,
     TypeAsked::CostType, false, nullptr, "--estimate N --type T   the lines of type T by master number"},
    {R, "Full Listing", ESTFILT4, PRESTM, "PRESTM", "full-listing", "full-listing", true, TypeAsked::None, false,
     nullptr, "--estimate N            every line of the estimate"},
    {R, "Quote", QTEDATA, QUOTE, "QUOTE", "quote", "quote", true, TypeAsked::None, true, nullptr,
     "--estimate N --company C --customer U   the quotation"},
    {L, "Estimate Names", NAMLST, NAMLST, "NAMLST", "names", "names-listing", false, TypeAsked::None, false,
     nullptr, "                        the estimate names listing"},
    {L, "Full Master List", FMASLST, FMASLST, "FMASLST", "master", "master-listing", false, TypeAsked::None, false,
     nullptr, "                        the full master list"},
    {L, "Master List by Type", TMASLST, PTMASLST, "PTMASLST", "master-by-type", "master-by-type-listing", false,
     TypeAsked::LineType, false, nullptr, "--type T                the master list of type T ({letters})"},
    {L, "Company Data", CODLST, CODLST, "CODLST", "companies", "companies-listing", false, TypeAsked::None, false,
     nullptr, "                        the company data listing"},
    {L, "Customer File", CUSTRPT, CUSTRPT, "CUSTRPT", "customers", "customers-listing", false, TypeAsked::None,
     false, nullptr, "                        the customer listing"},
    {None, "Bid Summary", BIDSUMRY, BIDSUMRY, "BIDSUMRY", "bid-summary", "bid-summary", true, TypeAsked::None, false,
     nullptr, "--estimate N            the base bid with its alternates (F4 on the names list)"},
    {None, "Bid Form", BIDFORM, BIDFORM, "BIDFORM", "bid-form", "bid-form", true, TypeAsked::None, false, nullptr,
     "--estimate N [--draft]  the owner's schedule priced, as the owner recomputes it", bidFormRefusals},
    {None, "Quote Comparison", QUOCMP, QUOCMP, "QUOCMP", "quote-comparison", "quote-comparison", true,
     TypeAsked::None, false, nullptr, "--estimate N            the quotes of every line, leveled (P on F3)"},
    {None, "Subcontractor Listing", SUBLIST, SUBLIST, "SUBLIST", "subcontractors", "subcontractors", true,
     TypeAsked::None, false, nullptr,
     "--estimate N [--threshold F]   carried S quotes of at least F (0.005) of the bid", nullptr, true},
};

}  // namespace

std::span<const ReportEntry> reportTable() { return Reports; }

// Compares the text exactly, case included, and the first match wins; printoutTitle falls back to
// the name it was given when this finds nothing.
const ReportEntry* reportByJobName(std::string_view jobName) {
  for (const ReportEntry& r : Reports)
    if (jobName == r.jobName) return &r;
  return nullptr;
}

// Tool names are a separate set from file titles: "master" finds the full master list,
// "master-listing" finds nothing.
const ReportEntry* reportByToolName(std::string_view toolName) {
  for (const ReportEntry& r : Reports)
    if (toolName == r.toolName) return &r;
  return nullptr;
}

}  // namespace kostra
