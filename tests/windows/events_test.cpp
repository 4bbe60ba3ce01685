// Event dispatch and the life of windows: modal windows and their owners, the
// interactive-close veto and the close modes, release through SC_CLOSE, the
// event-info stack, buttons, menus, Enter on the focused control, the context
// menu, mouse actions and the refresh of data controls at activation.
#include <gtest/gtest.h>

#include "harness.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

// Looks the handle up by name on each call, so no test keeps a handle of its own that could go
// stale.
HWND main_window() { return GETFORMHANDLE(kMainWindow); }

// The options name no parent window, so each call stands between a window's definition and its
// _ENDWINDOW. A null `enter` leaves the box without an Enter action.
void define_text_box(const std::string& name, int col, int row, const std::string& value = "",
                     Action enter = nullptr) {
  TextBoxOptions o;
  o.name = name;
  o.col = col;
  o.row = row;
  o.value = value;
  o.enter = std::move(enter);
  _DEFINETEXTBOX(o);
}

// The name doubles as the caption. A null action is accepted, for tests that need the button only
// as a control.
void define_button(const std::string& name, int col, int row, Action action) {
  ButtonOptions o;
  o.name = name;
  o.col = col;
  o.row = row;
  o.caption = name;
  o.action = std::move(action);
  _DEFINEBUTTON(o);
}

// The order of `steps` is the proof of blocking: "open" and "released" are added from inside the
// ACTIVATE call, "after activation" only once it has returned. An activation that did not wait
// would put the last entry first.
TEST(Events, ModalWindowBlocksItsOpenerUntilItIsDestroyed) {
  std::vector<std::string> steps;
  _DEFINEMODALWINDOW(modal_options("Blocker"));
  define_text_box("Text", 10, 10);
  _ENDWINDOW();
  const HWND blocker = GETFORMHANDLE("Blocker");
  const HWND wait = GETFORMHANDLE(kWaitWindowName);
  // The step has to be queued before ACTIVATE, which does not return while the window lives. It
  // may capture the test's locals by reference for the same reason: they stay alive as long as the
  // activation blocks.
  later_when([] { return _ISWINDOWACTIVE("Blocker"); },
             [&] {
               steps.push_back("open");
               EXPECT_FALSE(IsWindowEnabled(main_window()));
               // The wait window is disabled too, so the modal window shuts out more than its
               // owner.
               EXPECT_FALSE(IsWindowEnabled(wait));
               EXPECT_TRUE(IsWindowEnabled(blocker));
               EXPECT_TRUE(IsWindowVisible(blocker));
               EXPECT_TRUE(state().modal_active);
               EXPECT_EQ(state().top_modal, blocker);
               // The owner is checked twice, in the layer's own record and as the system knows it,
               // since the two are kept separately and must agree.
               EXPECT_EQ(window_at(GETFORMINDEX("Blocker")).owner, main_window());
               EXPECT_EQ(GetWindow(blocker, GW_OWNER), main_window());
               DOMETHOD("Blocker", "RELEASE");
               // The release is synchronous: the window is gone here already.
               EXPECT_FALSE(IsWindow(blocker));
               steps.push_back("released");
             });
  DOMETHOD("Blocker", "ACTIVATE");
  steps.push_back("after activation");
  EXPECT_EQ(steps, (std::vector<std::string>{"open", "released", "after activation"}));
  EXPECT_TRUE(IsWindowEnabled(main_window()));
  EXPECT_TRUE(IsWindowEnabled(wait));
  EXPECT_FALSE(state().modal_active);
  // With no other modal window beneath it, the release leaves no top modal at all. The nested case
  // further down hands the place to the outer window instead.
  EXPECT_EQ(state().top_modal, nullptr);
  EXPECT_EQ(GetActiveWindow(), main_window());
}

