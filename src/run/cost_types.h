#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

// The cost types of an estimate line, and where each keeps its rates and
// totals. Every screen, report and tool that goes through the types reads
// this table; the record layouts stay as they are, the table points at their
// fields. A new cost type is one entry here plus its fields in the company
// and names records and its total and applied burden in the shared values.
//
// B (bid) is a type of line but not a cost type: a bid line has an indirect
// burden on the bid amount and no direct burden, total or applied burden.

namespace kostra {

struct CostType {
  char letter;
  const char* name;         // "Equipment": the company listing's burden rows
  const char* costsLabel;   // "E COSTS": the indirect burden lines of the estimate's totals
  RealField CompanyFile::*companyIndirect;      // COD:EBURDN ...
  StringField CompanyFile::*companyDirectText;  // COD:CESC ...
  RealField CompanyFile::*companyDirect;        // COD:CDERDN ...
  RealField NamesFile::*indirect;               // BNM:NAMEBRDN ...: the burden on the type's total
  StringField NamesFile::*directText;           // BNM:DE2 ...
  RealField NamesFile::*direct;                 // BNM:DE1 ...: the mark-up within every line's amount
  RealVar SharedValues::*total;                 // ETOTAL ...: the type's total of line extensions
  RealVar SharedValues::*applied;               // EAPPLIED ...: the direct burden within it
};

inline constexpr auto CostTypes = std::to_array<CostType>({
    {'E', "Equipment", "E COSTS", &CompanyFile::EBURDN, &CompanyFile::CESC, &CompanyFile::CDERDN,
     &NamesFile::NAMEBRDN, &NamesFile::DE2, &NamesFile::DE1, &SharedValues::ETOTAL, &SharedValues::EAPPLIED},
    {'L', "Labor", "L COSTS", &CompanyFile::LBURDN, &CompanyFile::CLSC, &CompanyFile::CDLRDN,
     &NamesFile::NAMLBRDN, &NamesFile::DL2, &NamesFile::DL1, &SharedValues::LTOTAL, &SharedValues::LAPPLIED},
    {'M', "Material", "M COSTS", &CompanyFile::MBURDN, &CompanyFile::CMSC, &CompanyFile::CDMRDN,
     &NamesFile::NAMMBRDN, &NamesFile::DM2, &NamesFile::DM1, &SharedValues::MTOTAL, &SharedValues::MAPPLIED},
    {'O', "Other", "O COSTS", &CompanyFile::OBURDN, &CompanyFile::COSC, &CompanyFile::CDORDN,
     &NamesFile::NAMOBRDN, &NamesFile::DO2, &NamesFile::DO1, &SharedValues::OTOTAL, &SharedValues::OAPPLIED},
    {'S', "Subs", "S COSTS", &CompanyFile::SBURDN, &CompanyFile::CSSC, &CompanyFile::CDSRDN,
     &NamesFile::NAMSBRDN, &NamesFile::DS2, &NamesFile::DS1, &SharedValues::STOTAL, &SharedValues::SAPPLIED},
});

// The bid line's type and its one rate, and the burden on all direct costs.
inline constexpr char BidLetter = 'B';
inline constexpr RealField CompanyFile::*CompanyBidIndirect = &CompanyFile::BBURDN;
inline constexpr RealField NamesFile::*NamesBidIndirect = &NamesFile::NAMBBRDN;
inline constexpr RealField CompanyFile::*CompanyAllIndirect = &CompanyFile::ALBURDN;
inline constexpr RealField NamesFile::*NamesAllIndirect = &NamesFile::NAMABRDN;

// The cost type of a letter; none for B and any other letter.
inline const CostType* costTypeOf(char letter) {
  for (const CostType& type : CostTypes)
    if (type.letter == letter) return &type;
  return nullptr;
}

// The letters of the cost types ("ELMOS") and of every line type ("BELMOS").
inline std::string costTypeLetters() {
  std::string letters;
  for (const CostType& type : CostTypes) letters += type.letter;
  return letters;
}
inline std::string lineTypeLetters() { return BidLetter + costTypeLetters(); }

// The letters one a string: the choices of a type's option field.
inline std::vector<std::string> letterChoices(std::string_view letters) {
  std::vector<std::string> out;
  for (char c : letters) out.emplace_back(1, c);
  return out;
}

// The letters with a blank between them, as messages name them ("B E L M O S").
inline std::string spacedLetters(std::string_view letters) {
  std::string out;
  for (char c : letters) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

// The text with every "{letters}" in it replaced by the letters, spaced: the
// help texts name the types this way, so that they follow the table.
inline std::string withLetters(std::string text, std::string_view letters) {
  const std::string_view mark = "{letters}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), spacedLetters(letters));
  return text;
}

// Every type's total back to 0, as a report's prompt leaves them.
inline void clearTypeTotals(SharedValues& shared) {
  for (const CostType& type : CostTypes) shared.*type.total = 0;
}

}  // namespace kostra
