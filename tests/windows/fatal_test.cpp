// Misuse of the window layer ends the process with a fixed text: each case
// runs in a child process, which must exit with code 0 after logging the text
// to ErrorLog.Htm and showing it in the stop box. The end of the program
// (closing or releasing the main window) is checked the same way.
#include <gtest/gtest.h>

#include "errors/errorsys.h"
#include "harness.h"
#include "storage/workarea.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/layer.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

// Baseline options for the scenarios, with the title equal to the name. The 300 by 200 size
// matters to the virtual size cases, which choose their values against it.
WindowOptions window(const std::string& name, bool is_main = false) {
  WindowOptions o;
  o.name = name;
  o.title = name;
  o.width = 300;
  o.height = 200;
  o.main = is_main;
  return o;
}

// Opens and closes the definition without activating the window. Scenarios that need the
// definition still open call _DEFINEWINDOW themselves and leave out _ENDWINDOW.
void define_main(const std::string& name = "Main") {
  _DEFINEWINDOW(window(name, true));
  _ENDWINDOW();
}

// Given options replace the default set entirely, and `name` is then ignored, so a caller passing
// options has to put the window's name in them too.
void define_standard(const std::string& name, const WindowOptions* options = nullptr) {
  _DEFINEWINDOW(options != nullptr ? *options : window(name));
  _ENDWINDOW();
}

void define_modal(const std::string& name, Action release = nullptr) {
  WindowOptions o = window(name);
  o.release = std::move(release);
  _DEFINEMODALWINDOW(o);
  _ENDWINDOW();
}

// Runs `step` once window `name` is active. (Showing a window dispatches the
// queued messages before it is marked active.)
void when_active(const std::string& name, std::function<void()> step) {
  // The name is captured by value because the condition is evaluated after this function has
  // returned, when the caller's string may be gone.
  later_when([name] { return _ISWINDOWACTIVE(name); }, std::move(step));
}

// Defines and activates the main window "Main" and runs `step` from its loop.
void in_main_loop(std::function<void()> step) {
  // The step has to be queued before the activation, because it runs from the loop that
  // _ACTIVATEWINDOW enters. The window is already defined by then, so a step can refer to "Main"
  // and define further windows.
  define_main();
  when_active(kWaitWindowName, std::move(step));
  _ACTIVATEWINDOW({"Main"});
}

// A work area that reports its close, standing in for an open table.
class TracingArea : public storage::WorkArea {
 public:
  TracingArea() : WorkArea("TRACE") {}
  // The trace line lets a test see that the table was closed and, from its place among the other
  // lines, when.
  bool Close() override {
    trace("area closed");
    return true;
  }
};

// Defines a control of one kind with only its name and window set. Field by
// field: designated initializers that leave fields to their defaults draw
// -Wmissing-field-initializers from GCC.
template <typename Options, HWND (*Define)(const Options&, CallSite)>
void define_with(const std::string& name, const std::string& window) {
  Options o;
  o.name = name;
  o.parent = window;
  // The call site is passed explicitly because a function pointer type carries no default
  // arguments.
  Define(o, CallSite());
}

// Every control kind and how to define one.
struct ControlKind {
  // Suffix of the scenario names: "LABEL" gives missing_window_LABEL and name_taken_LABEL, which
  // the rows of kFatalCases must spell the same way.
  const char* kind;
  void (*define)(const std::string& name, const std::string& window);
};
// Each entry yields two scenarios in make_scenarios. A new kind also needs its two rows in
// kFatalCases, since the parameterized test runs from that table and not from this one.
const ControlKind kControlKinds[] = {
    {"LABEL", define_with<LabelOptions, _DEFINELABEL>},
    {"COMBO", define_with<ComboOptions, _DEFINECOMBO>},
    {"BUTTON", define_with<ButtonOptions, _DEFINEBUTTON>},
    {"FRAME", define_with<FrameOptions, _BEGINFRAME>},
    {"TEXT", define_with<TextBoxOptions, _DEFINETEXTBOX>},
    {"DATEPICK", define_with<DatePickOptions, _DEFINEDATEPICK>},
};

