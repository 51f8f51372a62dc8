#include <string>
#include <string_view>

#include "estimates/crews.h"
#include "estimates/production_window.h"
#include "master/crews.h"
#include "master/master.h"
#include "run/select_mode.h"
#include "screen/browse.h"
#include "screen/form.h"

namespace kostra {

namespace {

enum : int { MasterPoint = 2, Count = 3 };

// The master point: the master list in select mode on the member's master.
// Only labour, equipment and other items can be members, once each; a master
// refused keeps the one the member had, and the cursor waits on the count
// with the reason shown (Up goes back to the list). Without a choice the
// form goes back to its first point.
void chooseMember(Kostra& k, UpdateForm& form) {
  if (!selectIn(k, SHOWMAST, k.BDM.MASKY, k.BDM.MASTER, k.CRM.MASTER)) {
    form.goTo(1);
    return;
  }
  const std::string type = k.BDM.MTYPE.text();
  const std::string kept = k.CRM.MASTER.text();
  k.CRM.MASTER = k.BDM.MASTER;
  const char* refusal = CrewMemberTypes.find(type[0]) == std::string_view::npos ? "ONLY L, E AND O ITEMS"
                        : k.CRM.duplicate(k.CRM.CRMKY)                          ? UpdateForm::Duplicates
                                                                                : nullptr;
  if (refusal) {
    k.CRM.MASTER = kept;
    form.refuse(refusal);
  }
  form.goTo(Count);
}

// The member's master item as the form shows it.
void showMaster(Kostra& k) {
  MasterFile& m = k.BDM;
  if (m.MASTER == k.CRM.MASTER.text()) return;
  m.clear();
  m.MASTER = k.CRM.MASTER;
  m.get(m.MASKY);
  if (k.errors.code == err::RecordNotFound) {
    k.errors.clear();
    m.clear();
  }
}

}  // namespace

void UPDCREWMEM(Kostra& k, StringValue& crew) {
  CrewMemberFile& crm = k.CRM;
  MasterFile& m = k.BDM;
  UpdateForm* self = nullptr;
  UpdateForm form(k, crm,
                  {.checks = {{MasterPoint, [&k](UpdateForm& f) { chooseMember(k, f); }}},
                   .refresh =
                       [&k, &crew] {
                         k.CRM.CREW = crew;
                         showMaster(k);
                       },
                   // A change is of the count: the cursor starts there (Up: the master).
                   .beforeFirstStep =
                       [&k, &self] {
                         if (k.REQUEST == request::Change) self->goTo(Count);
                       },
                   .beforeWrite = [&k, &crew] { k.CRM.CREW = crew; },
                   .checksOn = {{&crm.COUNT, [&k](UpdateForm& f) {
                                  const double c = k.CRM.COUNT;
                                  if (k.CRM.MASTER.trimmed().empty()) f.refuse("CHOOSE THE MASTER: UP");
                                  else if (!crewCountFits(c)) f.refuse(CrewCountRange);
                                }}}});

  auto field = [](Element e) { return e.colour(White, Magenta).active(Black, LightGrey); };
  Window w(k.ui, WindowSpec{11, 40}.colour(Yellow, Magenta).frame(Frame::Double),
           {text(2, 14, "CREW MEMBER").colour(LightCyan, Magenta),
            display(3, 6, k.MSGLINE).colour(LightGreen, Magenta),
            separator(4, Frame::Double),
            text(5, 4, "CREW  :"),
            display(5, 12, crew),
            text(6, 4, "MASTER:"),
            display(6, 12, crm.MASTER),
            text(7, 4, "TYPE  :"),
            display(7, 12, m.MTYPE),
            text(8, 4, "DESCR :"),
            display(8, 12, m.MDESCR),
            text(9, 4, "AMOUNT:"),
            display(9, 12, m.MAMT, "#####0.0000"),
            text(10, 4, "COUNT :"),
            invisible(),                                                       // 1 first point
            invisible(6, 12, 6),                                               // 2 master point
            field(entry(10, 12, crm.COUNT, "##0.00").insert().back(MasterPoint)),  // 3
            invisible(),                                                       // 4 last point: writes
            confirmation()});                                                  // 5
  self = &form;
  form.run(w);
}

void SHOWCREWMEM(Kostra& k) {
  StringVar crew{k.CRW.CODE.length()};
  crew = k.CRW.CODE;
  StringVar description{k.CRW.DESCR.length()};
  description = k.CRW.DESCR;
  BrowseTable list(k, k.CRM, k.CRM.CRMKY,
                   {.pageRows = 12,
                    .filter = where(k.CRM.CREW, crew),
                    .form = [&k, &crew] { UPDCREWMEM(k, crew); },
                    .keys = {{key::F8, [&k, &crew] { APPLYCREW(k, crew); }}}});

  Window w(k.ui, WindowSpec{19, 40}.colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::CrewList),
           {text(2, 4, "CREW"),
            display(2, 9, crew).colour(LightCyan, Blue),
            display(3, 4, description).colour(LightCyan, Blue),
            separator(4, Frame::Double),
            text(5, 4, "MASTER       COUNT").colour(LightCyan, Blue),
            separator(6, Frame::Single),
            fillArea(7, 3, 12, 36, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point
            list.column(7, 4, k.CRM.MASTER),
            list.column(7, 13, k.CRM.COUNT, "####0.00"),
            list.bar(7, 3, 36)});                      // 3 selector bar
  list.run(w);
}

}  // namespace kostra
