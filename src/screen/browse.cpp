#include "screen/browse.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace kostra {

// A list row's copy of one record field: the field's bytes as a page-table
// entry holds them, shown through the field's type.
class BrowseTable::ColumnCopy : public Value {
 public:
  explicit ColumnCopy(const Field& f)
      : type_(f.type()), bytes_(static_cast<size_t>(f.length()), f.type() == FieldType::String ? ' ' : '\0') {}
  void load(const std::string& bytes) { bytes_ = bytes; }

  ValueKind kind() const override {
    switch (type_) {
      case FieldType::Real: return ValueKind::Real;
      case FieldType::Short: return ValueKind::Short;
      default: return ValueKind::String;
    }
  }
  int size() const override { return static_cast<int>(bytes_.size()); }
  std::string text() const override { return type_ == FieldType::String ? bytes_ : numberText(number()); }
  void setText(std::string_view t) override {
    if (type_ == FieldType::String)
      bytes_ = fitText(t, size());
    else
      setNumber(readNumber(t));
  }
  double number() const override {
    if (type_ == FieldType::Real) {
      double v;
      std::memcpy(&v, bytes_.data(), sizeof v);
      return v;
    }
    if (type_ == FieldType::Short) {
      int16_t v;
      std::memcpy(&v, bytes_.data(), sizeof v);
      return v;
    }
    return readNumber(bytes_);
  }
  void setNumber(double v) override {
    if (type_ == FieldType::Real) {
      std::memcpy(bytes_.data(), &v, sizeof v);
    } else if (type_ == FieldType::Short) {
      const int16_t s = toShort(v);
      std::memcpy(bytes_.data(), &s, sizeof s);
    } else {
      bytes_ = fitText(numberText(v), size());
    }
  }

 private:
  FieldType type_;
  std::string bytes_;
};

namespace {
bool isLocatorCharacter(KeyCode k) { return k >= 32 && k <= 254; }
}  // namespace

BrowseTable::BrowseTable(Ui& ui, SharedValues& shared, ErrorState& errors, DataFile& file, Key& key,
                         BrowseSpec spec)
    : ui_(ui), shared_(shared), errors_(errors), file_(file), key_(key), spec_(std::move(spec)) {
  if (spec_.pageRows < 1) throw std::logic_error(file_.fileName() + ": a list needs at least one page row");
  if (spec_.filter && (key_.components().empty() || key_.components().front() != spec_.filter.field))
    throw std::logic_error(file_.fileName() + ": a list's filter is on the first field of its key");
  locator_ = std::make_unique<StringVar>(std::max(spec_.locator.width, 1));
  for (const Field* f : key_.components()) keep(*f);
  if (spec_.onBar.field) keep(*spec_.onBar.field);
  // The caller of a list in select mode has just read the record it wants
  // shown; nothing else has touched the file since.
  savedRequest_ = shared_.REQUEST;
  // One the list does not show is looked for by its key: the bar goes to the next shown.
  callerFound_ = errors_.ok() && file_.pointer() != 0 && !(spec_.hides && spec_.hides());
  callerRecord_ = file_.pointer();
}

BrowseTable::~BrowseTable() = default;

// ---------------------------------------------------------------------------
// Elements

int BrowseTable::keep(const Field& f) {
  for (size_t i = 0; i < kept_.size(); ++i)
    if (kept_[i] == &f) return static_cast<int>(i);
  kept_.push_back(&f);
  return static_cast<int>(kept_.size()) - 1;
}

Element BrowseTable::locatorField(int row, int col) {
  locatorRow_ = row;
  locatorCol_ = col;
  return display(row, col, *locator_);
}

Element BrowseTable::column(int row, int col, Field& field) { return column(row, col, field, 0); }

Element BrowseTable::column(int row, int col, Field& field, int width) {
  columnKept_.push_back(keep(field));
  columns_.push_back(std::make_unique<ColumnCopy>(field));
  ColumnCopy& v = *columns_.back();
  Element e = width > 0 ? display(row, col, v, width) : display(row, col, v);
  return e.repeat(spec_.pageRows);
}

Element BrowseTable::column(int row, int col, Field& field, const char* pattern) {
  columnKept_.push_back(keep(field));
  columns_.push_back(std::make_unique<ColumnCopy>(field));
  return display(row, col, *columns_.back(), pattern).repeat(spec_.pageRows);
}

