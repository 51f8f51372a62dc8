/*
 * Turns what was typed on the command line into values the data files accept. A number is brought
 * to key form, set in the file's key field and read through that key; the shared value changes
 * after a successful read and not before. Failures leave as exceptions, so a caller that gets
 * control back can rely on both buffer and shared value.
 */
#include "app/tools/choices.h"

#include <cctype>

#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"

namespace kostra::tools {

std::string keyNumber(const std::string& given, const StringField& field, const std::string& what) {
  std::string problem;
  std::optional<std::string> pc = utf8ToPc(given, problem);
  if (!pc) throw usageError(what + " '" + given + "' " + problem);
  std::string number = asKeyNumber(*pc);
  if (trimRight(number).empty()) throw usageError(what + " is empty");
  // Both checks measure the number trimmed on the right, while the text returned is asKeyNumber's
  // result untrimmed.
  if (trimRight(number).size() > static_cast<size_t>(field.length()))
    throw usageError(what + " '" + given + "' is longer than " + std::to_string(field.length()) + " characters");
  return number;
}

namespace {

// Reads the record with this number by the key, as a prompt does before its list opens.
void choose(DataFile& file, Key& key, StringField& field, StringValue& shared, const std::string& given,
            const std::string& what) {
  field = keyNumber(given, field, what);
  // The field has to be set first: the read looks for the number it holds.
  file.get(key);
  if (file.errors().code == err::RecordNotFound)
    throw ToolError("there is no " + what + " " + pcToUtf8(field.text()) + " in " + file.fileName());
  if (!file.errors().ok()) throw ToolError(file.messageName() + ": " + file.errors().text);
  shared.setText(field.text());
}

}  // namespace

void chooseEstimate(Kostra& k, const std::string& number) {
  choose(k.BNM, k.BNM.ESTNAMKY, k.BNM.NAMNO, k.SELESTNO, number, "estimate number");
}

void chooseCompany(Kostra& k, const std::string& number) {
  choose(k.COD, k.COD.CODKY, k.COD.CONOBR, k.SELCONO, number, "company number");
}

void chooseCustomer(Kostra& k, const std::string& number) {
  choose(k.CUS, k.CUS.CUSNDX, k.CUS.CUSTNO, k.SELCUSTNO, number, "customer number");
}

std::string typeLetter(const std::string& given, const std::string& letters, const std::string& option) {
  std::string spaced;
  for (char c : letters) spaced += std::string(spaced.empty() ? "" : " ") + c;
  // Empty or longer input becomes 0 and is refused. The letter is raised to upper case, so
  // `letters` must hold capitals. The unsigned cast keeps toupper defined for bytes above 127.
  const char c = given.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(given[0]))) : 0;
  if (c == 0 || letters.find(c) == std::string::npos)
    throw usageError(option + " '" + given + "' is not one of " + spaced);
  return std::string(1, c);
}

}  // namespace kostra::tools