// The main window is defined first so that the missing "Ghost" is the one thing wrong with the
// call.
void control_window_missing(const ControlKind& k) {
  define_main();
  k.define("Ctl", "Ghost");
}

// The second definition differs from the first in letter case alone, for the control and for the
// window, so the case also checks that both names are matched without regard to case. The expected
// text quotes the second spelling: "DUP" and "main".
void control_name_taken(const ControlKind& k) {
  define_main();
  k.define("Dup", "Main");
  k.define("DUP", "main");
}

// Builds the list of named actions a child process can be asked to run. A test passes the name to
// run_child, and the action of that name then runs in the child. An action for a fatal error ends
// at the misuse, so what it would need afterwards, such as an _ENDWINDOW, is often left out.
std::vector<ChildScenario> make_scenarios() {
  std::vector<ChildScenario> s;
  // Holds a reference to the local list, so it may be used only while this function runs and must
  // not be captured by a scenario.
  auto add = [&s](const std::string& name, std::function<void()> run) {
    s.push_back({name, std::move(run)});
  };
  // ---- window definition
  add("define_before_main", [] { define_standard("Early"); });
  add("modal_before_main", [] { define_modal("Early"); });
  // The two names differ, so it is the second main flag that is refused, not a repeated name.
  add("second_main", [] {
    define_main("First");
    define_main("Second");
  });
  add("main_and_child", [] {
    WindowOptions o = window("Main", true);
    o.child = true;
    _DEFINEWINDOW(o);
  });
  add("main_no_auto_release", [] {
    WindowOptions o = window("Main", true);
    o.auto_release = false;
    _DEFINEWINDOW(o);
  });
  // "Main" exists and the panel flag is left unset, so the refusal is about giving a panel parent
  // to a window that is not a panel.
  add("panel_parent_without_panel", [] {
    define_main();
    WindowOptions o = window("Side");
    o.panel_parent = "Main";
    _DEFINEWINDOW(o);
  });
  // The first definition is deliberately left open. "Inner" lacks the panel flag; with it, a
  // nested definition is accepted, as activate_panel and release_panel rely on.
  add("window_inside_definition", [] {
    _DEFINEWINDOW(window("Main", true));
    _DEFINEWINDOW(window("Inner"));
  });
  add("modal_inside_definition", [] {
    _DEFINEWINDOW(window("Main", true));
    _DEFINEMODALWINDOW(window("Inner"));
  });
  // The names differ only in case and must still collide. The message quotes the later spelling,
  // here WIN_1 and in the modal case below win_1.
  add("window_defined_twice", [] {
    define_main();
    define_standard("Win_1");
    define_standard("WIN_1");
  });
  add("modal_defined_twice", [] {
    define_main();
    define_modal("Win_1");
    define_modal("win_1");
  });
  add("notify_icon_not_main", [] {
    define_main();
    WindowOptions o = window("Side");
    o.notify_icon = "tray.ico";
    _DEFINEWINDOW(o);
  });
  add("virtual_height", [] {
    WindowOptions o = window("Main", true);
    // Equal to the window's height of 200, the boundary case: the virtual height has to be
    // greater, so 200 against 200 is refused.
    o.virtual_height = 200;
    _DEFINEWINDOW(o);
  });
  add("virtual_width", [] {
    WindowOptions o = window("Main", true);
    // Clearly below the window's width of 300, whereas the height case above tests equality.
    o.virtual_width = 100;
    _DEFINEWINDOW(o);
  });
  // ---- controls and menus
  for (const ControlKind& k : kControlKinds) {
    // `k` refers to an element of kControlKinds, which has static storage, so the stored action
    // may use the reference after the loop has ended.
    add(std::string("missing_window_") + k.kind, [&k] { control_window_missing(k); });
    add(std::string("name_taken_") + k.kind, [&k] { control_name_taken(k); });
  }
  // The plain item before the popup shows that the menu itself is accepted; the fatal error must
  // come from _DEFINEMENUPOPUP, as the table's origin for this case says.
  add("context_menu_popup", [] {
    _DEFINEWINDOW(window("Main", true));
    _DEFINECONTEXTMENU();
    _DEFINEMENUITEM("Item", nullptr);
    _DEFINEMENUPOPUP("Sub");
  });
  // ---- property and method dispatch
  add("get_window_property_undefined", [] {
    define_main("Form_1");
    GETPROPERTY("Nowhere", "TITLE");
  });
  // The window exists here, so the lookup gets past it and the text names the control together
  // with its window.
  add("get_control_property_undefined", [] {
    define_main("Form_1");
    GETPROPERTY("Form_1", "browse_9", "VALUE");
  });
  add("set_control_property_undefined", [] {
    define_main("Form_1");
    SETPROPERTY("Form_1", "Edit_9", "VALUE", Value::character("x"));
  });
  // Uses the form with an item index. The missing control has to be reported with the same text as
  // for a plain property.
  add("item_of_undefined_control", [] {
    define_main("Form_1");
    GETPROPERTY("Form_1", "combo_9", "ITEM", 1);
  });
  add("window_method_undefined", [] {
    define_main("Form_1");
    DOMETHOD("Win_1", "RELEASE");
  });
  add("control_method_undefined", [] {
    define_main("Form_1");
    DOMETHOD("Form_1", "browse_9", "REFRESH");
  });
  // ---- activation
  add("activate_other_first", [] {
    // The main window is defined but missing from the activation list, which is what the expected
    // text complains about.
    define_main();
    define_standard("Other");
    _ACTIVATEWINDOW({"Other"});
  });
  add("activate_definition_open", [] {
    _DEFINEWINDOW(window("Main", true));
    _ACTIVATEWINDOW({"Main"});
  });
  add("activate_undefined", [] {
    define_main();
    // The undefined name comes second, after a valid one, so every name in the list has to be
    // checked and not just the first. The expected text names Ghost.
    _ACTIVATEWINDOW({"Main", "Ghost"});
  });
  // The step runs from the loop of the first activation, so "Main" is already active when it is
  // activated again.
  add("main_already_active", [] { in_main_loop([] { _ACTIVATEWINDOW({"Main"}); }); });
  add("window_already_active", [] {
    in_main_loop([] {
      define_standard("Other");
      // Queued before the first activation of "Other", so that it is waiting when the window
      // becomes active and then repeats the activation.
      when_active("Other", [] { _ACTIVATEWINDOW({"Other"}); });
      _ACTIVATEWINDOW({"Other"});
    });
  });
  // The panel is defined inside the still open definition of "Host", so the first _ENDWINDOW
  // closes the panel and the second closes the host. Swapping or dropping one would leave a
  // definition open and lead to a different error.
  add("activate_panel", [] {
    in_main_loop([] {
      _DEFINEWINDOW(window("Host"));
      WindowOptions panel = window("Pan");
      panel.panel = true;
      _DEFINEWINDOW(panel);
      _ENDWINDOW();
      _ENDWINDOW();
      _ACTIVATEWINDOW({"Pan"});
    });
  });
  // "Other" is defined beforehand, so the refusal comes from the active modal window and not from
  // an unknown name. The second activation is queued first because it must run while "Dialog" is
  // open.
  add("non_modal_while_modal", [] {
    in_main_loop([] {
      define_standard("Other");
      define_modal("Dialog");
      when_active("Dialog", [] { _ACTIVATEWINDOW({"Other"}); });
      _ACTIVATEWINDOW({"Dialog"});
    });
  });
  // Two steps lead to the misuse: the queued step releases the active dialog, and the dialog's
  // release action then activates another window. The origin checked is therefore _ACTIVATEWINDOW,
  // although the chain began with a release.
  add("activate_in_release", [] {
    in_main_loop([] {
      define_standard("Other");
      define_modal("Dialog", [] { _ACTIVATEWINDOW({"Other"}); });
      when_active("Dialog", [] { DOMETHOD("Dialog", "RELEASE"); });
      _ACTIVATEWINDOW({"Dialog"});
    });
  });
  add("activate_in_got_focus", [] {
    in_main_loop([] {
      define_standard("Third");
      WindowOptions o = window("Other");
      o.got_focus = [] { _ACTIVATEWINDOW({"Third"}); };
      define_standard("Other", &o);
      // Gives "Other" the focus explicitly, so its handler does not depend on the activation alone
      // doing so. The handle is looked up when the step runs, not when it is queued.
      later([] { SetFocus(GETFORMHANDLE("Other")); });
      _ACTIVATEWINDOW({"Other"});
    });
  });
  // Written out instead of using in_main_loop because the handler must be in the main window's
  // options when it is defined. Opening the modal dialog takes the focus from "Main" and triggers
  // it; "Third" is defined before that, so the handler has a valid target.
  add("activate_in_lost_focus", [] {
    WindowOptions main = window("Main", true);
    main.lost_focus = [] { _ACTIVATEWINDOW({"Third"}); };
    _DEFINEWINDOW(main);
    _ENDWINDOW();
    when_active(kWaitWindowName, [] {
      define_standard("Third");
      define_modal("Dialog");
      _ACTIVATEWINDOW({"Dialog"});
    });
    _ACTIVATEWINDOW({"Main"});
  });
  // ---- release and hide
  add("release_undefined", [] { in_main_loop([] { _RELEASEWINDOW("Ghost"); }); });
  // The window is defined but was not activated, which separates this case from release_undefined.
  // The call goes through DOMETHOD, yet the origin expected is _RELEASEWINDOW, the operation that
  // finds the misuse.
  add("release_not_active", [] {
    in_main_loop([] {
      define_modal("Win_1");
      DOMETHOD("Win_1", "RELEASE");
    });
  });
  // The first release comes from the queued step and is legal; the one requested by the release
  // action, for the same window, is the misuse.
  add("release_in_own_release", [] {
    in_main_loop([] {
      define_modal("Dialog", [] { DOMETHOD("Dialog", "RELEASE"); });
      when_active("Dialog", [] { DOMETHOD("Dialog", "RELEASE"); });
      _ACTIVATEWINDOW({"Dialog"});
    });
  });
  // Same text as release_in_own_release, reached by its other half: the window released from the
  // action is the main one, not the dialog itself.
  add("release_main_in_release", [] {
    in_main_loop([] {
      define_modal("Dialog", [] { DOMETHOD("Main", "RELEASE"); });
      when_active("Dialog", [] { DOMETHOD("Dialog", "RELEASE"); });
      _ACTIVATEWINDOW({"Dialog"});
    });
  });
  // The text is shared with the two cases above, but the origin must be RELEASEALLWINDOWS, so this
  // operation has to make the check itself.
  add("release_all_in_release", [] {
    in_main_loop([] {
      define_modal("Dialog", [] { RELEASEALLWINDOWS(); });
      when_active("Dialog", [] { DOMETHOD("Dialog", "RELEASE"); });
      _ACTIVATEWINDOW({"Dialog"});
    });
  });
  add("release_panel", [] {
    in_main_loop([] {
      _DEFINEWINDOW(window("Host"));
      WindowOptions panel = window("Pan");
      panel.panel = true;
      _DEFINEWINDOW(panel);
      _ENDWINDOW();
      _ENDWINDOW();
      // Waits for the host, because a panel is activated through its parent and not by a call of
      // its own.
      when_active("Host", [] { DOMETHOD("Pan", "RELEASE"); });
      _ACTIVATEWINDOW({"Host"});
    });
  });
  // Both steps are queued before "Outer" opens. The first opens "Inner" on top of it, and the
  // second then tries to release the window underneath.
  add("release_non_top_modal", [] {
    in_main_loop([] {
      define_modal("Outer");
      define_modal("Inner");
      when_active("Outer", [] { _ACTIVATEWINDOW({"Inner"}); });
      when_active("Inner", [] { DOMETHOD("Outer", "RELEASE"); });
      _ACTIVATEWINDOW({"Outer"});
    });
  });
  add("hide_non_top_modal", [] {
    in_main_loop([] {
      define_modal("Outer");
      define_modal("Inner");
      when_active("Outer", [] { _ACTIVATEWINDOW({"Inner"}); });
      // HIDE instead of RELEASE on the lower of two modal windows; the check is expected in
      // _HIDEWINDOW, with its own text.
      when_active("Inner", [] { DOMETHOD("Outer", "HIDE"); });
      _ACTIVATEWINDOW({"Outer"});
    });
  });
  // ---- the end of the program: release actions of the active windows,
  // every table closed, exit code 0
  auto program_end = [](bool by_close_box) {
    // Stands for an open table, so that closing the tables leaves a line in the trace.
    storage::install_area(1, std::make_unique<TracingArea>());
    WindowOptions main = window("Main", true);
    main.release = [] { trace("main released"); };
    _DEFINEWINDOW(main);
    // A control that tells when it is erased, as the destruction of its
    // window would do: the end of the program destroys nothing.
    ControlKindHooks hooks;
    // If the control were erased, this line would enter the trace and break the exact comparison
    // in ProgramEnd.
    hooks.erase = [](int) { trace("control erased"); };
    register_control_kind("WATCHED", hooks);
    detail::register_control("WATCHED", "Watched", "Main", nullptr, 0, 0, 0, 0);
    _ENDWINDOW();
    // Defined but not activated. Its release action must not run, so "idle released" must be
    // absent from the trace.
    WindowOptions idle = window("Idle");
    idle.release = [] { trace("idle released"); };
    define_standard("Idle", &idle);
    WindowOptions other = window("Other");
    other.release = [] { trace("other released"); };
    define_standard("Other", &other);
    // First link of the chain: once the main loop runs, "Other" is activated, and its becoming
    // active starts the step that ends the program. Both are queued before "Main" is activated.
    when_active(kWaitWindowName, [] { _ACTIVATEWINDOW({"Other"}); });
    when_active("Other", [by_close_box] {
      if (by_close_box) {
        // The command a click on the close box produces, sent directly so that no mouse input is
        // needed.
        SendMessageA(GETFORMHANDLE("Main"), WM_SYSCOMMAND, SC_CLOSE, 0);
      } else {
        DOMETHOD("Main", "RELEASE");
      }
    });
    _ACTIVATEWINDOW({"Main"});
  };
  // Captured by copy, since program_end is local to make_scenarios and is gone by the time the
  // scenario runs.
  add("close_main_window", [program_end] { program_end(true); });
  // A window the platform refuses: its class is named after it, and class
  // names have at most 255 characters. The box "Error!" is read and answered.
  add("window_registration_fails", [] {
    storage::install_area(1, std::make_unique<TracingArea>());
    // Queued before the definition because the box appears during define_main and waits for an
    // answer. #32770 is the window class of standard dialogs and message boxes.
    later_when([] { return find_thread_window("#32770", "Error!") != nullptr; },
               [] {
                 HWND box = find_thread_window("#32770", "Error!");
                 trace("box: " + look_at(box).text);
                 // Posted, not sent, so the step finishes before the box handles the answer. The
                 // text has been traced by then, while the box still exists.
                 PostMessageA(box, WM_COMMAND, IDOK, 0);
               });
    // 300 characters exceed the limit of 255, so registering the class fails.
    define_main(std::string(300, 'W'));
  });
  // The layer's own stop box for a fatal error: what it shows, then OK.
  add("layer_stop_box", [] {
    install_window_layer();
    define_main();
    // The watcher has to be in place before the misuse, since the box is modal and blocks
    // GETPROPERTY until it is answered.
    later_when([] { return find_thread_window("#32770", "Program Error") != nullptr; },
               [] {
                 HWND box = find_thread_window("#32770", "Program Error");
                 BoxView view = look_at(box);
                 trace("text: " + view.text);
                 trace(std::string("error icon: ") +
                       (view.icon == LoadIconA(nullptr, IDI_ERROR) ? "yes" : "no"));
                 trace(std::string("topmost: ") + (view.topmost ? "yes" : "no"));
                 PostMessageA(box, WM_COMMAND, IDOK, 0);
               });
    // Only "Main" is defined, so Form_9 is unknown and this call raises the fatal error.
    GETPROPERTY("Form_9", "TITLE");
  });
  add("release_main_window", [program_end] { program_end(false); });
  return s;
}

