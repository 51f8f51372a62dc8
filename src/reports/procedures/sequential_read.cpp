/*
 * Steps a positioned file forward past the records a caller's test rejects.
 */
#include "reports/procedures/sequential_read.h"

namespace kostra {

bool readNextWanted(DataFile& file, const std::function<bool()>& wanted) {
  while (!file.eof()) {
    file.next();
    if (!wanted || wanted()) return true;
  }
  return false;
}

}  // namespace kostra