TEST(Events, WindowsActivatedTogetherEndTheirLoopWithTheLastOfThem) {
  // Static: should the loop end early, the steps still find them.
  static std::vector<std::string> steps;
  static int id = 0;
  // The statics survive a repeated run of the test in one process, so the list is emptied first.
  steps.clear();
  for (const char* name : {"Pair_A", "Pair_B"}) {
    WindowOptions o = modal_options(name, 250, 150);
    _DEFINEWINDOW(o);
    _ENDWINDOW();
  }
  // Pair_B is the later name in the request, so once it is active both windows have been activated
  // and the counter can be read.
  later_when([] { return _ISWINDOWACTIVE("Pair_B"); },
             [] {
               // Both windows carry the same nonzero activation id, and the counter under that id
               // tells how many of them are still open. It is 2 here, 1 after Pair_A is released,
               // and its entry is gone after Pair_B.
               id = window_at(GETFORMINDEX("Pair_A")).activation_id;
               EXPECT_NE(id, 0);
               EXPECT_EQ(window_at(GETFORMINDEX("Pair_B")).activation_id, id);
               EXPECT_EQ(state().activation_counters[id], 2);
               // The last window of the request has the focus.
               EXPECT_EQ(GetActiveWindow(), GETFORMHANDLE("Pair_B"));
               DOMETHOD("Pair_A", "RELEASE");
               steps.push_back("A released");
               // Pair_B is released in a step of its own, which needs the message loop to turn
               // once more. That shows the loop outlives Pair_A: had it ended at the first
               // release, "returned" would come before "B releasing".
               later([] {
                 EXPECT_EQ(state().activation_counters[id], 1);
                 steps.push_back("B releasing");
                 DOMETHOD("Pair_B", "RELEASE");
               });
             });
  _ACTIVATEWINDOW({"Pair_A", "Pair_B"});
  steps.push_back("returned");
  EXPECT_EQ(steps, (std::vector<std::string>{"A released", "B releasing", "returned"}));
  // The entry must be removed, not just brought down to zero. Asking with count() does not create
  // it, as indexing a map would.
  EXPECT_EQ(state().activation_counters.count(id), 0u);
  EXPECT_FALSE(_ISWINDOWDEFINED("Pair_A"));
  EXPECT_FALSE(_ISWINDOWDEFINED("Pair_B"));
}

// An action that releases its modal window and then dispatches the queued
// messages (a plain box, the wait window) must leave the quit message of the
// window's destruction to the window's loop, or its opener never goes on.
TEST(Events, DispatchingQueuedMessagesLeavesTheQuitOfAReleasedModalWindow) {
  // Static because the watchdog's step can still be waiting when the test body has ended, and it
  // reads this flag then.
  static bool returned = false;
  returned = false;
  _DEFINEMODALWINDOW(modal_options("Quitter"));
  _ENDWINDOW();
  later_when([] { return _ISWINDOWACTIVE("Quitter"); },
             [] {
               // The release comes first, so that the quit is already pending when the calls after
               // it dispatch messages. In the other order they would have nothing to swallow.
               DOMETHOD("Quitter", "RELEASE");
               PROCESSMESSAGES();
               WAITWINDOW("Working", Value::logical(true));
               WAITWINDOW();
             });
  // A watchdog, so that the failure does not hang the run.
  const DWORD deadline = GetTickCount() + 5000;
  // The condition holds in two cases, the normal return and five seconds gone by, and the step
  // tells them apart by `returned`. Only in the second does it report a failure and post a quit,
  // which lets the stuck loop end and the run go on.
  later_when([deadline] { return returned || GetTickCount() > deadline; },
             [] {
               if (returned) return;
               ADD_FAILURE() << "the modal loop did not end";
               PostQuitMessage(0);
             });
  _ACTIVATEWINDOW({"Quitter"});
  // Lets the watchdog go: its condition holds from here on and its step then returns at once,
  // without waiting for the deadline.
  returned = true;
  EXPECT_FALSE(_ISWINDOWDEFINED("Quitter"));
}

TEST(Events, NestedModalWindowHandsTheModalStateBackToItsOwner) {
  _DEFINEMODALWINDOW(modal_options("Outer"));
  define_text_box("Text", 10, 10);
  _ENDWINDOW();
  // The expectations on the inner window sit in a step, so a step that never ran would pass
  // unnoticed without this flag.
  bool inner_ran = false;
  run_modal("Outer", [&] {
    const HWND outer = GETFORMHANDLE("Outer");
    _DEFINEMODALWINDOW(modal_options("Inner", 200, 150));
    _ENDWINDOW();
    run_modal("Inner", [&] {
      inner_ran = true;
      EXPECT_EQ(window_at(GETFORMINDEX("Inner")).owner, outer);
      EXPECT_FALSE(IsWindowEnabled(outer));
      EXPECT_FALSE(IsWindowEnabled(main_window()));
      EXPECT_EQ(state().top_modal, GETFORMHANDLE("Inner"));
    });
    // Closing Inner must undo just one level. Outer is enabled and on top again, while the main
    // window stays disabled because Outer is still modal.
    EXPECT_TRUE(state().modal_active);
    EXPECT_EQ(state().top_modal, outer);
    EXPECT_TRUE(IsWindowEnabled(outer));
    EXPECT_FALSE(IsWindowEnabled(main_window()));
    EXPECT_EQ(GetActiveWindow(), outer);
  });
  EXPECT_TRUE(inner_ran);
  EXPECT_FALSE(state().modal_active);
  EXPECT_TRUE(IsWindowEnabled(main_window()));
}

