/*
 * Finds, checks, writes and removes the links that tie an alternate to its base, and adds up the
 * bid summary from them. Linking runs every rule through linkRefusal before anything is written,
 * and on a shared database runs them again inside the step. The lookups share the one buffer of
 * the alternates file and clear it when they finish, so they hand back copies and a caller that
 * wants to change a link must fetch its record again. The outcome of each read or write is taken
 * from the shared error state right after the call.
 */
#include "estimates/alternates.h"

#include <cstring>

#include "data/step.h"

namespace kostra {

namespace {

// A number as the keys compare it: upper case, without trailing blanks.
std::string keyText(std::string_view s) {
  // "ab1  " and "AB1" both give "AB1", and a number of blanks alone gives an empty text, which is
  // how linkRefusal notices that none was said. Only a to z are raised; other characters compare
  // as stored.
  std::string out(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void toBuffer(AlternateFile& f, const Alternate& a) {
  f.clear();
  f.BASE = a.base;
  f.ESTNO = a.estimate;
  f.NUMBER = a.number;
  f.KIND = std::string(1, a.adds ? AddsLetter : DeductsLetter);
  f.TITLE = a.title;
}

// Whether `number` has a names record; the names buffer then holds it.
bool hasName(DataFiles& files, std::string_view number) {
  // Overwrites the names buffer whatever the answer, so a caller that still needs the record there
  // must copy it first.
  files.BNM.clear();
  files.BNM.NAMNO = number;
  files.BNM.get(files.BNM.ESTNAMKY);
  return files.errors.ok();
}

// For a number that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// result is empty.
std::string shown(std::string_view number) { return std::string(number.substr(0, number.find_last_not_of(' ') + 1)); }

AlternateOutcome refused(std::string message) { return {false, std::move(message)}; }

LinkRefusal no(const char* shortText, std::string text) { return {shortText, std::move(text)}; }

}  // namespace

Alternate alternateInBuffer(const AlternateFile& f) {
  Alternate a;
  a.base = f.BASE.text();
  a.estimate = f.ESTNO.text();
  a.number = f.NUMBER.get();
  // Whatever is not the deduct letter counts as an addition, a blank kind included.
  a.adds = f.KIND.trimmed() != std::string(1, DeductsLetter);
  a.title = f.TITLE.trimmed();
  return a;
}

// The tests run from those that need no reading to those that walk the file, and the first that
// fails gives the reason. Links stay one level deep because both ends are tested: the base may not
// be an alternate, and the alternate may not be a base.
std::optional<LinkRefusal> linkRefusal(DataFiles& files, const Alternate& a) {
  if (keyText(a.base).empty() || keyText(a.estimate).empty())
    return no("SAY THE ESTIMATE", "say the base and the alternate");
  if (keyText(a.base) == keyText(a.estimate))
    return no("NOT AN ALTERNATE OF ITSELF", "an estimate is not an alternate of itself");
  if (a.number < 1 || a.number > 999) return no("A NUMBER 1 TO 999, PLEASE", "an alternate's number is 1 to 999");
  if (!hasName(files, a.base)) return no("NO SUCH BASE ESTIMATE", "there is no estimate " + shown(a.base));
  if (auto of = alternateFor(files, a.base))
    return no("BASE IS AN ALTERNATE ITSELF", "estimate " + shown(a.base) + " is itself alternate " +
                                                      std::to_string(of->number) + " of " + shown(of->base) +
                                                      "; an alternate has no alternates");
  if (auto of = alternateFor(files, a.estimate))
    return no("ALTERNATE OF ANOTHER ALREADY", "estimate " + shown(a.estimate) + " is alternate " +
                                                     std::to_string(of->number) + " of " + shown(of->base) +
                                                     " already");
  if (!alternatesOf(files, a.estimate).empty())
    return no("IT HAS ALTERNATES OF ITS OWN",
              "estimate " + shown(a.estimate) + " has alternates of its own; an alternate has none");
  // Numbers are unique within one base only, so ADD ALT 1 and DEDUCT ALT 1 clash under the same
  // base but not under two different ones.
  for (const Alternate& other : alternatesOf(files, a.base))
    if (other.number == a.number)
      return no("DUPLICATES NOT ALLOWED ", "estimate " + shown(a.base) + " has an alternate " +
                                               std::to_string(a.number) + " already (" + shown(other.estimate) + ")");
  return std::nullopt;
}

std::string Alternate::label() const { return std::string(adds ? "ADD" : "DEDUCT") + " ALT " + std::to_string(number); }

std::vector<Alternate> alternatesOf(DataFiles& files, std::string_view base) {
  AlternateFile& f = files.ALT;
  std::vector<Alternate> out;
  const std::string wanted = keyText(base);
  // With the rest of the key at its lowest, the walk starts ahead of the base's first link
  // whatever its number.
  f.clearLow();
  f.BASE = base;
  f.setAt(f.ALTKY, 0);
  while (!f.eof()) {
    f.next();
    // The key keeps the links of one base together, so the first record of another base ends the
    // list.
    if (!files.errors.ok() || keyText(f.BASE.text()) != wanted) break;
    out.push_back(alternateInBuffer(f));
  }
  f.clear();
  return out;
}

// Looks the link up by the alternate's own number, which works because linkRefusal lets an
// estimate be the alternate of one base at most. The link is copied out before the buffer is
// cleared.
std::optional<Alternate> alternateFor(DataFiles& files, std::string_view estimate) {
  AlternateFile& f = files.ALT;
  f.clear();
  f.ESTNO = estimate;
  f.get(f.ALTESTKY);
  std::optional<Alternate> out;
  if (files.errors.ok()) out = alternateInBuffer(f);
  f.clear();
  return out;
}

AlternateOutcome linkAlternate(DataFiles& files, const Alternate& a) {
  if (auto why = linkRefusal(files, a)) return refused(why->text);
  hasName(files, a.base);
  // The lookup of the alternate on the next line reuses the names buffer, so the base's record is
  // kept here as bytes for the new estimate.
  std::vector<uint8_t> baseName(files.BNM.record(), files.BNM.record() + files.BNM.recordLength());
  const bool makeEstimate = !hasName(files, a.estimate);
  // Covers both files, so that a new estimate is not left behind without its link when the second
  // write fails.
  Step step({&files.BNM, &files.ALT});
  if (!files.errors.ok()) return refused("the link could not begin: " + files.errors.text);
  // Several users on one database: both estimates are held for the step, so
  // that no other link of either can be written meanwhile, and the refusals
  // are asked again inside it (another user may have linked one since).
  if (Database* db = files.database.get()) {
    // The lower number first, so that two users linking the same two
    // estimates meet at the first and one of them goes on.
    const bool baseFirst = keyText(a.base) < keyText(a.estimate);
    for (const std::string& number : {baseFirst ? a.base : a.estimate, baseFirst ? a.estimate : a.base})
      if (!db->mayWrite(number)) {
        const std::string who = db->inUseMessage(number);
        return refused("estimate " + shown(number) + " is " + (who.empty() ? "in use by another user" : who));
      }
    if (auto why = linkRefusal(files, a)) return refused(why->text);
  }
  if (makeEstimate) {
    // A new estimate from the base's burdens, named by its title, with no lines yet.
    std::memcpy(files.BNM.record(), baseName.data(), baseName.size());
    // Only the number and the description are replaced; every other field of the new names record
    // is the base's.
    files.BNM.NAMNO = a.estimate;
    files.BNM.NAMDSC = a.title;
    files.BNM.add();
    if (!files.errors.ok()) return refused(files.BNM.fileName() + ": " + files.errors.text);
  }
  // Filled only now, because the lookups in linkRefusal clear this same buffer.
  toBuffer(files.ALT, a);
  files.ALT.add();
  if (!files.errors.ok()) return refused(files.ALT.fileName() + ": " + files.errors.text);
  // The commit can fail too, so success is reported only after the error state is tested once
  // more.
  step.commit();
  if (!files.errors.ok()) return refused("the link was not written: " + files.errors.text);
  files.ALT.clear();
  return {true, a.label() + " of " + shown(a.base) + ": estimate " + shown(a.estimate) +
                    (makeEstimate ? " (made from the base's burdens)" : "")};
}

AlternateOutcome unlinkAlternate(DataFiles& files, std::string_view base, std::string_view estimate) {
  const std::optional<Alternate> of = alternateFor(files, estimate);
  if (!of || keyText(of->base) != keyText(base))
    return refused("estimate " + shown(estimate) + " is no alternate of " + shown(base));
  AlternateFile& f = files.ALT;
  // alternateFor left the buffer cleared, so the link is fetched again to be the record that
  // remove() takes.
  f.clear();
  f.ESTNO = estimate;
  f.get(f.ALTESTKY);
  if (files.errors.ok()) f.remove();
  if (!files.errors.ok()) return refused(f.fileName() + ": " + files.errors.text);
  f.clear();
  return {true, of->label() + " of " + shown(base) + " unlinked; estimate " + shown(estimate) + " stays"};
}

void removeLinksOf(DataFiles& files, const StringValue& number) {
  AlternateFile& f = files.ALT;
  // The links are gathered into a list first, because each get and remove below uses the buffer
  // and position that a walk of the file would depend on.
  for (const Alternate& a : alternatesOf(files, number.text())) {
    f.clear();
    f.ESTNO = a.estimate;
    f.get(f.ALTESTKY);
    if (files.errors.ok()) f.remove();
    if (!files.errors.ok()) return;
  }
  f.clear();
  f.ESTNO = number.text();
  f.get(f.ALTESTKY);
  if (files.errors.ok()) f.remove();
  else if (files.errors.code == err::RecordNotFound) files.errors.clear();
  f.clear();
}

std::optional<BidSummary> bidSummary(DataFiles& files, std::string_view base) {
  std::optional<EstimateTotals> baseTotals = estimateTotals(files, base);
  if (!baseTotals) return std::nullopt;
  // The sum starts at the base's own bid. With a base of 100,000.00, an ADD of 5,000.00 and a
  // DEDUCT of 2,000.00 it ends at 105,000.00, as deductions are listed but not taken off.
  BidSummary s{*baseTotals, {}, baseTotals->estimateBid};
  for (const Alternate& a : alternatesOf(files, base)) {
    BidSummary::Line line{a, estimateTotals(files, a.estimate)};
    if (line.totals && a.adds) s.withAllAdditive += line.totals->estimateBid;
    s.alternates.push_back(std::move(line));
  }
  return s;
}

}  // namespace kostra
