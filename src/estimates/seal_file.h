#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A seal file as kostra seal writes it (its lines: src/app/tools/seal_tool.cpp),
// for the tools and the screens that read one, and the hash it is made of.

namespace kostra {

// A seal that cannot be read, checked or trusted, or a hash that cannot be
// made; the message says why (UTF-8).
struct SealError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Sealed {
  std::string estimate, company, customer;  // as given, UTF-8
  int64_t micros = 0;
  struct Record {
    std::string file;
    uint32_t recno;
    std::string hash;
  };
  std::vector<Record> records;  // in the order the reports read them: the name record, the lines, the quotes ...
  std::map<std::string, std::string> printouts;
  bool quotation() const { return !company.empty(); }
};

// The seal at `path`; a SealError when it cannot be read or is not whole.
Sealed parseSeal(const std::string& path);
// The SHA-256 of some bytes, in hex; a SealError when libcrypto cannot be loaded.
std::string sha256(std::string_view bytes);

}  // namespace kostra
