#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/keyed_file.h"

namespace kostra {

// The bytes of a record buffer, put back when the scope ends: for work that
// reads a file on the side and must leave its buffer as the screens had it.
class KeptBuffer {
 public:
  explicit KeptBuffer(DataFile& file) : file_(file), bytes_(file.record(), file.record() + file.recordLength()) {}
  ~KeptBuffer() { std::memcpy(file_.record(), bytes_.data(), bytes_.size()); }
  KeptBuffer(const KeptBuffer&) = delete;
  KeptBuffer& operator=(const KeptBuffer&) = delete;

 private:
  DataFile& file_;
  std::vector<uint8_t> bytes_;
};

}  // namespace kostra