struct FatalCase {
  const char* scenario;
  // Compared character by character, including capitals and the final period: the missing window
  // text ends in "terminated" for LABEL but in "terminated." for TEXT.
  const char* text;
  const char* origin;  // the layer's operation that detected the misuse
};

// One row for each parameterized test. The scenario must match a name added in make_scenarios, or
// the child ends with exit code 9. Scenarios that end without a misuse, or check the boxes
// themselves, have tests of their own below and are not listed.
const FatalCase kFatalCases[] = {
    {"define_before_main", "Main Window Not Defined. Program Terminated", "_DEFINEWINDOW"},
    {"modal_before_main", "Main Window Not Defined. Program Terminated", "_DEFINEMODALWINDOW"},
    {"second_main", "Main Window Already Defined. Program Terminated", "_DEFINEWINDOW"},
    {"main_and_child", "Child and Main Clauses Can't Be Used Simultaneously. Program Terminated",
     "_DEFINEWINDOW"},
    {"main_no_auto_release",
     "NOAUTORELEASE and MAIN Clauses Can't Be Used Simultaneously. Program Terminated",
     "_DEFINEWINDOW"},
    {"panel_parent_without_panel",
     "Parent can be specified only for Panel windows. Program Terminated", "_DEFINEWINDOW"},
    {"window_inside_definition",
     "Only Panel windows can be defined inside a DEFINE WINDOW...END WINDOW structure. Program "
     "Terminated",
     "_DEFINEWINDOW"},
    {"modal_inside_definition",
     "Only Panel windows can be defined inside a DEFINE WINDOW...END WINDOW structure. Program "
     "Terminated",
     "_DEFINEMODALWINDOW"},
    {"window_defined_twice", "Window: WIN_1 already defined. Program Terminated", "_DEFINEWINDOW"},
    {"modal_defined_twice", "Window: win_1 already defined. Program Terminated",
     "_DEFINEMODALWINDOW"},
    {"notify_icon_not_main", "Notification Icon Allowed Only in Main Window. Program Terminated",
     "_DEFINEWINDOW"},
    {"virtual_height",
     "DEFINE WINDOW: Virtual Height Must Be Greater Than Height. Program Terminated",
     "_DEFINEWINDOW"},
    {"virtual_width", "DEFINE WINDOW: Virtual Width Must Be Greater Than Width. Program Terminated",
     "_DEFINEWINDOW"},
    {"missing_window_LABEL", "Window: Ghost is not defined. Program terminated", "_DEFINELABEL"},
    {"missing_window_COMBO", "Window: Ghost is not defined. Program terminated", "_DEFINECOMBO"},
    {"missing_window_BUTTON", "Window: Ghost is not defined. Program terminated", "_DEFINEBUTTON"},
    {"missing_window_FRAME", "Window: Ghost is not defined. Program terminated", "_BEGINFRAME"},
    {"missing_window_TEXT", "Window: Ghost is not defined. Program terminated.", "_DEFINETEXTBOX"},
    {"missing_window_DATEPICK", "Window: Ghost is not defined. Program terminated",
     "_DEFINEDATEPICK"},
    {"name_taken_LABEL", "Control: DUP Of main Already defined. Program Terminated",
     "_DEFINELABEL"},
    {"name_taken_COMBO", "Control: DUP Of main Already defined. Program Terminated",
     "_DEFINECOMBO"},
    {"name_taken_BUTTON", "Control: DUP Of main Already defined. Program Terminated",
     "_DEFINEBUTTON"},
    {"name_taken_FRAME", "Control: DUP Of main Already defined. Program Terminated", "_BEGINFRAME"},
    {"name_taken_TEXT", "Control: DUP of main already defined. Program Terminated.",
     "_DEFINETEXTBOX"},
    {"name_taken_DATEPICK", "Control: DUP Of main Already defined. Program terminated",
     "_DEFINEDATEPICK"},
    {"context_menu_popup",
     "Context/DropDown/Notify Menus Does Not Support SubMenus. Program Terminated",
     "_DEFINEMENUPOPUP"},
    {"get_window_property_undefined", "Window: Nowhere is not defined. Program terminated",
     "GETPROPERTY"},
    {"get_control_property_undefined",
     "Control: browse_9 Of Form_1 Not defined. Program Terminated", "GETPROPERTY"},
    {"set_control_property_undefined", "Control: Edit_9 Of Form_1 Not defined. Program Terminated",
     "SETPROPERTY"},
    {"item_of_undefined_control", "Control: combo_9 Of Form_1 Not defined. Program Terminated",
     "GETPROPERTY"},
    {"window_method_undefined", "Window: Win_1 is not defined. Program terminated", "DOMETHOD"},
    {"control_method_undefined", "Control: browse_9 Of Form_1 Not defined. Program Terminated",
     "DOMETHOD"},
    {"activate_other_first",
     "ACTIVATE WINDOW: Main Window Must be Activated In First ACTIVATE WINDOW Command. Program "
     "terminated",
     "_ACTIVATEWINDOW"},
    {"activate_definition_open",
     "ACTIVATE WINDOW: DEFINE WINDOW Structure is not closed. Program terminated",
     "_ACTIVATEWINDOW"},
    {"activate_undefined", "Window: Ghost is not defined. Program terminated", "_ACTIVATEWINDOW"},
    {"main_already_active", "ACTIVATE WINDOW: Main Window Already Active. Program terminated",
     "_ACTIVATEWINDOW"},
    {"window_already_active", "Window: Other already active. Program terminated",
     "_ACTIVATEWINDOW"},
    {"activate_panel",
     "Panel Windows can't be explicity activated (They are activated via its parent). Program "
     "terminated",
     "_ACTIVATEWINDOW"},
    {"non_modal_while_modal",
     "Non Modal WIndows can't be activated when a modal window is active. Other Program "
     "Terminated",
     "_ACTIVATEWINDOW"},
    {"activate_in_release",
     "ACTIVATE WINDOW: activate windows within an 'on release' window procedure is not allowed. "
     "Program terminated",
     "_ACTIVATEWINDOW"},
    {"activate_in_got_focus",
     "ACTIVATE WINDOW / Activate(): Not allowed in window's GOTFOCUS event procedure. Program "
     "terminated",
     "_ACTIVATEWINDOW"},
    {"activate_in_lost_focus",
     "ACTIVATE WINDOW / Activate(): Not allowed in window's LOSTFOCUS event procedure. Program "
     "terminated",
     "_ACTIVATEWINDOW"},
    {"release_undefined", "Window: Ghost is not defined. Program terminated", "_RELEASEWINDOW"},
    {"release_not_active", "Window: Win_1 is not active. Program terminated", "_RELEASEWINDOW"},
    {"release_in_own_release",
     "Release a window in its own 'on release' procedure or release the main window in any 'on "
     "release' procedure is not allowed. Program terminated",
     "_RELEASEWINDOW"},
    {"release_main_in_release",
     "Release a window in its own 'on release' procedure or release the main window in any 'on "
     "release' procedure is not allowed. Program terminated",
     "_RELEASEWINDOW"},
    {"release_all_in_release",
     "Release a window in its own 'on release' procedure or release the main window in any 'on "
     "release' procedure is not allowed. Program terminated",
     "RELEASEALLWINDOWS"},
    {"release_panel",
     "Release a 'Panel' window is not allowed (It is released via its parent). Program terminated",
     "_RELEASEWINDOW"},
    {"release_non_top_modal", "Non top modal windows can't be released. Program terminated",
     "_RELEASEWINDOW"},
    {"hide_non_top_modal", "Non top modal windows can't be hide. Program terminated",
     "_HIDEWINDOW"},
};

