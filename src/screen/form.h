#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/keyed_file.h"
#include "data/records.h"
#include "screen/message_line.h"
#include "screen/ui.h"
#include "screen/window.h"

// The update form: one record's fields, entered field by field and written
// to the file when the last point is reached, by the request in REQUEST
// (1 add, 2 rewrite, 3 delete). A form procedure declares its window and
// gives its particulars:
//
//   void UPD_MAST(Kostra& k) {
//     UpdateForm form(k, k.BDM, {.uniqueKey = {.key = &k.BDM.MASKY, .on = &k.BDM.MASTER}});
//     Window w(k.ui, WindowSpec{11, 36}.colour(Yellow, Magenta).frame(Frame::Double),
//              {display(3, 4, k.MSGLINE).colour(LightGreen, Magenta), ...,
//               invisible(),                                                  // first point
//               entry(5, 13, k.BDM.MASTER).required().upper().leftJustify(),
//               ...,
//               invisible(),                                                  // last point
//               confirmation()});
//     form.run(w);
//   }
//
// The window's input fields are, in order: an invisible first point, the
// entries, an invisible last point and a confirmation field. The record
// buffer is the form's working copy; nothing is written before the last
// point. Ctrl+Esc anywhere, and Esc back to the first point, leave without
// writing and with REQUEST as it was.
//
// The last point and the confirmation are found in the window (the last
// field, the invisible point before it); checks and the unique key name the
// variable their entry edits. Where a form gives a field number instead, the
// form checks when it opens that the number points at the kind of field it
// must (an invisible point, a confirmation, an entry), and throws
// std::logic_error if not, so a field inserted into a declaration cannot
// shift them silently.

namespace kostra {

class UpdateForm;

// A check run when its field completes. It may refuse the value (see
// UpdateForm::refuse) or send the cursor elsewhere.
using FieldCheck = std::function<void(UpdateForm&)>;

struct FormSpec {
  int lastPoint = 0;     // field number of the invisible last point; 0: found in the window
  int confirmation = 0;  // field number of the delete confirmation; 0: found in the window
  // A unique key whose value must not belong to another record once its
  // entry completes (after that entry's own check passed): the entry numbered
  // `entry`, or the one that edits `on`.
  struct UniqueKey {
    int entry = 0;
    Key* key = nullptr;
    const Value* on = nullptr;
  } uniqueKey{};
  std::map<int, FieldCheck> checks{};  // by field number
  // The form's own display refresh, at every pass except while a run through
  // the fields moves forward.
  std::function<void()> refresh{};
  // Runs once the window is open, before the fields show the buffer.
  std::function<void()> beforeFirstStep{};
  // Runs at the last point, just before the record is written; it may keep
  // the form open instead (UpdateForm::stayOnEntry).
  std::function<void()> beforeWrite{};
  // Checks by the variable their entry or option field edits.
  std::vector<std::pair<const Value*, FieldCheck>> checksOn{};
};

class UpdateForm {
 public:
  static constexpr const char* Added = "Record will be Added";
  static constexpr const char* Changed = "Record will be Changed";
  static constexpr const char* PressEnterToDelete = "Press Enter to DELETE";
  static constexpr const char* Duplicates = "DUPLICATES NOT ALLOWED ";

  // `run` is the run object: its screen layer `ui`, its shared values and
  // the keyed-file layer's error state `errors`.
  template <class Run>
  UpdateForm(Run& run, DataFile& file, FormSpec spec) : UpdateForm(run.ui, run, run.errors, file, std::move(spec)) {}
  UpdateForm(Ui& ui, SharedValues& shared, ErrorState& errors, DataFile& file, FormSpec spec);
  UpdateForm(const UpdateForm&) = delete;
  UpdateForm& operator=(const UpdateForm&) = delete;

  // Runs the form in its window until it closes.
  void run(Window& w);

  // --- For the checks -----------------------------------------------------

  // Refuses the value of the field just completed: the cursor goes back to
  // it and the beep sounds; a message, when given, goes on the message line.
  void refuse(std::string_view message = {});
  // The next step starts at field n.
  void goTo(int n);
  // From the last point (beforeWrite): nothing is written, the form stays
  // open with what was typed, the message on its message line and the
  // cursor on the unique key's entry (else the first entry).
  void stayOnEntry(std::string_view message);
  Window& window() { return *w_; }
  int completedField() const;
  KeyCode lastKey() const;

 private:
  enum class Pass { Next, Close };
  void resolveFields(const Window& w);
  Pass afterStep();
  void checkField(int n);
  bool write();
  bool stayWith(const std::string& message);
  void setMessage(std::string_view message);
  void centreMessage();

  Ui& ui_;
  SharedValues& shared_;
  ErrorState& errors_;
  DataFile& file_;
  FormSpec spec_;
  Window* w_ = nullptr;
  bool refused_ = false;
  bool stay_ = false;     // set by stayOnEntry()
  std::string message_;   // the message last set, as given
  std::string centred_;   // the message line as last centred
};

}  // namespace kostra
