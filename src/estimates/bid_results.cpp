/*
 * Ties recorded bid results to the estimate seals their costs came from, and turns those that
 * still match into win history. latestSealCost picks a seal, proves the estimate's present records
 * equal to it and returns the seal's name, hash and cost. recordedLettings goes the other way: it
 * reads the RES records, hashes each named seal file again and gathers competitors from CMP, and
 * winTableFor passes its output to winTable. They share the record buffers and error state in
 * Kostra, so the error state is checked after each reading loop.
 */
#include "estimates/bid_results.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "data/key_value.h"
#include "estimates/balanced_bid.h"
#include "estimates/estimate_compare.h"
#include "platform/cp437.h"

namespace kostra {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hashOf(const std::vector<uint8_t>& bytes) {
  return sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// PC characters without their trailing blanks, for a message.
std::string shownPc(const std::string& pc) { return cp437ToUtf8(trimRight(pc)); }

// An estimate number as the names key holds it: upper case, no blanks before
// or after. A seal's number is as it was typed on the command line (UTF-8).
std::string sealedNumber(const std::string& utf8) {
  const std::string pc = utf8ToCp437(utf8);
  const size_t first = pc.find_first_not_of(' ');
  // An all-blank number becomes empty here, since substr from npos would throw.
  return upperPc(first == std::string::npos ? std::string() : pc.substr(first));
}

// The hashes the seal holds of the estimate's name record and lines, in order.
std::vector<std::string> sealedEstimateHashes(const Sealed& s) {
  std::vector<std::string> out;
  // File order is kept because latestSealCost compares the whole list position by position.
  for (const Sealed::Record& r : s.records)
    if (r.file == "BIDNAMES.DAT" || r.file == "ESTIMATE.DAT") out.push_back(r.hash);
  return out;
}

// Reads every record of `f` in `key` order from the first whose fields the
// caller set (after clearLow); calls `each` while it returns true.
template <class Each>
void readOn(Kostra& k, DataFile& f, Key& key, Each each) {
  f.setAt(key);
  while (!f.eof()) {
    f.next();
    // The error state is tested first, so `each` never works on a buffer whose read failed.
    if (!k.errors.ok() || !each()) break;
  }
  // Running off the end is a normal finish, so these two codes are cleared; any other stays set
  // for the caller to test.
  if (k.errors.code == err::EndOfFile || k.errors.code == err::RecordNotAvailable) k.errors.clear();
}

}  // namespace

std::string upperPc(const std::string& pc) {
  std::string s(trimRight(pc));
  // The cast through uint8_t keeps characters above 127 from going negative where char is signed.
  for (char& c : s) c = static_cast<char>(keyvalue::upper(static_cast<uint8_t>(c)));
  return s;
}

SealSource latestSealCost(Kostra& k, const std::string& number, const std::filesystem::path& folder) {
  const std::string shown = shownPc(number);
  const std::optional<EstimateVersion> now = versionInFiles(k, number);
  if (!now) throw SealError("there is no estimate number " + shown);
  // The closing dash keeps number 12 from matching a file that starts SEAL-123-.
  const std::string prefix = "SEAL-" + shownPc(upperPc(number)) + "-";
  std::optional<Sealed> latest;
  std::filesystem::path latestPath;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty range instead of an exception, and so
  // ends as the no-seal error below.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".txt" || !entry.is_regular_file()) continue;
    const Sealed s = parseSeal(entry.path().string());
    // The file name is only a first filter; the number inside the seal decides.
    if (sealedNumber(s.estimate) != upperPc(number)) continue;
    // The seal's own time counts, not the file's. On equal times the first one met stays.
    if (!latest || s.micros > latest->micros) latest = s, latestPath = entry.path();
  }
  if (!latest)
    throw SealError("estimate " + shown + " has no seal in this folder; seal it (kostra seal) before its result");
  // Name record first, then the lines, as the seal's hashes are expected. Two lines make three
  // hashes, so an added, removed or moved line fails the comparison as surely as an edited one.
  std::vector<std::string> hashes{hashOf(now->names)};
  for (const std::vector<uint8_t>& line : now->lines) hashes.push_back(hashOf(line));
  const std::string seal = latestPath.filename().string();
  if (hashes != sealedEstimateHashes(*latest))
    throw SealError("estimate " + shown + " is no longer as its latest seal " + seal +
                    " holds it, so its cost at bid time cannot be read from it");
  std::vector<ItemTotal> items;
  // The totals come from the present records, which the check above has just shown equal to the
  // sealed ones.
  const EstimateTotals totals = estimateTotalsOf(k, now->names, now->lines, items);
  if (seal.size() > 60) throw SealError("the seal's name " + seal + " is longer than 60 characters");
  return {seal, sha256(fileText(latestPath)), latest->micros, totals.estimateCost};
}

