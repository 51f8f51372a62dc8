#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One made-up set of files for one of the five data files, opened and read
// the way the program and its check tool do. The fuzzer and the corpus
// replay test share this entry point.
//
// An input packs the files: one byte choosing the data file (its value
// modulo 5, in opening order: BDMASTER, ESTIMATE, CODATA, BIDNAMES,
// CUSTMRS), then the data file, each of its key files in key order and its
// journal, each as a 4-byte little-endian length and that many bytes. The
// length 0xFFFFFFFF means the file is not there; a length past the end of the
// input takes what is left, and files after the end of the input are not there.

namespace kostra::fuzz {

using Bytes = std::vector<uint8_t>;

struct Input {
  int file = 0;
  std::optional<Bytes> data;
  std::vector<std::optional<Bytes>> keys;
  std::optional<Bytes> journal;
};

Bytes pack(const Input& in);
Input unpack(const uint8_t* bytes, size_t size);

struct Result {
  enum class End { Refused, Halted, Usable } end = End::Usable;
  int code = 0;         // the refusal's or the halt's error number
  std::string problem;  // what went wrong; empty when the input ended in a refusal or a usable file
};

// Opens the files, rebuilding missing keys; reads every record in every key's
// order both ways, by number and by key value; adds, changes and deletes a
// record; closes. Before that the check tool looks at the same files and
// mends what it can. The result says how it ended; a problem is a crash in
// all but name (an unexpected error, an endless read, another exception).
Result openAndRead(const uint8_t* bytes, size_t size);

}  // namespace kostra::fuzz
