#pragma once
#include <string>

#include "run/kostra.h"

// What a report prompt leaves behind when the user chooses a record in its
// list, done from a number given on the command line: the record in its
// file's buffer and the number in the shared value. A number that does not
// exist is a ToolError naming it.

namespace kostra::tools {

// A number given on the command line as its form would store it (upper
// case, left-justified, at most the field's length), or a usage error.
std::string keyNumber(const std::string& given, const StringField& field, const std::string& what);

void chooseEstimate(Kostra& k, const std::string& number);  // BNM buffer, SELESTNO
void chooseCompany(Kostra& k, const std::string& number);   // COD buffer, SELCONO
void chooseCustomer(Kostra& k, const std::string& number);  // CUS buffer, SELCUSTNO

// A type letter of `letters` (upper or lower case), as an option field takes it.
std::string typeLetter(const std::string& given, const std::string& letters, const std::string& option);

}  // namespace kostra::tools
