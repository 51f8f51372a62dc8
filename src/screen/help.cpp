#include "screen/help.h"

#include <algorithm>
#include <string>

#include "screen/box_chars.h"

namespace kostra {

namespace {

const HelpText listHelp{
    " Keys in a list ",
    {"Up, Down\tmove the bar one row",
     "PgUp, PgDn\tthe page before, the page after",
     "Ctrl+PgUp, Ctrl+PgDn\tthe first and the last page",
     "Alt+PgUp, Alt+PgDn\tthe same, where Ctrl+PgUp/PgDn do not reach",
     "Home, End\tthe first and the last row of the page",
     "typing\tsearches, where the list has a locator",
     "Ins\tadds a record",
     "Enter, Ctrl+Enter\tchanges the record (chooses it, when the list",
     "\twas opened to choose one)",
     "Del\tdeletes the record after a confirmation",
     "Esc\tcloses the list",
     "Ctrl+Esc or F12\tcloses the list"},
    "F1 Help  Ins Add  Enter Change  Del Delete  Type to search  Esc Close"};

const HelpText formHelp{
    " Keys in a form ",
    {"Enter, Down\tthe next field",
     "Ctrl+Enter or F10\tchecks the remaining fields and saves",
     "Esc\tundoes a change; in an unchanged field goes back",
     "Up\tundoes the change and goes back a field",
     "Ctrl+Esc or F12\tleaves without saving",
     "Ins\tinsert or overwrite; the cursor shape shows which",
     "Left, Right, Home, End\tmove in the field",
     "Backspace, Del\tdelete a character",
     "Ctrl+Home, Ctrl+End\tblank the field, blank the rest of it",
     "a number\twhat you type first replaces the value shown;",
     "\tan arrow, Home, End, Backspace or Del edits it",
     "a choice\tarrows or its letter, then Enter",
     "on DELETE\tEnter or Ctrl+Enter deletes, Esc keeps"},
    "F1 Help  Enter Next  F10 Save  Esc Back  F12 Leave without saving  Ins Insert"};

const HelpText menuHelp{
    " Keys in a menu ",
    {"Up, Down, the digit\tmove the highlight",
     "Home, End\tthe first and the last choice",
     "Enter\ttakes the highlighted choice",
     "Esc\tgoes back (the main menu: ends the program)",
     "Ctrl+Esc or F12\tleaves the menu"},
    "F1 Help  Up/Down or the digit Choose  Enter Take  Esc Back"};

const HelpText promptHelp{
    " Keys here ",
    {"Enter\tthe next field; the list to choose from opens",
     "a choice\tarrows or its letter, then Enter",
     "Ctrl+Enter or F10\ttakes every field as shown and goes on",
     "Esc\tgoes back a field; from the first, closes",
     "Ctrl+Esc or F12\tcloses"},
    "F1 Help  Enter Next  Esc Back  F12 Close"};

const HelpText titleHelp{
    " Keys ",
    {"Enter\tgoes on to the main menu",
     "Esc, Ctrl+Esc or F12\tends the program"},
    "F1 Help  Enter Continue  Esc End the program"};

const HelpText stopBoxHelp{
    " Program Stop ",
    {"Enter or Ctrl+Enter\tgoes on where the program was",
     "Esc, Ctrl+Esc or Ctrl+Q\tends the program"},
    "F1 Help  Enter Continue  Esc Quit the program"};

const HelpText crewListHelp{
    " Keys in the crews lists ",
    {"Up, Down, PgUp, PgDn\tmove the bar, a page",
     "Ctrl+PgUp, Ctrl+PgDn\tthe first and the last page",
     "typing\tsearches the crews by code",
     "Ins\tadds a crew, or a member of the crew",
     "Enter, Ctrl+Enter\tchanges the crew or the member",
     "Del\tdeletes after a confirmation (a crew with its",
     "\tmembers)",
     "F8\tin the crews: the members of the crew on the bar",
     "\tin the members: the crew applied again to the",
     "\titems of an estimate it produces, changes first",
     "Esc, Ctrl+Esc or F12\tcloses the list"},
    "F1 Help  Ins Add  Enter Change  Del Delete  F8 Members / Apply  Esc Close"};

const HelpText productionHelp{
    " Keys in the production of an item ",
    {"Enter, Down\tthe next field; on Lines writes the quantities",
     "Ctrl+Enter or F10\ttakes every field and writes",
     "Esc, Up\tgoes back a field; from the first, closes",
     "Ctrl+Esc or F12\tleaves without writing",
     "Crew\tthe crew's code (crews: F8 in the master list)",
     "Units a shift\thow much of the item the crew does in a shift",
     "Hours a shift\tthe hours of the shift",
     "Lines\tthe order numbers of the lines the crew owns,",
     "\tas 2,3; blank: the lines of its members",
     "\teach owned line: count x hours / units a shift"},
    "F1 Help  Enter Next  F10 Write  Esc Back  F12 Leave without writing"};

const HelpText quoteBoardHelp{
    " Keys on the quote board ",
    {"Up, Down\tmove the bar one row",
     "PgUp, PgDn\tthe page before, the page after",
     "Ins\tadds a quote for the line",
     "Enter\tchanges the quote on the bar",
     "Del\tdeletes the quote after a confirmation",
     "C\tcarries the quote: the line's amount becomes its",
     "\tleveled unit price",
     "P\tprints the quote comparison of the estimate",
     "Esc, Ctrl+Esc or F12\tcloses the board"},
    "F1 Help  Ins Add  Enter Change  Del Delete  C Carry  P Print  Esc Close"};

const HelpText noticeHelp{
    " Keys here ",
    {"any key\tcloses this window"},
    "F1 Help  Any other key Close"};

constexpr int KeysWidth = 24;
constexpr Attr BoxColour = attr(Black, Cyan);
constexpr Attr TitleColour = attr(White, Cyan);
constexpr std::string_view AnyKey = "Press any key to go back";

// One help line: the keys in their column, what they do after it.
std::string helpLine(std::string_view line, int width) {
  const size_t tab = line.find('\t');
  std::string keys(line.substr(0, std::min(tab, line.size())));
  std::string out = fitText(keys, KeysWidth);
  if (tab != std::string_view::npos) out += line.substr(tab + 1);
  return fitText(out, width);
}

void drawFrame(ScreenBuffer& s, int top, int left, int rows, int cols) {
  const box::Lines& l = box::Double;
  const std::string line(static_cast<size_t>(cols - 2), static_cast<char>(l.horizontal));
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

const HelpText& helpFor(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::List: return listHelp;
    case HelpTopic::Form: return formHelp;
    case HelpTopic::Menu: return menuHelp;
    case HelpTopic::Title: return titleHelp;
    case HelpTopic::StopBox: return stopBoxHelp;
    case HelpTopic::CrewList: return crewListHelp;
    case HelpTopic::Production: return productionHelp;
    case HelpTopic::QuoteBoard: return quoteBoardHelp;
    case HelpTopic::Notice: return noticeHelp;
    case HelpTopic::Prompt: break;
  }
  return promptHelp;
}

void showHelp(Ui& ui, HelpTopic topic) {
  const HelpText& h = helpFor(topic);
  constexpr int Cols = 78, Left = 2;
  const int rows = static_cast<int>(h.lines.size()) + 4;
  const int top = (ScreenBuffer::Rows - rows) / 2 + 1;

  ScreenBuffer& s = ui.screen();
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

  ui.platform.keyboard.read();

  s.restore(under);
  if (cursorShown) s.showCursor(cursorRow, cursorCol);
  ui.lastKey = lastKey;
}

}  // namespace kostra
