#include "data/records.h"

namespace kostra {

DataFiles::DataFiles(const std::filesystem::path& folder) : history(folder) {
  for (DataFile* f : inOpeningOrder()) {
    f->attach(errors, folder);
    f->useHistory(&history);
  }
  // A batch of the history left unsettled is settled by the records as stored.
  history.setStoredRecord([this](const std::string& name, uint32_t recno, std::vector<uint8_t>& out) {
    DataFile* f = named(name);
    return f ? f->stored(recno, out) : -1;
  });
}

DataFile* DataFiles::named(std::string_view fileName) {
  for (DataFile* f : inOpeningOrder())
    if (f->fileName() == fileName) return f;
  return nullptr;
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
