#include <optional>
#include <string>

#include "data/step.h"
#include "estimates/crews.h"
#include "master/crews.h"
#include "screen/form.h"
#include "screen/stop_box.h"

namespace kostra {

void UPDCREW(Kostra& k) {
  CrewFile& crw = k.CRW;
  const std::string code = crw.CODE.text();  // as read: members refer to it
  const bool deleting = k.REQUEST == request::Delete;
  // A crew goes with its members in one step: the form's delete and theirs.
  std::optional<Step> step;
  UpdateForm form(k, crw,
                  {.uniqueKey = {.key = &crw.CRWKY, .on = &crw.CODE},
                   .beforeWrite =
                       [&] {
                         if (!deleting) return;
                         step.emplace(std::initializer_list<DataFile*>{&k.CRW, &k.CRM});
                         if (k.errors.ok()) removeCrewMembers(k, code);
                       },
                   .checksOn = {{&crw.CODE, [&k, code](UpdateForm& f) {
                                  // Members and productions name the crew by its code.
                                  if (k.REQUEST == request::Change && !(k.CRW.CODE == code))
                                    f.refuse("A CREW KEEPS ITS CODE");
                                }}}});

  auto field = [](Element e) { return e.colour(White, Magenta).active(Black, LightGrey); };
  Window w(k.ui, WindowSpec{8, 44}.colour(Yellow, Magenta).frame(Frame::Double),
           {text(2, 20, "CREW").colour(LightCyan, Magenta),
            display(3, 8, k.MSGLINE).colour(LightGreen, Magenta),
            separator(4, Frame::Double),
            text(5, 4, "CODE  :"),
            text(6, 4, "DESCR :"),
            text(7, 4, "Members: F8 in the crews list").colour(LightCyan, Magenta),
            invisible(),                                                     // 1 first point
            field(entry(5, 12, crw.CODE).required().upper().leftJustify()),  // 2
            field(entry(6, 12, crw.DESCR)),                                  // 3
            invisible(),                                                     // 4 last point: writes
            confirmation()});                                                // 5
  form.run(w);
  if (step && step->active()) {
    // The members go only if the crew went: a failed delete keeps them.
    k.errors.clear();
    crw.clear();
    crw.CODE = code;
    crw.get(crw.CRWKY);
    const bool crewGone = k.errors.code == err::RecordNotFound;
    k.errors.clear();
    if (crewGone && k.REQUEST == request::Done) {
      step->commit();
      if (!k.errors.ok()) showStopBox(k.ui, k.errors.text);
    } else {
      step->rollback();
    }
  }
}

}  // namespace kostra
