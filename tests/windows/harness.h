// Test harness of the window layer's tests.
//
// The tests run inside the message loop of an activated main window
// ("TestMain"), as application actions do: main() activates it and runs the
// tests from the first timer tick. A test drives windows by scheduling steps
// with later(); each step runs from whatever message loop is running when its
// turn comes, e.g. the nested loop of a modal window the test has opened.
//
// Cases that end the process (fatal definition errors, the end of the
// program) run in a child process: the same executable started with
// "--child NAME" in a fresh working directory.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "steps.h"
#include "ui/window.h"

namespace vardello::ui::test {

inline constexpr const char* kMainWindow = "TestMain";

// Options of a modal window of the given size, not sizable.
WindowOptions modal_options(const std::string& name, int width = 400, int height = 300);
// Activates the (defined) modal window `name`, runs `inside` from its loop
// once it is active, then releases it unless `inside` did. Returns when the
// window is gone, as the activation of a modal window does.
void run_modal(const std::string& name, std::function<void()> inside);
// Releases window `name` if it is still open; a window that refuses (a veto)
// is destroyed by force and the test fails.
void release_or_destroy(const std::string& name);

// What a message box shows.
struct BoxView {
  std::string text;
  std::vector<int> buttons;
  int default_button = 0;
  HICON icon = nullptr;
  bool topmost = false;
  HWND owner = nullptr;
};
BoxView look_at(HWND box);

// The result of a child run.
struct ChildResult {
  DWORD exit_code = 0xFFFFFFFF;
  std::string log;       // ErrorLog.Htm, "" when none was written
  std::string box_text;  // what the stop box showed, "" when none
  std::string trace;     // trace.txt written by the scenario, "" when none
};
// Runs the child scenario `name` in a fresh directory and collects its files.
ChildResult run_child(const std::string& name);

// Scenario table of the child processes: name -> code that is expected to
// end the process. A child that comes back from `run` exits with code 7.
struct ChildScenario {
  std::string name;
  std::function<void()> run;
};
const std::vector<ChildScenario>& child_scenarios();
// Appends a line to trace.txt in the working directory (child scenarios).
void trace(const std::string& line);

}  // namespace vardello::ui::test
