#include "data/records.h"

#include <algorithm>

#include "data/step_journal.h"

namespace kostra {

DataFiles::DataFiles(const std::filesystem::path& folder) : history(folder), folderLock(folder) {
  for (DataFile* f : inOpeningOrder()) {
    f->attach(errors, folder);
    f->useHistory(&history);
    f->useFolderLock(&folderLock);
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

bool DataFiles::isBesideTheFive(const DataFile* f) {
  const std::vector<DataFile*> added = besideTheFive();
  return std::find(added.begin(), added.end(), f) != added.end();
}

std::vector<std::string> DataFiles::diskFileNames() {
  std::vector<std::string> names{journal::FileName};
  for (DataFile* f : inOpeningOrder())
    for (std::string& name : f->diskFileNames()) names.push_back(std::move(name));
  return names;
}

int DataFiles::readFromCopy(const std::filesystem::path& folder) {
  if (int rc = copy.take(folder, diskFileNames(), folderLock)) return rc;
  // A reader writes nothing: neither the folder's locks nor its history.
  for (DataFile* f : inOpeningOrder()) {
    f->useFileSystem(copy);
    f->useFolderLock(nullptr);
    f->useHistory(nullptr);
  }
  return 0;
}

void DataFiles::useDatabase(std::unique_ptr<Database> db) {
  database = std::move(db);
  // The history and the locks are the folder's; the server keeps its own.
  for (DataFile* f : inOpeningOrder()) {
    f->useDatabase(database.get());
    f->useFolderLock(nullptr);
    f->useHistory(nullptr);
  }
  EST.guardWritesBy(EST.ESTNO);
  BNM.guardWritesBy(BNM.NAMNO);
  OWN.guardWritesBy(OWN.ESTNO);
  QUO.guardWritesBy(QUO.ESTNO);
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
