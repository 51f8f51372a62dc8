#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Draws a printer byte stream into a PDF as a line printer would print it:
// monospaced, 10 characters an inch (17 between SI and DC2), 6 lines an inch,
// CR back to the left margin, LF one line down, one PDF page per report page.
// Every other byte prints as its glyph of the PC character set.

namespace kostra {

struct PdfPageSize {
  double width;   // points
  double height;  // points
};

// US Letter width; the height of `pageLength` lines at 6 lines an inch
// (66 lines: 11 inches; 60 lines: 10 inches).
PdfPageSize pdfPageSize(int pageLength);

// Writes the PDF to `file`; empty on success, else what failed.
std::string renderPdf(std::string_view stream, int pageLength, const std::filesystem::path& file,
                      std::string_view title = {});
// Writes the PDF to an open descriptor, which stays open.
std::string renderPdf(std::string_view stream, int pageLength, int fd, std::string_view title = {});

}  // namespace kostra
