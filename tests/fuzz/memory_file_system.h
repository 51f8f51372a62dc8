#pragma once
#include "support/test_file_system.h"

// The fuzzer's file system: the tests' own, held in memory, so that nothing
// touches the disk and a file that would grow past its limit is refused.

namespace kostra::fuzz {

class MemoryFileSystem : public test::TestFileSystem {
 public:
  MemoryFileSystem() : TestFileSystem(Backing::Memory) {}
};

}  // namespace kostra::fuzz
