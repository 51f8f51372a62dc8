#include "estimates/copy_estimate.h"

#include <cstring>
#include <vector>

#include "data/step.h"
#include "estimates/estimate_hold.h"
#include "estimates/estimate_names.h"
#include "estimates/owner_items.h"
#include "reports/procedures/estimate_reader.h"
#include "screen/form.h"
#include "screen/stop_box.h"

namespace kostra {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const DataFile& f) { return Bytes(f.record(), f.record() + f.recordLength()); }
void load(DataFile& f, const Bytes& b) { std::memcpy(f.record(), b.data(), b.size()); }

// Whether any line carries the estimate number `number` as the key compares
// it (letters in either case): lines left without their names record.
bool hasLines(EstimateFile& e, std::string_view number) {
  e.clearLow();
  e.ESTNO = number;
  const std::string wanted = e.ESTBYNO.valueOf(e.record());
  e.setAt(e.ESTBYNO, 0);
  if (e.eof()) return false;
  e.next();
  return e.errors().ok() && e.ESTBYNO.valueOf(e.record()) == wanted;
}

// The message line's words for a number that only orphaned lines carry.
constexpr const char* NumberHasLines = "NUMBER HAS LINES WITHOUT NAME";

CopyOutcome failed(const ErrorState& errors, const std::string& what) {
  return {CopyOutcome::Failed, 0, what + ": " + errors.text};
}

// A write of the copy refused because another user took the number a
// moment ago, or any other failure.
CopyOutcome writeFailed(const ErrorState& errors, const std::string& what, std::string_view to) {
  if (errors.code == err::DuplicateKey)
    return {CopyOutcome::TargetExists, 0, "estimate " + std::string(trimRight(std::string(to))) + " exists already"};
  if (errors.code == err::InUse || errors.code == err::ReadOnly || errors.code == err::Busy)
    return {CopyOutcome::InUse, 0, errors.text};
  return failed(errors, what);
}

// The source's lines, in key order, as their bytes: read whole before the
// first write, so that adding the copy never moves the reading.
std::vector<Bytes> linesOf(EstimateFile& e, const StringValue& number) {
  std::vector<Bytes> lines;
  EstimateReader reader(e, number);
  for (bool more = reader.first(); more; more = reader.next()) lines.push_back(bytesOf(e));
  return lines;
}

}  // namespace

namespace {

// Why `to` cannot be a new estimate, or none when it can.
std::optional<CopyOutcome> refuseTarget(DataFiles& files, std::string_view to) {
  NamesFile& n = files.BNM;
  EstimateFile& e = files.EST;
  const std::string shownTo(trimRight(std::string(to)));
  n.clear();
  n.NAMNO = to;
  n.get(n.ESTNAMKY);
  if (files.errors.ok()) return CopyOutcome{CopyOutcome::TargetExists, 0, "estimate " + shownTo + " exists already"};
  if (files.errors.code != err::RecordNotFound) return failed(files.errors, n.fileName());
  const bool orphans = hasLines(e, to);
  e.clear();
  if (!files.errors.ok()) return failed(files.errors, e.fileName());
  if (orphans)
    return CopyOutcome{CopyOutcome::TargetHasLines, 0,
                       "estimate " + shownTo + " has lines but no name; a copy would mix with them"};
  return std::nullopt;
}

CopyOutcome writeAs(DataFiles& files, const Bytes& names, const std::vector<Bytes>& lines, std::string_view to,
                    const std::optional<std::string>& name, const std::vector<Bytes>& ownerRows = {},
                    const LinesDone& linesDone = {}) {
  NamesFile& n = files.BNM;
  EstimateFile& e = files.EST;
  OwnerItemFile& own = files.OWN;
  // The lines first, then the name; the step makes the order of no account
  // to what a later run finds: all of it, or nothing of it.
  Step step({&e, &n, &own});
  if (!files.errors.ok()) return failed(files.errors, "the copy could not begin");
  size_t done = 0;
  for (const Bytes& line : lines) {
    load(e, line);
    e.ESTNO = to;
    e.add();
    if (!files.errors.ok()) return writeFailed(files.errors, e.fileName(), to);
    if (linesDone) linesDone(++done, lines.size());
  }
  // The owner's schedule the source's items were priced against.
  for (const Bytes& row : ownerRows) {
    load(own, row);
    own.ESTNO = to;
    own.add();
    if (!files.errors.ok()) return failed(files.errors, own.fileName());
  }
  own.clear();
  load(n, names);
  n.NAMNO = to;
  if (name) n.NAMDSC = *name;
  n.add();
  if (!files.errors.ok()) return writeFailed(files.errors, n.fileName(), to);
  const Bytes copy = bytesOf(n);
  step.commit();
  // Read before anything else sets the error state: clearing a buffer does.
  if (!files.errors.ok()) return failed(files.errors, "the copy was not written");
  const std::string keysBehind = step.keysBehind().any() ? step.keysBehind().text() : std::string();
  e.clear();

  // The new name as the current record of its file.
  load(n, copy);
  n.get(n.ESTNAMKY);
  if (!files.errors.ok()) return failed(files.errors, n.fileName());
  return {CopyOutcome::Copied, static_cast<int>(lines.size()), keysBehind};
}

}  // namespace

