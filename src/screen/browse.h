#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/keyed_file.h"
#include "data/records.h"
#include "screen/ui.h"
#include "screen/window.h"
#include "screen/window_layout.h"

// The browse table: a scrolling list of one data file's records in the order
// of one key, with a selector bar, an optional locator, and the keys that add,
// change, delete or choose a record through the list's update form. A list
// procedure gives its particulars and declares its window; the rows of the
// list are display fields that the table fills from its page table:
//
//   void SHOWMAST(Kostra& k) {
//     BrowseTable list(k, k.BDM, k.BDM.MASKY,
//                      {.pageRows = 16,
//                       .locator = {6, &k.BDM.MASTER},
//                       .form = [&] { UPD_MAST(k); }});
//     Window w(k.ui, WindowSpec{22, 67}.colour(Yellow, Blue).frame(Frame::Double),
//              {list.locatorField(2, 13).colour(LightGrey, Black), ...,
//               invisible(),                         // 1 first point
//               invisible(),                         // 2 pre-list point
//               list.column(6, 4, k.BDM.MASTER),
//               list.column(6, 42, k.BDM.MQTY, "#####0.0000"), ...,
//               list.bar(6, 3, 63)});                // 3 selector bar
//     list.run(w);
//   }
//
// The window's input fields are exactly the first point, the pre-list point
// and the bar. The table holds only the rows it shows (the shown columns, the
// key and the record number of each) and re-reads a row's record by its
// number when the user acts on it.

namespace kostra {

// Restricts a list to the records whose `field` holds `value` (compared as
// text): the items of one estimate. The field is the first component of the
// list's key, so the list's records lie together in the key order: paging
// positions by key and stops at the first record past them, and its cost
// follows the records shown, not the size of the file.
struct Filter {
  StringField* field = nullptr;
  const StringValue* value = nullptr;
  explicit operator bool() const { return field != nullptr; }
};

inline Filter where(StringField& field, const StringValue& value) { return Filter{&field, &value}; }

// The locator: up to `width` typed characters, searched for in `fills` (the
// key's first field).
struct Locator {
  int width = 0;
  StringField* fills = nullptr;
  explicit operator bool() const { return width > 0 && fills != nullptr; }
};

// A key a list answers beside the standard ones (the estimate's totals, ...).
// On the bar it reads the record on the bar into the buffer and runs the
// action; the page is then built again where it stood, so whatever the
// action changed shows and the bar keeps its row.
// With `barOnAdded`, an action that leaves another record than the bar's
// current (a copy it added) has the page built around that record with the
// bar on it, as after an addition.
struct ListKey {
  KeyCode key = key::None;
  std::function<void()> action;
  bool barOnAdded = false;
};

struct BrowseSpec {
  int pageRows = 16;
  Locator locator{};  // none when width is 0
  Filter filter{};    // every record of the key when unset
  // The update form. It finds the request in REQUEST (1 add, 2 change,
  // 3 delete), so a list with two forms picks one here. A list without one
  // only picks: Ins, Del and Ctrl+Enter beep, and Enter chooses.
  std::function<void()> form{};
  // A record read into the buffer that the list does not show (the estimate
  // a window compares with others); every record is shown when unset.
  std::function<bool()> hides{};
  // Runs once the window is open, before the first page is built. When it
  // ends with Esc or Ctrl+Esc as the last key, no page is built and the list
  // closes at its first point.
  std::function<void()> onOpen{};
  // The list's own keys.
  std::vector<ListKey> keys{};
  // Told, each time the bar comes to a row, that row's value of `field` (a
  // column of the list or a component of its key) as the page holds it; an
  // empty text when a page without rows is shown. What it shows beside the
  // list is its own to draw.
  struct BarWatch {
    const Field* field = nullptr;
    std::function<void(const std::string&)> show{};
  } onBar{};
};

class BrowseTable {
 public:
  // `run` is the run object: its screen layer `ui`, its shared values and
  // the keyed-file layer's error state `errors`.
  template <class Run>
  BrowseTable(Run& run, DataFile& file, Key& key, BrowseSpec spec)
      : BrowseTable(run.ui, run, run.errors, file, key, std::move(spec)) {}
  BrowseTable(Ui& ui, SharedValues& shared, ErrorState& errors, DataFile& file, Key& key, BrowseSpec spec);
  BrowseTable(const BrowseTable&) = delete;
  BrowseTable& operator=(const BrowseTable&) = delete;
  ~BrowseTable();