Element BrowseTable::worked(int row, int col, int width, std::function<std::string()> fromRecord) {
  worked_.push_back({std::move(fromRecord), std::make_unique<StringVar>(width)});
  return display(row, col, *worked_.back().shown, width).repeat(spec_.pageRows);
}

Element BrowseTable::bar(int row, int col, int width) {
  areaRow_ = row;
  areaCol_ = col;
  areaCols_ = width;
  Element e = selector(currentRow_, row, col, spec_.pageRows, width);
  // A key that moves the bar within the page acts on the page as others left it.
  e.beforeKey = [this](KeyCode k) { takeOthersChanges(k); };
  if (spec_.onBar.show) e.onBarRow = [this](int barRow) { tellBar(barRow); };
  return e;
}

void BrowseTable::tellBar(int row) {
  const size_t i = static_cast<size_t>(row - 1);
  spec_.onBar.show(i < page_.size() ? page_[i].kept[static_cast<size_t>(keep(*spec_.onBar.field))] : std::string());
}

// ---------------------------------------------------------------------------
// The keyboard loop

void BrowseTable::run(Window& w) {
  if (w.fieldCount() != 3)
    throw std::logic_error(file_.fileName() + ": a list's window has a first point, a pre-list point and a bar");
  if (areaCols_ == 0) throw std::logic_error(file_.fileName() + ": a list's window needs its bar");
  w_ = &w;
  // Typing only beeps in a list without a locator: its help does not offer it.
  if (!spec_.locator && w.help() == HelpTopic::List) w.setHelp(HelpTopic::ListWithoutSearch);
  w.hideCursor();
  currentRow_ = 1;
  hasRecords_ = true;
  file_.cache(key_, 0.25);
  // From here on, what other users write to the file shows at the next key.
  if (Database* db = file_.database()) db->changedByOthers(file_);

  bool build = true;
  if (spec_.onOpen) {
    spec_.onOpen();
    build = ui_.lastKey != key::Esc && ui_.lastKey != key::CtrlEsc;
  }
  if (build) {
    if (savedRequest_ == request::Select) {
      if (callerFound_) {
        showSelected_ = callerRecord_;
      } else {
        // The first record at or after the wanted key value; the last one
        // when the value lies beyond every key.
        positionAtKey();
        bool read = readNext();
        if (!read) {
          positionAtEnd();
          read = readPrevious();
        }
        if (read) showSelected_ = file_.pointer();
      }
      rebuildAroundRecord();
    } else {
      firstPage();
    }
  }

  for (;;) {
    shared_.REQUEST = savedRequest_;
    if (spec_.onBar.show && page_.empty()) spec_.onBar.show(std::string());
    ui_.standardAlerts();
    for (const ListKey& own : spec_.keys) ui_.alert(own.key);
    w.step();
    shared_.MSGLINE = "";
    const KeyCode k = w.lastKey();
    // The bar took them before its key already (its element's beforeKey).
    if (w.completedField() != 3) takeOthersChanges(k);
    if (k == key::CtrlEsc) break;
    if (k == key::CtrlEnter && w.completedField() != 3) {
      w.takeAll();
      w.goToCurrent();
      w.runThrough();
      continue;
    }
    Pass p = Pass::Next;
    switch (w.completedField()) {
      case 1: p = onFirstPoint(); break;
      case 2: onPreListPoint(); break;
      default: p = onBar(); break;
    }
    if (p == Pass::Close) break;
  }
  page_.clear();
  w_ = nullptr;
}

BrowseTable::Pass BrowseTable::onFirstPoint() {
  if (w_->lastKey() == key::Esc || !hasRecords_) return Pass::Close;
  return Pass::Next;
}

void BrowseTable::onPreListPoint() {
  if (w_->lastKey() == key::Esc) {
    w_->goTo(1);
    typed_.clear();
    *locator_ = "";
    w_->hideCursor();
    return;
  }
  w_->goTo(3);
  typed_.clear();
  if (spec_.locator) w_->cursor(locatorRow_, locatorCol_);
  // Reaching the list of an empty file opens the add form at once.
  if (page_.empty()) addToEmptyFile();
}

BrowseTable::Pass BrowseTable::onBar() {
  if (page_.empty()) {
    addToEmptyFile();
    return Pass::Next;
  }
  if (spec_.locator && !locate()) return Pass::Next;
  return onKey(w_->lastKey());
}

