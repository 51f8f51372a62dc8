#pragma once
#include "data/keyed_file.h"

// The files kept beside the five: what an estimator gathers on bid day that
// the five record layouts have no room for. Each is declared as the five are
// (one declaration drives packing, descriptors and keys), kept by the same
// keyed-file layer in files of its own, and made empty when it is missing, so
// a folder of an earlier installation opens as it was.

namespace kostra {

// The owner's bid schedule: one owner row for each bid item of an estimate
// that came from it, kept as the owner wrote it.
struct OwnerItemFile : DataFile {
  OwnerItemFile() : DataFile("OWNERITM.DAT", "OWNERITM", "OWN", 211) {}
  StringField ESTNO{*this, "OWN:ESTNO", 5};
  StringField ITEM{*this, "OWN:ITEM", 4};      // the estimate's item it is priced by
  StringField CODE{*this, "OWN:CODE", 24};     // the owner's item code, "203.0201"
  StringField DESCR{*this, "OWN:DESCR", 120};  // the owner's full description
  StringField UNIT{*this, "OWN:UNIT", 8};
  RealField QTY{*this, "OWN:QTY"};             // the owner's quantity
  ShortField SEQ{*this, "OWN:SEQ"};            // its place in the owner's order, from 1
  StringField SECTION{*this, "OWN:SECTION", 40};
  Key OWNKY{*this, "OWN:OWNKY", {&ESTNO, &ITEM}, UpperCase};
  Key OWNSEQKY{*this, "OWN:OWNSEQKY", {&ESTNO, &SEQ}, UpperCase};
};

// Subcontractor and supplier quotes for a line of an estimate (ORDER 0: for
// every line of the item whose type is TYPE).
struct QuoteFile : DataFile {
  QuoteFile() : DataFile("QUOTES.DAT", "QUOTES", "QUO", 146) {}
  StringField ESTNO{*this, "QUO:ESTNO", 5};
  StringField ITEM{*this, "QUO:ITEM", 4};
  ShortField ORDER{*this, "QUO:ORDER"};
  StringField TYPE{*this, "QUO:TYPE", 1};
  StringField VENDOR{*this, "QUO:VENDOR", 30};
  StringField BASIS{*this, "QUO:BASIS", 1};       // U a unit price, L a lump sum
  RealField PRICE{*this, "QUO:PRICE"};
  RealField PLUG{*this, "QUO:PLUG"};              // what leveling adds for scope the quote leaves out
  StringField PLUGNOTE{*this, "QUO:PLUGNOTE", 30};
  StringField NOTE{*this, "QUO:NOTE", 40};
  StringField RECEIVED{*this, "QUO:RECEIVED", 16};  // "2027-01-03 14:05"
  StringField CARRIED{*this, "QUO:CARRIED", 1};     // Y for the quote the line's amount came from
  Key QUOKY{*this, "QUO:QUOKY", {&ESTNO, &ITEM, &ORDER, &VENDOR}, UpperCase};
  Key QUOBYNO{*this, "QUO:QUOBYNO", {&ESTNO}, UpperCase | Duplicates};
};

// Crews: a code and what the crew is.
struct CrewFile : DataFile {
  CrewFile() : DataFile("CREWS.DAT", "CREWS", "CRW", 36) {}
  StringField CODE{*this, "CRW:CODE", 6};
  StringField DESCR{*this, "CRW:DESCR", 30};
  Key CRWKY{*this, "CRW:CRWKY", {&CODE}, UpperCase};
};

// A crew's members: how many of a master item (labour, equipment, other) it has.
struct CrewMemberFile : DataFile {
  CrewMemberFile() : DataFile("CREWMEM.DAT", "CREWMEM", "CRM", 20) {}
  StringField CREW{*this, "CRM:CREW", 6};
  StringField MASTER{*this, "CRM:MASTER", 6};
  RealField COUNT{*this, "CRM:COUNT"};
  Key CRMKY{*this, "CRM:CRMKY", {&CREW, &MASTER}, UpperCase};
};

// The production of an estimate's item: the crew that does it, how much it
// does in a shift, and which of the item's lines the crew owns (blank: the
// lines whose master is one of its members).
struct ProductionFile : DataFile {
  ProductionFile() : DataFile("PRODUCTN.DAT", "PRODUCTN", "PRD", 71) {}
  StringField ESTNO{*this, "PRD:ESTNO", 5};
  StringField ITEM{*this, "PRD:ITEM", 4};
  StringField CREW{*this, "PRD:CREW", 6};
  RealField PERSHIFT{*this, "PRD:PERSHIFT"};  // units of the item a shift
  RealField HOURS{*this, "PRD:HOURS"};        // hours a shift
  StringField LINES{*this, "PRD:LINES", 40};  // the owned lines' orders, "1,2,5"
  Key PRDKY{*this, "PRD:PRDKY", {&ESTNO, &ITEM}, UpperCase};
  Key PRDCRWKY{*this, "PRD:PRDCRWKY", {&CREW}, UpperCase | Duplicates};
};

// Alternates: an estimate priced as an additive or deductive alternate of a
// base estimate.
struct AlternateFile : DataFile {
  AlternateFile() : DataFile("ALTERNAT.DAT", "ALTERNAT", "ALT", 53) {}
  StringField BASE{*this, "ALT:BASE", 5};
  StringField ESTNO{*this, "ALT:ESTNO", 5};  // the alternate's own estimate
  ShortField NUMBER{*this, "ALT:NUMBER"};
  StringField KIND{*this, "ALT:KIND", 1};    // A adds to the base bid, D deducts from it
  StringField TITLE{*this, "ALT:TITLE", 40};
  Key ALTKY{*this, "ALT:ALTKY", {&BASE, &NUMBER}, UpperCase};
  Key ALTESTKY{*this, "ALT:ALTESTKY", {&ESTNO}, UpperCase};
};

// Bid results: how a letting of an estimate went. One record a letting, its
// competitors' totals in BIDCOMP; the cost is the ESTIMATE TOTALS cost of the
// estimate as its seal held it, and the seal's name and hash are kept so
// that a seal changed afterwards is not taken as the cost's source.
struct BidResultFile : DataFile {
  BidResultFile() : DataFile("BIDRESLT.DAT", "BIDRESLT", "RES", 214) {}
  StringField ESTNO{*this, "RES:ESTNO", 5};
  StringField LETDATE{*this, "RES:LETDATE", 10};   // "2027-01-03"
  StringField OWNER{*this, "RES:OWNER", 30};
  RealField BID{*this, "RES:BID"};                 // our bid
  RealField COST{*this, "RES:COST"};               // ESTIMATE TOTALS cost at the seal
  StringField SEAL{*this, "RES:SEAL", 60};         // the seal file's name
  StringField SEALHASH{*this, "RES:SEALHASH", 64}; // SHA-256 of the seal file, hex
  StringField SEALED{*this, "RES:SEALED", 19};     // the seal's time, "2027-01-03 14:05:00"
  ShortField COMPETITORS{*this, "RES:COMPETITORS"};
  RealField LOWBID{*this, "RES:LOWBID"};           // the lowest competitor's total
  Key RESKY{*this, "RES:RESKY", {&ESTNO}, UpperCase};
  Key RESOWNKY{*this, "RES:RESOWNKY", {&OWNER}, UpperCase | Duplicates};
};

// A competitor's total of a letting, in the order of the owner's tabulation.
struct BidCompetitorFile : DataFile {
  BidCompetitorFile() : DataFile("BIDCOMP.DAT", "BIDCOMP", "CMP", 15) {}
  StringField ESTNO{*this, "CMP:ESTNO", 5};
  ShortField SEQ{*this, "CMP:SEQ"};  // from 1
  RealField AMOUNT{*this, "CMP:AMOUNT"};
  Key CMPKY{*this, "CMP:CMPKY", {&ESTNO, &SEQ}, UpperCase};
};

}  // namespace kostra
