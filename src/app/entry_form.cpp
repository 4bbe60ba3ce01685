// The entry form "Win_1": the one place where register records are added and
// amended. ADDRECORD opens it modally in the mode the run state's `amending`
// chooses; "Accept" writes it through save_entry_form, "Cancel" leaves without
// writing, and every other way of closing it is refused by modal_may_close
// until one of the two buttons has set the run state's `may_close`.
//
// The functions are named for what they do; the frames they open carry the
// register's procedure names (ISIT, REPLACER, ...), which the error log's
// "Called from" lines show.
//
// The list selections are worked out with the non-exact text comparison (a
// text equals a list text when it begins with it), so "Parcels" selects
// "Parcel", and a text that starts with no list text, or is shorter than it
// ("Fa"), falls back to the first item.
#include "app/entry_form.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/callstack.h"
#include "common/date.h"
#include "common/text.h"
#include "common/value.h"
#include "register/record_save.h"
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

// The form variables: alive exactly while ADDRECORD runs.
struct FormVariables {
  std::string title;  // "Amending Record" or "Adding Record"
  Date XSENDDATE;
  std::string XREFERENCE, XTYPE, XSENDWAYS, XITEMS, XFROM, XDESCRIPT, XASSIGNTO;
  int mode = 1;  // the position of the record's mode of delivery in kModes
};

// A character field of the current record with its blanks around removed; a
// field of another type (a table not made for the register) reads as "".
std::string trimmed_field(std::string_view name) {
  const Value v = storage::FIELD_GET(name);
  return v.is_character() ? trim(v.as_character()) : std::string();
}

// The 1-based position in `list` of the text that `text` begins with, the
// list's later texts tested first; 1 when none of the others holds. The empty
// text matches nothing.
template <std::size_t N>
int pick(const std::string& text, const char* const (&list)[N]) {
  if (text.empty()) return 1;
  for (std::size_t i = N; i > 1; --i) {
    if (text_equals(text, list[i - 1])) return static_cast<int>(i);
  }
  return 1;
}

template <std::size_t N>
std::vector<std::string> items_of(const char* const (&list)[N]) {
  return {std::begin(list), std::end(list)};
}

std::string form_text(const char* control) {
  const Value v = ui::GETPROPERTY(kEntryForm, control, "VALUE");
  return v.is_character() ? v.as_character() : std::string();
}

// The text of the selected item of a combo box ("" when nothing is selected,
// which a drop-down list defined with a selection never is).
std::string selected_item(const char* control) {
  const Value position = ui::GETPROPERTY(kEntryForm, control, "VALUE");
  const int n = position.is_numeric() ? static_cast<int>(position.as_numeric().as_double()) : 0;
  if (n < 1) return "";
  const Value item = ui::GETPROPERTY(kEntryForm, control, "ITEM", n);
  return item.is_character() ? item.as_character() : std::string();
}

void on_accept(const std::string& title) {
  ProcFrame procedure("ACCEPT");
  if (!ui::MSGYESNO("Save and leave " + title + "!", "Are you sure?")) return;
  save_entry_form();
  run_state.may_close = true;
  ui::DOMETHOD(kEntryForm, "RELEASE");
}

void on_cancel(const std::string& title) {
  ProcFrame procedure("CANCEL");
  if (!ui::MSGYESNO("Cancel and leave " + title + " without saving!", "Are you sure?")) return;
  run_state.may_close = true;
  ui::DOMETHOD(kEntryForm, "RELEASE");
}

// The options of a control of the form named `name` at (row, col).
template <typename Options>
Options placed(const char* name, int row, int col) {
  Options o;
  o.name = name;
  o.row = row;
  o.col = col;
  return o;
}

ui::LabelOptions label(const char* name, int row, int col, int width, const char* caption) {
  auto o = placed<ui::LabelOptions>(name, row, col);
  o.width = width;
  o.caption = caption;
  return o;
}

ui::TextBoxOptions text_box(const char* name, int row, int col, const std::string& value,
                            int max_length) {
  auto o = placed<ui::TextBoxOptions>(name, row, col);
  o.value = value;
  o.max_length = max_length;
  return o;
}

ui::ComboOptions combo(const char* name, int row, int col, std::vector<std::string> items,
                       int value, const char* tooltip) {
  auto o = placed<ui::ComboOptions>(name, row, col);
  o.items = std::move(items);
  o.value = value;
  o.tooltip = tooltip;
  return o;
}

ui::ButtonOptions button(const char* name, int row, int col, const char* caption,
                         ui::Action action) {
  auto o = placed<ui::ButtonOptions>(name, row, col);
  o.caption = caption;
  o.action = std::move(action);
  return o;
}

}  // namespace

void amend_selected_record(CallSite where) {
  ProcFrame procedure("ISIT", where);
  run_state.remembered_record = ui::GETPROPERTY(kMainWindow, kRegisterView, "VALUE");
  // A double click (or Enter) on a view that has no row selected names no
  // record; an "amend" there would only pretend to save the user's input,
  // since writes at end of file go nowhere.
  const Value& recorder = run_state.remembered_record;
  if (!recorder.is_numeric() || recorder.as_numeric().as_double() < 1 ||
      recorder.as_numeric().as_double() > static_cast<double>(storage::LASTREC())) {
    return;
  }
  run_state.amending = true;
  ADDRECORD();
  ui::SETPROPERTY(kMainWindow, kRegisterView, "VALUE", run_state.remembered_record);
  ui::DOMETHOD(kMainWindow, kRegisterView, "REFRESH");
}