void BrowseTable::addToEmptyFile() {
  if (spec_.form) callForm(request::Add);
  showSelected_ = file_.pointer();
  firstPage();
  if (page_.empty()) {
    hasRecords_ = false;
    w_->goTo(1);
  }
}

// The locator's part of a pass; false when the pass ends here.
bool BrowseTable::locate() {
  const KeyCode k = w_->lastKey();
  const size_t width = static_cast<size_t>(spec_.locator.width);
  const bool edits = isLocatorCharacter(k) || k == key::Backspace;
  if (isLocatorCharacter(k)) {
    if (typed_.size() < width) typed_.push_back(static_cast<char>(k));
  } else if (k == key::Backspace) {
    if (!typed_.empty()) typed_.pop_back();
  } else {
    typed_.clear();
  }
  *locator_ = typed_;
  w_->cursor(locatorRow_, locatorCol_ + static_cast<int>(typed_.size()));
  *spec_.locator.fills = typed_;

  // Typing still queued: search once it pauses. Only typing waits: a key
  // like Ins followed at once by the new record's number still acts.
  const std::optional<KeyCode> waiting = ui_.platform.keyboard.peek();
  if (edits && waiting && (isLocatorCharacter(*waiting) || *waiting == key::Backspace)) return false;

  if (!typed_.empty()) {
    positionAtKey();
    if (readNext()) {
      showSelected_ = file_.pointer();
      file_.skip(-1);
    } else {
      positionAtEnd();
      if (readPrevious()) showSelected_ = file_.pointer();  // the place is already before it
    }
    page_.clear();
    nextPage();
  }
  return true;
}

BrowseTable::Pass BrowseTable::onKey(KeyCode k) {
  // A list without a form only picks.
  if (!spec_.form && (k == key::Ins || k == key::Del || k == key::CtrlEnter ||
                      (k == key::Enter && savedRequest_ != request::Select))) {
    w_->beep();
    return Pass::Next;
  }
  switch (k) {
    case key::Ins:
      callForm(request::Add);
      if (shared_.REQUEST == request::Done) {
        showSelected_ = file_.pointer();
        rebuildAroundRecord();
      }
      break;
    case key::Enter:
    case key::CtrlEnter: {
      const bool read = readSelectedRow();
      if (savedRequest_ == request::Select && k == key::Enter) {
        shared_.REQUEST = request::Done;
        return Pass::Close;
      }
      if (read) {
        callForm(request::Change);
        if (shared_.REQUEST != request::Done) break;
      }
      showSelected_ = file_.pointer();
      rebuildAroundRecord();
      break;
    }
    case key::Del:
      if (readSelectedRow()) {
        callForm(request::Delete);
        if (shared_.REQUEST == request::Done) {
          const int row = currentRow_;
          samePage();
          // The bar keeps its row, or moves up to the last row still filled.
          currentRow_ = std::clamp(row, 1, std::max(static_cast<int>(page_.size()), 1));
        }
      }
      break;
    case key::Down:
      positionAfterPage();
      if (fillNext()) {
        const int rows = spec_.pageRows;
        if (static_cast<int>(page_.size()) == rows) {
          w_->scrollArea(areaRow_, areaCol_, rows, areaCols_, 1);
          drawEntry(rows, page_.back());
        } else {
          drawEntry(static_cast<int>(page_.size()), page_.back());  // a short page grows
        }
      }
      break;
    case key::PgDn:
      positionAfterPage();
      nextPage();
      break;
    case key::CtrlPgDn:
      lastPage();
      currentRow_ = static_cast<int>(page_.size());
      break;
    case key::Up:
      positionBeforePage();
      if (fillPrevious()) {
        if (static_cast<int>(page_.size()) == spec_.pageRows) {
          w_->scrollArea(areaRow_, areaCol_, spec_.pageRows, areaCols_, -1);
          drawEntry(1, page_.front());
        } else {
          showPage();  // a short page grows at the top
        }
      }
      break;
    case key::PgUp:
      positionBeforePage();
      previousPage();
      break;
    case key::CtrlPgUp:
      firstPage();
      currentRow_ = 1;
      break;
    default:
      for (const ListKey& own : spec_.keys)
        if (own.key == k) runListKey(own);
      break;  // typed characters only feed the locator
  }
  return Pass::Next;
}

