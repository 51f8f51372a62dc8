#include "data/records.h"

namespace kostra {

DataFiles::DataFiles(const std::filesystem::path& folder) {
  for (DataFile* f : inOpeningOrder()) f->attach(errors, folder);
}

void DataFiles::closeAll() {
  // Every file is closed; the error state tells of the first that failed.
  ErrorState first;
  for (DataFile* f : inOpeningOrder()) {
    f->close();
    if (first.ok() && !errors.ok()) first = errors;
  }
  errors = first;
}

}  // namespace kostra
