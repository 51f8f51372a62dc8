// The fuzzer's entry: every input must end in a refusal or a usable file.
#include <cstdio>
#include <cstdlib>

#include "data_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kostra::fuzz::Result r = kostra::fuzz::openAndRead(data, size);
  if (!r.problem.empty()) {
    std::fprintf(stderr, "kostra: %s\n", r.problem.c_str());
    std::abort();
  }
  return 0;
}
