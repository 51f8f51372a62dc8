// kostra seal --estimate N [--company C --customer U] and kostra verify
// SEALFILE: a small text file that holds the SHA-256 of every record the
// main estimate and the quotation read, of the estimate's quotes, and of both printouts' printer bytes,
// and the check that the data files, with the history, still hold them.
//
// The seal file, one item a line:
//   KOSTRA SEAL 1
//   estimate 00100                       the numbers as given, UTF-8
//   company 01                           (only with a quotation)
//   customer C1                          (only with a quotation)
//   sealed 2026-12-20 17:10:03 1766250603123456   local time, microseconds since 1970 UTC
//   record BIDNAMES.DAT 1 <sha256>       each record read: file, record number, hash
//   printout main-estimate <sha256>      the printer bytes, printed on the sealed day
//   printout quote <sha256>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/history_text.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "estimates/seal_file.h"
#include "reports/procedures/estimate_reader.h"
#include "reports/procedures/item_reports.h"
#include "reports/procedures/main_estimate.h"
#include "run/cost_types.h"

namespace kostra::tools {

const char* const SealUsage =
    "Usage: kostra seal --estimate N [--company C --customer U] [--out FILE]\n"
    "\n"
    "Writes a seal of estimate N as the data files of the current directory (or\n"
    "the database KOSTRA_DATABASE names) hold it now: a small text file, in the\n"
    "current directory, with the time and the SHA-256 of every record the main\n"
    "estimate reads (the name record and every line, in key order) and of the\n"
    "estimate's quotes (so a quote changed or carried anew shows), with\n"
    "--company and --customer those the quotation reads as well, and of the\n"
    "printer bytes of the main estimate (and of the quotation) printed today.\n"
    "kostra verify tells later whether they are unchanged.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate sealed\n"
    "  --company C    the quotation's company, with --customer U its customer\n"
    "  --out FILE     where the seal goes, a file not there yet; without it\n"
    "                 SEAL-N-YYYYMMDD-HHMMSS.txt (-2, -3 ... before .txt for\n"
    "                 another seal of the same second)\n"
    "\n"
    "A seal never writes over a file: a result recorded from a seal keeps its\n"
    "hash.\n";

const char* const VerifyUsage =
    "Usage: kostra verify SEALFILE\n"
    "\n"
    "Checks a seal written by kostra seal against the data files of the current\n"
    "directory (or the database KOSTRA_DATABASE names) and their history:\n"
    "\"sealed estimate unchanged\" (exit status 0) when every sealed record and\n"
    "both printouts, printed on the sealed day, are as they were; otherwise each\n"
    "record and field that differs, with its value then and now as the history\n"
    "tells it (exit status 1).\n";

namespace {

using kostra::sha256;
std::string sha256(const std::vector<uint8_t>& record) {
  return sha256(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

// The printouts of a run, in memory.
class CapturePrinter : public Printer {
 public:
  // Jobs append to the printer's one buffer, and opening a job does not empty it. Callers clear
  // bytes before a printout, and the printer has to outlive its jobs because they hold a
  // reference.
  std::unique_ptr<PrintJob> open(std::string_view, int) override { return std::make_unique<Job>(bytes); }
  std::string bytes;

 private:
  struct Job : PrintJob {
    explicit Job(std::string& to) : out(to) {}
    void write(std::string_view b) override { out.append(b); }
    void close() override {}
    std::string& out;
  };
};

// A clock stopped at one moment. Verify sets it to the time of the seal, so that a date on a
// printout comes out as it did then and does not change the hash. The moment is turned into local
// time, so the result depends on the time zone of the machine.
class FixedClock : public Clock {
 public:
  explicit FixedClock(int64_t micros) {
    // Whole seconds are enough for DateTime: 1766250603123456 becomes 1766250603 and the fraction
    // is dropped.
    const std::time_t t = static_cast<std::time_t>(micros / 1000000);
    std::tm tm{};
    localtime_r(&t, &tm);
    // A tm counts years from 1900 and months from 0, hence the two corrections.
    at_ = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  DateTime now() override { return at_; }

 private:
  DateTime at_;
};

// A copy of the record buffer, needed because reading the next line of the estimate replaces what
// the buffer holds.
std::vector<uint8_t> current(const DataFile& f) { return {f.record(), f.record() + f.recordLength()}; }

// The records the two reports read, as the files hold them now, each with
// its record number; a missing estimate, company or customer is a ToolError.
std::vector<std::pair<DataFile*, uint32_t>> readRecords(Kostra& k, const Sealed& s,
                                                        std::vector<std::vector<uint8_t>>& images) {
  std::vector<std::pair<DataFile*, uint32_t>> out;
  auto keep = [&](DataFile& f) {
    out.push_back({&f, f.pointer()});
    images.push_back(current(f));
  };
  chooseEstimate(k, keyNumber(s.estimate, k.BNM.NAMNO, "estimate number"));
  keep(k.BNM);
  EstimateReader lines(k.EST, k.SELESTNO);
  for (bool more = lines.first(); more; more = lines.next()) keep(k.EST);
  // The estimate's quotes: the carried marks say where its amounts came from.
  QuoteFile& quotes = k.QUO;
  quotes.clearLow();
  quotes.ESTNO = k.SELESTNO;
  const std::string number = quotes.QUOBYNO.valueOf(quotes.record());
  quotes.setAt(quotes.QUOBYNO);
  while (!quotes.eof()) {
    quotes.next();
    if (!k.errors.ok() || quotes.QUOBYNO.valueOf(quotes.record()) != number) break;
    if (quotes.ESTNO == k.SELESTNO) keep(quotes);
  }
  if (k.errors.code == err::EndOfFile || k.errors.code == err::RecordNotAvailable) k.errors.clear();
  if (s.quotation()) {
    chooseCompany(k, keyNumber(s.company, k.COD.CONOBR, "company number"));
    keep(k.COD);
    chooseCustomer(k, keyNumber(s.customer, k.CUS.CUSTNO, "customer number"));
    keep(k.CUS);
  }
  return out;
}

// Both printouts' printer bytes, as the print tool prints them.
std::map<std::string, std::string> printouts(Kostra& k, CapturePrinter& printer, const Sealed& s) {
  std::map<std::string, std::string> out;
  clearTypeTotals(k);
  chooseEstimate(k, keyNumber(s.estimate, k.BNM.NAMNO, "estimate number"));
  printer.bytes.clear();
  ALESTR(k);
  out["main-estimate"] = sha256(printer.bytes);
  if (s.quotation()) {
    chooseEstimate(k, keyNumber(s.estimate, k.BNM.NAMNO, "estimate number"));
    chooseCompany(k, keyNumber(s.company, k.COD.CONOBR, "company number"));
    chooseCustomer(k, keyNumber(s.customer, k.CUS.CUSTNO, "customer number"));
    printer.bytes.clear();
    QUOTE(k);
    out["quote"] = sha256(printer.bytes);
  }
  return out;
}

// Writes `text` to `path` as a new file, never over one that is there: a
// result recorded from a seal keeps that seal's hash, and a seal written over
// would leave the result untrusted for good. False with errno EEXIST when a
// file is there; a seal that cannot be written whole is not left behind.
bool writeNewFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  errno = written ? EIO : writeErrno;
  return false;
}

// Writes the seal under its own name, SEAL-N-YYYYMMDD-HHMMSS.txt, or with
// -2, -3 ... before .txt when a seal of the same second is there already.
std::string writeNamedSeal(const std::string& stem, const std::string& text) {
  for (int n = 1; n <= 999; ++n) {
    const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
    if (writeNewFile(path, text)) return path;
    if (errno != EEXIST) throw ToolError("cannot write the seal " + path + ": " + std::strerror(errno));
  }
  throw ToolError("cannot write the seal " + stem + ".txt: 999 seals of this second are there already");
}

// Writes the layout that parseSeal reads: a keyword, one blank, then the value. A change on one
// side needs the same change on the other. The printouts come in name order because they are kept
// in a map.
std::string sealText(const Sealed& s) {
  std::ostringstream o;
  o << "KOSTRA SEAL 1\n" << "estimate " << s.estimate << "\n";
  if (s.quotation()) o << "company " << s.company << "\n" << "customer " << s.customer << "\n";
  // The readable time is for people; parseSeal skips over its two words and takes the
  // microseconds.
  o << "sealed " << timeText(s.micros) << " " << s.micros << "\n";
  for (const Sealed::Record& r : s.records) o << "record " << r.file << " " << r.recno << " " << r.hash << "\n";
  for (const auto& [name, hash] : s.printouts) o << "printout " << name << " " << hash << "\n";
  return o.str();
}

}  // namespace

namespace {

int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int runSeal(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--company", "--customer", "--out"}, {}});
  if (a.helpAsked()) {
    std::cout << SealUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("unexpected '" + a.positional()[0] + "'");
  Sealed s;
  if (!a.value("--estimate")) throw usageError("say which estimate: --estimate N");
  if (a.value("--company").has_value() != a.value("--customer").has_value())
    throw usageError("a quotation takes both --company C and --customer U");
  s.estimate = *a.value("--estimate");
  s.company = a.value("--company").value_or("");
  s.customer = a.value("--customer").value_or("");
  s.micros = nowMicros();

  CapturePrinter printer;
  FixedClock clock(s.micros);
  ToolRun run(std::filesystem::current_path(), printer, clock);
  // A reader: beside the program, and writing nothing but the seal.
  run.openToRead();
  Kostra& k = run.k();
  std::vector<std::vector<uint8_t>> images;
  const auto records = readRecords(k, s, images);
  for (size_t i = 0; i < records.size(); ++i)
    s.records.push_back({records[i].first->fileName(), records[i].second, sha256(images[i])});
  s.printouts = printouts(k, printer, s);

  std::string path;
  if (const std::optional<std::string> out = a.value("--out")) {
    path = *out;
    if (!writeNewFile(path, sealText(s)))
      throw ToolError(errno == EEXIST ? "the file " + path + " is there already: a seal writes over no file"
                                      : "cannot write the seal " + path + ": " + std::strerror(errno));
  } else {
    path = writeNamedSeal("SEAL-" + pcToUtf8(asKeyNumber(keyNumber(s.estimate, k.BNM.NAMNO, "estimate"))) + "-" +
                              timeText(s.micros, "%Y%m%d-%H%M%S"),
                          sealText(s));
  }
  std::cout << "sealed estimate " << s.estimate << ": " << s.records.size() << " records and "
            << s.printouts.size() << (s.printouts.size() == 1 ? " printout" : " printouts") << " in " << path << "\n";
  return 0;
}

int runVerify(const std::vector<std::string_view>& words) {
  Arguments a(words, {{}, {}});
  if (a.helpAsked()) {
    std::cout << VerifyUsage;
    return 0;
  }
  if (a.positional().size() != 1) throw usageError("name one seal file");
  const Sealed s = parseSeal(a.positional()[0]);

  CapturePrinter printer;
  FixedClock clock(s.micros);
  ToolRun run(std::filesystem::current_path(), printer, clock);
  // A reader: the files and the history as one moment left them, beside the program.
  const std::unique_ptr<HistorySource> history = run.openToReadWithHistory();
  Kostra& k = run.k();
  const std::vector<HistoryEntry> entries = readHistory(*history);
  std::vector<std::string> differences;

  // The sealed records as the history has them then, and as the files have them now.
  std::map<std::string, RecordImages> then;
  std::set<std::pair<std::string, uint32_t>> sealed;
  for (const Sealed::Record& r : s.records) {
    DataFile* f = k.named(r.file);
    if (!f) throw ToolError("the seal names a file that is not one of ours: " + r.file);
    sealed.insert({r.file, r.recno});
    if (!then.count(r.file)) then[r.file] = recordsAsOf(*f, entries, s.micros);
    const std::string where = r.file + " record " + std::to_string(r.recno);
    std::vector<uint8_t> now;
    const bool inUse = f->stored(r.recno, now) == 1;
    if (inUse && sha256(now) == r.hash) continue;
    if (!inUse) {
      differences.push_back(where + ": deleted since the seal");
      continue;
    }
    const auto was = then[r.file].find(r.recno);
    if (was == then[r.file].end() || sha256(was->second) != r.hash) {
      differences.push_back(where + ": differs from the seal (the history does not hold it as sealed)");
      continue;
    }
    for (const Field* field : f->fields()) {
      const std::string before = fieldText(*field, was->second.data()), after = fieldText(*field, now.data());
      if (before != after)
        differences.push_back(where + " " + field->name() + ": '" + before + "' \u2192 '" + after + "'");
    }
  }
  // Records the reports read now that were not sealed.
  try {
    std::vector<std::vector<uint8_t>> images;
    for (const auto& [file, recno] : readRecords(k, s, images))
      if (!sealed.count({file->fileName(), recno}))
        differences.push_back(file->fileName() + " record " + std::to_string(recno) + ": added since the seal");
    for (const auto& [name, hash] : printouts(k, printer, s)) {
      const auto was = s.printouts.find(name);
      if (was == s.printouts.end() || was->second != hash) differences.push_back("the " + name + " printout differs");
    }
  } catch (const ToolError& e) {
    differences.push_back(e.what());
  } catch (const SealError& e) {
    differences.push_back(e.what());
  }

  if (differences.empty()) {
    std::cout << "sealed estimate unchanged\n";
    return 0;
  }
  std::cout << "sealed estimate " << s.estimate << " changed since " << timeText(s.micros) << ":\n";
  for (const std::string& d : differences) std::cout << "  " << d << "\n";
  return ExitFailure;
}

}  // namespace kostra::tools
