// Message boxes (their flags, owner and answers) and the wait window.
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "ui/controls/control_common.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

// The message boxes and the wait window are tested while they are on screen. A message box holds
// its caller until it is answered, so a test first hands later_when a condition and a callback,
// then opens the box; the callback finds it, reads it and presses a button. The wait window is
// shown and hidden through WAITWINDOW and checked by its native state. When that call itself waits
// for input, a second thread supplies the key or mouse press.
HICON system_icon(LPCSTR id) { return id != nullptr ? LoadIconA(nullptr, id) : nullptr; }

TEST(Dialogs, BoxesAreSystemModalWithTheirIconsButtonsAndAnswers) {
  struct Case {
    const char* name;
    // Takes the text first and the title second, and brings the different return types down to an
    // int.
    std::function<int(const std::string&, const std::string&)> show;
    // The button ids in ascending order, which need not be the order on screen: IDCANCEL (2)
    // stands before IDRETRY (4).
    std::vector<int> buttons;
    int default_button;
    // Null for a box without an icon; system_icon then gives a null handle to compare with.
    LPCSTR icon;
    int press;
    // 1 or 0 for functions that answer yes or no, a fixed 0 for those that return nothing, and the
    // pressed button's id, such as IDNO, for C_MSGYESNO and C_MSGYESNO_ID.
    int result;  // what `show` gives back for that press
  };
  auto yes_no = [](const std::string& t, const std::string& h) { return MSGYESNO(t, h) ? 1 : 0; };
  // Where the default is IDNO, the press is IDYES, so the result cannot come from the default
  // button by accident.
  const Case cases[] = {
      {"MSGINFO",
       [](auto& t, auto& h) {
         MSGINFO(t, h);
         return 0;
       },
       {IDOK},
       IDOK,
       IDI_INFORMATION,
       IDOK,
       0},
      {"MSGSTOP",
       [](auto& t, auto& h) {
         MSGSTOP(t, h);
         return 0;
       },
       {IDOK},
       IDOK,
       IDI_ERROR,
       IDOK,
       0},
      {"MSGYESNO yes", yes_no, {IDYES, IDNO}, IDYES, IDI_QUESTION, IDYES, 1},
      {"MSGYESNO no", yes_no, {IDYES, IDNO}, IDYES, IDI_QUESTION, IDNO, 0},
      {"MSGYESNO default no",
       [](auto& t, auto& h) { return MSGYESNO(t, h, true) ? 1 : 0; },
       {IDYES, IDNO},
       IDNO,
       IDI_QUESTION,
       IDYES,
       1},
      {"C_MSGYESNO", C_MSGYESNO, {IDYES, IDNO}, IDYES, IDI_QUESTION, IDNO, IDNO},
      {"C_MSGYESNO_ID", C_MSGYESNO_ID, {IDYES, IDNO}, IDNO, IDI_QUESTION, IDYES, IDYES},
      {"MSGOKCANCEL ok",
       [](auto& t, auto& h) { return MSGOKCANCEL(t, h) ? 1 : 0; },
       {IDOK, IDCANCEL},
       IDOK,
       IDI_QUESTION,
       IDOK,
       1},
      {"MSGOKCANCEL cancel",
       [](auto& t, auto& h) { return MSGOKCANCEL(t, h) ? 1 : 0; },
       {IDOK, IDCANCEL},
       IDOK,
       IDI_QUESTION,
       IDCANCEL,
       0},
      {"MSGRETRYCANCEL",
       [](auto& t, auto& h) { return MSGRETRYCANCEL(t, h) ? 1 : 0; },
       {IDCANCEL, IDRETRY},
       IDRETRY,
       IDI_QUESTION,
       IDRETRY,
       1},
      {"MSGEXCLAMATION",
       [](auto& t, auto& h) {
         MSGEXCLAMATION(t, h);
         return 0;
       },
       {IDOK},
       IDOK,
       IDI_WARNING,
       IDOK,
       0},
      {"MSGBOX",
       [](auto& t, auto& h) {
         MSGBOX(t, h);
         return 0;
       },
       {IDOK},
       IDOK,
       nullptr,
       IDOK,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own title, so the search by class and title finds this case's box and no
    // other.
    const std::string title = std::string("Title of ") + c.name;
    const std::string text = std::string("Text of ") + c.name;
    BoxView view;
    bool seen = false;
    // Has to be set up before the box opens, because c.show does not return until the box is
    // answered. "#32770" is the window class of the system's dialog boxes.
    later_when([&] { return find_thread_window("#32770", title) != nullptr; },
               [&] {
                 HWND box = find_thread_window("#32770", title);
                 // A failed ASSERT leaves only this callback, not the test, which is why `seen` is
                 // checked again after the box has closed.
                 ASSERT_NE(box, nullptr);
                 seen = true;
                 view = look_at(box);
                 // Posted, so the callback finishes before the box handles the press and closes.
                 // The message has the form a real click gives it: the button's id, BN_CLICKED and
                 // the button's handle.
                 PostMessageA(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED),
                              reinterpret_cast<LPARAM>(GetDlgItem(box, c.press)));
               });
    // Taken before the box opens, since the box itself is active afterwards; this is the window
    // expected as its owner.
    const HWND active = GetActiveWindow();
    const int result = c.show(text, title);
    ASSERT_TRUE(seen);
    EXPECT_EQ(view.text, text);
    EXPECT_EQ(view.buttons, c.buttons);
    EXPECT_EQ(view.default_button, c.default_button);
    // LoadIconA returns a shared handle for a system icon, so comparing handles is enough.
    EXPECT_EQ(view.icon, system_icon(c.icon));
    // A system-modal message box is recognised by its topmost style.
    EXPECT_TRUE(view.topmost);
    EXPECT_EQ(view.owner, active);
    EXPECT_EQ(result, c.result);
  }
}