TEST(Events, InteractiveCloseActionVetoesTheCloseBoxAndTheRelease) {
  // Captured by reference, so that the step can change the answer between two requests without
  // defining the window again.
  bool allow = false;
  int asked = 0, released = 0;
  std::string asked_as, released_as;
  WindowOptions o = modal_options("Veto");
  o.interactive_close = [&] {
    ++asked;
    // The event type is copied while the action runs, because the current event is put back when
    // the action ends.
    asked_as = state().event.event_type;
    return allow;
  };
  o.release = [&] {
    ++released;
    released_as = state().event.event_type;
  };
  _DEFINEMODALWINDOW(o);
  _ENDWINDOW();
  const HWND veto = GETFORMHANDLE("Veto");
  later_when([] { return _ISWINDOWACTIVE("Veto"); },
             [&] {
               // The close box: the platform's SC_CLOSE, then WM_CLOSE.
               SendMessageA(veto, WM_SYSCOMMAND, SC_CLOSE, 0);
               // SendMessageA returns after the close has been handled, so the counters can be
               // read at once. `asked` goes to 1 with the close box, 2 with the refused release
               // and 3 with the granted one, and `released` moves only with the last.
               EXPECT_EQ(asked, 1);
               EXPECT_EQ(released, 0);
               EXPECT_TRUE(IsWindowVisible(veto));
               EXPECT_TRUE(_ISWINDOWACTIVE("Veto"));
               EXPECT_TRUE(state().modal_active);
               EXPECT_FALSE(IsWindowEnabled(main_window()));
               // A window with its own interactive-close action is not also asked about by the
               // standard question box.
               EXPECT_EQ(find_thread_window("#32770", "Close Window"), nullptr);
               // A release on request asks the same action.
               DOMETHOD("Veto", "RELEASE");
               EXPECT_EQ(asked, 2);
               EXPECT_TRUE(IsWindow(veto));
               allow = true;
               DOMETHOD("Veto", "RELEASE");
               EXPECT_EQ(asked, 3);
               EXPECT_EQ(released, 1);
               EXPECT_FALSE(IsWindow(veto));
             });
  _ACTIVATEWINDOW({"Veto"});
  EXPECT_EQ(asked_as, "WINDOW_ONINTERACTIVECLOSE");
  EXPECT_EQ(released_as, "WINDOW_RELEASE");
  // Two refused closes and one completed release must leave the flag down, or later code would
  // believe a release is still running.
  EXPECT_FALSE(state().in_release);
  EXPECT_TRUE(IsWindowEnabled(main_window()));
}

