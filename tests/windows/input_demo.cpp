// A small program on the window layer, driven from outside with real input
// (tests/windows/drive_input.sh) and photographed (screenshot.sh).
//
//   ui_input_demo input     main window with a menu; "Open form" opens a
//                           modal form that refuses its close box until its
//                           "Leave" button; every step goes to input-log.txt
//   ui_input_demo controls  a window with every control kind
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

#include "errors/errorsys.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/layer.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace {

using namespace vardello;
using namespace vardello::ui;

// Opens and closes the file on each call, so a line has left the stream's buffer by the time the
// call returns and can be read while the program is still running. Appending keeps the lines of
// earlier runs, so a driver that wants only its own must remove the file first.
void log_line(const std::string& line) {
  std::ofstream out("input-log.txt", std::ios::app | std::ios::binary);
  out << line << "\n";
}

bool g_leave = false;  // the form's close permission

// Called from a menu action and blocks in _ACTIVATEWINDOW, whose nested loop serves the form; the
// menu action therefore returns only after the form is gone. The form is defined anew at each
// call.
void open_form() {
  // The previous visit left this true through the "Leave" button; without the reset the close box
  // would work at once the second time.
  g_leave = false;
  WindowOptions form;
  form.name = "Win_1";
  form.title = "Adding Record";
  form.width = 360;
  form.height = 200;
  form.no_size = true;
  // The returned value is the answer: false keeps the form open. The line is logged before
  // answering, so a refused click on the close box also leaves a trace.
  form.interactive_close = [] {
    log_line("veto asked");
    return g_leave;
  };
  _DEFINEMODALWINDOW(form);
  TextBoxOptions text;
  text.name = "Control_3";
  text.col = 20;
  text.row = 20;
  text.max_length = 30;
  _DEFINETEXTBOX(text);
  ButtonOptions leave;
  leave.name = "LEAVE";
  leave.col = 20;
  leave.row = 80;
  leave.caption = "Leave";
  leave.action = [] {
    // Read before the release, because the text box goes with its window. The name differs in case
    // from the definition, which the lookup accepts.
    log_line("typed: " + GETPROPERTY("Win_1", "control_3", "VALUE").as_character());
    // Permission has to be given before RELEASE, so that the close callback no longer refuses.
    g_leave = true;
    DOMETHOD("Win_1", "RELEASE");
  };
  _DEFINEBUTTON(leave);
  _ENDWINDOW();
  _CENTERWINDOW("Win_1");
  _ACTIVATEWINDOW({"Win_1"});
  // Runs only once the form is gone.
  log_line("form closed");
}

void input_demo() {
  WindowOptions main;
  main.name = "Demo";
  main.title = "Vardello input demo";
  main.width = 500;
  main.height = 300;
  main.main = true;
  main.no_minimize = true;
  main.no_maximize = true;
  main.no_size = true;
  // Leaves a line in the log when the main window goes, so the outside driver can tell an orderly
  // end from a process that was killed.
  main.release = [] { log_line("main released"); };
  _DEFINEWINDOW(main);
  _DEFINEMAINMENU();
  _DEFINEMENUPOPUP("      M e n u     ");
  _DEFINEMENUITEM("Record", [] { log_line("menu: Record"); });
  _DEFINEMENUITEM("Open form", [] {
    log_line("menu: Open form");
    open_form();
  });
  _DEFINESEPARATOR();
  _DEFINEMENUITEM("Assistance", [] {});
  _ENDMENUPOPUP();
  _ENDMENU();
  _ENDWINDOW();
  _CENTERWINDOW("Demo");
  _ACTIVATEWINDOW({"Demo"});
}

// Names no window, so it works only between _DEFINEWINDOW and _ENDWINDOW, on the window then being
// defined; the same holds for text_box and combo.
void label(const std::string& name, int col, int row, int width, const std::string& caption) {
  LabelOptions o;
  o.name = name;
  o.col = col;
  o.row = row;
  o.width = width;
  o.caption = caption;
  _DEFINELABEL(o);
}

void text_box(const std::string& name, int col, int row, int width, const std::string& value) {
  TextBoxOptions o;
  o.name = name;
  o.col = col;
  o.row = row;
  o.width = width;
  o.value = value;
  _DEFINETEXTBOX(o);
}

