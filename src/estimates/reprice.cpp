/*
 * Finds the lines of an estimate whose amounts differ from their master records, shows what taking
 * the masters' amounts would do to the totals, and writes those amounts. Planning reads the lines,
 * looks up each one's master, then walks the items twice, once as they stand and once with the new
 * amounts. Applying a plan works it out again inside the step and writes only when both plans
 * agree.
 */
#include "estimates/reprice.h"

#include <cmath>
#include <cstring>
#include <map>

#include "data/kept_buffer.h"
#include "data/step.h"
#include "estimates/extension_walk.h"
#include "reports/procedures/estimate_reader.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/procedures/item_walk.h"

namespace kostra {

namespace {

// A figure held to two decimals, in whole cents (a figure that is no number: 0).
long long cents(double v) { return std::isfinite(v) ? std::llround(v * 100) : 0; }

bool typeChosen(std::string_view types, const StringValue& letter) {
  const std::string t = letter.text();
  // A blank type never matches, even when the chosen letters contain a blank.
  return t.size() == 1 && t[0] != ' ' && types.find(t[0]) != std::string_view::npos;
}

}  // namespace

int RepricePlan::changed() const {
  int n = 0;
  // planReprice drops lines whose amount already equals the master's, so a line with a master
  // counts as a change.
  for (const RepriceLine& l : lines) n += l.masterMissing ? 0 : 1;
  return n;
}

namespace {
// Figures compare as held; two that are no number are the same.
bool sameFigure(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
}  // namespace

// NaN is unequal to itself, so with a plain comparison a plan holding such a figure would never
// match its own recalculation and applyReprice would refuse it each time.
bool RepriceLine::sameAs(const RepriceLine& o) const {
  return item == o.item && order == o.order && master == o.master && type == o.type && recno == o.recno &&
         masterMissing == o.masterMissing && sameFigure(oldAmount, o.oldAmount) && sameFigure(newAmount, o.newAmount) &&
         sameFigure(extensionChange, o.extensionChange);
}

bool RepricePlan::sameAs(const RepricePlan& o) const {
  // Equal sizes are settled first, which keeps the index below within both lists.
  if (estimateNo != o.estimateNo || name != o.name || types != o.types || lines.size() != o.lines.size()) return false;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].sameAs(o.lines[i])) return false;
  return sameFigure(costBefore, o.costBefore) && sameFigure(costAfter, o.costAfter) &&
         sameFigure(bidBefore, o.bidBefore) && sameFigure(bidAfter, o.bidAfter);
}

int RepricePlan::missing() const { return static_cast<int>(lines.size()) - changed(); }

std::optional<RepricePlan> planReprice(DataFiles& files, std::string_view number, std::string_view types) {
  NamesFile& names = files.BNM;
  EstimateFile& items = files.EST;
  MasterFile& masters = files.BDM;
  const KeptBuffer keptName(names), keptItem(items), keptMaster(masters);
  names.clear();
  names.NAMNO = number;
  names.get(names.ESTNAMKY);
  if (!files.errors.ok()) return std::nullopt;

  RepricePlan plan;
  plan.estimateNo = names.NAMNO.text();
  plan.name = names.NAMDSC.text();
  plan.types = std::string(types);
  StringVar estimateNo{5};
  estimateNo = names.NAMNO;

  // The lines of the chosen types, each against its master.
  std::vector<RepriceLine> candidates;
  {
    EstimateReader reader(items, estimateNo);
    std::vector<RepriceLine> lines;
    for (bool more = reader.first(); more; more = reader.next()) {
      if (!typeChosen(types, items.ESTYPE)) continue;
      RepriceLine l;
      l.item = items.ESTITM.text();
      l.order = static_cast<int>(items.ESTORD);
      l.master = items.ESTMAST.text();
      l.type = items.ESTYPE.text();
      l.oldAmount = items.ESTAMT;
      l.recno = items.pointer();
      lines.push_back(std::move(l));
    }
    if (!files.errors.ok()) return std::nullopt;
    for (RepriceLine& l : lines) {
      masters.clear();
      masters.MASTER = l.master;
      masters.get(masters.MASKY);
      if (files.errors.code == err::RecordNotFound) {
        l.masterMissing = true;
        // A missing master is a result, not a failure: left set, the error would make the check
        // after the walks give up the whole plan.
        files.errors.clear();
      } else if (!files.errors.ok()) {
        return std::nullopt;
      } else {
        l.newAmount = masters.MAMT;
        if (l.newAmount == l.oldAmount) continue;
      }
      candidates.push_back(std::move(l));
    }
  }

  // The empty map gives the first walk no replacement amounts; the second takes new ones by record
  // number. Lines without a master stay out of it and keep their amount in both.
  std::map<uint32_t, double> none, repriced;
  for (const RepriceLine& l : candidates)
    if (!l.masterMissing) repriced[l.recno] = l.newAmount;
  ExtensionWalk before(items, names, none), after(items, names, repriced);
  ItemWalk(items, estimateNo).run(before);
  ItemWalk(items, estimateNo).run(after);
  if (!files.errors.ok()) return std::nullopt;
  const EstimateTotals was = before.close(), is = after.close();
  plan.costBefore = was.totalCost;
  plan.costAfter = is.totalCost;
  plan.bidBefore = was.totalBid;
  plan.bidAfter = is.totalBid;
  for (RepriceLine& l : candidates)
    if (!l.masterMissing)
      l.extensionChange = static_cast<double>(cents(after.extension[l.recno]) - cents(before.extension[l.recno])) / 100;
  plan.lines = std::move(candidates);
  return plan;
}

bool applyReprice(DataFiles& files, const RepricePlan& plan,
                  const std::function<void(size_t done, size_t total)>& linesDone) {
  EstimateFile& items = files.EST;
  const KeptBuffer kept(items);
  Step step({&items});
  if (!files.errors.ok()) return false;
  // Planning again after the step has begun compares the plan with the records as they are now,
  // before the first write.
  const std::optional<RepricePlan> now = planReprice(files, plan.estimateNo, plan.types);
  if (!files.errors.ok()) return false;
  if (!now || !now->sameAs(plan)) return false;
  size_t done = 0;
  for (const RepriceLine& l : plan.lines) {
    // The new amount of such a line is 0 and must not reach the record.
    if (l.masterMissing) continue;
    // The record is read into the buffer before put, so its other fields go back unchanged.
    items.get(l.recno);
    if (!files.errors.ok()) return false;
    items.ESTAMT = l.newAmount;
    items.put();
    if (!files.errors.ok()) return false;
    // Called before the commit: a line reported here is still undone if a later one fails.
    if (linesDone) linesDone(++done, static_cast<size_t>(plan.changed()));
  }
  step.commit();
  return files.errors.ok();
}

}  // namespace kostra
