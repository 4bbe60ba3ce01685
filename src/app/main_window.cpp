// The main window "Form_1": definition of the window, its menus, status bar
// and register view. Only three entries do something: "Add record", "Search
// date" and "Assistance"; every other item is information and its choice
// only closes the menu.
#include "app/main_window.h"

#include <string>
#include <vector>

#include "app/date_search.h"
#include "app/entry_form.h"
#include "app/table_rows.h"
#include "register/startup.h"
#include "ui/browse.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::app {

// The register's names, which the program's windows use throughout.
using namespace reg;
namespace {

using namespace vardello::ui;

// The caption letters are spaced out and padded with blanks, as the clerk has
// always seen them.
constexpr char kMenuPopup[] = "      M e n u     ";
constexpr char kAboutPopup[] = "     A b o u t    ";

// An item that is there to be read.
void inert(const std::string& caption) {
  // No menu is named here: the item joins whichever popup or context menu is being defined, so
  // this must run between that menu's opening and closing calls.
  _DEFINEMENUITEM(caption, [] {});
}

// Built at the first call and then kept until the process ends, so the reference returned stays
// valid; the two lists below work the same way.
const std::vector<std::string>& description_lines() {
  static const std::vector<std::string> lines = {
      "Vardello Free Edition is a software",
      "to digitally register incoming and outgoing mail.",
      "It is suitable for personal use as well as for small",
      "business. Daily transactions would be better orgnised with",
      "this simple software.",
  };
  return lines;
}

const std::vector<std::string>& publisher_lines() {
  static const std::vector<std::string> lines = {
      "Published by Vardello, makers of small office software",
      "Web: www.vardello.example",
      "Mail: enquiries@vardello.example",
  };
  return lines;
}

// The licence block: a heading, a blank item, then paragraphs of 3, 4, 4 and
// 6 lines, each followed by a blank item; 23 items in all.
const std::vector<std::string>& licence_lines() {
  static const std::vector<std::string> lines = {
      "END-USER LICENCE AGREEMENT",
      " ",
      "This free edition may be used without charge by",
      "individuals and small businesses, and copied whole,",
      "with this agreement, for others on the same terms.",
      " ",
      "The software is provided as it is, without warranty",
      "of any kind. Vardello is not liable for any loss of",
      "data, business or profit arising from its use or from",
      "being unable to use it.",
      " ",
      "You may not sell, rent or lease the software, nor",
      "offer a changed copy as the original. Keep copies of",
      "your register files in a safe place; the program",
      "cannot bring back a register that was lost.",
      " ",
      "The register files you create are yours. The program",
      "keeps them in the folder it is started from and sends",
      "nothing anywhere. This agreement ends when you break",
      "its terms; every copy must then be deleted. Installing",
      "or using the software means that you accept this",
      "agreement.",
      " ",
  };
  return lines;
}

// The nesting comes from the order of the calls alone: each popup is ended before the next begins,
// and _ENDMENU closes the whole menu.
void define_main_menu() {
  _DEFINEMAINMENU();
  _DEFINEMENUPOPUP(kMenuPopup);
  _DEFINEMENUITEM("Add record", [] {
    // Must be set before ADDRECORD, which reads it to choose the title and whether to load a
    // record. An earlier double click leaves it true, and without this line the form would then
    // open on that record to amend it.
    run_state.amending = false;
    // An add does not load this record, but it stays remembered if the form is cancelled: with row
    // 12 selected, a cancelled add followed by "Exit" from the date search brings the view back to
    // 12. A save replaces it with the number save_entry returns.
    run_state.remembered_record = GETPROPERTY(kMainWindow, kRegisterView, "VALUE");
    ADDRECORD();
  });
  _DEFINEMENUITEM("Search date", [] { DATETODATE(); });
  _DEFINESEPARATOR();
  _DEFINEMENUITEM("Assistance",
                  [] { MSGINFO("Right Click Anywhere In Window For Assistance", ""); });
  _ENDMENUPOPUP();

  _DEFINEMENUPOPUP(kAboutPopup);
  // The three lists and the welcome line make 5 + 3 + 1 + 23 = 32 items, besides the two
  // separators.
  for (const std::string& line : description_lines()) inert(line);
  _DEFINESEPARATOR();
  for (const std::string& line : publisher_lines()) inert(line);
  inert("Welcome enquiries on sharable version and customisation");
  _DEFINESEPARATOR();
  for (const std::string& line : licence_lines()) inert(line);
  _ENDMENUPOPUP();
  _ENDMENU();
}

// Starts only after the main menu has been ended, since _ENDMENU closes either kind. The help
// lines quote the menu captions as plain text, so a renamed caption has to be changed here as
// well.
void define_context_menu() {
  _DEFINECONTEXTMENU();
  inert("A S S I S T A N C E");
  inert(" ");
  inert("Edit - Double click on selected row");
  inert("Add  - Click \"M e n u\" and select \"Add record\"");
  inert("Search Date - Click \"M e n u\" and select \"Search date\"");
  inert("Assist - Click 'A s s i s t' or Right click anywhere in window");
  inert("Quit - Click \"X\" at top right corner");
  _DEFINESEPARATOR();
  inert("Column is stretchable and otherwise");
  inert("Date is sorted decending top to bottom");
  _DEFINESEPARATOR();
  inert("We Go Green ! Recycle unwanted or dummy records");
  _DEFINESEPARATOR();
  // Fixed text, not derived from the colour callbacks: a colour changed there needs its line here
  // changed too.
  inert("[Color Lagend]");
  inert("Record Date at 1st Column:");
  inert("     -Light green- today's items");
  inert("     -Greyish- Other days items");
  inert("In/Out Bound Column:");
  inert("     -Light Blue- In Bound");
  inert("     -Light Yellow- Out Bound");
  _DEFINESEPARATOR();
  inert("[About]");
  inert("Program : Vardello Free Edition v1.5");
  inert("Published by Vardello - free for personal and small business use");
  _DEFINESEPARATOR();
  inert("Feedback and suggestions: feedback@vardello.example");
  _ENDMENU();
}

void define_status_bar() {
  _STARTSTATUSBAR();
  StatusItemOptions part;
  part.text = "Vardello Free Edition v1.5 - published by Vardello - www.vardello.example";
  // The full width of the main window, as this is the bar's only part.
  part.width = 800;
  _DEFINESTATUSBARITEM(part);
  _ENDSTATUSBAR();
}

void define_register_view() {
  BrowseOptions view;
  view.name = kRegisterView;
  view.col = 10;
  view.row = 10;
  view.width = 770;
  view.height = 400;
  view.rows = register_rows();
  // Headers and widths go by position with the columns of register_rows, eight of each, so a field
  // added to or moved in kRegisterFields needs the same change in both. The widths add up to 735
  // of the view's 770.
  view.headers = {"Date",  "Reference", "In/Out",      "Via",
                  "Items", "Origin",    "Description", "Forward"};
  view.widths = {70, 90, 75, 80, 70, 80, 200, 70};
  view.tooltip = "Right click mouse for Assist!";
  // No row is passed: amend_selected_record reads the selection from the view itself and returns
  // without opening the form when it names no record.
  view.double_click = [] { amend_selected_record(); };
  // One empty action per column, sized from the headers, which must therefore be filled in first.
  view.header_click.assign(view.headers.size(), Action());
  _DEFINEBROWSE(view);
}

}  // namespace