// The action may return a value of any type, and only a logical false counts as a veto. The "zero"
// row shows the difference: integer 0 would be false in C++, yet the window closes and `stayed` is
// false.
TEST(Events, OnlyALogicalFalseFromTheInteractiveCloseActionKeepsTheWindow) {
  struct Case {
    const char* name;
    Value answer;
    bool stays;
  };
  const Case cases[] = {{"false", Value::logical(false), true},
                        {"true", Value::logical(true), false},
                        {"nil", Value(), false},
                        {"zero", Value::integer(0), false},
                        {"text", Value::character("no"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOptions o = modal_options("Answer");
    Value answer = c.answer;
    // The block holds its own copy of the answer, so it does not depend on the loop's variables.
    o.interactive_close = Block([answer] { return answer; });
    _DEFINEMODALWINDOW(o);
    _ENDWINDOW();
    bool stayed = false;
    run_modal("Answer", [&] {
      // The handle is taken before the close, since afterwards the name may no longer lead to a
      // window, while IsWindow can still be asked about the old handle.
      HWND handle = GETFORMHANDLE("Answer");
      SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      stayed = IsWindow(handle) != FALSE;
      if (stayed) {
        // Let the harness close it: the answer is a veto on every request.
        window_at(GETFORMINDEX("Answer")).interactive_close_action = nullptr;
      }
    });
    EXPECT_EQ(stayed, c.stays);
  }
}

// Answers the next box titled `title` with `button` once it appears, and
// records its text.
void answer_box(const std::string& title, int button, std::string* text) {
  // Only queues a step and returns, so the title is captured by value. `text` is kept as a pointer
  // and must outlive the box.
  later_when([title] { return find_thread_window("#32770", title) != nullptr; },
             [title, button, text] {
               HWND box = find_thread_window("#32770", title);
               ASSERT_NE(box, nullptr) << title;
               if (text != nullptr) {
                 // The callback has to be a plain function and cannot capture, so the string
                 // travels through the LPARAM.
                 EnumChildWindows(
                     box,
                     [](HWND child, LPARAM data) -> BOOL {
                       char cls[64] = {};
                       GetClassNameA(child, cls, sizeof cls);
                       std::string t = detail::window_text(child);
                       // Static controls without text, such as one that shows an icon, are passed
                       // over. If several have text, the last one enumerated is kept.
                       if (lstrcmpiA(cls, "Static") == 0 && !t.empty()) {
                         *reinterpret_cast<std::string*>(data) = t;
                       }
                       return TRUE;
                     },
                     reinterpret_cast<LPARAM>(text));
               }
               // Posted, not sent: the box handles the click from its own loop after this step has
               // returned, and by then the text has been read.
               PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
             });
}

TEST(Events, CloseModesRefuseAskOrClose) {
  struct Case {
    int mode;
    const char* box_title;  // "" = no box
    int answer;
    bool stays;
  };
  // Each row is a mode, the box it shows, the button pressed and the outcome. With mode 2, IDNO
  // keeps the window and IDYES lets it close. Mode 3 closes a window like this one without asking.
  const Case cases[] = {{0, "", IDOK, true},  // the stop box has an empty title
                        {1, nullptr, 0, false},
                        {2, "Close Window", IDNO, true},
                        {2, "Close Window", IDYES, false},
                        {3, nullptr, 0, false}};  // asks for the main window only
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    _DEFINEMODALWINDOW(modal_options("Modes"));
    _ENDWINDOW();
    bool stayed = false;
    std::string text;
    run_modal("Modes", [&] {
      // The mode is shared state. It is put back before the step ends, because with mode 0 or 2
      // still set the harness's own close of a window that stayed would be refused or asked about
      // again.
      const int saved = state().interactive_close_mode;
      state().interactive_close_mode = c.mode;
      // A null title means that no box is expected, while an empty one is still a box to answer,
      // as in mode 0. The answer must be queued before SC_CLOSE is sent, since that call does not
      // return until the box is closed.
      if (c.box_title != nullptr) answer_box(c.box_title, c.answer, &text);
      HWND handle = GETFORMHANDLE("Modes");
      SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      stayed = IsWindow(handle) != FALSE;
      state().interactive_close_mode = saved;
    });
    EXPECT_EQ(stayed, c.stays);
    if (c.mode == 0) {
      EXPECT_EQ(text, "Close not allowed");
    }
    if (c.mode == 2) {
      EXPECT_EQ(text, "Are you sure ?");
    }
  }
}

// Hiding and showing must move the modal state along with the visibility. A hidden window that
// stayed modal would leave the main window disabled with nothing on screen to close.
TEST(Events, WindowWithoutAutoReleaseIsOnlyHiddenByAClose) {
  WindowOptions o = modal_options("Keeper");
  o.no_auto_release = true;
  _DEFINEMODALWINDOW(o);
  _ENDWINDOW();
  const HWND keeper = GETFORMHANDLE("Keeper");
  later_when([] { return _ISWINDOWACTIVE("Keeper"); },
             [&] {
               SendMessageA(keeper, WM_SYSCOMMAND, SC_CLOSE, 0);
               EXPECT_TRUE(IsWindow(keeper));
               EXPECT_FALSE(IsWindowVisible(keeper));
               // Hidden: the owner has its input back.
               EXPECT_FALSE(state().modal_active);
               EXPECT_TRUE(IsWindowEnabled(main_window()));
               // The window kept its handle and its definition, so showing it again makes it modal
               // again without a new activation.
               DOMETHOD("Keeper", "SHOW");
               EXPECT_TRUE(IsWindowVisible(keeper));
               EXPECT_TRUE(state().modal_active);
               EXPECT_FALSE(IsWindowEnabled(main_window()));
               DOMETHOD("Keeper", "HIDE");
               EXPECT_FALSE(IsWindowVisible(keeper));
               EXPECT_TRUE(IsWindowEnabled(main_window()));
               // Only its destruction ends its loop.
               DestroyWindow(keeper);
             });
  _ACTIVATEWINDOW({"Keeper"});
  EXPECT_FALSE(_ISWINDOWDEFINED("Keeper"));
}

TEST(Events, EventInfoIsRestoredAfterANestedModalWindow) {
  EventInfo before, inside, after;
  _DEFINEMODALWINDOW(modal_options("Opener"));
  // The event is copied at three moments: before the nested window, inside its init action, and
  // after it has closed. The first and last must match field by field, though the nested window
  // ran actions of its own in between.
  define_button("Open", 10, 10, [&] {
    before = state().event;
    WindowOptions o = modal_options("Nested", 200, 150);
    o.init = [&] { inside = state().event; };
    _DEFINEMODALWINDOW(o);
    _ENDWINDOW();
    run_modal("Nested", [] {});
    after = state().event;
  });
  _ENDWINDOW();
  // Read while Opener still exists, because the index can no longer be looked up by name once the
  // window is released.
  const int open_index = GETCONTROLINDEX("Open", "Opener");
  run_modal("Opener", [] { SendMessageA(GETCONTROLHANDLE("Open", "Opener"), BM_CLICK, 0, 0); });
  EXPECT_EQ(before.source, "C");
  EXPECT_EQ(before.window_name, "Opener");
  EXPECT_EQ(before.control_name, "Open");
  EXPECT_EQ(before.index, open_index);
  EXPECT_EQ(inside.source, "W");
  EXPECT_EQ(inside.event_type, "WINDOW_INIT");
  EXPECT_EQ(inside.window_name, "Nested");
  EXPECT_EQ(inside.control_name, "");
  EXPECT_EQ(after.source, before.source);
  EXPECT_EQ(after.window_name, before.window_name);
  EXPECT_EQ(after.control_name, before.control_name);
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.window_index, before.window_index);
  // Outside every action the current event is the empty one again.
  EXPECT_EQ(state().event.source, "");
  EXPECT_EQ(state().event.index, 0);
}

