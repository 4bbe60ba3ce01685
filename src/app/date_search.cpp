// The date search "Form_2": finds the first register record of a picked date
// in order 2 (ascending date) and shows it selected in the register view,
// back in order 1 (newest first).
//
// Order 2 is in control only from a search until BACK2BROWSE; both ways out
// of the window ("Exit" and a successful search) pass through BACK2BROWSE,
// so the main window never shows the register in order 2.
#include "app/date_search.h"

#include <string>
#include <utility>

#include "app/entry_form.h"
#include "common/callstack.h"
#include "common/date.h"
#include "common/value.h"
#include "register/register.h"
#include "register/startup.h"
#include "storage/dbcmd.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::app {

// The register's names, which the program's windows use throughout.
using namespace reg;

namespace {

void on_exit() {
  ProcFrame procedure("EXIT");
  run_state.may_close = true;
  BACK2BROWSE();
  ui::DOMETHOD(kSearchWindow, "RELEASE");
}

// A button of the search window's row of controls.
ui::ButtonOptions button(const char* name, int col, const char* caption, ui::Action action) {
  ui::ButtonOptions o;
  o.name = name;
  o.col = col;
  o.row = 66;
  o.caption = caption;
  o.action = std::move(action);
  return o;
}

}  // namespace

void DATETODATE(CallSite where) {
  ProcFrame procedure("DATETODATE", where);
  run_state.may_close = false;

  ui::WindowOptions window;
  window.name = kSearchWindow;
  window.title = "Select a date to search";
  window.col = 0;
  window.row = 0;
  window.width = 400;
  window.height = 200;
  window.no_size = true;
  window.no_minimize = true;
  window.no_maximize = true;
  window.font_name = "Arial";
  window.font_size = 9;
  window.interactive_close = [] { return modal_may_close(); };
  ui::_DEFINEMODALWINDOW(window);
  ui::_DEFINECONTEXTMENU();
  ui::_DEFINEMENUITEM("Click \"Exit\" button to leave this search!", [] {});
  ui::_ENDMENU();

  ui::DatePickOptions date;
  date.name = kSearchDateControl;
  date.col = 20;
  date.row = 66;
  date.value = Date::today();
  date.tooltip = "Select date from calendar";
  ui::_DEFINEDATEPICK(date);

  ui::_DEFINEBUTTON(button("ACCEPT", 150, "Search", [] { search_picked_date(); }));
  ui::_DEFINEBUTTON(button("CANCEL", 270, "Exit", [] { on_exit(); }));
  ui::_ENDWINDOW();

  ui::_CENTERWINDOW(kSearchWindow);
  ui::_ACTIVATEWINDOW({kSearchWindow});
}

void search_picked_date(CallSite where) {
  ProcFrame procedure("MARICARI", where);
  const Value picked = ui::GETPROPERTY(kSearchWindow, kSearchDateControl, "VALUE");
  const Date LETSGO = picked.is_date() ? picked.as_date() : Date();
  // The sortable form, whatever the date format: the picker cannot be
  // emptied, so these are always eight digits.
  ui::WAITWINDOW("Searching date " + LETSGO.to_dtos() + " availability!", Value::logical(true));
  storage::ORDSETFOCUS(Value::integer(kOldestFirstOrder));
  storage::DBGOTOP();
  storage::DBSEEK(Value::date(LETSGO));
  if (storage::FOUND()) {
    run_state.remembered_record = Value::integer(static_cast<std::int64_t>(storage::RECNO()));
    ui::WAITWINDOW();
    ui::MSGINFO("Press any key to continue!", "Record found!");
    ui::SETPROPERTY(kMainWindow, kRegisterView, "VALUE", run_state.remembered_record);
    run_state.may_close = true;
    ui::DOMETHOD(kSearchWindow, "RELEASE");
    BACK2BROWSE();
    return;
  }
  // Not found: the window stays open for another date, with order 2 still in
  // control until the next search or "Exit".
  ui::WAITWINDOW();
  ui::MSGINFO("Search could not find such record. Try another date!", "No such record");
}

void BACK2BROWSE(CallSite where) {
  ProcFrame procedure("BACK2BROWSE", where);
  storage::ORDSETFOCUS(Value::integer(kNewestFirstOrder));
  ui::SETPROPERTY(kMainWindow, kRegisterView, "VALUE", run_state.remembered_record);
  storage::DBGOTO(run_state.remembered_record);
  ui::DOMETHOD(kMainWindow, kRegisterView, "REFRESH");
}

}  // namespace vardello::app
