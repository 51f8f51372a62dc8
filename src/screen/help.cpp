/*
 * Holds the key help of each kind of window as constant tables and shows it in a box over the
 * screen. helpFor() picks the table of a topic; showHelp() draws it, waits for one key and puts
 * back what lay underneath. The same tables give the short hints through hinted() and hint(), so a
 * key's help line and its hint are changed in one place. The tables are built in the order they
 * stand here, so the shared lines and the functions' other inputs must stay above the tables that
 * copy them.
 */
#include "screen/help.h"

#include <algorithm>
#include <string>
#include <utility>

#include "screen/box_chars.h"

namespace kostra {

namespace {

// Lines shared by several kinds of window.
const KeyLine Moves{"Up, Down", "move the bar one row"};
// A line without a Hint appears in the help box but adds nothing to hinted().
const KeyLine Pages{"PgUp, PgDn", "the page before, the page after"};
// Also used by windows that are not built with listWith(), such as the crews lists and the
// comparison, so new wording here shows there too.
const KeyLine FirstLast{"Ctrl+PgUp, Ctrl+PgDn", "the first and the last page"};
const KeyLine AltPages{"Alt+PgUp, Alt+PgDn", "the same, where Ctrl+PgUp/PgDn do not reach"};
const KeyLine HomeEnd{"Home, End", "the first and the last row of the page"};
// Typing has no single key code, so the letter 'A' fills the place where other hints give their
// key.
const KeyLine Search{"typing", "searches for what is typed", Hint{"Type", "to search", 'A'}};
const KeyLine Adds{"Ins", "adds a record", Hint{"Ins", "Add", key::Ins}};
const KeyLine Changes{"Enter, Ctrl+Enter", "changes the record (chooses it, when the list", Hint{"Enter", "Change", key::Enter}};
// Empty keys make this the second row of the line before it, so it must directly follow Changes
// wherever that is used.
const KeyLine Chooses{"", "was opened to choose one)"};
const KeyLine Deletes{"Del", "deletes the record after a confirmation", Hint{"Del", "Delete", key::Del}};
const KeyLine Closes{"Esc", "closes the list", Hint{"Esc", "Close", key::Esc}};
// No hint of its own: Closes already names a key for the same action.
const KeyLine AlsoCloses{"Ctrl+Esc or F12", "closes the list"};

// The lines every list built by listWith() starts with. Search is optional, since some lists do
// not search by typing.
std::vector<KeyLine> listLines(bool search) {
  std::vector<KeyLine> l{Moves, Pages, FirstLast, AltPages, HomeEnd, Adds, Changes, Chooses, Deletes};
  if (search) l.push_back(Search);
  return l;
}

// A list's lines with its own keys before the closing ones.
HelpText listWith(std::string_view title, bool search, std::vector<KeyLine> own) {
  // A copy, so that clearing hints below touches neither the shared lines nor another list's help.
  std::vector<KeyLine> l = listLines(search);
  // Row 26 has room for a list's own keys in place of Del and typing.
  if (!own.empty())
    for (KeyLine& line : l)
      if (line.keys == Deletes.keys || line.keys == Search.keys) line.hint.reset();
  // Added after the hints were cleared, so a list's own lines keep theirs even if they name the
  // same keys.
  l.insert(l.end(), own.begin(), own.end());
  l.push_back(Closes);
  l.push_back(AlsoCloses);
  return HelpText{title, std::move(l)};
}

// With no keys of its own, this list keeps the hints for Del and typing.
const HelpText listHelp = listWith(" Keys in a list ", true, {});
const HelpText listWithoutSearchHelp = listWith(" Keys in a list ", false, {});

// Three keys of its own clear the hints for Del and typing, though both lines stay in the box. The
// hints are then Ins Add, Enter Change, F2 Totals, F4 Alternates, F5 Copy and Esc Close.
const HelpText estimateNamesHelp = listWith(
    " Keys in the estimate names ", true,
    {{"F2", "the totals of the estimate on the bar", Hint{"F2", "Totals", key::F2}},
     {"F4", "its alternates (ADD ALT, DEDUCT ALT)", Hint{"F4", "Alternates", key::F4}},
     {"F5", "copies it, every line, to a new number", Hint{"F5", "Copy", key::F5}}});

// The per-unit rule is what a new user most often gets wrong: it is said here.
const HelpText itemListHelp = listWith(
    " Keys in the estimate items ", false,
    {{"F2", "the totals of the estimate", Hint{"F2", "Totals", key::F2}},
     {"F3", "the quote board of the line on the bar", Hint{"F3", "Quotes", key::F3}},
     {"F6", "reprices from the master file, changes first"},
     {"F7", "the balanced bid: prices from a mark-up or a bid", Hint{"F7", "Bid", key::F7}},
     {"F8", "the production of the item: crew, units a shift"},
     {"F9", "what changed: against another estimate or a time"},
     {"quantities", "a line's quantity is per unit of its item:"},
     {"", "item 700 M x line 0.03 HR = 21 hours on the line"}});

// One key of its own is enough to clear the hints for Del and typing.
const HelpText masterListHelp = listWith(
    " Keys in the master file ", true,
    {{"F8", "the crews and their members (not when choosing)", Hint{"F8", "Crews", key::F8}}});

// Written out rather than built with listWith(), because Ins, Enter and Del act on the link here
// and not on a record.
const HelpText alternatesHelp{
    " Keys in the alternates ",
    {Moves, Pages, FirstLast,
     {"Ins", "links an estimate as the next alternate", Hint{"Ins", "Link", key::Ins}},
     {"Enter, Ctrl+Enter", "changes the link's number, kind or title", Hint{"Enter", "Change", key::Enter}},
     {"Del", "unlinks it after a confirmation (the estimate", Hint{"Del", "Unlink", key::Del}},
     {"", "stays)"},
     Closes, AlsoCloses}};

// The F10 and F12 hints carry CtrlEnter and CtrlEsc, the codes UpdateForm::afterStep() tests for.
// The lines on Esc and Up tell what EntryEditor::key() does: Esc on a changed field restores it
// and stays, Up restores it and goes back. A change to either key there needs one here.
const HelpText formHelp{
    " Keys in a form ",
    {{"Enter, Down", "the next field", Hint{"Enter", "Next", key::Enter}},
     {"Ctrl+Enter or F10", "checks the remaining fields and saves", Hint{"F10", "Save", key::CtrlEnter}},
     {"Esc", "undoes a change; in an unchanged field goes back", Hint{"Esc", "Back", key::Esc}},
     {"Up", "undoes the change and goes back a field"},
     {"Ctrl+Esc or F12", "leaves without saving", Hint{"F12", "Leave without saving", key::CtrlEsc}},
     {"Ins", "insert or overwrite; the cursor shape shows which", Hint{"Ins", "Insert", key::Ins}},
     {"Left, Right, Home, End", "move in the field"},
     {"Backspace, Del", "delete a character"},
     {"Ctrl+Home, Ctrl+End", "blank the field, blank the rest of it"},
     {"a number", "what you type first replaces the value shown;"},
     {"", "an arrow, Home, End, Backspace or Del edits it"},
     {"a choice", "arrows or its letter, then Enter"}}};

// UpdateForm::run() puts this in place of the form help when the request is a delete, because
// Enter then confirms instead of going to the next field.
const HelpText deleteConfirmationHelp{
    " Delete ",
    {{"Enter or Ctrl+Enter", "deletes the record shown", Hint{"Enter", "Delete", key::Enter}},
     {"Esc", "keeps it and goes back", Hint{"Esc", "Keep", key::Esc}},
     {"Ctrl+Esc or F12", "keeps it and leaves"}}};

// The first hint names several keys but can carry one code, so it carries Down.
const HelpText menuHelp{
    " Keys in a menu ",
    {{"Up, Down, the digit", "move the highlight", Hint{"Up/Down or the digit", "Choose", key::Down}},
     {"Home, End", "the first and the last choice"},
     {"Enter", "takes the highlighted choice", Hint{"Enter", "Take", key::Enter}},
     {"Esc", "goes back", Hint{"Esc", "Back", key::Esc}},
     {"Ctrl+Esc or F12", "leaves the menu"}}};

// Kept apart from menuHelp because Esc ends the program here, where in other menus it goes back.
const HelpText mainMenuHelp{
    " Keys in the main menu ",
    {{"Up, Down, the digit", "move the highlight", Hint{"Up/Down or the digit", "Choose", key::Down}},
     {"Home, End", "the first and the last choice"},
     {"Enter", "takes the highlighted choice", Hint{"Enter", "Take", key::Enter}},
     {"Esc", "ends the program (so does 8. Quit)", Hint{"Esc", "End the program", key::Esc}},
     {"Ctrl+Esc or F12", "ends the program"}}};

// Esc and F12 both have a hint because they differ after the first field: Esc goes back one field,
// F12 closes at once. helpFor() also falls back on this text.
const HelpText promptHelp{
    " Keys here ",
    {{"Enter", "the next field; the list to choose from opens", Hint{"Enter", "Next", key::Enter}},
     {"a choice", "arrows or its letter, then Enter"},
     {"Ctrl+Enter or F10", "takes every field as shown and goes on"},
     {"Esc", "goes back a field; from the first, closes", Hint{"Esc", "Back", key::Esc}},
     {"Ctrl+Esc or F12", "closes", Hint{"F12", "Close", key::CtrlEsc}}}};

const HelpText titleHelp{
    " Keys ",
    {{"Enter", "goes on to the main menu", Hint{"Enter", "Continue", key::Enter}},
     {"Esc, Ctrl+Esc or F12", "ends the program", Hint{"Esc", "End the program", key::Esc}}}};

// Esc ends the whole program here and does not just close the box, so its hint says so in full.
const HelpText stopBoxHelp{
    " Program Stop ",
    {{"Enter or Ctrl+Enter", "goes on where the program was", Hint{"Enter", "Continue", key::Enter}},
     {"Esc, Ctrl+Esc or Ctrl+Q", "ends the program", Hint{"Esc", "Quit the program", key::Esc}}}};

// One text serves two lists, the crews and the members of a crew. F8 does something different in
// each, which is why its hint has two words.
const HelpText crewListHelp{
    " Keys in the crews lists ",
    {{"Up, Down, PgUp, PgDn", "move the bar, a page"},
     FirstLast,
     {"typing", "searches the crews by code"},
     {"Ins", "adds a crew, or a member of the crew", Hint{"Ins", "Add", key::Ins}},
     {"Enter, Ctrl+Enter", "changes the crew or the member", Hint{"Enter", "Change", key::Enter}},
     {"Del", "deletes after a confirmation (a crew with its", Hint{"Del", "Delete", key::Del}},
     {"", "members)"},
     {"F8", "in the crews: the members of the crew on the bar", Hint{"F8", "Members / Apply", key::F8}},
     {"", "in the members: the crew applied again to the"},
     {"", "items of an estimate it produces, changes first"},
     {"Esc, Ctrl+Esc or F12", "closes the list", Hint{"Esc", "Close", key::Esc}}}};

// The last row gives the rule for an owned line's quantity per unit: a count of 3, 8 hours and 600
// units a shift give 3 x 8 / 600 = 0.04.
const HelpText productionHelp{
    " Keys in the production of an item ",
    {{"Enter, Down", "the next field; on Lines writes the quantities", Hint{"Enter", "Next", key::Enter}},
     {"Ctrl+Enter or F10", "takes every field and writes", Hint{"F10", "Write", key::CtrlEnter}},
     {"Esc, Up", "goes back a field; from the first, closes", Hint{"Esc", "Back", key::Esc}},
     {"Ctrl+Esc or F12", "leaves without writing", Hint{"F12", "Leave without writing", key::CtrlEsc}},
     {"Crew", "the crew's code (crews: F8 in the master list)"},
     {"Units a shift", "how much of the item the crew does in a shift"},
     {"Hours a shift", "the hours of the shift"},
     {"Lines", "the order numbers of the lines the crew owns,"},
     {"", "as 2,3; blank: the lines of its members"},
     {"", "each owned line: count x hours / units a shift"}}};

// The letters C and P are commands on this board, so the shared line about searching by typing is
// left out.
const HelpText quoteBoardHelp{
    " Keys on the quote board ",
    {Moves, Pages,
     {"Ins", "adds a quote for the line", Hint{"Ins", "Add", key::Ins}},
     {"Enter", "changes the quote on the bar", Hint{"Enter", "Change", key::Enter}},
     {"Del", "deletes the quote after a confirmation", Hint{"Del", "Delete", key::Del}},
     {"C", "carries the quote: the line's amount becomes its", Hint{"C", "Carry", 'C'}},
     {"", "leveled unit price"},
     {"P", "prints the quote comparison of the estimate", Hint{"P", "Print", 'P'}},
     {"Esc, Ctrl+Esc or F12", "closes the board", Hint{"Esc", "Close", key::Esc}}}};

// The hint says "Any other key" because hint() puts F1 in front of it, and F1 opens the help. Esc
// stands in as the code.
const HelpText totalsHelp{
    " The estimate's totals ",
    {{"the figures", "the totals block as the main estimate prints it"},
     {"any key", "closes this window", Hint{"Any other key", "Close", key::Esc}}}};

// Enter moves on until the last field and copies there, hence the two words of its hint; F10
// copies from any field.
const HelpText copyEstimateHelp{
    " Copying an estimate ",
    {{"New Number", "a number no estimate has; the name is copied"},
     {"", "too: what you type first replaces the value shown"},
     {"Enter, Down", "the next field; on the name, copies", Hint{"Enter", "Next / Copy", key::Enter}},
     {"Ctrl+Enter or F10", "copies with the fields as shown", Hint{"F10", "Copy", key::CtrlEnter}},
     {"Esc", "undoes a change; in an unchanged field goes back", Hint{"Esc", "Back", key::Esc}},
     {"Ctrl+Esc or F12", "leaves without copying", Hint{"F12", "Leave", key::CtrlEsc}}}};

// Enter only leads to the list of changes; it is Enter in that list, described by changeListHelp,
// that writes.
const HelpText repriceTypesHelp{
    " Repricing from the master file ",
    {{"Types", "the cost types to bring up to the master file"},
     {"", "what you type first replaces the types shown"},
     {"Enter", "lists the changes, to be taken or left", Hint{"Enter", "Show the changes", key::Enter}},
     {"Esc, Ctrl+Esc or F12", "leaves without repricing", Hint{"Esc", "Leave", key::Esc}}}};

const HelpText changeListHelp{
    " The list of changes ",
    {{"Up, Down, PgUp, PgDn", "move through the changes"},
     FirstLast,
     {"Enter or Ctrl+Enter", "writes every change listed", Hint{"Enter", "Write the changes", key::Enter}},
     {"Esc, Ctrl+Esc or F12", "leaves with nothing written", Hint{"Esc", "Leave", key::Esc}},
     {"", "(with no change listed any key closes)"}}};

// Enter only closes here, unlike in the list of changes, so the text says that nothing is written.
const HelpText comparisonHelp{
    " The comparison ",
    {{"Up, Down, PgUp, PgDn", "move through the differences", Hint{"PgDn", "More", key::PgDn}},
     FirstLast,
     {"Enter, Esc, Ctrl+Esc", "close it; nothing is written", Hint{"Esc", "Close", key::Esc}}}};

// Enter has two meanings, next field or set the prices, depending on where the cursor is. F7 leads
// to the window that winHistoryHelp describes.
const HelpText balancedBidHelp{
    " Keys in the balanced bid ",
    {{"Mark-up", "type a mark-up on the cost, in per cent: the"},
     {"", "items' prices come out of it"},
     {"Total bid", "or type the total bid the prices are to make"},
     {"Enter, Down", "the next field, then the items", Hint{"Enter", "Next / Set", key::Enter}},
     {"Up", "the field before"},
     {"Space", "on an item: locks its price, or frees it"},
     {"PgUp, PgDn", "the items, a page at a time"},
     {"Enter on the items", "sets the prices shown"},
     {"Ctrl+Enter or F10", "sets the prices from the fields as shown", Hint{"F10", "Set prices", key::CtrlEnter}},
     {"F7", "the mark-up from an owner's past lettings", Hint{"F7", "Win history", key::F7}},
     {"Esc, Ctrl+Esc or F12", "leaves with no price set", Hint{"Esc", "Leave", key::Esc}}}};
// Taking a row only fills in the mark-up of the balanced bid; the prices still have to be set
// there.
const HelpText winHistoryHelp{
    " The mark-up from the win history ",
    {{"Owner", "type the owner whose lettings are recorded"},
     {"Enter", "shows the table for each mark-up: the chance", Hint{"Enter", "Table / Take", key::Enter}},
     {"", "of winning, NET and the expected NET, the bar"},
     {"", "on the largest; Enter on a row takes its mark-up"},
     {"", "into the balanced bid (nothing is written yet)"},
     {"Up, Down", "move the bar; Up from the top, the owner"},
     {"Esc, Ctrl+Esc or F12", "leaves with the mark-up as it was", Hint{"Esc", "Leave", key::Esc}}}};
// This list only chooses, so it takes the shared lines for moving and searching but none for
// adding, changing or deleting.
const HelpText estimatePickerHelp{
    " Choosing an estimate ",
    {Moves, Pages, FirstLast, HomeEnd, Search,
     {"Enter", "chooses the estimate on the bar", Hint{"Enter", "Choose", key::Enter}},
     {"Esc, Ctrl+Esc or F12", "leaves without a choice", Hint{"Esc", "Leave", key::Esc}}}};

const HelpText noticeHelp{
    " Keys here ",
    {{"any key", "closes this window", Hint{"Any other key", "Close", key::Esc}}}};

// The longest keys text, "Esc, Ctrl+Esc or Ctrl+Q", has 23 characters, which leaves one blank
// before the description. A text of 24 or more would run into it.
constexpr int KeysWidth = 24;
constexpr Attr BoxColour = attr(Black, Cyan);
constexpr Attr TitleColour = attr(White, Cyan);
constexpr std::string_view AnyKey = "Press any key to go back";

// One help line: the keys in their column, what they do after it.
std::string helpLine(const KeyLine& line, int width) {
  // Empty keys become 24 blanks, so a continuation row lines up under the description above it. At
  // the 74 columns showHelp() passes, 50 are left for the description.
  return fitText(fitText(std::string(line.keys), KeysWidth) + std::string(line.does), width);
}

// Needs at least two columns: with fewer, cols - 2 is negative and turns into a huge length in the
// cast.
void drawFrame(ScreenBuffer& s, int top, int left, int rows, int cols) {
  const box::Lines& l = box::Double;
  const std::string line(static_cast<size_t>(cols - 2), static_cast<char>(l.horizontal));
  // The fill covers the border cells as well, so it has to come before the lines are drawn.
  s.fill(top, left, rows, cols, ' ', BoxColour);
  s.write(top, left, std::string(1, static_cast<char>(l.topLeft)) + line + static_cast<char>(l.topRight), BoxColour);
  s.write(top + rows - 1, left, std::string(1, static_cast<char>(l.bottomLeft)) + line + static_cast<char>(l.bottomRight),
          BoxColour);
  for (int r = top + 1; r < top + rows - 1; ++r) {
    s.setCell(r, left, Cell{l.vertical, BoxColour});
    s.setCell(r, left + cols - 1, Cell{l.vertical, BoxColour});
  }
}

}  // namespace

// Hints come out in the order of the lines, so moving a line in a table also moves its hint.
std::vector<Hint> HelpText::hinted() const {
  std::vector<Hint> out;
  for (const KeyLine& l : lines)
    if (l.hint) out.push_back(*l.hint);
  return out;
}

// For the title screen this gives "F1 Help  Enter Continue  Esc End the program".
std::string HelpText::hint() const {
  std::string out = "F1 Help";
  for (const Hint& h : hinted()) out += "  " + std::string(h.key) + " " + std::string(h.word);
  return out;
}

// Counts from 0 up to Notice, so the topics must be numbered without gaps and Notice must stay the
// last; one added after it would not be listed.
std::vector<HelpTopic> allHelpTopics() {
  std::vector<HelpTopic> all;
  for (int t = 0; t <= static_cast<int>(HelpTopic::Notice); ++t) all.push_back(static_cast<HelpTopic>(t));
  return all;
}

// The reference is to a table that lives as long as the program, so callers may keep it.
const HelpText& helpFor(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::List: return listHelp;
    case HelpTopic::ListWithoutSearch: return listWithoutSearchHelp;
    case HelpTopic::DeleteConfirmation: return deleteConfirmationHelp;
    case HelpTopic::MainMenu: return mainMenuHelp;
    case HelpTopic::EstimateNames: return estimateNamesHelp;
    case HelpTopic::ItemList: return itemListHelp;
    case HelpTopic::MasterList: return masterListHelp;
    case HelpTopic::Alternates: return alternatesHelp;
    case HelpTopic::Totals: return totalsHelp;
    case HelpTopic::CopyEstimate: return copyEstimateHelp;
    case HelpTopic::RepriceTypes: return repriceTypesHelp;
    case HelpTopic::ChangeList: return changeListHelp;
    case HelpTopic::Comparison: return comparisonHelp;
    case HelpTopic::BalancedBid: return balancedBidHelp;
    case HelpTopic::WinHistory: return winHistoryHelp;
    case HelpTopic::EstimatePicker: return estimatePickerHelp;
    case HelpTopic::Form: return formHelp;
    case HelpTopic::Menu: return menuHelp;
    case HelpTopic::Title: return titleHelp;
    case HelpTopic::StopBox: return stopBoxHelp;
    case HelpTopic::CrewList: return crewListHelp;
    case HelpTopic::Production: return productionHelp;
    case HelpTopic::QuoteBoard: return quoteBoardHelp;
    case HelpTopic::Notice: return noticeHelp;
    // Prompt shares the return below with any value that has no case. There is no default, so that
    // a compiler can warn about a topic left out.
    case HelpTopic::Prompt: break;
  }
  return promptHelp;
}