// Works on the shared state itself, so the stack and the current event are saved first and put
// back at the end. Otherwise later tests would start from the made-up events.
TEST(Events, PoppingAnEmptyEventStackResetsTheCurrentEvent) {
  State& s = state();
  const std::vector<EventInfo> saved = s.event_stack;
  const EventInfo current = s.event;
  s.event_stack.clear();
  s.event = EventInfo{3, "WINDOW_INIT", "W", 3, "Some", ""};
  // The push stores the event with index 3 and the next line overwrites the current one with index
  // 9. The first pop brings 3 back; the second finds the stack empty and must give a blank event,
  // neither failing nor keeping the old one.
  _PUSHEVENTINFO();
  s.event = EventInfo{4, "", "C", 9, "Some", "Ctl"};
  _POPEVENTINFO();
  EXPECT_EQ(s.event.event_type, "WINDOW_INIT");
  EXPECT_EQ(s.event.index, 3);
  _POPEVENTINFO();
  EXPECT_EQ(s.event.event_type, "");
  EXPECT_EQ(s.event.source, "");
  EXPECT_EQ(s.event.window_name, "");
  EXPECT_EQ(s.event.index, 0);
  s.event_stack = saved;
  s.event = current;
}

TEST(Events, ButtonClickFocusesItMakesItDefaultAndRunsItsAction) {
  int clicks = 0;
  _DEFINEMODALWINDOW(modal_options("Buttons"));
  define_text_box("Text", 10, 10);
  // A block that returns a value, unlike the plain actions elsewhere: the 42 must turn up as the
  // last control result.
  define_button("Press", 10, 50, Block([&] {
                  ++clicks;
                  return Value::integer(42);
                }));
  _ENDWINDOW();
  run_modal("Buttons", [&] {
    HWND button = GETCONTROLHANDLE("Press", "Buttons");
    // The text box comes first in the tab order and has the focus, so the later focus check proves
    // that the click moved it.
    EXPECT_NE(GetFocus(), button);
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(GetFocus(), button);
    // The button type is a number in the low bits of the style, not a set of flags, so it is
    // masked out and compared whole.
    EXPECT_EQ(GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    // An assertion, since reading the number below makes sense only for a numeric value. On
    // failure it leaves this step, not the whole test.
    ASSERT_TRUE(state().last_control_result.is_numeric());
    EXPECT_EQ(state().last_control_result.as_numeric().integer, 42);
  });
}

TEST(Events, MenuItemsRunTheirActionsByCommandIdentifier) {
  std::vector<std::string> chosen;
  _DEFINEMODALWINDOW(modal_options("Menus"));
  _DEFINEMAINMENU();
  // Popups nest, and each needs its own _ENDMENUPOPUP: the first closes Inner, the second Outer,
  // and _ENDMENU then closes the menu bar.
  _DEFINEMENUPOPUP("Outer");
  _DEFINEMENUITEM(
      "First", [&] { chosen.push_back("First/" + state().event.control_name); }, "First");
  _DEFINEMENUPOPUP("Inner");
  _DEFINEMENUITEM(
      "Deep", [&] { chosen.push_back("Deep"); }, "Deep");
  _ENDMENUPOPUP();
  _ENDMENUPOPUP();
  _ENDMENU();
  _DEFINECONTEXTMENU();
  _DEFINEMENUITEM(
      "Context", [&] { chosen.push_back("Context"); }, "Context");
  _ENDMENU();
  _ENDWINDOW();
  run_modal("Menus", [&] {
    HWND menus = GETFORMHANDLE("Menus");
    for (const char* item : {"First", "Deep", "Context"}) {
      // A zero high word and a zero LPARAM mark the command as a menu choice. The same path serves
      // a top-level popup, a nested one and the context menu.
      SendMessageA(menus, WM_COMMAND, MAKEWPARAM(GETCONTROLID(item, "Menus"), 0), 0);
    }
    // Code 1 is an accelerator, not a menu choice.
    SendMessageA(menus, WM_COMMAND, MAKEWPARAM(GETCONTROLID("First", "Menus"), 1), 0);
  });
  // Four commands were sent but three entries are expected: the one with code 1 must not run First
  // a second time.
  EXPECT_EQ(chosen, (std::vector<std::string>{"First/First", "Deep", "Context"}));
}

TEST(Events, ContextMenuAppearsAtTheClickAndRunsTheChosenItem) {
  std::vector<std::string> chosen;
  WindowOptions o = modal_options("Context", 300, 200);
  // The window covers 100 to 400 across and 100 to 300 down, so the click at (150, 160) falls
  // inside it.
  o.col = 100;
  o.row = 100;
  _DEFINEMODALWINDOW(o);
  define_text_box("Text", 10, 10);
  _DEFINECONTEXTMENU();
  _DEFINEMENUITEM("One", [&] { chosen.push_back("One"); });
  _DEFINESEPARATOR();
  _DEFINEMENUITEM("Two", [&] { chosen.push_back("Two"); });
  _ENDMENU();
  _ENDWINDOW();
  RECT menu_rect{};
  run_modal("Context", [&] {
    HWND window = GETFORMHANDLE("Context");
    HWND text = GETCONTROLHANDLE("Text", "Context");
    // Inside the menu's own loop: look at it, then choose the first item.
    later_when([] { return find_thread_window("#32768", "") != nullptr; },
               [&] {
                 HWND menu = find_thread_window("#32768", "");
                 ASSERT_NE(menu, nullptr);
                 GetWindowRect(menu, &menu_rect);
                 // A menu opened by a message has no item selected yet: the first Down selects
                 // "One" and Enter chooses it.
                 PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
                 PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
               });
    // WPARAM names the control that was clicked and LPARAM holds screen coordinates, which is why
    // the menu's rectangle can be compared with them directly.
    SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(text), MAKELPARAM(150, 160));
    // The choice can reach the window as a queued command after the menu has closed, so messages
    // are pumped until the action has run.
    EXPECT_TRUE(pump_until([&] { return !chosen.empty(); }));
    EXPECT_EQ(state().context_col, 150);
    EXPECT_EQ(state().context_row, 160);
  });
  EXPECT_EQ(menu_rect.left, 150);
  EXPECT_EQ(menu_rect.top, 160);
  EXPECT_EQ(chosen, (std::vector<std::string>{"One"}));
}