class FatalError : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalError, LogsShowsAndEndsWithExitCodeZero) {
  // Every check is an EXPECT, so one run reports mismatches in the exit code, the log and the box
  // together.
  const FatalCase& c = GetParam();
  ChildResult child = run_child(c.scenario);
  EXPECT_EQ(child.exit_code, 0u) << "7: no fatal error; 8: loop ended; 9: unknown scenario";
  // The log entry: date line, version line, the text, the call lines, the
  // separator.
  const std::string text = c.text;
  // The match starts at the line break that ends the date line, so the date itself, which changes
  // from run to run, is not compared.
  EXPECT_NE(
      child.log.find("<BR>\r\nError: " + errors::VEXAVERSION() + "<BR>\r\n" + text + "<BR>\r\n"),
      std::string::npos)
      << child.log;
  // Stops at the opening parenthesis, which ends the name exactly and leaves the rest of the call
  // line unchecked. The log may hold this line anywhere; the box check below is stricter and
  // requires it to be the first call line.
  EXPECT_NE(child.log.find("Called from " + std::string(c.origin) + "("), std::string::npos)
      << child.log;
  EXPECT_TRUE(child.log.ends_with("<HR>\r\n")) << child.log;
  // The box: version, text, then the call lines, innermost first.
  const std::string box_start =
      errors::VEXAVERSION() + "\r\n" + text + "\r\n\r\nCalled from " + c.origin + "(";
  EXPECT_TRUE(child.box_text.starts_with(box_start)) << child.box_text;
}