void BrowseTable::runListKey(const ListKey& own) {
  if (!readSelectedRow()) return;
  const uint32_t onBar = file_.pointer();
  if (own.action) own.action();
  if (own.barOnAdded && file_.pointer() != 0 && file_.pointer() != onBar) {
    showSelected_ = file_.pointer();
    rebuildAroundRecord();
    return;
  }
  const int row = currentRow_;
  samePage();
  currentRow_ = std::clamp(row, 1, std::max(static_cast<int>(page_.size()), 1));
}

// An addition starts from a cleared buffer and no current record; a change
// or deletion from the record just read.
void BrowseTable::callForm(int request) {
  if (request == request::Add) file_.clear();
  shared_.REQUEST = request;
  if (request == request::Add) file_.clearCurrent();
  if (spec_.form) spec_.form();
}

// ---------------------------------------------------------------------------
// Page operations

void BrowseTable::blankListArea() { w_->blankArea(areaRow_, areaCol_, spec_.pageRows, areaCols_); }

void BrowseTable::firstPage() {
  blankListArea();
  page_.clear();
  positionAtStart();
  for (int i = 0; i < spec_.pageRows; ++i)
    if (!fillNext()) break;
  currentRow_ = 1;
  showPage();
}

void BrowseTable::lastPage() {
  blankListArea();
  page_.clear();
  positionAtEnd();
  for (currentRow_ = spec_.pageRows; currentRow_ >= 1; --currentRow_)
    if (!fillPrevious()) break;
  showPage();
}

void BrowseTable::nextPage() {
  const bool wasEmpty = page_.empty();
  for (int i = 0; i < spec_.pageRows; ++i) {
    if (fillNext()) continue;
    if (wasEmpty) {
      lastPage();
      return;
    }
    break;
  }
  showPage();
}

void BrowseTable::previousPage() {
  for (int i = 0; i < spec_.pageRows; ++i)
    if (!fillPrevious()) break;
  showPage();
}

bool BrowseTable::fillNext() {
  if (!readNext()) return false;
  page_.push_back(entryOfRecord());
  if (static_cast<int>(page_.size()) > spec_.pageRows) page_.pop_front();
  return true;
}

bool BrowseTable::fillPrevious() {
  if (!readPrevious()) return false;
  page_.push_front(entryOfRecord());
  if (static_cast<int>(page_.size()) > spec_.pageRows) page_.pop_back();
  return true;
}

void BrowseTable::positionAfterPage() {
  if (page_.empty()) return positionAtEnd();
  const Entry& e = page_.back();
  putKeyOf(e);
  file_.setAt(key_, e.recno + 1);
}

void BrowseTable::positionBeforePage() {
  if (page_.empty()) return positionAtStart();
  const Entry& e = page_.front();
  putKeyOf(e);
  file_.setAt(key_, e.recno);
}

void BrowseTable::rebuildAroundRecord() {
  file_.setAt(key_, showSelected_);
  if (showSelected_ == 0 && readNext()) {
    showSelected_ = file_.pointer();
    file_.skip(-1);
  }
  page_.clear();
  nextPage();
}

void BrowseTable::samePage() {
  if (page_.empty()) {
    firstPage();
    return;
  }
  const Entry first = page_.front();
  putKeyOf(first);
  file_.setAt(key_, first.recno);
  page_.clear();
  nextPage();
}

// In a shared database, what other users wrote to the file since the last
// key shows before this key acts: the page is read again where it stood,
// the bar on its row. A key that acts on the bar's row acts on the record
// the user saw there (read again by its number), and the page is built
// again after it.
void BrowseTable::takeOthersChanges(KeyCode k) {
  if (k == key::Enter || k == key::CtrlEnter || k == key::Del) return;
  Database* db = file_.database();
  if (!db || !db->changedByOthers(file_)) return;
  const int row = currentRow_;
  samePage();
  currentRow_ = std::clamp(row, 1, std::max(static_cast<int>(page_.size()), 1));
  showPage();
}

bool BrowseTable::readSelectedRow() {
  if (page_.empty()) return false;
  const size_t i = static_cast<size_t>(std::clamp(currentRow_, 1, static_cast<int>(page_.size())) - 1);
  // The row's key goes into the buffer first, so that a row whose record is
  // gone rebuilds the page where it stood.
  putKeyOf(page_[i]);
  file_.get(page_[i].recno);
  return errors_.ok();
}