  // --- Elements of the list's window -----------------------------------

  // The locator text, as many columns as the locator is wide.
  Element locatorField(int row, int col);
  // One column of the list rows: `field` as the page table holds it, shown
  // from (row, col) down the page.
  Element column(int row, int col, Field& field);
  Element column(int row, int col, Field& field, int width);
  Element column(int row, int col, Field& field, const char* pattern);
  // A column worked out when its row is read, from the row's record in the
  // buffer (a figure another file holds for it), `width` columns wide from
  // (row, col) down the page.
  Element worked(int row, int col, int width, std::function<std::string()> fromRecord);
  // The selector bar over the list rows from (row, col), `width` columns
  // wide; the list area that the page operations blank is the same rectangle.
  Element bar(int row, int col, int width);

  // Runs the list in its window until it closes.
  void run(Window& w);

 private:
  class ColumnCopy;
  struct WorkedColumn {
    std::function<std::string()> fromRecord;
    std::unique_ptr<StringVar> shown;
  };
  struct Entry {
    std::vector<std::string> kept;  // the bytes of every kept field
    std::vector<std::string> worked;  // the text of every worked column
    uint32_t recno = 0;
  };
  enum class Pass { Next, Close };

  // The keyboard loop's handling of each completed field.
  Pass onFirstPoint();
  void onPreListPoint();
  Pass onBar();
  void addToEmptyFile();
  bool locate();  // false when the pass ends to wait for more typing
  Pass onKey(KeyCode k);
  void callForm(int request);
  void runListKey(const ListKey& own);

  // Page operations.
  void firstPage();
  void lastPage();
  void nextPage();
  void previousPage();
  bool fillNext();
  bool fillPrevious();
  void positionAfterPage();
  void positionBeforePage();
  void rebuildAroundRecord();
  void samePage();
  void takeOthersChanges(KeyCode k);
  bool readSelectedRow();
  void showPage();
  void drawEntry(int i, const Entry& e);
  void blankListArea();
  void tellBar(int row);

  // Reading the list's records, through the filter.
  void positionAtStart();
  void positionAtEnd();
  void positionAtKey();
  bool readNext();
  bool readPrevious();
  bool belongs();
  bool pastRange();
  std::string rangePrefix();

  Entry entryOfRecord() const;
  void putKeyOf(const Entry& e);
  int keep(const Field& f);

  Ui& ui_;
  SharedValues& shared_;
  ErrorState& errors_;
  DataFile& file_;
  Key& key_;
  BrowseSpec spec_;

  std::vector<const Field*> kept_;  // the key's components and the columns
  std::vector<std::unique_ptr<ColumnCopy>> columns_;
  std::vector<int> columnKept_;     // index into kept_ of each column
  std::vector<WorkedColumn> worked_;
  int areaRow_ = 0, areaCol_ = 0, areaCols_ = 0;
  int locatorRow_ = 0, locatorCol_ = 0;
  std::unique_ptr<StringVar> locator_;  // the locator text the window shows

  Window* w_ = nullptr;
  std::deque<Entry> page_;
  int currentRow_ = 1;
  std::string typed_;           // the characters typed into the locator
  uint32_t showSelected_ = 0;   // record to show selected, 0 = none
  bool hasRecords_ = true;
  int savedRequest_ = 0;
  bool callerFound_ = false;    // select mode: the caller's read found its record
  uint32_t callerRecord_ = 0;
};

}  // namespace kostra