CopyOutcome copyEstimate(DataFiles& files, std::string_view from, std::string_view to,
                         const std::optional<std::string>& name, const LinesDone& linesDone) {
  NamesFile& n = files.BNM;
  EstimateFile& e = files.EST;
  if (auto refused = refuseTarget(files, to)) return *refused;

  n.clear();
  n.NAMNO = from;
  n.get(n.ESTNAMKY);
  if (files.errors.code == err::RecordNotFound)
    return {CopyOutcome::NoSource, 0, "there is no estimate " + std::string(trimRight(std::string(from)))};
  if (!files.errors.ok()) return failed(files.errors, n.fileName());
  const Bytes source = bytesOf(n);
  StringVar sourceNo{5};
  sourceNo = n.NAMNO;
  const std::vector<Bytes> lines = linesOf(e, sourceNo);
  if (!files.errors.ok()) return failed(files.errors, e.fileName());
  std::vector<Bytes> ownerRows;
  for (const OwnerItem& o : ownerItemsOf(files, sourceNo.text())) {
    files.OWN.get(o.record);
    if (!files.errors.ok()) return failed(files.errors, files.OWN.fileName());
    ownerRows.push_back(bytesOf(files.OWN));
  }
  files.OWN.clear();
  return writeAs(files, source, lines, to, name, ownerRows, linesDone);
}

CopyOutcome addEstimateAs(DataFiles& files, const std::vector<uint8_t>& names,
                          const std::vector<std::vector<uint8_t>>& lines, std::string_view to,
                          const LinesDone& linesDone) {
  if (auto refused = refuseTarget(files, to)) return *refused;
  return writeAs(files, names, lines, to, std::nullopt, {}, linesDone);
}

void COPYEST(Kostra& k) {
  NamesFile& n = k.BNM;
  const int entryRequest = k.REQUEST;
  StringVar from{5};
  from = n.NAMNO;
  // The form edits the source's record under a new number; the copy adds
  // it, the form itself writes nothing (REQUEST 0 at its last point).
  n.NAMNO = "";
  n.clearCurrent();
  k.REQUEST = request::Add;
  bool copied = false;
  int linesCopied = 0;
  std::string copiedTo;
  UpdateForm* copyForm = nullptr;
  FormSpec layout{.lastPoint = 4,
                  .confirmation = 5,
                  .uniqueKey = {2, &n.ESTNAMKY},
                  .checks = {{2,
                              // A number in use by a name is the unique key's to refuse.
                              [&k](UpdateForm& form) {
                                if (k.BNM.duplicate(k.BNM.ESTNAMKY)) return;
                                if (hasLines(k.EST, k.BNM.NAMNO.text())) form.refuse(NumberHasLines);
                                k.EST.clear();
                              }}},
                  .beforeWrite =
                      [&k, &from, &copied, &linesCopied, &copiedTo, &copyForm] {
                        // Refused on the form's message line, as any F10 that may not write.
                        if (const std::string no = readOnlyWord(k); !no.empty()) return copyForm->stayOnEntry(no);
                        const CopyOutcome done = copyEstimate(k, from.text(), k.BNM.NAMNO.text(), k.BNM.NAMDSC.text());
                        copied = done.copied();
                        linesCopied = done.lines;
                        copiedTo = k.BNM.NAMNO.trimmed();
                        // A number another user took since it was typed is
                        // the form's to say, with what was typed kept.
                        if (done.result == CopyOutcome::TargetExists) return copyForm->stayOnEntry(UpdateForm::Duplicates);
                        if (done.result == CopyOutcome::TargetHasLines) return copyForm->stayOnEntry(NumberHasLines);
                        if (done.result == CopyOutcome::InUse) return copyForm->stayOnEntry(done.message);
                        if (!copied) showStopBox(k.ui, done.message);
                        // Copied all the same: the records are in.
                        if (copied && !done.message.empty()) showStopBox(k.ui, done.message);
                        k.REQUEST = request::Done;  // nothing left for the form to write
                      }};
  UpdateForm formOfCopy(k, n, std::move(layout));
  copyForm = &formOfCopy;
  {  // the window closes before what was done is said under the list
    Window w(k.ui, WindowSpec{8, 50}.colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::CopyEstimate),
             {text(2, 16, "COPY ESTIMATE").colour(LightCyan, Blue),
              text(2, 30, from.text()).colour(LightCyan, Blue),
              display(3, 11, k.MSGLINE).colour(LightGreen, Blue),
              separator(4, Frame::Double),
              text(5, 3, "New Number"),
              text(6, 3, "Name"),
              text(7, 3, "Enter on the name copies; Esc leaves"),
              invisible(),                                              // 1 first point
              entry(5, 14, n.NAMNO).required().upper().leftJustify().selectOnArrival(),  // 2
              entry(6, 14, n.NAMDSC).required().leftJustify().selectOnArrival(),         // 3
              invisible(),                                              // 4 last point: copies
              confirmation()});                                         // 5
    formOfCopy.run(w);
  }
  if (copied) k.ui.sayDone("COPIED TO " + copiedTo + ": " + std::to_string(linesCopied) + " LINES");
  if (!copied) n.clearCurrent();
  k.REQUEST = entryRequest;
}

}  // namespace kostra