// GoogleTest needs parameter names that are unique and made of letters, digits and underscores, so
// scenario names must keep to that. A single case can then be picked by its name.
INSTANTIATE_TEST_SUITE_P(Layer, FatalError, testing::ValuesIn(kFatalCases),
                         [](const testing::TestParamInfo<FatalCase>& param) {
                           return std::string(param.param.scenario);
                         });

// Closing the main window (its close box, or its release on request) runs the
// release actions of the active windows only, in table order, closes every
// table and ends the process with exit code 0, without an error.
TEST(ProgramEnd, RunsReleaseActionsClosesTablesAndExitsWithZero) {
  for (const char* scenario : {"close_main_window", "release_main_window"}) {
    SCOPED_TRACE(scenario);
    ChildResult child = run_child(scenario);
    EXPECT_EQ(child.exit_code, 0u);
    // An exact comparison, so it also proves absences: neither "idle released" nor "control
    // erased" may appear. "Main" comes before "Other" because it was defined first, even though
    // "Other" was activated later.
    EXPECT_EQ(child.trace, "main released\nother released\narea closed\n");
    // An empty log and no box text distinguish a normal end from a fatal error, which also exits
    // with 0.
    EXPECT_EQ(child.log, "");
    EXPECT_EQ(child.box_text, "");
  }
}

