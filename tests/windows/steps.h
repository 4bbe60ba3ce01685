// Steps scheduled on the running message loop.
//
// A test that runs inside a program's message loop drives windows by
// scheduling steps with later(); each step runs from whatever message loop is
// running when its turn comes, e.g. the nested loop of a modal window the
// test has opened. Every wait has a deadline and fails the running test.
#pragma once

#include <windows.h>

#include <functional>
#include <source_location>
#include <string>

namespace vardello::ui::test {

// Runs `step` on a later timer tick; steps run one per tick, in order.
void later(std::function<void()> step);
// Runs `step` on a later tick once `ready()` holds (checked every tick). When
// it has not held after kWaitSeconds, the running test fails, naming the
// caller's line, and the step runs all the same so that the windows the test
// opened are closed.
void later_when(std::function<bool()> ready, std::function<void()> step,
                std::source_location where = std::source_location::current());
// Dispatches messages until `done()` holds or kWaitSeconds have passed;
// returns done().
bool pump_until(const std::function<bool()>& done);

// A visible top-level window of this thread with the class (in any case)
// and the title, or nullptr: what a step waits for after opening a window.
HWND find_thread_window(const char* class_name, const std::string& title);

// How long a test waits for a state before it fails: long enough for a
// machine whose cores are all busy with other work.
inline constexpr int kWaitSeconds = 30;

}  // namespace vardello::ui::test
