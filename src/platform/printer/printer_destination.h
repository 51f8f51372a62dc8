#pragma once
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/platform.h"

// The printer the program prints to, chosen by KOSTRA_PRINTER:
//
//   unset or empty      the spool folder PRINTOUT in the data folder: a raw
//                       .prn file and a .pdf rendering of every report
//   file:PATH           the raw bytes appended to PATH (a device works too)
//   pipe:COMMAND ARGS   the command, started without a shell, gets the bytes
//                       on its standard input
//   pdf:DIR             only the PDF of every report, into DIR
//   dir:DIR             both files of every report, into DIR
//   pdf:FILE.pdf        (or dir:FILE.pdf) the PDF of each report as that
//                       one file, which the next report replaces
//
// A destination that cannot be used is written to KOSTRA.ERR in the data
// folder; a value that names no destination prints to the spool folder.

namespace kostra {

inline constexpr const char* PrinterVariable = "KOSTRA_PRINTER";
inline constexpr const char* SpoolFolderName = "PRINTOUT";

std::unique_ptr<Printer> printerFromSetting(std::string_view setting, const std::filesystem::path& dataFolder,
                                         Clock& clock);
std::unique_ptr<Printer> printerFromEnvironment(const std::filesystem::path& dataFolder, Clock& clock);

}  // namespace kostra