// Needs at least one competitor, as averageCompetitor does; recordedLettings returns no letting
// without one.
double RecordedLetting::lowCompetitor() const { return *std::min_element(competitors.begin(), competitors.end()); }
double RecordedLetting::averageCompetitor() const {
  return std::accumulate(competitors.begin(), competitors.end(), 0.0) / static_cast<double>(competitors.size());
}
int RecordedLetting::rank() const {
  // Ties do not push the rank down: a bid of 100 against 100 and 120 ranks 1, though won() is
  // false. Against 90, 100 and 120 it ranks 2.
  return 1 + static_cast<int>(std::count_if(competitors.begin(), competitors.end(), [&](double c) { return c < bid; }));
}
bool RecordedLetting::won() const { return bid < lowCompetitor(); }

std::vector<RecordedLetting> recordedLettings(Kostra& k, const std::filesystem::path& folder,
                                              const std::optional<std::string>& owner,
                                              std::vector<std::string>& leftOut) {
  std::vector<RecordedLetting> out;
  BidResultFile& r = k.RES;
  struct Found {
    RecordedLetting letting;
    std::string seal, hash;
  };
  // RES is read to its end before CMP is touched, so a failure is reported under the name of the
  // file it came from.
  std::vector<Found> found;
  r.clearLow();
  readOn(k, r, r.RESKY, [&] {
    if (!owner || upperPc(r.OWNER.text()) == upperPc(*owner))
      found.push_back({{std::string(trimRight(r.ESTNO.text())), std::string(trimRight(r.LETDATE.text())),
                        std::string(trimRight(r.OWNER.text())), r.BID.number(), r.COST.number(), {}},
                       std::string(trimRight(r.SEAL.text())), std::string(trimRight(r.SEALHASH.text()))});
    return true;
  });
  if (!k.errors.ok()) throw SealError(r.messageName() + ": " + k.errors.text);
  for (Found& f : found) {
    const std::string shown = shownPc(f.letting.estimate);
    const std::filesystem::path seal = folder / f.seal;
    std::error_code ec;
    // The hash covers the whole file, so even a changed blank leaves the result out.
    if (!std::filesystem::is_regular_file(seal, ec) || sha256(fileText(seal)) != f.hash) {
      leftOut.push_back("the result of estimate " + shown + " is left out: its seal " + f.seal +
                        " has changed or gone since the result was recorded, so its cost is not trusted");
      continue;
    }
    k.CMP.clearLow();
    k.CMP.ESTNO = f.letting.estimate;
    readOn(k, k.CMP, k.CMP.CMPKY, [&] {
      // Lines of one estimate stand together in key order, so the first other number ends the
      // reading, without an error.
      if (upperPc(k.CMP.ESTNO.text()) != upperPc(f.letting.estimate)) return false;
      f.letting.competitors.push_back(k.CMP.AMOUNT.number());
      return true;
    });
    if (!k.errors.ok()) throw SealError(k.CMP.messageName() + ": " + k.errors.text);
    if (f.letting.competitors.empty()) {
      leftOut.push_back("the result of estimate " + shown + " is left out: it has no competitors' totals");
      continue;
    }
    out.push_back(std::move(f.letting));
  }
  return out;
}

WinTable winTableFor(Kostra& k, const std::string& estimateNo, const std::string& owner,
                     const std::vector<double>& markups, std::string& refusal, std::vector<std::string>& leftOut) {
  std::vector<PastLetting> past;
  // A result with a cost of zero or less is passed over here without an entry in `leftOut`.
  for (const RecordedLetting& l : recordedLettings(k, k.folder, owner, leftOut))
    if (l.cost > 0) past.push_back({l.cost, l.lowCompetitor()});
  return winTable(past, markups, [&](double m) {
    const std::optional<Spread> s = balancedBid(k, estimateNo, SpreadTarget::markup(m), {});
    if (!s) throw SealError("there is no estimate number " + shownPc(estimateNo));
    // Only the first reason is kept, and only if `refusal` came in empty; the net is returned all
    // the same.
    if (!s->refusal.empty() && refusal.empty()) refusal = s->refusal;
    return s->after.net;
  });
}

}  // namespace kostra
