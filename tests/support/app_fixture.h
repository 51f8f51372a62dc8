#pragma once
// A whole run of the program on test doubles: a fresh temporary data folder,
// the doubles of the platform (scripted keys, screen buffer, counting
// speaker, fixed clock, memory printer) and the run object on them.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "run/kostra.h"
#include "platform/doubles.h"

namespace kostra::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kostra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() { start(); }

  // A new run on the same folder (the files of the last run closed first).
  void restart() {
    k.reset();
    start();
  }

  // Opens every data file, creating missing ones and rebuilding missing keys,
  // as start-up does without the screen.
  void openFiles() {
    for (DataFile* f : k->inOpeningOrder()) {
      f->open();
      if (k->errors.code == err::FileNotFound) f->create();
      else if (k->errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
      ASSERT_TRUE(k->errors.ok()) << f->fileName() << ": " << k->errors.text;
    }
  }

  ScreenBuffer& screen() { return tp.screen; }
  ScriptedKeyboard& keys() { return tp.keyboard; }
  int beeps() const { return tp.speaker.beeps; }

  // A screen row as a person reads it.
  std::string row(int r) const { return tp.screen.rowUtf8(r); }
  // The whole screen, for failure messages.
  std::string screenText() const {
    std::string s;
    for (int r = 1; r <= ScreenBuffer::Rows; ++r) s += tp.screen.rowUtf8(r) + "\n";
    return s;
  }
  // Whether the screen shows the text anywhere.
  bool shows(const std::string& utf8) const { return screenText().find(utf8) != std::string::npos; }

  const std::filesystem::path& folder() const { return folder_.path(); }

  TempFolder folder_;
  TestPlatform tp;
  std::unique_ptr<Kostra> k;

 private:
  void start() { k = std::make_unique<Kostra>(tp.platform, folder_.path()); }
};

}  // namespace kostra::testing
