#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/kostra.h"

// Crews and production rates. A crew is a set of master items (labour,
// equipment, other) with a count of each; an item of an estimate is done by
// a crew at so many units of the item a shift of so many hours. The crew
// owns some of the item's cost lines: for each member the first line of its
// master, or the lines its production names (one a member). Each owned
// line's quantity per unit of the item is then
//
//     count x hours a shift / units a shift
//
// kept at full precision, so 5 labourers x 8 h / 60 LF over 1,200 LF come
// to 800 hours exactly, not 800.04 from a rounded 0.6667. Lines the crew
// does not own are never touched.

namespace kostra {

// The cost types a crew member may be.
inline constexpr std::string_view CrewMemberTypes = "LEO";

// Whether a member's count is one the member form takes: above 0, below 1000.
bool crewCountFits(double count);
inline constexpr const char* CrewCountRange = "A COUNT ABOVE 0, BELOW 1000";

struct CrewMember {
  std::string master;  // CRM:MASTER, PC characters, blank-padded
  double count = 0;
  // Of its master item; blank and 0 when the master is missing.
  std::string type, description, unit;
  double amount = 0;
  bool masterMissing = false;
};

struct Crew {
  std::string code, description;  // blank-padded
  std::vector<CrewMember> members;  // in master number order
  // "5 LAB + 1 EXC": labour, equipment, other
  std::string makeUp() const;
};

// The crew of that code (PC characters), with its members; none when there
// is no such crew (the error state then tells a failing read from none).
// Every record buffer holds afterwards what it held before.
std::optional<Crew> readCrew(DataFiles& files, std::string_view code);
// Every crew in code order.
std::vector<Crew> readCrews(DataFiles& files);

// Takes out every member of the crew `code`, for the caller's step that
// deletes or replaces the crew; the error state says whether it could.
void removeCrewMembers(DataFiles& files, const std::string& code);

// The quantity per unit of the item of a line owned by a member.
double ownedQuantity(double count, double hoursPerShift, double unitsPerShift);

// The orders of the lines a production names ("2, 3,5"): none when the text
// is blank (the crew owns its members' lines); `problem` says what is wrong
// with text that is not a list of orders from 1 to 999.
std::vector<int> namedLines(const std::string& text, std::string& problem);

// How an item is produced, as asked for or as stored.
struct ProductionAsked {
  std::string crew;         // PC characters
  double perShift = 0;      // units of the item a shift
  double hours = 0;         // hours a shift
  std::string lines;        // the owned lines' orders, blank: the members' lines
};

// A member of the crew that owns no line of the item, or a line of a
// member's master that the crew leaves alone: a crew member owns one line.
struct CrewNote {
  std::string master;
  int order = 0;       // the line left alone; 0: the item has no line of the member
  int ownerOrder = 0;  // the line of the same master the crew owns; 0: none
  // "THE ITEM HAS NO LINE OF THIS MEMBER", "LINE 4 IS NOT AMONG THE LINES
  // NAMED", "LINE 4 LEFT ALONE: LINE 2 IS THIS MEMBER'S"
  std::string text() const;
};

// One owned line of an item.
struct CrewLine {
  std::string item;
  int order = 0;
  std::string master, type, description, unit;
  double count = 0;          // of its member
  double oldQuantity = 0, newQuantity = 0;
  double amount = 0;         // EST:ESTAMT
  double directRate = 0;     // the estimate's direct burden of its type
  uint32_t recno = 0;
  bool changes() const { return oldQuantity != newQuantity; }
};

// What applying a crew to one item would do, worked out without writing.
struct CrewPlan {
  std::string estimateNo, item;
  ProductionAsked production;
  Crew crew;
  // Empty when the plan can be applied; else why not ("NO CREW PIPE9").
  std::string refusal;
  std::vector<CrewLine> lines;              // every owned line, in order
  std::vector<CrewNote> notes;              // members and lines the crew leaves alone
  bool itemMissing = false;        // the estimate has no such item (any more)
  bool productionNew = false;      // the item had no production record
  bool productionChanges = false;  // the production record is new or differs
  // The item's figures.
  double itemQuantity = 0;
  std::string itemUnit;
  double shifts = 0;
  double crewHour = 0;      // the members' amounts with their direct burdens, for an hour
  double costPerUnit = 0;   // crew hour x hours a shift / units a shift
  double labourHours = 0;   // of the L members over the whole item
  std::string labourUnit;
  // The owned lines' cost over the whole item before burdens.
  double costBefore = 0, costAfter = 0;

  int changedLines() const;
  bool writesAnything() const { return refusal.empty() && (changedLines() > 0 || productionChanges); }
  // "crew PIPE5 = 5 LAB + 1 EXC, crew hour 378.50, 60 LF a shift x 8 h,
  // 20.0 shifts, 800.00 MH, cost 50.47 per LF"
  std::string summary() const;
};

// The plan for item `item` of estimate `number` (PC characters) done as
// `asked`. None when a read fails (the error state says why). A plan with a
// refusal when the estimate, the item or the crew is missing, the figures
// are not above 0, the lines named are not the crew's, name one member's
// master twice or do not fit the production record, or an owned line's
// quantity would not be a figure its quantity field can hold.
std::optional<CrewPlan> planCrew(DataFiles& files, std::string_view number, std::string_view item,
                                 const ProductionAsked& asked);
// The production stored for that item; none when it has none.
std::optional<ProductionAsked> storedProduction(DataFiles& files, std::string_view number, std::string_view item);

// The plans for every item of estimate `number` whose production names the
// crew `crew`, each with its stored production; none when a read fails. A
// production kept for an item that has since been deleted is passed over.
std::optional<std::vector<CrewPlan>> planCrewForItems(DataFiles& files, std::string_view number,
                                                      std::string_view crew);

// Inside a step that deletes the estimate `number`: removes the production
// of every one of its items. Errors are left in the error state.
void removeProductionsOf(DataFiles& files, std::string_view number);

// Writes the plans in one all-or-nothing step: the owned lines' quantities
// and each item's production record. Nothing is written when no plan
// changes anything. Returns false with `why` (and nothing written) when a
// plan is refused or names more lines than its record keeps, a line changed
// since the plans were worked out, or a write failed (the error state says
// which).
bool applyCrewPlans(DataFiles& files, const std::vector<CrewPlan>& plans, std::string& why);

}  // namespace kostra
