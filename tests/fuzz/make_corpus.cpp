// Writes the fuzzer's seed inputs for the five data files into a folder:
//   make_fuzz_corpus tests/fuzz/corpus
// Each name says what the input must end in: ".usable", ".refused-<error>",
// ".halted-<error>" or ".halted"; the replay test holds the layer to it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "data/file_format.h"
#include "data/records.h"
#include "data_file_input.h"
#include "memory_file_system.h"

namespace kostra::fuzz {
namespace {

const std::filesystem::path Folder = "/data";
const char* const Names[5] = {"bdmaster", "estimate", "codata", "bidnames", "custmrs"};

void fill(DataFile& f, int i) {
  f.clear();
  for (Field* field : f.fields()) {
    switch (field->type()) {
      case FieldType::String:
        static_cast<StringField*>(field)->setText(field->length() == 1 ? std::string(1, static_cast<char>('A' + i % 6))
                                                                       : "R" + std::to_string(i));
        break;
      case FieldType::Real: static_cast<RealField*>(field)->setNumber(i * 1.25); break;
      case FieldType::Short: static_cast<ShortField*>(field)->setNumber(i); break;
    }
  }
}

// The files of one data file, made on a file system in memory.
struct Files {
  explicit Files(int which) : file(which), f(*files.inOpeningOrder()[static_cast<size_t>(which)]) {
    f.useFileSystem(fs);
  }
  std::filesystem::path keyPath(size_t k) const { return Folder / format::keyFileName(f, static_cast<int>(k + 1)); }
  std::filesystem::path journalPath() const {
    const std::string& n = f.fileName();
    return Folder / (n.substr(0, n.rfind('.')) + ".JNL");
  }
  // Created with `count` records, `deleted` of them (every fourth) deleted; closed.
  void make(int count, int deletedEvery = 4) {
    f.create();
    for (int i = 1; i <= count; ++i) {
      fill(f, i);
      f.add();
    }
    if (deletedEvery)
      for (int n = deletedEvery; n <= count; n += deletedEvery) {
        f.get(static_cast<uint32_t>(n));
        f.remove();
      }
    f.close();
  }
  Input input() const {
    Input in;
    in.file = file;
    if (auto* b = fs.find(Folder / f.fileName())) in.data = *b;
    for (size_t k = 0; k < f.keys().size(); ++k) {
      auto* b = fs.find(keyPath(k));
      in.keys.push_back(b ? std::optional<Bytes>(*b) : std::nullopt);
    }
    if (auto* b = fs.find(journalPath()); b && !b->empty()) in.journal = *b;
    return in;
  }

  int file;
  MemoryFileSystem fs;
  DataFiles files{Folder};
  DataFile& f;
};

void write(const std::filesystem::path& dir, const std::string& name, const Input& in) {
  const Bytes b = pack(in);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void seeds(const std::filesystem::path& dir, int which) {
  const std::string name = Names[which];
  auto put = [&](const std::string& what, const Input& in) { write(dir, name + "-" + what, in); };

  {
    Files x(which);
    x.f.create();
    x.f.close();
    put("new.usable", x.input());
  }
  Files full(which);
  full.make(which == 2 ? 4 : 9);
  const Input records = full.input();
  put("records.usable", records);
  {
    Input in = records;
    in.keys[0].reset();
    put("missing-key-file.usable", in);
  }
  {
    // A key file from before the last change.
    Files x(which);
    x.make(which == 2 ? 4 : 9);
    const Input before = x.input();
    x.f.open();
    fill(x.f, 99);
    x.f.add();
    x.f.close();
    Input in = x.input();
    in.keys[0] = before.keys[0];
    put("stale-key-file.usable", in);
  }
  {
    // A change in place stopped once its journal was written: the open puts the old bytes back.
    Files x(which);
    x.make(which == 2 ? 4 : 9);
    std::optional<Input> stopped;
    x.fs.beforeWrite = [&](const std::string& path) {
      if (!stopped && path == (Folder / x.f.fileName()).string() && x.fs.find(x.journalPath()) &&
          !x.fs.find(x.journalPath())->empty())
        stopped = x.input();
    };
    x.f.open();
    x.f.get(2u);
    fill(x.f, 77);
    x.f.put();
    x.fs.beforeWrite = nullptr;
    if (stopped) put("interrupted-change.usable", *stopped);
  }
  {
    Input in = records;
    in.data->resize(84);
    put("short-data-file.refused-36", in);
  }
  {
    Input in = records;
    (*in.data)[1] = 0x34;
    put("foreign-signature.refused-36", in);
  }
  {
    Input in = records;
    (*in.data)[19] = static_cast<uint8_t>((*in.data)[19] + 1);  // the record length on disk
    put("other-declaration.halted-47", in);
  }
  {
    // A header counting more deleted records than records.
    Input in = records;
    (*in.data)[9] = static_cast<uint8_t>((*in.data)[5] + 1);
    put("more-deleted-than-records.refused-36", in);
  }
  {
    // The key file of the next data file's key.
    Files other((which + 1) % 5);
    other.make(3);
    Input in = records;
    in.keys[0] = other.input().keys[0];
    put("key-file-of-another-key.refused-38", in);
  }
  {
    // A leaf that is no node: found while reading, and the keys rebuilt.
    Input in = records;
    (*in.keys[0])[512] = 7;
    put("damaged-key-node.usable", in);
  }
  // A leaf whose next or previous link leads back to itself: a read in key
  // order that would go round for ever, were the damage not found and the
  // keys rebuilt.
  for (size_t at : {size_t{3}, size_t{7}}) {
    Input in = records;
    Bytes& key = *in.keys[0];
    key[512 + at] = 1;
    key[512 + at + 1] = key[512 + at + 2] = key[512 + at + 3] = 0;
    put(at == 3 ? "leaf-linked-forward-to-itself.usable" : "leaf-linked-back-to-itself.usable", in);
  }
  if (which <= 1) {
    Files x(which);
    x.make(60, 7);
    put("two-levels.usable", x.input());
  }
}

}  // namespace
}  // namespace kostra::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  for (int which = 0; which < 5; ++which) kostra::fuzz::seeds(argv[1], which);
  return 0;
}
