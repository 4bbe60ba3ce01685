// Message boxes and the wait window.
#include "ui/dialogs.h"

#include <windows.h>

#include "ui/controls.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// Shows message boxes and a small wait window. The message boxes share one helper, which makes
// them system-modal and owned by the thread's active window; the C_ functions return the
// identifier of the chosen button, and the plain ones drop it or reduce it to a bool. The wait
// window is an ordinary window with one label, defined hidden and afterwards only filled, shown
// and hidden by name, so it has to be defined before a text is shown in it.
int box(const std::string& text, const std::string& title, UINT flags) {
  return MessageBoxA(GetActiveWindow(), text.c_str(), title.c_str(), MB_SYSTEMMODAL | flags);
}

}  // namespace

int C_MSGINFO(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONINFORMATION);
}

int C_MSGSTOP(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONERROR);
}

int C_MSGYESNO(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONQUESTION | MB_YESNO);
}

// The second button, No, is the default here, so pressing Enter at once answers No.
int C_MSGYESNO_ID(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
}

int C_MSGOKCANCEL(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONQUESTION | MB_OKCANCEL);
}

int C_MSGRETRYCANCEL(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONQUESTION | MB_RETRYCANCEL);
}

int C_MSGEXCLAMATION(const std::string& text, const std::string& title) {
  return box(text, title, MB_ICONWARNING);
}

int C_MSGBOX(const std::string& text, const std::string& title) { return box(text, title, 0); }

void MSGINFO(const std::string& text, const std::string& title) { C_MSGINFO(text, title); }

void MSGSTOP(const std::string& text, const std::string& title) { C_MSGSTOP(text, title); }

bool MSGYESNO(const std::string& text, const std::string& title, bool default_no) {
  int answer = default_no ? C_MSGYESNO_ID(text, title) : C_MSGYESNO(text, title);
  // Any result but IDYES counts as no, including the 0 that MessageBoxA returns when it fails.
  return answer == IDYES;
}

bool MSGOKCANCEL(const std::string& text, const std::string& title) {
  return C_MSGOKCANCEL(text, title) == IDOK;
}

bool MSGRETRYCANCEL(const std::string& text, const std::string& title) {
  return C_MSGRETRYCANCEL(text, title) == IDRETRY;
}

void MSGEXCLAMATION(const std::string& text, const std::string& title) {
  C_MSGEXCLAMATION(text, title);
}

void MSGBOX(const std::string& text, const std::string& title) {
  C_MSGBOX(text, title);
  // Unlike the other message functions, this one also has the message queue processed before it
  // returns.
  PROCESSMESSAGES();
}

// ---- the wait window

void define_wait_window() {
  WindowOptions o;
  o.name = kWaitWindowName;
  o.width = 500;
  o.height = 40;
  o.child = true;
  o.no_caption = true;
  o.no_system_menu = true;
  o.no_minimize = true;
  o.no_maximize = true;
  // Stays hidden after its definition until SHOWWAITWINDOW shows it.
  o.no_show = true;
  _DEFINEWINDOW(o);
  LabelOptions label;
  label.name = kWaitLabelName;
  // Centred by its size: 10 + 480 leaves 10 of the window's 500 on the right.
  label.col = 10;
  label.row = 5;
  label.width = 480;
  label.height = 25;
  label.center_align = true;
  // The label names no parent, so it goes to the window being defined and must come before
  // _ENDWINDOW.
  _DEFINELABEL(label);
  _ENDWINDOW();
  _CENTERWINDOW(kWaitWindowName);
}

// Without arguments the call takes the wait window away.
void WAITWINDOW() { HIDEWAITWINDOW(); }

void WAITWINDOW(const std::string& text, const Value& no_wait) {
  // Only a logical true returns at once; any other value, nil included, waits for a key.
  if (no_wait.is_logical() && no_wait.as_logical()) {
    SHOWWAITWINDOW(text);
  } else {
    SHOWWAITWINDOWMODAL(text);
  }
}

void SHOWWAITWINDOW(const std::string& text) {
  // The text is set first, so the window does not appear with the previous one.
  SETPROPERTY(kWaitWindowName, kWaitLabelName, "VALUE", Value::character(text));
  DOMETHOD(kWaitWindowName, "SHOW");
}

void SHOWWAITWINDOWMODAL(const std::string& text) {
  SHOWWAITWINDOW(text);
  // The first round forgets presses made before the call.
  for (int key = 1; key <= 255; ++key) GetAsyncKeyState(key);
  for (bool pressed = false; !pressed;) {
    // Virtual key codes 1 to 255 include the mouse buttons, so a click ends the wait too, as does
    // a key still held down from before the call.
    for (int key = 1; key <= 255 && !pressed; ++key) pressed = GetAsyncKeyState(key) != 0;
    // A press between two rounds is still reported by the next one.
    if (!pressed) Sleep(10);
  }
  HIDEWAITWINDOW();
}

void HIDEWAITWINDOW() {
  // Hiding is allowed before the window has been defined, and then does nothing.
  if (_ISWINDOWDEFINED(kWaitWindowName)) DOMETHOD(kWaitWindowName, "HIDE");
}

}  // namespace vardello::ui
