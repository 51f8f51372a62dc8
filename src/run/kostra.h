#pragma once
#include <filesystem>

#include "data/records.h"
#include "platform/platform.h"
#include "screen/ui.h"

// The state of one run of the program: the five data files with their record
// buffers, the shared memory values, the screen layer and the platform. Every
// procedure takes it; there are no other globals.

namespace kostra {

struct Kostra : DataFiles, SharedValues {
  Kostra(Platform& p, const std::filesystem::path& dataFolder)
      : DataFiles(dataFolder), platform(p), ui(p), folder(dataFolder) {}
  Kostra(const Kostra&) = delete;

  Platform& platform;
  Ui ui;
  std::filesystem::path folder;  // the data folder: data files, KOSTRA.ERR, PRINTOUT
  StringVar titleEntry{1};       // the title screen's entry: what is typed there has no effect
  bool draftPrintout = false;    // the printouts that may be drafts are marked DRAFT (kostra print --draft)
  double subcontractorShare = 0.005;  // the subcontractor listing's least share of the total bid
};

}  // namespace kostra
