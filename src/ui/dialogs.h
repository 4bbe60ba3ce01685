// Message boxes and the wait window.
//
// Every box is MessageBoxA(owner, text, title, MB_SYSTEMMODAL | flags), owned
// by the window that is active at the moment of the call (none when no window
// of the process is active). The wait window is a caption-less window with one
// centred line of text, defined when the main window is activated.
#pragma once

#include <string>

#include "common/value.h"

namespace vardello::ui {

// ---- the boxes, taking the text and the title unchanged

int C_MSGINFO(const std::string& text, const std::string& title);
int C_MSGSTOP(const std::string& text, const std::string& title);
// The raw MessageBoxA result (IDYES = 6).
int C_MSGYESNO(const std::string& text, const std::string& title);
// As C_MSGYESNO with "No" as the default button.
int C_MSGYESNO_ID(const std::string& text, const std::string& title);
int C_MSGOKCANCEL(const std::string& text, const std::string& title);
int C_MSGRETRYCANCEL(const std::string& text, const std::string& title);
int C_MSGEXCLAMATION(const std::string& text, const std::string& title);
int C_MSGBOX(const std::string& text, const std::string& title);

// ---- the application's boxes; a missing text or title is ""

void MSGINFO(const std::string& text = "", const std::string& title = "");
void MSGSTOP(const std::string& text = "", const std::string& title = "");
// True when the user answers Yes; `default_no` makes "No" the default button.
bool MSGYESNO(const std::string& text = "", const std::string& title = "", bool default_no = false);
bool MSGOKCANCEL(const std::string& text = "", const std::string& title = "");
bool MSGRETRYCANCEL(const std::string& text = "", const std::string& title = "");
void MSGEXCLAMATION(const std::string& text = "", const std::string& title = "");
// A plain box; afterwards every queued message is dispatched.
void MSGBOX(const std::string& text = "", const std::string& title = "");

// ---- the wait window

// The registry name of the wait window and of its one label.
inline constexpr const char* kWaitWindowName = "_WaitWindow";
inline constexpr const char* kWaitLabelName = "Message";

// No arguments: hides the wait window. With a text: shows it and returns at
// once when `no_wait` is the logical true, else after a key press.
void WAITWINDOW();
void WAITWINDOW(const std::string& text, const Value& no_wait = Value());
void SHOWWAITWINDOW(const std::string& text);
// Shows the text and returns after a key or mouse button press, then hides
// the window. No window message is dispatched meanwhile.
void SHOWWAITWINDOWMODAL(const std::string& text);
void HIDEWAITWINDOW();

// Defines the wait window (hidden); activation of the main window calls it.
void define_wait_window();

}  // namespace vardello::ui
