#pragma once
// Records put straight into the data files of a run, and the files read back
// in key order: one small builder for each file, from a few values. Each
// `fill…` clears the buffer and sets the fields it is given; each `add…` fills
// and adds the record; a test that needs more fields fills, sets them and
// calls `added`.

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/records.h"
#include "run/cost_types.h"

namespace kostra::testing {

// Numbers "001", "002", ... that order as text as they do as numbers.
inline std::string number(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

// Adds the record in the file's buffer; the test stops on an error.
inline void added(DataFiles& files, DataFile& f) {
  f.add();
  ASSERT_TRUE(files.errors.ok()) << f.fileName() << ": " << files.errors.text;
}

// Runs `each` on every record of the file in the key's order, the buffer
// holding it; the test stops on an error.
template <class Each>
void readAll(DataFiles& files, DataFile& f, Key& key, Each each) {
  f.set(key);
  while (!f.eof()) {
    f.next();
    ASSERT_TRUE(files.errors.ok()) << f.fileName() << ": " << files.errors.text;
    each();
  }
}

// --- Master items --------------------------------------------------------

struct MasterItem {
  std::string number, type, descr, unit;
  double qty = 0, amt = 0;
  bool operator==(const MasterItem&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const MasterItem& i) {
  return os << "{" << i.number << "," << i.type << "," << i.descr << "," << i.unit << "," << i.qty << "," << i.amt
            << "}";
}

inline void addMaster(DataFiles& files, const MasterItem& i) {
  MasterFile& f = files.BDM;
  f.clear();
  f.MASTER = i.number;
  f.MTYPE = i.type;
  f.MDESCR = i.descr;
  f.MUNIT = i.unit;
  f.MQTY = i.qty;
  f.MAMT = i.amt;
  added(files, f);
}

// The master file in number order, the number as stored, the description
// without trailing blanks.
inline std::vector<MasterItem> readMasterItems(DataFiles& files) {
  std::vector<MasterItem> items;
  MasterFile& f = files.BDM;
  readAll(files, f, f.MASKY,
          [&] { items.push_back({f.MASTER.text(), f.MTYPE.text(), f.MDESCR.trimmed(), f.MUNIT.text(), f.MQTY, f.MAMT}); });
  return items;
}

// --- Crews ---------------------------------------------------------------

// A crew and its members, each a master item with how many of it the crew has.
inline void addCrew(DataFiles& files, const std::string& code, const std::string& descr,
                    const std::vector<std::pair<std::string, double>>& members) {
  files.CRW.clear();
  files.CRW.CODE = code;
  files.CRW.DESCR = descr;
  added(files, files.CRW);
  for (const auto& [master, count] : members) {
    files.CRM.clear();
    files.CRM.CREW = code;
    files.CRM.MASTER = master;
    files.CRM.COUNT = count;
    added(files, files.CRM);
  }
}

// --- Estimate lines ------------------------------------------------------

// An estimate item record, its strings without trailing blanks.
struct EstimateLine {
  std::string estno, item;
  int ord = 0;
  std::string master, type, descr, unit;
  double qty = 0, amt = 0;
  bool operator==(const EstimateLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const EstimateLine& l) {
  return os << "{" << l.estno << "," << l.item << "," << l.ord << "," << l.master << "," << l.type << "," << l.descr
            << "," << l.unit << "," << l.qty << "," << l.amt << "}";
}

inline void addEstimateLine(DataFiles& files, const EstimateLine& l) {
  EstimateFile& f = files.EST;
  f.clear();
  f.ESTNO = l.estno;
  f.ESTITM = l.item;
  f.ESTORD = l.ord;
  f.ESTMAST = l.master;
  f.ESTYPE = l.type;
  f.ESTDESCR = l.descr;
  f.ESTUNIT = l.unit;
  f.ESTQTY = l.qty;
  f.ESTAMT = l.amt;
  added(files, f);
}

// The estimate item file in key order.
inline std::vector<EstimateLine> readEstimateLines(DataFiles& files) {
  std::vector<EstimateLine> lines;
  EstimateFile& f = files.EST;
  readAll(files, f, f.ESTKY, [&] {
    lines.push_back({f.ESTNO.trimmed(), f.ESTITM.trimmed(), f.ESTORD.get(), f.ESTMAST.trimmed(), f.ESTYPE.trimmed(),
                     f.ESTDESCR.trimmed(), f.ESTUNIT.trimmed(), f.ESTQTY, f.ESTAMT});
  });
  return lines;
}

// --- Burdens of a company or an estimate name ----------------------------

// The burdens by cost type, in the order of the cost type table.
inline constexpr size_t TypeCount = CostTypes.size();
struct Burdens {
  double all = 0, bid = 0;
  double indirect[TypeCount] = {};
  double direct[TypeCount] = {};
  std::string description[TypeCount];
  // Rates agree to the form's four decimals.
  bool operator==(const Burdens& o) const {
    auto same = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    for (size_t i = 0; i < TypeCount; ++i)
      if (!same(indirect[i], o.indirect[i]) || !same(direct[i], o.direct[i]) || description[i] != o.description[i])
        return false;
    return same(all, o.all) && same(bid, o.bid);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Burdens& b) {
  os << "{all " << b.all << ", bid " << b.bid;
  for (size_t i = 0; i < TypeCount; ++i) os << ", [" << b.direct[i] << " " << b.indirect[i] << " " << b.description[i] << "]";
  return os << "}";
}

// The burden fields of a company or of an estimate name record.
struct BurdenFields {
  RealField &all, &bid;
  RealField* indirect[TypeCount];
  RealField* direct[TypeCount];
  StringField* description[TypeCount];

  void write(const Burdens& b) const {
    all = b.all;
    bid = b.bid;
    for (size_t i = 0; i < TypeCount; ++i) {
      *indirect[i] = b.indirect[i];
      *direct[i] = b.direct[i];
      *description[i] = b.description[i];
    }
  }
  // The descriptions without trailing blanks.
  Burdens read() const {
    Burdens b;
    b.all = all;
    b.bid = bid;
    for (size_t i = 0; i < TypeCount; ++i) {
      b.indirect[i] = *indirect[i];
      b.direct[i] = *direct[i];
      b.description[i] = description[i]->trimmed();
    }
    return b;
  }
};

inline BurdenFields burdenFields(CompanyFile& f) {
  BurdenFields b{f.*CompanyAllIndirect, f.*CompanyBidIndirect, {}, {}, {}};
  for (size_t i = 0; i < TypeCount; ++i) {
    b.indirect[i] = &(f.*CostTypes[i].companyIndirect);
    b.direct[i] = &(f.*CostTypes[i].companyDirect);
    b.description[i] = &(f.*CostTypes[i].companyDirectText);
  }
  return b;
}

inline BurdenFields burdenFields(NamesFile& f) {
  BurdenFields b{f.*NamesAllIndirect, f.*NamesBidIndirect, {}, {}, {}};
  for (size_t i = 0; i < TypeCount; ++i) {
    b.indirect[i] = &(f.*CostTypes[i].indirect);
    b.direct[i] = &(f.*CostTypes[i].direct);
    b.description[i] = &(f.*CostTypes[i].directText);
  }
  return b;
}

// --- Companies -----------------------------------------------------------

inline void fillCompany(CompanyFile& f, const std::string& number, const std::string& name, const Burdens& b = {}) {
  f.clear();
  f.CONOBR = number;
  f.CONAM = name;
  burdenFields(f).write(b);
}

inline void addCompany(DataFiles& files, const std::string& number, const std::string& name, const Burdens& b = {}) {
  fillCompany(files.COD, number, name, b);
  added(files, files.COD);
}

// --- Customers -----------------------------------------------------------

struct Customer {
  std::string number, name, address{}, city{};
  bool operator==(const Customer&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Customer& c) {
  return os << "{" << c.number << "," << c.name << "," << c.address << "," << c.city << "}";
}

inline void addCustomer(DataFiles& files, const Customer& c) {
  CustomerFile& f = files.CUS;
  f.clear();
  f.CUSTNO = c.number;
  f.CUSTNAM = c.name;
  f.CUSTADR1 = c.address;
  f.CUSTADR2 = c.city;
  added(files, f);
}

// The customer file in number order, each string as stored.
inline std::vector<Customer> readCustomers(DataFiles& files) {
  std::vector<Customer> out;
  CustomerFile& f = files.CUS;
  readAll(files, f, f.CUSNDX,
          [&] { out.push_back({f.CUSTNO.text(), f.CUSTNAM.text(), f.CUSTADR1.text(), f.CUSTADR2.text()}); });
  return out;
}

// --- Estimate names ------------------------------------------------------

struct Name {
  std::string number, name, comment;
  Burdens burdens;
};

inline void fillName(NamesFile& f, const Name& n) {
  f.clear();
  f.NAMNO = n.number;
  f.NAMDSC = n.name;
  f.NAMCOMNT = n.comment;
  burdenFields(f).write(n.burdens);
}

inline void addName(DataFiles& files, const Name& n) {
  fillName(files.BNM, n);
  added(files, files.BNM);
}

// The names file in number order, its strings without trailing blanks.
inline std::vector<Name> readNames(DataFiles& files) {
  std::vector<Name> out;
  NamesFile& f = files.BNM;
  readAll(files, f, f.ESTNAMKY, [&] {
    out.push_back({f.NAMNO.trimmed(), f.NAMDSC.trimmed(), f.NAMCOMNT.trimmed(), burdenFields(f).read()});
  });
  return out;
}

}  // namespace kostra::testing