void ADDRECORD(CallSite where) {
  ProcFrame procedure("ADDRECORD", where);
  run_state.may_close = false;
  FormVariables v;
  if (run_state.amending) {
    v.title = "Amending Record";
    storage::DBGOTO(run_state.remembered_record);
    const Value date = storage::FIELD_GET(kSendDate);
    v.XSENDDATE = date.is_date() ? date.as_date() : Date();
    v.XREFERENCE = trimmed_field(kReference);
    v.XTYPE = trimmed_field(kType);
    v.XSENDWAYS = trimmed_field(kSendWays);
    v.XITEMS = trimmed_field(kItems);
    v.XFROM = trimmed_field(kFrom);
    v.XDESCRIPT = trimmed_field(kDescript);
    v.XASSIGNTO = trimmed_field(kAssignTo);
  } else {
    v.title = "Adding Record";
    v.XSENDDATE = Date::today();
  }

  ui::WindowOptions window;
  window.name = kEntryForm;
  window.title = v.title;
  window.col = 0;
  window.row = 0;
  window.width = 600;
  window.height = 320;
  window.no_size = true;
  window.no_minimize = true;
  window.no_maximize = true;
  window.interactive_close = [] { return modal_may_close(); };
  ui::_DEFINEMODALWINDOW(window);
  ui::_DEFINECONTEXTMENU();
  ui::_DEFINEMENUITEM("Click \"Accept\" or \"Cancel\" button to leave this window!", [] {});
  ui::_ENDMENU();

  ui::FrameOptions frame;
  frame.name = "xFrame_1";
  frame.row = 40;
  frame.col = 5;
  frame.width = 580;
  frame.height = 150;
  frame.caption = "Entry Form";
  ui::_BEGINFRAME(frame);
  ui::_DEFINELABEL(label("LABEL_1", 66, 10, 50, "Date :"));
  auto date = placed<ui::DatePickOptions>(kDateControl, 66, 65);
  date.value = v.XSENDDATE;
  date.tooltip = "Pick date from calendar";
  ui::_DEFINEDATEPICK(date);
  ui::_DEFINELABEL(label("LABEL_2", 66, 200, 70, "Ref. No :"));
  ui::_DEFINETEXTBOX(text_box(kReferenceControl, 66, 280, v.XREFERENCE, 30));
  ui::_DEFINELABEL(label("LABEL_3", 66, 415, 100, "Type :"));
  ui::_DEFINECOMBO(combo(kDirectionControl, 66, 455, items_of(kDirections),
                         pick(v.XTYPE, kDirections), "Select from list..."));

  v.mode = pick(v.XSENDWAYS, kModes);

  ui::_DEFINELABEL(label("LABEL_4", 96, 10, 125, "Mode of delivery :"));
  ui::_DEFINECOMBO(combo(kModeControl, 96, 120, items_of(kModes), v.mode, "Select from list..."));
  ui::_DEFINELABEL(label("LABEL_8", 96, 280, 70, "Origin :"));
  ui::_DEFINETEXTBOX(text_box(kOriginControl, 96, 355, v.XFROM, 20));
  ui::_DEFINELABEL(label("LABEL_5", 126, 10, 150, "Items :"));

  const int items = pick(v.XITEMS, kKinds);
  ui::_DEFINECOMBO(combo(kKindControl, 126, 120, items_of(kKinds), items, "Select from list ...."));
  ui::_DEFINELABEL(label("LABEL_9", 126, 280, 80, "Forward To :"));
  ui::_DEFINETEXTBOX(text_box(kForwardControl, 126, 355, v.XASSIGNTO, 20));
  ui::_DEFINELABEL(label("LABEL_6", 156, 10, 80, "Description :"));
  ui::TextBoxOptions description = text_box(kDescriptionControl, 156, 95, v.XDESCRIPT, 60);
  description.width = 430;
  ui::_DEFINETEXTBOX(description);
  const std::string title = v.title;
  ui::_DEFINEBUTTON(button("ACCEPT", 206, 320, "Accept", [title] { on_accept(title); }));
  ui::_DEFINEBUTTON(button("CANCEL", 206, 425, "Cancel", [title] { on_cancel(title); }));
  ui::_ENDWINDOW();

  ui::_CENTERWINDOW(kEntryForm);
  ui::_ACTIVATEWINDOW({kEntryForm});
}

void save_entry_form(CallSite where) {
  ProcFrame procedure("REPLACER", where);
  EntryValues values;
  values.senddate = ui::GETPROPERTY(kEntryForm, kDateControl, "VALUE");
  values.reference = form_text(kReferenceControl);
  values.type = selected_item(kDirectionControl);
  values.sendways = selected_item(kModeControl);
  values.items = selected_item(kKindControl);
  values.from = form_text(kOriginControl);
  values.descript = form_text(kDescriptionControl);
  values.assignto = form_text(kForwardControl);
  // Written and committed to the disk before the form is released.
  const storage::RecordNumber saved =
      save_entry(values, run_state.amending, run_state.remembered_record);
  run_state.remembered_record = Value::integer(static_cast<std::int64_t>(saved));
  ui::SETPROPERTY(kMainWindow, kRegisterView, "VALUE", run_state.remembered_record);
  ui::DOMETHOD(kMainWindow, kRegisterView, "REFRESH");
}

bool modal_may_close() { return run_state.may_close; }

}  // namespace vardello::app
