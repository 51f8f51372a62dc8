#include "data/records.h"

#include "data/step_journal.h"

namespace kostra {

DataFiles::DataFiles(const std::filesystem::path& folder) : folderLock(folder) {
  for (DataFile* f : inOpeningOrder()) {
    f->attach(errors, folder);
    f->useFolderLock(&folderLock);
  }
}

std::vector<std::string> DataFiles::diskFileNames() {
  std::vector<std::string> names{journal::FileName};
  for (DataFile* f : inOpeningOrder())
    for (std::string& name : f->diskFileNames()) names.push_back(std::move(name));
  return names;
}

int DataFiles::readFromCopy(const std::filesystem::path& folder) {
  if (int rc = copy.take(folder, diskFileNames(), folderLock)) return rc;
  for (DataFile* f : inOpeningOrder()) {
    f->useFileSystem(copy);
    f->useFolderLock(nullptr);
  }
  return 0;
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