// Makes one column per entry of kRegisterFields, in that order; only the date and type columns are
// given a background callback.
std::shared_ptr<ui::RowSource> register_rows() {
  // The callbacks of the run state, as they are now: MAIN sets them once.
  const std::function<Colour()> date_colour = run_state.CCOLOR;
  // Copied by value, so a callback assigned to the run state later does not reach rows already
  // built; both must be set before the window is defined.
  const std::function<Colour()> direction_colour = run_state.BCOLOR;
  std::vector<TableRows::Column> columns;
  for (const RegisterField& field : kRegisterFields) {
    TableRows::Column column(field.name);
    if (field.name == kSendDate) column.back = date_colour;
    if (field.name == kType) column.back = direction_colour;
    columns.push_back(std::move(column));
  }
  return std::make_shared<TableRows>(kRegisterAlias, std::move(columns));
}

// Needs the run state's BANNER and colour callbacks already set. The menus, status bar and view
// are defined between _DEFINEWINDOW and _ENDWINDOW because most of those calls name no parent
// window. Nothing is activated here.
void define_main_window() {
  WindowOptions form;
  form.name = kMainWindow;
  form.title = run_state.BANNER;
  form.col = 0;
  form.row = 0;
  form.width = 800;
  form.height = 480;
  form.main = true;
  form.no_minimize = true;
  form.no_maximize = true;
  form.no_size = true;
  form.icon = "Look.ico";
  _DEFINEWINDOW(form);
  define_main_menu();
  define_context_menu();
  define_status_bar();
  define_register_view();
  _ENDWINDOW();
}

}  // namespace vardello::app