// `value` is the position of the selected item counted from 1: 2 with {"In Bound", "Out Bound"}
// selects "Out Bound".
void combo(const std::string& name, int col, int row, std::vector<std::string> items, int value) {
  ComboOptions o;
  o.name = name;
  o.col = col;
  o.row = row;
  o.items = std::move(items);
  o.value = value;
  o.tooltip = "Select from list...";
  _DEFINECOMBO(o);
}

// The entry form's layout on a main window with a menu and a status bar.
void controls_demo() {
  WindowOptions main;
  main.name = "Controls";
  main.title = "Amending Record";
  main.width = 600;
  main.height = 340;
  main.main = true;
  main.no_minimize = true;
  main.no_maximize = true;
  main.no_size = true;
  _DEFINEWINDOW(main);
  _DEFINEMAINMENU();
  _DEFINEMENUPOPUP("      M e n u     ");
  _DEFINEMENUITEM("Add record", nullptr);
  _ENDMENUPOPUP();
  _DEFINEMENUPOPUP("     A b o u t    ");
  _DEFINEMENUITEM(" ", nullptr);
  _ENDMENUPOPUP();
  _ENDMENU();
  // Menu items go to the menu opened last, so the main menu must be closed by its _ENDMENU before
  // this one begins.
  _DEFINECONTEXTMENU();
  _DEFINEMENUITEM("Click \"Accept\" or \"Cancel\" button to leave this window!", nullptr);
  _ENDMENU();
  _STARTSTATUSBAR();
  StatusItemOptions part;
  part.text = "Status bar: one part across the window";
  _DEFINESTATUSBARITEM(part);
  _ENDSTATUSBAR();

  // Spans rows 40 to 190 (40 + 150), which encloses the field rows 66 to 156 and leaves the
  // buttons at row 206 below it.
  FrameOptions frame;
  frame.name = "xFrame_1";
  frame.row = 40;
  frame.col = 5;
  frame.width = 580;
  frame.height = 150;
  frame.caption = "Entry Form";
  _BEGINFRAME(frame);
  label("LABEL_1", 10, 66, 50, "Date :");
  DatePickOptions date;
  date.name = "Date_Start";
  date.col = 65;
  date.row = 66;
  date.value = Date::from_ymd(2024, 1, 5);
  date.tooltip = "Pick date from calendar";
  _DEFINEDATEPICK(date);
  label("LABEL_2", 200, 66, 70, "Ref. No :");
  // The leading blanks are part of the value.
  text_box("Control_3", 280, 66, 120, "  A12");
  label("LABEL_3", 415, 66, 100, "Type :");
  combo("Combo_3", 455, 66, {"In Bound", "Out Bound"}, 2);
  label("LABEL_4", 10, 96, 125, "Mode of delivery :");
  combo("Combo_1", 120, 96, {"Courier", "Postal", "Dispatch", "Fax", "Others"}, 4);
  label("LABEL_8", 280, 96, 70, "Origin :");
  text_box("Edit_1", 355, 96, 120, "Head office");
  label("LABEL_5", 10, 126, 150, "Items :");
  combo("Combo_2", 120, 126, {"Letter", "Parcel", "Card", "Bills", "Registered Mail", "Others"}, 1);
  label("LABEL_9", 280, 126, 80, "Forward To :");
  text_box("Edit_3", 355, 126, 120, "Accounts");
  label("LABEL_6", 10, 156, 80, "Description :");
  text_box("Edit_2", 95, 156, 430, "Quarterly statement");
  ButtonOptions accept;
  accept.name = "ACCEPT";
  accept.col = 320;
  accept.row = 206;
  accept.caption = "Accept";
  _DEFINEBUTTON(accept);
  // Copied once `accept` is complete, so the row and every other option carry over; only the name,
  // column and caption differ.
  ButtonOptions cancel = accept;
  cancel.name = "CANCEL";
  cancel.col = 425;
  cancel.caption = "Cancel";
  _DEFINEBUTTON(cancel);
  _ENDWINDOW();
  _CENTERWINDOW("Controls");
  _ACTIVATEWINDOW({"Controls"});
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  // The layer and the error handler are set up before the first definition, since a definition
  // error can be fatal.
  install_window_layer();
  errors::ERRORSYS();
  // Matches the word anywhere in the arguments, in lower case only; anything else, including no
  // argument at all, runs the input demo.
  if (std::strstr(command_line, "controls") != nullptr) {
    controls_demo();
  } else {
    input_demo();
  }
  return 0;
}
