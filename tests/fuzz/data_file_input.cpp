#include "data_file_input.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "data/file_check.h"
#include "data/file_format.h"
#include "data/records.h"
#include "memory_file_system.h"

namespace kostra::fuzz {
namespace {

constexpr uint32_t Absent = 0xFFFFFFFF;
const std::filesystem::path Folder = "/data";

void putSection(Bytes& out, const std::optional<Bytes>& file) {
  const uint32_t n = file ? static_cast<uint32_t>(file->size()) : Absent;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  if (file) out.insert(out.end(), file->begin(), file->end());
}

std::optional<Bytes> takeSection(const uint8_t*& p, const uint8_t* end) {
  if (end - p < 4) {
    p = end;
    return std::nullopt;
  }
  const uint32_t n = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
  p += 4;
  if (n == Absent) return std::nullopt;
  const size_t take = std::min<size_t>(n, static_cast<size_t>(end - p));
  Bytes b(p, p + take);
  p += take;
  return b;
}

std::filesystem::path journalPath(const DataFile& f) {
  const std::string& name = f.fileName();
  return Folder / (name.substr(0, name.rfind('.')) + ".JNL");
}

void lay(MemoryFileSystem& fs, const DataFile& f, const Input& in) {
  fs.clear();
  if (in.data) fs.put(Folder / f.fileName(), *in.data);
  for (size_t k = 0; k < in.keys.size() && k < f.keys().size(); ++k)
    if (in.keys[k]) fs.put(Folder / format::keyFileName(f, static_cast<int>(k + 1)), *in.keys[k]);
  if (in.journal) fs.put(journalPath(f), *in.journal);
}

bool oneOf(int code, std::initializer_list<int> codes) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// Refusals a damaged file may meet while it is read: a key naming a record
// that is not there, a key file or data file whose insides do not hold up.
bool clearHalt(const Halt& h) {
  if (h.operation == "OPEN") return h.code == err::InvalidRecordDeclaration;
  return oneOf(h.code, {err::RecordNotAvailable, err::RecordNotFound, err::InvalidDataFile, err::InvalidKeyFile});
}

// A record of the fuzzer's own, different from anything in the corpus.
void fillOwn(DataFile& f, int salt) {
  f.clear();
  for (Field* field : f.fields()) {
    switch (field->type()) {
      case FieldType::String: static_cast<StringField*>(field)->setText("Z" + std::to_string(salt)); break;
      case FieldType::Real: static_cast<RealField*>(field)->setNumber(salt); break;
      case FieldType::Short: static_cast<ShortField*>(field)->setNumber(salt); break;
    }
  }
}

// Reads and writes an open file the ways the screens and reports do. A read
// loop that goes on past the number of record slots the data file can hold
// never ends in the program either.
std::string exercise(DataFile& f, uint32_t slots) {
  ErrorState& e = f.errors();
  const uint32_t bound = slots + 2;
  for (Key* k : f.keys()) {
    f.set(*k);
    for (uint32_t n = 0; !f.eof(); ++n) {
      if (n > bound) return "reading " + k->name() + " forward never ends";
      f.next();
      if (!e.ok()) break;
    }
    f.setEnd(*k);
    for (uint32_t n = 0; !f.bof(); ++n) {
      if (n > bound) return "reading " + k->name() + " backward never ends";
      f.previous();
      if (!e.ok()) break;
    }
  }
  uint32_t someRecord = 0;
  for (uint32_t n = 0; n <= std::min<uint32_t>(bound, 64); ++n) {
    f.get(n);
    if (!e.ok()) continue;
    if (!someRecord) someRecord = n;
    for (Key* k : f.keys()) {
      f.duplicate(*k);
      f.get(*k);
      f.setAt(*k, n);
      f.next();
      f.skip(-2);
      f.previous();
    }
  }
  fillOwn(f, 4242);
  f.add();
  if (e.ok()) f.remove();
  if (someRecord) {
    f.get(someRecord);
    if (e.ok()) {
      fillOwn(f, 4343);
      f.put();
    }
  }
  f.records();
  return {};
}

}  // namespace

Bytes pack(const Input& in) {
  Bytes out{static_cast<uint8_t>(in.file)};
  putSection(out, in.data);
  for (const auto& k : in.keys) putSection(out, k);
  putSection(out, in.journal);
  return out;
}

Input unpack(const uint8_t* bytes, size_t size) {
  Input in;
  if (size == 0) return in;
  in.file = bytes[0] % 5;
  const uint8_t* p = bytes + 1;
  const uint8_t* end = bytes + size;
  // The number of key files follows from the declaration.
  static const size_t keyCount[5] = {1, 3, 1, 1, 1};
  in.data = takeSection(p, end);
  for (size_t k = 0; k < keyCount[in.file]; ++k) in.keys.push_back(takeSection(p, end));
  in.journal = takeSection(p, end);
  return in;
}

Result openAndRead(const uint8_t* bytes, size_t size) {
  const Input in = unpack(bytes, size);
  MemoryFileSystem fs;
  DataFiles files(Folder);
  DataFile& f = *files.inOpeningOrder()[static_cast<size_t>(in.file)];
  f.useFileSystem(fs);
  ErrorState& e = files.errors;
  const uint32_t slots =
      in.data ? static_cast<uint32_t>(in.data->size() / static_cast<size_t>(f.recordLength() + 5)) : 0;
  Result r;
  try {
    // The check tool first, on the files as they are, mending what it finds.
    lay(fs, f, in);
    FileCheck check = checkFile(f, Folder, fs);
    if (check.looked() && !check.sound()) repairFile(f, Folder, check, fs);
    f.close();

    // Then the program's way: open, rebuild missing keys, work.
    lay(fs, f, in);
    f.open();
    if (e.code == err::KeyFileMustBeRebuilt) f.rebuildKeys();
    if (!e.ok()) {
      r.end = Result::End::Refused;
      r.code = e.code;
      if (!oneOf(e.code, {err::FileNotFound, err::InvalidDataFile, err::InvalidKeyFile}))
        r.problem = "opening ended in error " + std::to_string(e.code) + " " + e.text;
      return r;
    }
    r.problem = exercise(f, slots);
    f.close();
  } catch (const Halt& h) {
    r.end = Result::End::Halted;
    r.code = h.code;
    if (!clearHalt(h)) r.problem = "halt: " + h.report();
  } catch (const std::exception& x) {
    r.problem = std::string("exception: ") + x.what();
  }
  return r;
}

}  // namespace kostra::fuzz