// A window the platform refuses ends the program after the box "Error!".
// Wine refuses windows and that box alike while it has no desktop, which
// ended the program with exit code 0, without a window and without a word; so
// the failure is logged before the box, and the tables are closed as at every
// other end.
TEST(ProgramEnd, WindowThePlatformRefusesIsLoggedAndTablesClosedBeforeTheBox) {
  ChildResult child = run_child("window_registration_fails");
  EXPECT_EQ(child.exit_code, 0u);
  // The order is the point: the area is closed before the box is read, so the tables do not depend
  // on the box being shown or answered.
  EXPECT_EQ(child.trace, "area closed\nbox: Window Registration Failed!\n");
  // No particular operation is expected after "Called from", unlike in the fatal cases.
  EXPECT_NE(child.log.find("<BR>\r\nError: " + errors::VEXAVERSION() +
                           "<BR>\r\nWindow Registration Failed!<BR>\r\nCalled from "),
            std::string::npos)
      << child.log;
  EXPECT_TRUE(child.log.ends_with("<HR>\r\n")) << child.log;
}

// With the layer linked in, the error handler's stop box is C_MSGSTOP: a
// system-modal box with the error icon, titled "Program Error".
TEST(StopBox, FatalErrorIsShownInTheLayersStopBox) {
  ChildResult child = run_child("layer_stop_box");
  EXPECT_EQ(child.exit_code, 0u);
  const std::string text = "text: " + errors::VEXAVERSION() + "\r\n" +
                           "Window: Form_9 is not defined. Program terminated\r\n\r\n" +
                           "Called from GETPROPERTY(";
  // Only the start is compared, because the rest of the call lines depends on where the calls were
  // made.
  EXPECT_TRUE(child.trace.starts_with(text)) << child.trace;
  // The leading line break ties the icon line to the start of a trace line, and both lines must
  // follow each other directly.
  EXPECT_NE(child.trace.find("\nerror icon: yes\ntopmost: yes\n"), std::string::npos)
      << child.trace;
}

}  // namespace

const std::vector<ChildScenario>& child_scenarios() {
  // Built once, on the first call, and kept until the process ends, so the returned reference and
  // the actions in it stay valid for callers.
  static const std::vector<ChildScenario> scenarios = make_scenarios();
  return scenarios;
}

}  // namespace vardello::ui::test
