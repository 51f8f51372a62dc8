#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A seal file as kostra seal writes it (its lines: seal_tool.cpp), for the
// tools that read one.

namespace kostra::tools {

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

// The seal at `path`; a ToolError when it cannot be read or is not whole.
Sealed parseSeal(const std::string& path);
// The SHA-256 of some bytes, in hex; a ToolError when libcrypto cannot be loaded.
std::string sha256(std::string_view bytes);

}  // namespace kostra::tools
