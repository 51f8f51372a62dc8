#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "data/bid_day_records.h"
#include "data/database.h"
#include "data/history.h"
#include "data/folder_lock.h"
#include "data/folder_snapshot.h"
#include "data/keyed_file.h"
#include "data/value.h"

// The five data files, field by field and key by key, and the shared memory
// values. Each declaration is the one source of its file's record layout,
// descriptors and key values.

namespace kostra {

// Master file: one record per master cost item or bid item.
struct MasterFile : DataFile {
  MasterFile() : DataFile("BDMASTER.DAT", "BDMASTER", "BDM", 47) {}
  StringField MASTER{*this, "BDM:MASTER", 6};
  StringField MTYPE{*this, "BDM:MTYPE", 1};
  StringField MDESCR{*this, "BDM:MDESCR", 20};
  StringField MUNIT{*this, "BDM:MUNIT", 4};
  RealField MQTY{*this, "BDM:MQTY"};
  RealField MAMT{*this, "BDM:MAMT"};
  Key MASKY{*this, "BDM:MASKY", {&MASTER}, UpperCase};
};

// Estimate item file: the lines of every estimate.
struct EstimateFile : DataFile {
  EstimateFile() : DataFile("ESTIMATE.DAT", "ESTIMATE", "EST", 58) {}
  StringField ESTNO{*this, "EST:ESTNO", 5};
  StringField ESTITM{*this, "EST:ESTITM", 4};
  ShortField ESTORD{*this, "EST:ESTORD"};
  StringField ESTMAST{*this, "EST:ESTMAST", 6};
  StringField ESTYPE{*this, "EST:ESTYPE", 1};
  StringField ESTDESCR{*this, "EST:ESTDESCR", 20};
  StringField ESTUNIT{*this, "EST:ESTUNIT", 4};
  RealField ESTQTY{*this, "EST:ESTQTY"};
  RealField ESTAMT{*this, "EST:ESTAMT"};
  Key ESTKY{*this, "EST:ESTKY", {&ESTNO, &ESTITM, &ESTORD}, UpperCase};
  Key ESTMASKY{*this, "EST:ESTMASKY", {&ESTMAST}, UpperCase | Duplicates};
  Key ESTBYNO{*this, "EST:ESTBYNO", {&ESTNO}, UpperCase | Duplicates};
};

// Company data: the contractor's companies, default burdens, quotation texts.
struct CompanyFile : DataFile {
  CompanyFile() : DataFile("CODATA.DAT", "CODATA", "COD", 497) {}
  StringField CONAM{*this, "COD:CONAM", 40};
  StringField CONOBR{*this, "COD:CONOBR", 2};
  StringField COADR1{*this, "COD:COADR1", 40};
  StringField COADR2{*this, "COD:COADR2", 40};
  StringField PHONE{*this, "COD:PHONE", 13};
  StringField TERMS{*this, "COD:TERMS", 58};
  StringField QBOTTOM{*this, "COD:QBOTTOM", 58};
  RealField ALBURDN{*this, "COD:ALBURDN"};
  RealField BBURDN{*this, "COD:BBURDN"};
  RealField EBURDN{*this, "COD:EBURDN"};
  RealField LBURDN{*this, "COD:LBURDN"};
  RealField MBURDN{*this, "COD:MBURDN"};
  RealField OBURDN{*this, "COD:OBURDN"};
  RealField SBURDN{*this, "COD:SBURDN"};
  StringField CESC{*this, "COD:CESC", 30};
  RealField CDERDN{*this, "COD:CDERDN"};
  StringField CLSC{*this, "COD:CLSC", 30};
  RealField CDLRDN{*this, "COD:CDLRDN"};
  StringField CMSC{*this, "COD:CMSC", 30};
  RealField CDMRDN{*this, "COD:CDMRDN"};
  StringField COSC{*this, "COD:COSC", 30};
  RealField CDORDN{*this, "COD:CDORDN"};
  StringField CSSC{*this, "COD:CSSC", 30};
  RealField CDSRDN{*this, "COD:CDSRDN"};
  Key CODKY{*this, "COD:CODKY", {&CONOBR}, UpperCase | Duplicates};
};

// Estimate names: one record per estimate, with its burden rates.
struct NamesFile : DataFile {
  NamesFile() : DataFile("BIDNAMES.DAT", "BIDNAMES", "BNM", 326) {}
  StringField NAMNO{*this, "BNM:NAMNO", 5};
  StringField NAMDSC{*this, "BNM:NAMDSC", 35};
  StringField NAMCOMNT{*this, "BNM:NAMCOMNT", 40};
  RealField NAMABRDN{*this, "BNM:NAMABRDN"};
  RealField NAMBBRDN{*this, "BNM:NAMBBRDN"};
  RealField NAMEBRDN{*this, "BNM:NAMEBRDN"};
  RealField NAMLBRDN{*this, "BNM:NAMLBRDN"};
  RealField NAMMBRDN{*this, "BNM:NAMMBRDN"};
  RealField NAMOBRDN{*this, "BNM:NAMOBRDN"};
  RealField NAMSBRDN{*this, "BNM:NAMSBRDN"};
  RealField DE1{*this, "BNM:DE1"};
  StringField DE2{*this, "BNM:DE2", 30};
  RealField DL1{*this, "BNM:DL1"};
  StringField DL2{*this, "BNM:DL2", 30};
  RealField DM1{*this, "BNM:DM1"};
  StringField DM2{*this, "BNM:DM2", 30};
  RealField DO1{*this, "BNM:DO1"};
  StringField DO2{*this, "BNM:DO2", 30};
  RealField DS1{*this, "BNM:DS1"};
  StringField DS2{*this, "BNM:DS2", 30};
  Key ESTNAMKY{*this, "BNM:ESTNAMKY", {&NAMNO}, UpperCase};
};

// Customer file.
struct CustomerFile : DataFile {
  CustomerFile() : DataFile("CUSTMRS.DAT", "CUSTMRS", "CUS", 130) {}
  StringField CUSTNO{*this, "CUS:CUSTNO", 10};
  StringField CUSTNAM{*this, "CUS:CUSTNAM", 40};
  StringField CUSTADR1{*this, "CUS:CUSTADR1", 40};
  StringField CUSTADR2{*this, "CUS:CUSTADR2", 40};
  Key CUSNDX{*this, "CUS:CUSNDX", {&CUSTNO}, UpperCase};
};

// The files of a data folder: the five, then those kept beside them
// (bid_day_records.h), in the order they are opened, and the program-wide
// error state they report to.
struct DataFiles {
  explicit DataFiles(const std::filesystem::path& folder);
  DataFiles(const DataFiles&) = delete;

