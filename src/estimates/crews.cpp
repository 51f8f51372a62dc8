/*
 * Turns a crew's member counts and a production rate into quantities for an item's cost lines, and
 * writes them back. planCrew reads the names record, the item's records, the stored production and
 * the crew, then hands them to workOut, which fills the plan or leaves a refusal in it. Planning
 * writes nothing; applyCrewPlans later checks the changed lines against the records and writes
 * lines and productions in one step. The readers share the record buffers and one error state: an
 * expected end of file or missing record is mostly cleared where it arises, and what remains stops
 * the work.
 */
#include "estimates/crews.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "data/kept_buffer.h"
#include "data/step.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_reader.h"
#include "run/cost_types.h"

namespace kostra {

namespace {

// The refusal in workOut spells out 24 in its text, so the two have to change together.
constexpr double LongestShift = 24;
// The pattern the items list, the forms and the printouts give a line's quantity.
constexpr const char* LineQuantityPattern = "#####0.0000";

std::string trimmed(std::string_view s) { return std::string(trimRight(s)); }

// Text as the keys compare it: letters folded to upper case, trailing blanks gone.
std::string folded(std::string_view s) {
  std::string t = trimmed(s);
  // toupper is undefined for a negative char, which PC characters above 127 can be; hence the step
  // through unsigned char.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// A figure without the blanks its pattern pads it with.
std::string figure(double v, const char* pattern) {
  const std::string s = formatNumber(v, pattern);
  // For text of blanks alone the search gives npos, and substr would throw on that; the size as
  // upper limit gives an empty string instead.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// A figure with as few decimals as it needs, up to four: 60, 7.5, 0.125.
std::string shortFigure(double v) {
  std::string s = figure(v, "-#########0.0000");
  // Zeros are stripped only after a decimal point, or 60 would become 6. With the pattern's four
  // decimals 7.5000 becomes 7.5, and 60.0000 becomes "60." and then 60.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// A NaN differs from itself, so a plain comparison would report a stored NaN as changed at every
// check. Other values must match exactly, with no tolerance.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The rate is a fraction to be added to 1, so 0 means no burden. That is also the answer for a
// blank type, one longer than a letter, or a letter that CostTypes lacks. The type must come
// trimmed.
double directRateOf(const NamesFile& names, const std::string& type) {
  for (const CostType& t : CostTypes)
    if (type.size() == 1 && type[0] == t.letter) return static_cast<double>(names.*t.direct);
  return 0;
}

// The members of the crew in the buffer, each with its master item.
std::vector<CrewMember> membersOf(DataFiles& files, const std::string& code) {
  CrewMemberFile& crm = files.CRM;
  MasterFile& bdm = files.BDM;
  std::vector<CrewMember> members;
  crm.clearLow();
  crm.CREW = code;
  const size_t width = static_cast<size_t>(crm.CREW.length());
  // The prefix is taken from the key built out of the buffer, not from `code`, so that it has the
  // same form as the key values it is compared with below.
  const std::string wanted = crm.CRMKY.valueOf(crm.record()).substr(0, width);
  crm.setAt(crm.CRMKY);
  while (files.errors.ok() && !crm.eof()) {
    crm.next();
    // The walk is in key order, so the first record with another prefix ends the crew. A failed
    // read, end of file included, leaves here too, before the buffer is used.
    if (!files.errors.ok() || crm.CRMKY.valueOf(crm.record()).substr(0, width) != wanted) break;
    CrewMember m;
    m.master = crm.MASTER.text();
    m.count = crm.COUNT;
    members.push_back(std::move(m));
  }
  // Running off the end is how the walk ends for the last crew in the file; left standing, it
  // would look like a failing read to readCrew.
  if (files.errors.code == err::EndOfFile) files.errors.clear();
  for (CrewMember& m : members) {
    if (!files.errors.ok()) break;
    bdm.clear();
    bdm.MASTER = m.master;
    bdm.get(bdm.MASKY);
    // A member whose master is gone stays in the crew with its count. Its amount of 0 adds nothing
    // to the crew hour unless the item has an owned line of that master, whose own amount is then
    // used.
    if (files.errors.code == err::RecordNotFound) {
      files.errors.clear();
      m.masterMissing = true;
      continue;
    }
    m.type = bdm.MTYPE.text();
    m.description = bdm.MDESCR.text();
    m.unit = bdm.MUNIT.text();
    m.amount = bdm.MAMT;
  }
  return members;
}

// The item's records in order; the first is its bid line.
struct ItemRecord {
  // Kept so that applyCrewPlans can fetch this very record again without a key.
  uint32_t recno;
  int order;
  std::string master, type, description, unit;
  double quantity, amount;
};

// Gives an empty list when the estimate has no such item, which planCrew turns into a refusal. The
// reader moves the EST buffer, so the caller has to keep it.
std::vector<ItemRecord> recordsOfItem(DataFiles& files, std::string_view number, std::string_view item) {
  EstimateFile& est = files.EST;
  StringVar estimateNo{est.ESTNO.length()};
  estimateNo = number;
  const std::string wanted = folded(item);
  std::vector<ItemRecord> records;
  EstimateReader reader(est, estimateNo, [&] { return folded(est.ESTITM.text()) == wanted; });
  for (bool more = reader.first(); more; more = reader.next())
    records.push_back({est.pointer(), static_cast<int>(est.ESTORD), est.ESTMAST.text(), est.ESTYPE.text(),
                       est.ESTDESCR.text(), est.ESTUNIT.text(), est.ESTQTY, est.ESTAMT});
  if (files.errors.code == err::EndOfFile) files.errors.clear();
  return records;
}

// Points into crew.members, so the crew must outlive the result and stay unchanged while it is
// used.
const CrewMember* memberFor(const Crew& crew, const std::string& master) {
  for (const CrewMember& m : crew.members)
    if (folded(m.master) == folded(master)) return &m;
  return nullptr;
}

// Points into plan.lines, which grows while lines are being claimed: a result is good only until
// the next push_back, which may move the lines.
const CrewLine* ownedLineOf(const CrewPlan& plan, const std::string& master) {
  for (const CrewLine& l : plan.lines)
    if (folded(l.master) == folded(master)) return &l;
  return nullptr;
}

// Whether a quantity is one the line's quantity field holds: finite, not
// below 0 and within its pattern once rounded.
bool quantityFits(double q) {
  // A figure too wide for the pattern comes back with asterisks. Six places stand before the
  // point, so 999999.99996 is refused too: it rounds to 1000000.0000.
  return std::isfinite(q) && q >= 0 && formatNumber(q, LineQuantityPattern).find('*') == std::string::npos;
}

// Whether the production record holds the lines' text whole.
bool linesFit(const DataFiles& files, const std::string& lines) {
  return lines.size() <= static_cast<size_t>(files.PRD.LINES.length());
}

// Gives a list one spelling whatever was typed: orders read from "2, 03" come out as "2,3". Stored
// and planned lists can then be compared as plain text.
std::string linesText(const std::vector<int>& orders) {
  std::string s;
  for (int o : orders) s += (s.empty() ? "" : ",") + std::to_string(o);
  return s;
}

// Works out the owned lines and the figures; the refusal says what stops it.
// `linesWidth`: what the production record keeps of the lines named.
void workOut(CrewPlan& plan, const std::vector<ItemRecord>& records, const NamesFile& names, size_t linesWidth) {
  // Needs at least one record, as the first is taken for the bid line; planCrew returns earlier
  // when there is none. A refusal ends the work at once and leaves the figures after it at their
  // defaults.
  const ProductionAsked& p = plan.production;
  const Crew& crew = plan.crew;
  const std::string item = trimmed(plan.item), code = trimmed(crew.code);
  // The cast to void lets one statement both set the refusal and return from a function without a
  // result.
  if (crew.members.empty()) return void(plan.refusal = "CREW " + code + " HAS NO MEMBERS");
  // A count the forms cannot give (a file written elsewhere) would make
  // every owned quantity a figure that is no number.
  for (const CrewMember& m : crew.members)
    if (!crewCountFits(m.count))
      return void(plan.refusal = "MEMBER " + trimmed(m.master) + " OF CREW " + code + " NEEDS " + CrewCountRange);
  // This figure divides the shifts, the quantities and the cost per unit. The test for finite is
  // needed because a NaN passes `<= 0` as false.
  if (!std::isfinite(p.perShift) || p.perShift <= 0)
    return void(plan.refusal = "UNITS A SHIFT MUST BE MORE THAN 0");
  if (!std::isfinite(p.hours) || p.hours <= 0 || p.hours > LongestShift)
    return void(plan.refusal = "HOURS A SHIFT MUST BE MORE THAN 0, AT MOST 24");
  std::string problem;
  const std::vector<int> named = namedLines(p.lines, problem);
  if (!problem.empty()) return void(plan.refusal = problem);
  // Cut to fit, the list would name other lines when applied again.
  if (linesText(named).size() > linesWidth)
    return void(plan.refusal = "LINES: MORE THAN " + std::to_string(linesWidth) + " CHARACTERS WITH THE COMMAS");

  const ItemRecord& bid = records.front();
  plan.itemQuantity = bid.quantity;
  plan.itemUnit = trimmed(bid.unit);
  // Shifts stay unrounded: 1,200 LF at 60 a shift are 20, and 1,230 LF are 20.5.
  plan.shifts = plan.itemQuantity / p.perShift;

  auto own = [&](const ItemRecord& r, const CrewMember& m) {
    CrewLine l;
    l.item = plan.item;
    l.order = r.order;
    l.master = r.master;
    l.type = r.type;
    l.description = r.description;
    l.unit = r.unit;
    l.count = m.count;
    l.oldQuantity = r.quantity;
    l.newQuantity = ownedQuantity(m.count, p.hours, p.perShift);
    l.amount = r.amount;
    // The rate follows the type on the estimate's line, which may differ from the type its master
    // has now.
    l.directRate = directRateOf(names, trimmed(r.type));
    l.recno = r.recno;
    plan.lines.push_back(std::move(l));
  };
  // Leaving out the bid line means that naming its order is refused as no cost line, even though
  // the record exists.
  const std::vector<ItemRecord> costLines(records.begin() + 1, records.end());
  if (named.empty()) {
    // A member owns the first line of its master; a second such line is
    // left alone, so that what is written is what the summary counts.
    for (const ItemRecord& r : costLines) {
      const CrewMember* m = memberFor(crew, r.master);
      if (!m) continue;
      if (const CrewLine* owner = ownedLineOf(plan, r.master))
        plan.notes.push_back({r.master, r.order, owner->order});
      else
        own(r, *m);
    }
  } else {
    // Here the user chose the lines, so a line that does not suit refuses the whole plan instead
    // of being skipped with a note. plan.lines follows the order in which they were named.
    for (int order : named) {
      auto r = std::find_if(costLines.begin(), costLines.end(), [&](const ItemRecord& x) { return x.order == order; });
      if (r == costLines.end())
        return void(plan.refusal = "ITEM " + item + " HAS NO COST LINE " + std::to_string(order));
      const CrewMember* m = memberFor(crew, r->master);
      if (!m)
        return void(plan.refusal = "LINE " + std::to_string(order) + " (" + trimmed(r->master) + ") IS NOT IN CREW " +
                                   code);
      if (const CrewLine* owner = ownedLineOf(plan, r->master))
        return void(plan.refusal = "LINES " + std::to_string(owner->order) + " AND " + std::to_string(order) +
                                   " ARE BOTH " + trimmed(r->master) + ": NAME ONE");
      own(*r, *m);
    }
  }
  // Reached with no lines only when none were named: each named line has either been owned or has
  // refused the plan by now.
  if (plan.lines.empty()) return void(plan.refusal = "NO LINE OF ITEM " + item + " IS A MEMBER OF CREW " + code);
  // Input within its own limits can still give too much: 999 members x 24 h / 0.01 units a shift
  // is 2,397,600, one digit more than the pattern has.
  for (const CrewLine& l : plan.lines)
    if (!quantityFits(l.newQuantity))
      return void(plan.refusal = "LINE " + std::to_string(l.order) + " (" + trimmed(l.master) +
                                 "): A QUANTITY TOO LARGE FOR THE LINE");

  // The crew's hour as the estimate prices it: each member at its line's
  // amount (its master's, where the item has no line of it) with the
  // direct burden of its type.
  for (const CrewMember& m : crew.members) {
    const CrewLine* line = ownedLineOf(plan, m.master);
    if (!line) {
      // Named lines may leave out a line of the member's master.
      auto r = std::find_if(costLines.begin(), costLines.end(),
                            [&](const ItemRecord& x) { return folded(x.master) == folded(m.master); });
      // An order of 0 says the item has no line of this master; another order with owner 0 says it
      // has one that was not named. CrewNote::text tells the two apart by these zeros.
      plan.notes.push_back({m.master, r == costLines.end() ? 0 : r->order, 0});
    }
    const double amount = line ? line->amount : m.amount;
    const std::string type = line ? trimmed(line->type) : trimmed(m.type);
    // Five members at 40.00 with a direct burden of 0.25 add 5 x 40 x 1.25 = 250.00 to the crew
    // hour.
    plan.crewHour += m.count * amount * (1 + directRateOf(names, type));
    // Labour is told by the master's type, not the line's, so a member without a line counts as
    // well. Five at 8 h over 20 shifts give 800 hours. The first unit that is not blank names the
    // total, even if later members have another.
    if (trimmed(m.type) == "L") {
      plan.labourHours += m.count * p.hours * plan.shifts;
      if (plan.labourUnit.empty()) plan.labourUnit = trimmed(m.unit);
    }
  }
  // A crew hour of 250.00 at 8 h and 60 units a shift comes to 33.33 a unit.
  plan.costPerUnit = plan.crewHour * p.hours / p.perShift;
  for (const CrewLine& l : plan.lines) {
    plan.costBefore += plan.itemQuantity * l.oldQuantity * l.amount;
    plan.costAfter += plan.itemQuantity * l.newQuantity * l.amount;
  }
  // The typed list is replaced by its plain spelling before planCrew compares it with the stored
  // one, so that added blanks alone do not count as a change.
  plan.production.lines = linesText(named);
}

}  // namespace

// Both limits are excluded: 0 and 1000 fail, 999.99 passes.
bool crewCountFits(double count) { return std::isfinite(count) && count > 0 && count < 1000; }

std::string CrewNote::text() const {
  // This test has to come first, since a note without a line has an owner of 0 as well.
  if (order == 0) return "THE ITEM HAS NO LINE OF THIS MEMBER";
  if (ownerOrder == 0) return "LINE " + std::to_string(order) + " IS NOT AMONG THE LINES NAMED";
  return "LINE " + std::to_string(order) + " LEFT ALONE: LINE " + std::to_string(ownerOrder) + " IS THIS MEMBER'S";
}

std::string Crew::makeUp() const {
  // Labour first, then equipment, then other, as an estimator says a crew.
  std::vector<const CrewMember*> said;
  for (const CrewMember& m : members) said.push_back(&m);
  // The rank is the letter's place in "LEO": 0, 1 or 2. An empty type, as of a missing master,
  // ranks 3, and an unknown letter gets npos and so comes last.
  auto rank = [](const CrewMember* m) { return m->type.empty() ? CrewMemberTypes.size() : CrewMemberTypes.find(m->type[0]); };
  // A stable sort keeps the members' master number order within a type.
  std::stable_sort(said.begin(), said.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
  std::string s;
  for (const CrewMember* m : said) s += (s.empty() ? "" : " + ") + shortFigure(m->count) + " " + trimmed(m->master);
  return s;
}

std::optional<Crew> readCrew(DataFiles& files, std::string_view code) {
  CrewFile& crw = files.CRW;
  // All three buffers are kept because membersOf moves the member and master files as well as the
  // crew file being read here.
  const KeptBuffer keptCrew(crw), keptMember(files.CRM), keptMaster(files.BDM);
  crw.clear();
  crw.CODE = code;
  crw.get(crw.CRWKY);
  // Record not found is left in the error state on purpose: planCrew reads it there to tell an
  // unknown crew from a failing read.
  if (!files.errors.ok()) return std::nullopt;
  Crew c;
  // The code is taken as the record holds it, not as it was asked for; planCrew puts this form
  // into the production.
  c.code = crw.CODE.text();
  c.description = crw.DESCR.text();
  c.members = membersOf(files, c.code);
  if (!files.errors.ok()) return std::nullopt;
  return c;
}

std::vector<Crew> readCrews(DataFiles& files) {
  CrewFile& crw = files.CRW;
  // Codes are gathered before any crew is read, because readCrew gets records from the same file
  // and would disturb the walk.
  std::vector<std::string> codes;
  {
    const KeptBuffer kept(crw);
    crw.set(crw.CRWKY);
    while (files.errors.ok() && !crw.eof()) {
      crw.next();
      if (files.errors.ok()) codes.push_back(crw.CODE.text());
    }
    if (files.errors.code == err::EndOfFile) files.errors.clear();
  }
  std::vector<Crew> crews;
  for (const std::string& code : codes) {
    // After a failing read the crews read so far are returned, so the caller has to look at the
    // error state before taking the list as complete.
    if (!files.errors.ok()) break;
    if (std::optional<Crew> c = readCrew(files, code)) crews.push_back(std::move(*c));
  }
  return crews;
}

namespace {

// Removes every record of `f` whose key `key` begins with `value` in its
// first component `first` (a crew's members, an estimate's productions).
// Errors are left in the error state.
void removeRecordsStartingWith(DataFiles& files, DataFile& f, Key& key, StringField& first, std::string_view value) {
  // Record numbers are collected first and the records removed afterwards, so that the walk along
  // the key does not run over a file that is changing under it.
  std::vector<uint32_t> records;
  f.clearLow();
  first = value;
  const size_t width = static_cast<size_t>(first.length());
  const std::string wanted = key.valueOf(f.record()).substr(0, width);
  f.setAt(key);
  while (files.errors.ok() && !f.eof()) {
    f.next();
    if (!files.errors.ok() || key.valueOf(f.record()).substr(0, width) != wanted) break;
    records.push_back(f.pointer());
  }
  if (files.errors.code == err::EndOfFile) files.errors.clear();
  for (uint32_t n : records) {
    if (!files.errors.ok()) return;
    f.get(n);
    if (files.errors.ok()) f.remove();
  }
}

}  // namespace

// The member buffer is not kept: afterwards it holds what the walk or the last removal left in it.
void removeCrewMembers(DataFiles& files, const std::string& code) {
  removeRecordsStartingWith(files, files.CRM, files.CRM.CRMKY, files.CRM.CREW, code);
}

// Does not check its divisor; workOut refuses 0, negative and infinite units a shift before
// calling it.
double ownedQuantity(double count, double hoursPerShift, double unitsPerShift) {
  return count * hoursPerShift / unitsPerShift;
}

// `problem` must be empty on entry. It is not cleared here, and text already in it makes any list
// that is not blank come back empty.
std::vector<int> namedLines(const std::string& text, std::string& problem) {
  std::vector<int> orders;
  std::string part;
  auto take = [&]() {
    const std::string p = trimmed(part.substr(std::min(part.find_first_not_of(' '), part.size())));
    part.clear();
    // At most three digits also means that stoi cannot overflow or throw. An empty part, as
    // between the commas of "2,,3", is refused here.
    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      problem = "LINES: ORDERS 1 TO 999 WITH COMMAS, AS 2,3";
      return;
    }
    const int order = std::stoi(p);
    // "0" and "000" pass the test for digits and are caught here. Repeats are compared as numbers,
    // so "2,02" is refused as 02 twice.
    if (order < 1) problem = "LINES: ORDERS 1 TO 999 WITH COMMAS, AS 2,3";
    else if (std::find(orders.begin(), orders.end(), order) != orders.end()) problem = "LINES: " + p + " TWICE";
    else orders.push_back(order);
  };
  if (trimmed(text).empty()) return orders;
  for (char c : text) {
    if (c == ',') take();
    else part += c;
    if (!problem.empty()) return {};
  }
  // The last order has no comma after it and is taken here. A comma at the end leaves an empty
  // part, so "2,3," is refused.
  take();
  if (!problem.empty()) return {};
  return orders;
}

int CrewPlan::changedLines() const {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const CrewLine& l) { return l.changes(); }));
}

std::string CrewPlan::summary() const {
  std::string s = "crew " + trimmed(crew.code) + " = " + crew.makeUp() + ", crew hour " +
                  figure(crewHour, "-#########0.00") + ", " + shortFigure(production.perShift) + " " + itemUnit +
                  " a shift x " + shortFigure(production.hours) + " h, " + figure(shifts, "-#########0.0") + " shifts";
  // Hours of labour whose masters give no unit are still shown, under the word "hours"; a crew
  // without labour gets no such figure.
  if (!labourUnit.empty() || labourHours != 0)
    s += ", " + figure(labourHours, "-#########0.00") + " " + (labourUnit.empty() ? "hours" : labourUnit);
  s += ", cost " + figure(costPerUnit, "-#########0.00") + " per " + itemUnit;
  return s;
}

std::optional<ProductionAsked> storedProduction(DataFiles& files, std::string_view number, std::string_view item) {
  ProductionFile& prd = files.PRD;
  const KeptBuffer kept(prd);
  prd.clear();
  prd.ESTNO = number;
  prd.ITEM = item;
  prd.get(prd.PRDKY);
  // No record is an ordinary answer and leaves no error. A failing read gives none too, so callers
  // must test the error state to tell them apart.
  if (files.errors.code == err::RecordNotFound) {
    files.errors.clear();
    return std::nullopt;
  }
  if (!files.errors.ok()) return std::nullopt;
  // The padding is cut off so that the list can equal the text linesText builds.
  return ProductionAsked{prd.CREW.text(), prd.PERSHIFT, prd.HOURS, trimmed(prd.LINES.text())};
}

std::optional<CrewPlan> planCrew(DataFiles& files, std::string_view number, std::string_view item,
                                 const ProductionAsked& asked) {
  const KeptBuffer keptItem(files.EST), keptName(files.BNM);
  CrewPlan plan;
  plan.production = asked;
  {
    // Both go through variables of the fields' lengths, since applyCrewPlans compares these texts
    // with the records and builds the production key from them.
    StringVar n{files.EST.ESTNO.length()}, i{files.EST.ESTITM.length()};
    n = number;
    i = item;
    plan.estimateNo = n.text();
    plan.item = i.text();
  }
  NamesFile& names = files.BNM;
  names.clear();
  names.NAMNO = number;
  names.get(names.ESTNAMKY);
  if (files.errors.code == err::RecordNotFound) {
    files.errors.clear();
    names.clear();  // an estimate without its names record: no burdens
  }
  if (!files.errors.ok()) return std::nullopt;

  const std::vector<ItemRecord> records = recordsOfItem(files, number, item);
  if (!files.errors.ok()) return std::nullopt;
  const std::optional<ProductionAsked> stored = storedProduction(files, number, item);
  if (!files.errors.ok()) return std::nullopt;
  std::optional<Crew> crew = readCrew(files, asked.crew);
  // An unknown crew becomes a refusal further down. The missing item is tested before it, so
  // planCrewForItems finds itemMissing set even when the crew is gone too.
  if (files.errors.code == err::RecordNotFound) files.errors.clear();
  else if (!files.errors.ok()) return std::nullopt;

  if (records.empty()) {
    plan.itemMissing = true;
    plan.refusal = "ESTIMATE " + trimmed(number) + " HAS NO ITEM " + trimmed(item);
    return plan;
  }
  if (!crew) {
    plan.refusal = "NO CREW " + folded(asked.crew);
    return plan;
  }
  plan.crew = std::move(*crew);
  plan.production.crew = plan.crew.code;
  workOut(plan, records, names, static_cast<size_t>(files.PRD.LINES.length()));
  plan.productionNew = !stored;
  // Crew codes are compared folded, so a difference in letter case or padding alone does not cause
  // a write.
  plan.productionChanges = !stored || folded(stored->crew) != folded(plan.production.crew) ||
                           !sameNumber(stored->perShift, plan.production.perShift) ||
                           !sameNumber(stored->hours, plan.production.hours) || stored->lines != plan.production.lines;
  return plan;
}

std::optional<std::vector<CrewPlan>> planCrewForItems(DataFiles& files, std::string_view number,
                                                      std::string_view crew) {
  ProductionFile& prd = files.PRD;
  // The productions are listed before any is planned, because planCrew reads the production file
  // itself.
  std::vector<std::pair<std::string, ProductionAsked>> uses;
  {
    const KeptBuffer kept(prd);
    StringVar n{prd.ESTNO.length()};
    n = number;
    prd.clearLow();
    prd.ESTNO = number;
    const size_t width = static_cast<size_t>(prd.ESTNO.length());
    const std::string wanted = prd.PRDKY.valueOf(prd.record()).substr(0, width);
    prd.setAt(prd.PRDKY);
    while (files.errors.ok() && !prd.eof()) {
      prd.next();
      if (!files.errors.ok() || prd.PRDKY.valueOf(prd.record()).substr(0, width) != wanted) break;
      if (!(prd.ESTNO == n.text()) || folded(prd.CREW.text()) != folded(crew)) continue;
      uses.emplace_back(prd.ITEM.text(),
                        ProductionAsked{prd.CREW.text(), prd.PERSHIFT, prd.HOURS, trimmed(prd.LINES.text())});
    }
    if (files.errors.code == err::EndOfFile) files.errors.clear();
    if (!files.errors.ok()) return std::nullopt;
  }
  std::vector<CrewPlan> plans;
  for (const auto& [item, asked] : uses) {
    std::optional<CrewPlan> plan = planCrew(files, number, item, asked);
    if (!plan) return std::nullopt;
    // A plan with another refusal stays in the list, and applyCrewPlans then refuses them all,
    // naming the item.
    if (!plan->itemMissing) plans.push_back(std::move(*plan));
  }
  return plans;
}

bool applyCrewPlans(DataFiles& files, const std::vector<CrewPlan>& plans, std::string& why) {
  why.clear();
  // All plans are checked before the step is opened, so one refused plan stops the others as well.
  for (const CrewPlan& p : plans) {
    if (!p.refusal.empty()) why = "item " + trimmed(p.item) + ": " + p.refusal;
    else if (!linesFit(files, p.production.lines)) why = "item " + trimmed(p.item) + ": the lines named do not fit";
    if (!why.empty()) return false;
  }
  if (std::none_of(plans.begin(), plans.end(), [](const CrewPlan& p) { return p.writesAnything(); })) return true;

  EstimateFile& est = files.EST;
  ProductionFile& prd = files.PRD;
  const KeptBuffer keptItem(est), keptProduction(prd);
  // Declared after the kept buffers and so destroyed before them: the step is over by the time the
  // buffers are put back. Each return ahead of the commit leaves the step uncommitted, which is
  // what keeps half an apply out of the files.
  Step step({&est, &prd});
  auto failed = [&](const DataFile& f) {
    why = f.messageName() + ": " + files.errors.text;
    return false;
  };
  if (!files.errors.ok()) return failed(est);
  for (const CrewPlan& p : plans) {
    for (const CrewLine& l : p.lines) {
      if (!l.changes()) continue;
      est.get(l.recno);
      if (!files.errors.ok()) return failed(est);
      // A record number alone does not prove that it is still the same line, so estimate, item,
      // order and master are compared too. The old quantity must match exactly, or another user's
      // change would be overwritten.
      if (!(est.ESTNO == p.estimateNo) || !(est.ESTITM == l.item) || static_cast<int>(est.ESTORD) != l.order ||
          !(est.ESTMAST == l.master) || !sameNumber(est.ESTQTY, l.oldQuantity)) {
        why = "item " + trimmed(p.item) + " changed since the quantities were worked out";
        return false;
      }
      est.ESTQTY = l.newQuantity;
      est.put();
      if (!files.errors.ok()) return failed(est);
    }
    // A production can change while its lines do not, and the other way round, so the two are
    // decided separately.
    if (!p.productionChanges) continue;
    prd.clear();
    prd.ESTNO = p.estimateNo;
    prd.ITEM = p.item;
    prd.get(prd.PRDKY);
    const bool exists = files.errors.ok();
    // Record not found just means that a new production is to be added; other errors end the
    // apply.
    if (!exists && files.errors.code != err::RecordNotFound) return failed(prd);
    files.errors.clear();
    if (!exists) {
      // Cleared and keyed again after the failed get, so that the new record starts from blank
      // fields.
      prd.clear();
      prd.ESTNO = p.estimateNo;
      prd.ITEM = p.item;
    }
    prd.CREW = p.production.crew;
    prd.PERSHIFT = p.production.perShift;
    prd.HOURS = p.production.hours;
    prd.LINES = p.production.lines;
    if (exists) prd.put();
    else prd.add();
    if (!files.errors.ok()) return failed(prd);
  }
  step.commit();
  // A commit can fail as well, and this shows in the error state; the message then carries the
  // estimate file's name.
  if (!files.errors.ok()) return failed(est);
  return true;
}

// Relies on the estimate number being the first component of the production key. Like
// removeCrewMembers it opens no step and leaves the buffer moved.
void removeProductionsOf(DataFiles& files, std::string_view number) {
  removeRecordsStartingWith(files, files.PRD, files.PRD.PRDKY, files.PRD.ESTNO, number);
}

}  // namespace kostra