void BrowseTable::showPage() {
  int row = currentRow_;
  for (size_t i = 0; i < page_.size(); ++i) {
    drawEntry(static_cast<int>(i) + 1, page_[i]);
    if (showSelected_ != 0 && page_[i].recno == showSelected_) row = static_cast<int>(i) + 1;
  }
  currentRow_ = row;
  showSelected_ = 0;
  file_.clear();
}

void BrowseTable::drawEntry(int i, const Entry& e) {
  for (size_t c = 0; c < columns_.size(); ++c) columns_[c]->load(e.kept[static_cast<size_t>(columnKept_[c])]);
  for (size_t c = 0; c < worked_.size(); ++c) *worked_[c].shown = e.worked[c];
  w_->displayRepeat(i);
}

// ---------------------------------------------------------------------------
// Reading through the filter

void BrowseTable::positionAtStart() {
  file_.clearLow();
  if (spec_.filter) {
    *spec_.filter.field = *spec_.filter.value;
    file_.setAt(key_, 0);
  } else {
    file_.set(key_);
  }
}

void BrowseTable::positionAtEnd() {
  file_.clearHigh();
  if (spec_.filter) {
    *spec_.filter.field = *spec_.filter.value;
    file_.setAt(key_, std::numeric_limits<uint32_t>::max());
  } else {
    file_.setEnd(key_);
  }
}

// Before the first record whose key is equal to or greater than the key
// field's value (the other components lowest).
void BrowseTable::positionAtKey() {
  const Field& first = *key_.components().front();
  const std::string wanted(reinterpret_cast<const char*>(file_.record() + first.offset()),
                           static_cast<size_t>(first.length()));
  file_.clearLow();
  std::memcpy(file_.record() + first.offset(), wanted.data(), wanted.size());
  file_.setAt(key_, 0);
}

bool BrowseTable::readNext() {
  for (;;) {
    if (file_.eof()) return false;
    file_.next();
    if (!errors_.ok()) return false;
    if (spec_.filter && pastRange()) return false;
    if (belongs()) return true;
  }
}

bool BrowseTable::readPrevious() {
  for (;;) {
    if (file_.bof()) return false;
    file_.previous();
    if (!errors_.ok()) return false;
    if (spec_.filter && pastRange()) return false;
    if (belongs()) return true;
  }
}

bool BrowseTable::belongs() {
  if (spec_.filter && !(*spec_.filter.field == *spec_.filter.value)) return false;
  return !spec_.hides || !spec_.hides();
}

// The record in the buffer lies outside the part of the key order that
// holds the list's records.
bool BrowseTable::pastRange() {
  const size_t n = static_cast<size_t>(spec_.filter.field->length());
  return key_.valueOf(file_.record()).compare(0, n, rangePrefix()) != 0;
}

// The leading bytes of the key value that every record of the list shares.
std::string BrowseTable::rangePrefix() {
  std::vector<uint8_t> image(file_.record(), file_.record() + file_.recordLength());
  const Field& f = *spec_.filter.field;
  const std::string v = fitText(spec_.filter.value->text(), f.length());
  std::memcpy(image.data() + f.offset(), v.data(), v.size());
  return key_.valueOf(image.data()).substr(0, static_cast<size_t>(f.length()));
}

// ---------------------------------------------------------------------------
// Page-table entries

BrowseTable::Entry BrowseTable::entryOfRecord() const {
  Entry e;
  e.recno = file_.pointer();
  e.kept.reserve(kept_.size());
  for (const Field* f : kept_)
    e.kept.emplace_back(reinterpret_cast<const char*>(file_.record() + f->offset()),
                        static_cast<size_t>(f->length()));
  for (const WorkedColumn& w : worked_) e.worked.push_back(w.fromRecord());
  return e;
}

// The key field receives the entry's key.
void BrowseTable::putKeyOf(const Entry& e) {
  for (size_t i = 0; i < kept_.size(); ++i)
    for (const Field* c : key_.components())
      if (kept_[i] == c) std::memcpy(file_.record() + c->offset(), e.kept[i].data(), e.kept[i].size());
}

}  // namespace kostra