  ErrorState errors;
  // Before the files, which use them until they are closed: the history
  // they write to, the folder's locks, and a reader's copy of the folder.
  History history;
  FolderLock folderLock;
  FolderSnapshot copy;
  // The shared database the files are kept in instead of the folder; none
  // for the folder's own files.
  std::unique_ptr<Database> database;
  MasterFile BDM;
  EstimateFile EST;
  CompanyFile COD;
  NamesFile BNM;
  CustomerFile CUS;
  // Beside the five.
  OwnerItemFile OWN;
  QuoteFile QUO;
  CrewFile CRW;
  CrewMemberFile CRM;
  ProductionFile PRD;
  AlternateFile ALT;
  BidResultFile RES;
  BidCompetitorFile CMP;

  // Every file, the five first.
  std::vector<DataFile*> inOpeningOrder() {
    std::vector<DataFile*> all = theFive();
    for (DataFile* f : besideTheFive()) all.push_back(f);
    return all;
  }
  std::vector<DataFile*> theFive() { return {&BDM, &EST, &COD, &BNM, &CUS}; }
  // The files an earlier installation did not have: one that is missing is
  // made empty where the five would be refused.
  std::vector<DataFile*> besideTheFive() { return {&OWN, &QUO, &CRW, &CRM, &PRD, &ALT, &RES, &CMP}; }
  bool isBesideTheFive(const DataFile* f);
  // The file of that name ("ESTIMATE.DAT"), or none.
  DataFile* named(std::string_view fileName);
  void closeAll();
  // Every file of the folder that the five are kept in, journals too.
  std::vector<std::string> diskFileNames();
  // For a reader: the files are read from now on as they are at this moment,
  // between two writes, and no write reaches the folder until `copy` is
  // released or these files are destroyed (folder_snapshot.h); they take no
  // locks. Before any file is opened; 0 or the errno of the lock.
  int readFromCopy(const std::filesystem::path& folder);
  // The files are kept in this database from now on, not in the folder;
  // before any file is opened. An estimate's items and its names record are
  // written only by the session that holds the estimate.
  void useDatabase(std::unique_ptr<Database> db);
};

// The shared memory values: they live for the whole run, start blank or 0 and
// are never written to disk.
struct SharedValues {
  ShortVar REQUEST;            // 0 done, 1 add, 2 change, 3 delete, 4 select
  StringVar MSGLINE{30};
  StringVar SELESTNO{5};
  StringVar SELTYPE{1};
  StringVar LSTTYPE{1};
  StringVar SELCONO{2};
  StringVar SELCUSTNO{10};
  StringVar LASTMAST{6};
  RealVar ETOTAL, LTOTAL, MTOTAL, OTOTAL, STOTAL;
  RealVar EAPPLIED, LAPPLIED, MAPPLIED, OAPPLIED, SAPPLIED;
  RealVar DIRRATE;
  StringVar DIRDESC{30};
  RealVar TYPRATE;
  RealVar TYPAPPLIED;
};

// REQUEST codes.
namespace request {
inline constexpr int Done = 0, Add = 1, Change = 2, Delete = 3, Select = 4;
}

}  // namespace kostra
