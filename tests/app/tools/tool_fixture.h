#pragma once
#include <chrono>
// Running the program's command-line tools as a user does: the real
// executable in the test's data folder, its exit status and what it wrote.
// The data are made and looked at through the keyed-file layer on the test
// doubles, with the files closed while a tool runs.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace kostra::testing {

struct ToolResult {
  int status = -1;  // the exit status; -1 when the program did not exit by itself
  std::string out, err;
};

// Runs `kostra ARGS...` in the folder, without KOSTRA_PRINTER unless given.
ToolResult runKostra(const std::filesystem::path& folder, const std::vector<std::string>& args,
                     const std::string& printerVariable = "");

// Starts `kostra ARGS...` in the folder, its output thrown away, and kills it
// after `delay` unless it ended first: true when it ended by itself with
// status 0. For the kill tests of the steps the tools take.
bool kostraKilledAfter(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       std::chrono::microseconds delay);

std::string readFile(const std::filesystem::path& path);
// Standard error without the note on the history's size that `kostra check` adds.
std::string withoutHistoryNote(const std::string& err);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Today's date as the system clock gives it, for the doubles' clock.
DateTime today();

class ToolTest : public AppFixture {
 protected:
  ToolTest() { openFiles(); }

  // The tool runs with the files closed (it takes their locks); they are open
  // again afterwards.
  ToolResult tool(const std::vector<std::string>& args, const std::string& printerVariable = "");
  void closeFiles() { k.reset(); }
  void reopen() {
    restart();
    openFiles();
  }
  std::filesystem::path at(const std::string& name) const { return folder() / name; }

  void addMaster(const std::string& number, const std::string& type, const std::string& description,
                 const std::string& unit, double quantity, double amount);
  void addName(const std::string& number, const std::string& description, double directE = 0, double directL = 0);
  void addLine(const std::string& estimate, const std::string& item, int order, const std::string& master,
               const std::string& type, const std::string& description, double quantity, double amount);
  void addCompany(const std::string& number, const std::string& name);
  void addCustomer(const std::string& number, const std::string& name);
};

}  // namespace kostra::testing
