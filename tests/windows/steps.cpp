// Steps scheduled on the running message loop, for the tests that run inside
// a program's own loop.
#include "steps.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>

namespace vardello::ui::test {
namespace {

// A queue of steps drained by one thread timer. Scheduling appends a step and starts the timer if
// none is running; a tick takes the front step and runs it, or puts it back while its condition is
// false, and a tick that finds the queue empty stops the timer. Queue and timer id are plain
// shared state without a lock, so scheduling and ticking belong on the same thread. The pumping
// and window search functions stand apart from the queue.
struct Step {
  std::function<bool()> ready;
  std::function<void()> run;
  std::source_location where;
  DWORD since = 0;  // tick count of the first check of `ready`
};

std::deque<Step>& steps() {
  static std::deque<Step> queue;
  return queue;
}

UINT_PTR g_timer = 0;
constexpr int kTickMs = 20;
constexpr DWORD kWaitMs = kWaitSeconds * 1000;

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  if (steps().empty()) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
    return;
  }
  Step step = std::move(steps().front());
  steps().pop_front();
  if (step.ready && !step.ready()) {
    const DWORD now = GetTickCount();
    // The wait is counted from the first failed check, so time spent queued behind other steps
    // does not use it up.
    if (step.since == 0) step.since = now;
    // Unsigned subtraction survives the wrap of the tick count: since 0xFFFFFF00 and now 0x100
    // give 0x200, 512 ms.
    if (now - step.since < kWaitMs) {
      // Back to the front, not the end, so the steps behind it keep their order.
      steps().push_front(std::move(step));
      return;
    }
    ADD_FAILURE_AT(step.where.file_name(), static_cast<int>(step.where.line()))
        << "waited " << kWaitSeconds << " s for the condition of this step; it never held";
  }
  // Popped before it runs: a step that opens a modal window lets the next
  // steps run from the modal window's loop.
  step.run();
}

void schedule(Step step) {
  steps().push_back(std::move(step));
  // With no window, SetTimer picks the id itself, and KillTimer needs that id later.
  if (g_timer == 0) g_timer = SetTimer(nullptr, 0, kTickMs, tick);
}

}  // namespace

void later(std::function<void()> step) { schedule(Step{nullptr, std::move(step), {}}); }

void later_when(std::function<bool()> ready, std::function<void()> step,
                std::source_location where) {
  schedule(Step{std::move(ready), std::move(step), where});
}

bool pump_until(const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done() && GetTickCount() - start < kWaitMs) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // PeekMessageA has taken WM_QUIT off the queue; posting it again lets the enclosing loop
        // end too.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!done()) Sleep(5);
  }
  return done();
}

HWND find_thread_window(const char* class_name, const std::string& title) {
  struct Search {
    const char* class_name;
    const std::string* title;
    HWND found;
  } search{class_name, &title, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char cls[256] = {}, text[512] = {};
        GetClassNameA(window, cls, sizeof cls);
        GetWindowTextA(window, text, sizeof text);
        if (IsWindowVisible(window) && lstrcmpiA(cls, s->class_name) == 0 && *s->title == text) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace vardello::ui::test