TEST(Dialogs, InformationWithOnlyATextHasAnEmptyTitle) {
  std::string text;
  later_when([] { return find_thread_window("#32770", "") != nullptr; },
             [&] {
               HWND box = find_thread_window("#32770", "");
               ASSERT_NE(box, nullptr);
               text = look_at(box).text;
               // BN_CLICKED is 0, so the bare id already reads as a click on OK.
               PostMessageA(box, WM_COMMAND, IDOK, 0);
             });
  MSGINFO("Right Click Anywhere In Window For Assistance");
  EXPECT_EQ(text, "Right Click Anywhere In Window For Assistance");
}

TEST(Dialogs, WaitWindowIsDefinedHiddenAtTheMainActivationAndShownOnRequest) {
  // The test does not define the wait window itself; it must already be there from the main
  // window's activation.
  ASSERT_TRUE(_ISWINDOWDEFINED(kWaitWindowName));
  const WindowRecord& w = window_at(GETFORMINDEX(kWaitWindowName));
  const HWND wait = w.handle;
  EXPECT_EQ(w.kind, WindowKind::child);
  // Active for the registry although it is not visible: showing and hiding it are separate from
  // activating it.
  EXPECT_TRUE(w.active);
  EXPECT_FALSE(IsWindowVisible(wait));
  EXPECT_EQ(GetWindow(wait, GW_OWNER), GETFORMHANDLE(kMainWindow));
  const LONG_PTR style = GetWindowLongPtrA(wait, GWL_STYLE);
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME; neither may be set.
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_SYSMENU, 0);
  EXPECT_NE(style & WS_THICKFRAME, 0);
  RECT r{};
  GetWindowRect(wait, &r);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 40);
  // Centred on the primary screen: with a width of 1920 the left edge is (1920 - 500) / 2 = 710.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 500) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 40) / 2);
  const HWND label = GETCONTROLHANDLE(kWaitLabelName, kWaitWindowName);
  ASSERT_NE(label, nullptr);
  // The alignment of a static control is a number in the masked bits, so the whole field is
  // compared.
  EXPECT_EQ(GetWindowLongPtrA(label, GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
  RECT l{};
  GetWindowRect(label, &l);
  MapWindowPoints(nullptr, wait, reinterpret_cast<POINT*>(&l), 2);
  EXPECT_EQ(l.left, 10);
  EXPECT_EQ(l.top, 5);
  EXPECT_EQ(l.right - l.left, 480);
  EXPECT_EQ(l.bottom - l.top, 25);

  // From inside a modal window, as the date search does.
  _DEFINEMODALWINDOW(modal_options("Search"));
  _ENDWINDOW();
  run_modal("Search", [&] {
    const HWND search = GETFORMHANDLE("Search");
    // With a logical true the call shows the text and returns at once; with an empty Value, as in
    // the next test, it waits for a press.
    WAITWINDOW("Searching date 20240105 availability!", Value::logical(true));
    EXPECT_TRUE(IsWindowVisible(wait));
    EXPECT_EQ(detail::window_text(label), "Searching date 20240105 availability!");
    WAITWINDOW("Second text", Value::logical(true));  // shown again: only the text changes
    EXPECT_EQ(detail::window_text(label), "Second text");
    WAITWINDOW();
    EXPECT_FALSE(IsWindowVisible(wait));
    WAITWINDOW();  // hiding it again does nothing
    EXPECT_FALSE(IsWindowVisible(wait));
    // The modal window keeps the input all along.
    EXPECT_EQ(GetActiveWindow(), search);
    // Showing and hiding the wait window must leave the modal state alone: the search window is
    // still on top and the main window still disabled.
    EXPECT_TRUE(state().modal_active);
    EXPECT_EQ(state().top_modal, search);
    EXPECT_FALSE(IsWindowEnabled(GETFORMHANDLE(kMainWindow)));
  });
}

TEST(Dialogs, WaitingFormReturnsAfterAKeyOrAMouseButton) {
  struct Case {
    const char* name;
    std::function<void()> press;
  };
  const Case cases[] = {
      {"key",
       [] {
         // Down and up are sent as a pair, so the key is not left held in the system's input
         // state; the mouse case does the same.
         keybd_event(VK_SHIFT, 0, 0, 0);
         keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
       }},
      {"mouse button",
       [] {
         mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
         mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
       }},
  };
  const HWND wait = GETFORMHANDLE(kWaitWindowName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool was_visible = false;
    // WAITWINDOW holds this thread until the press, so the press has to come from another one.
    std::thread presser([&] {
      // The press comes while the form waits.
      for (int i = 0; i < 100 && !IsWindowVisible(wait); ++i) Sleep(10);
      // Noted before the press, because the form is hidden again by the time the checks run.
      was_visible = IsWindowVisible(wait) != FALSE;
      // Leaves the form time to get from being shown to waiting for input.
      Sleep(200);
      c.press();
    });
    WAITWINDOW("Press any key", Value());
    // The thread writes to a local of this loop, so it must have ended before that is read or goes
    // out of scope.
    presser.join();
    EXPECT_TRUE(was_visible);
    EXPECT_FALSE(IsWindowVisible(wait));
  }
  // The presses went to the queue as well; they are no one's business.
  PROCESSMESSAGES();
}

}  // namespace
}  // namespace vardello::ui::test