TEST(Events, EnterRunsTheActionOfTheFocusedControl) {
  std::vector<std::string> entered;
  // Builds an action that records its label and the control named by the current event, as in
  // "text@Text". An entry thus shows both which action ran and for which control. `what` is kept
  // as a pointer and is given string literals only.
  auto note = [&entered](const char* what) {
    return Action([&entered, what] {
      entered.push_back(std::string(what) + "@" + state().event.control_name);
    });
  };
  _DEFINEMODALWINDOW(modal_options("Enter", 500, 300));
  define_text_box("Text", 10, 10, "typed", note("text"));
  DatePickOptions date;
  date.name = "Date";
  date.col = 10;
  date.row = 50;
  date.enter = note("date");
  _DEFINEDATEPICK(date);
  ComboOptions combo;
  combo.name = "Combo";
  combo.col = 10;
  combo.row = 90;
  combo.items = {"a", "b"};
  combo.value = 1;
  combo.enter = note("combo");
  _DEFINECOMBO(combo);
  ComboOptions second = combo;
  second.name = "Listed";
  second.row = 130;
  // Listed has no Enter action but gets a double-click action below, and Enter must then run that
  // one, which gives "double@Listed".
  second.enter = nullptr;
  _DEFINECOMBO(second);
  control_at(GETCONTROLINDEX("Listed", "Enter")).double_click_action = note("double");
  _ENDWINDOW();
  std::vector<std::string> kept_focus;
  run_modal("Enter", [&] {
    // One control per step: the key goes through the window's message loop,
    // whose dialog keyboard handling turns Enter into the command (1, 0).
    // Each step first checks that the previous control kept the focus
    // (moving on by Enter is off).
    const std::vector<std::string> names = {"Text", "Date", "Combo", "Listed"};
    auto focus_kept = [&kept_focus](std::size_t i, const std::vector<std::string>& all) {
      if (i > 0 && GetFocus() == GETCONTROLHANDLE(all[i - 1], "Enter")) {
        kept_focus.push_back(all[i - 1]);
      }
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Step i waits until i actions have run, so the keys go out one at a time: step 0 starts at
      // once, step 1 after "text@Text". The index and the names are captured by value because the
      // steps run after this loop has ended.
      later_when([&entered, i] { return entered.size() == i; },
                 [focus_kept, i, names] {
                   focus_kept(i, names);
                   focus_control(GETCONTROLINDEX(names[i], "Enter"));
                   HWND focus = GetFocus();
                   PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
                   PostMessageA(focus, WM_KEYUP, VK_RETURN, 0xC01C0001);
                 });
    }
    // The loop checks each control's focus in the following step, so the fourth needs this extra
    // one, which runs when all four actions have been recorded.
    later_when([&entered, count = names.size()] { return entered.size() == count; },
               [focus_kept, names] { focus_kept(names.size(), names); });
  });
  EXPECT_EQ(entered,
            (std::vector<std::string>{"text@Text", "date@Date", "combo@Combo", "double@Listed"}));
  EXPECT_EQ(kept_focus, (std::vector<std::string>{"Text", "Date", "Combo", "Listed"}));
}

