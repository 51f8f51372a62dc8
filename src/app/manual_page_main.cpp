// Writes the manual page kostra(1) to standard output, for the build to
// install beside the program.

#include <iostream>

#include "app/app.h"
#include "app/manual_page.h"

int main() {
  std::cout << kostra::manualPage(kostra::ProgramVersion);
  return std::cout ? 0 : 1;
}