// Shows the box and returns after one key, with the covered area, the cursor and ui.lastKey put
// back, so the window underneath can go on as if nothing had happened.
void showHelp(Ui& ui, HelpTopic topic) {
  const HelpText& h = helpFor(topic);
  constexpr int Cols = 78, Left = 2;
  // The four extra rows are the two borders, a blank row and the row that tells how to go back.
  // The item list has the longest text, 19 lines, and so needs 23 rows.
  const int rows = static_cast<int>(h.lines.size()) + 4;
  // Rows count from 1, hence the + 1 after halving what is left over.
  const int top = (ScreenBuffer::Rows - rows) / 2 + 1;

  ScreenBuffer& s = ui.screen();
  // Must come before drawFrame(), or the box itself would be saved and put back.
  const ScreenArea under = s.save(top, Left, rows, Cols);
  const bool cursorShown = s.cursorVisible();
  const int cursorRow = s.cursorRow(), cursorCol = s.cursorCol();
  const KeyCode lastKey = ui.lastKey;

  drawFrame(s, top, Left, rows, Cols);
  s.write(top, Left + (Cols - static_cast<int>(h.title.size())) / 2, h.title, TitleColour);
  for (size_t i = 0; i < h.lines.size(); ++i)
    s.write(top + 1 + static_cast<int>(i), Left + 2, helpLine(h.lines[i], Cols - 4), BoxColour);
  s.write(top + rows - 2, Left + (Cols - static_cast<int>(AnyKey.size())) / 2, AnyKey, TitleColour);
  s.hideCursor();

  // The key only closes the box; its value is dropped and does not reach the window underneath.
  ui.platform.keyboard.read();

  s.restore(under);
  // A cursor that was hidden before the help stays hidden.
  if (cursorShown) s.showCursor(cursorRow, cursorCol);
  ui.lastKey = lastKey;
}

}  // namespace kostra