TEST(Events, ActivationRunsInitOnceAndFocusesTheFirstTabStop) {
  int inits = 0;
  std::string init_type;
  WindowOptions o = modal_options("Focus");
  o.init = [&] {
    ++inits;
    init_type = state().event.event_type;
  };
  _DEFINEMODALWINDOW(o);
  LabelOptions label;
  label.name = "Label";
  label.caption = "Name :";
  // The label is defined first but is no tab stop, so the focus must skip it and land on the text
  // box.
  _DEFINELABEL(label);
  define_text_box("Name", 80, 10, "Hello");
  define_button("Ok", 80, 50, nullptr);
  _ENDWINDOW();
  run_modal("Focus", [&] {
    EXPECT_EQ(GetFocus(), GETCONTROLHANDLE("Name", "Focus"));
    // Preset to values that differ from the expected 0 and 5, so a message that was not answered
    // cannot pass. 0 to 5 is the whole of "Hello": focus at activation also selects the text.
    DWORD start = 1, end = 0;
    SendMessageA(GETCONTROLHANDLE("Name", "Focus"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    EXPECT_EQ(GetActiveWindow(), GETFORMHANDLE("Focus"));
  });
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(init_type, "WINDOW_INIT");
}

// A Tab key press posted to `control`, as the keyboard would queue it.
void post_tab(HWND control) {
  // A key message carries the scan code from bit 16 up and the repeat count in the low bits. The
  // release also sets bits 30 and 31, for a key that was down and is now going up.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(VK_TAB, MAPVK_VK_TO_VSC)) << 16;
  PostMessageA(control, WM_KEYDOWN, VK_TAB, scan | 1);
  PostMessageA(control, WM_KEYUP, VK_TAB, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// The message loop gives key messages to the dialog handling of the active
// window: Tab moves the focus between its controls, also after another
// window of the thread (here one of the system's classes, which the layer
// does not handle) has taken the activation and given it back.
TEST(Events, TabMovesTheFocusInTheActiveWindowAfterTheActivationMoves) {
  _DEFINEMODALWINDOW(modal_options("Keys"));
  define_text_box("One", 10, 10);
  define_text_box("Two", 10, 50);
  _ENDWINDOW();
  const HWND keys = GETFORMHANDLE("Keys");
  const HWND one = GETCONTROLHANDLE("One", "Keys");
  const HWND two = GETCONTROLHANDLE("Two", "Keys");
  // The steps run in turn from the window's own message loop; the last one
  // releases the window, which ends the activation below.
  const auto back_to_first = [keys, one] {
    EXPECT_EQ(GetActiveWindow(), keys) << "waited for the window to be active again";
    // The focus is on the second and last box here, so Tab has to wrap round to the first.
    post_tab(GetFocus());
    later_when([one] { return GetFocus() == one; },
               [one] {
                 EXPECT_EQ(GetFocus(), one) << "waited for Tab to focus the first box again";
                 DOMETHOD("Keys", "RELEASE");
               });
  };
  const auto away_and_back = [keys, two, back_to_first] {
    EXPECT_EQ(GetFocus(), two) << "waited for Tab to focus the second box";
    // The popup is owned by the window under test, so destroying it lets the activation go back
    // there.
    HWND popup = CreateWindowExA(0, "STATIC", "Keys popup", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                 keys, nullptr, nullptr, nullptr);
    EXPECT_NE(popup, nullptr);
    SetActiveWindow(popup);
    EXPECT_EQ(GetActiveWindow(), popup);
    DestroyWindow(popup);
    // Waits for the focus as well as the activation, because the next step posts Tab to whatever
    // control has the focus and needs one to be there.
    later_when([keys] { return GetActiveWindow() == keys && GetFocus() != nullptr; },
               back_to_first);
  };
  later_when([] { return _ISWINDOWACTIVE("Keys"); },
             [one, two, away_and_back] {
               EXPECT_EQ(GetFocus(), one);
               post_tab(one);
               later_when([two] { return GetFocus() == two; }, away_and_back);
             });
  _ACTIVATEWINDOW({"Keys"});
  EXPECT_FALSE(_ISWINDOWDEFINED("Keys"));
}

TEST(Events, MouseMessagesRunClickDragAndMoveActions) {
  std::vector<std::string> seen;
  WindowOptions o = modal_options("Mouse");
  o.click = [&] { seen.push_back("click"); };
  o.mouse_drag = [&] { seen.push_back("drag"); };
  o.mouse_move = [&] { seen.push_back("move"); };
  _DEFINEMODALWINDOW(o);
  _ENDWINDOW();
  run_modal("Mouse", [&] {
    HWND window = GETFORMHANDLE("Mouse");
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34));
    EXPECT_EQ(state().mouse_col, 12);
    EXPECT_EQ(state().mouse_row, 34);
    EXPECT_TRUE(state().mouse_left_down);
    // The held button alone turns a move into a drag: the first move, without MK_LBUTTON, is
    // recorded as "move" and this one as "drag". The button release clears the flag and adds no
    // entry, so four messages give three.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(13, 35));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(13, 35));
    EXPECT_FALSE(state().mouse_left_down);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"move", "click", "drag"}));
}

TEST(Events, ActivationRefreshesTheDataControls) {
  // Static so that the hooks can count without capturing anything.
  static int refreshes = 0;
  static int assigned = 0;
  const ControlKindHooks* registered = control_kind_hooks("BROWSE");
  // A copy, not the pointer, because registering the test hooks below replaces what is stored for
  // the kind. If nothing was registered, empty hooks are put back.
  const ControlKindHooks saved = registered != nullptr ? *registered : ControlKindHooks{};
  ControlKindHooks hooks;
  hooks.refresh = [](int) { ++refreshes; };
  hooks.get_value = [](int) { return Value::integer(0); };
  hooks.set_value = [](int, const Value&) { ++assigned; };
  // As the browse's own hooks say: its value is assigned again at activation.
  hooks.value_reassigned_on_activation = true;
  register_control_kind("BROWSE", hooks);
  _DEFINEMODALWINDOW(modal_options("Data"));
  int index = detail::register_control("BROWSE", "Data_1", "Data", nullptr, 0, 0, 0, 0);
  // Gives the control a stored value for the activation to assign again.
  control_at(index).value = Value::integer(7);
  // The control is entered in the window's list of data controls by hand, since it is registered
  // directly and not through a control definition.
  window_at(GETFORMINDEX("Data")).data_controls.push_back(index);
  _ENDWINDOW();
  run_modal("Data", [] {
    EXPECT_EQ(refreshes, 1);
    // The stored value is assigned again after the refresh.
    EXPECT_EQ(assigned, 1);
  });
  // The test kind must not outlive the test.
  register_control_kind("BROWSE", saved);
}

}  // namespace
}  // namespace vardello::ui::test
