// The test harness: scheduled steps, child processes, and main().
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "errors/errorsys.h"
#include "ui/controls/control_common.h"
#include "ui/dialogs.h"
#include "ui/layer.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& text, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

std::string own_path() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// ---- the child side

int child_main(const std::string& name) {
  install_window_layer();
  errors::ERRORSYS();
  // The box would wait for a user; the child writes what it would show.
  errors::set_stop_box(
      [](const std::string& text, const std::string&) { write_file("box.txt", text, false); });
  for (const ChildScenario& scenario : child_scenarios()) {
    if (name != scenario.name) continue;
    scenario.run();
    std::fflush(nullptr);
    return 7;  // the scenario did not end the process
  }
  return 9;  // no such scenario
}

int g_result = 1;

}  // namespace

WindowOptions modal_options(const std::string& name, int width, int height) {
  WindowOptions o;
  o.name = name;
  o.title = name;
  o.width = width;
  o.height = height;
  o.no_size = true;
  return o;
}

void run_modal(const std::string& name, std::function<void()> inside) {
  later_when([name] { return _ISWINDOWACTIVE(name); },
             [name, inside = std::move(inside)] {
               const HWND handle = GETFORMHANDLE(name);
               inside();
               // After the steps `inside` scheduled, if they left it open.
               later([name, handle] {
                 if (GETFORMHANDLE(name) == handle) release_or_destroy(name);
               });
             });
  _ACTIVATEWINDOW({name});
}

void release_or_destroy(const std::string& name) {
  if (!_ISWINDOWDEFINED(name)) return;
  DOMETHOD(name, "RELEASE");
  if (!_ISWINDOWDEFINED(name)) return;
  // Still open (a veto): destroyed by force so the test run goes on.
  ADD_FAILURE() << name << " stayed open";
  State& s = state();
  s.modal_active = false;
  s.top_modal = nullptr;
  for (int i = 1; i <= window_count(); ++i) {
    if (!window_at(i).deleted) EnableWindow(window_at(i).handle, TRUE);
  }
  DestroyWindow(GETFORMHANDLE(name));
}

BoxView look_at(HWND box) {
  BoxView view;
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = GetDlgItem(box, id);
    if (button == nullptr || !IsWindowVisible(button)) continue;
    view.buttons.push_back(id);
    if ((GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      view.default_button = id;
    }
  }
  view.topmost = (GetWindowLongPtrA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  view.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto* v = reinterpret_cast<BoxView*>(data);
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") != 0) return TRUE;
        if ((GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          if (IsWindowVisible(child)) {
            v->icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
          }
        } else if (std::string text = detail::window_text(child); !text.empty()) {
          v->text = text;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&view));
  return view;
}

ChildResult run_child(const std::string& name) {
  static int counter = 0;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "vardello-ui-" +
                          std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    ADD_FAILURE() << "child " << name << ": could not create " << dir << " (error "
                  << GetLastError() << ")";
  }

  ChildResult result;
  const std::string exe = own_path();
  std::string command = "\"" + exe + "\" --child " + name;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      dir.c_str(), &startup, &process)) {
    ADD_FAILURE() << "child " << name << ": could not start " << exe << " in " << dir
                  << " (error " << GetLastError() << ")";
  } else {
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.log = read_file(dir + "\\ErrorLog.Htm");
  result.box_text = read_file(dir + "\\box.txt");
  result.trace = read_file(dir + "\\trace.txt");
  for (const char* file : {"ErrorLog.Htm", "box.txt", "trace.txt"}) {
    DeleteFileA((dir + "\\" + file).c_str());
  }
  RemoveDirectoryA(dir.c_str());
  return result;
}

void trace(const std::string& line) { write_file("trace.txt", line + "\n", true); }

}  // namespace vardello::ui::test

int main(int argc, char** argv) {
  using namespace vardello;
  using namespace vardello::ui;
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return test::child_main(argv[2]);

  testing::InitGoogleTest(&argc, argv);
  install_window_layer();
  errors::ERRORSYS();
  // In the test process itself a fatal error or the end of the program is a
  // failure, never the exit code 0 they give the program.
  errors::set_stop_box([](const std::string& text, const std::string&) {
    std::fprintf(stderr, "unexpected fatal error:\n%s\n", text.c_str());
  });
  errors::set_process_end([] {
    std::fflush(nullptr);
    ExitProcess(3);
  });
  set_program_end([] {
    std::fprintf(stderr, "unexpected end of the program\n");
    std::fflush(nullptr);
    ExitProcess(4);
  });

  WindowOptions main;
  main.name = test::kMainWindow;
  main.title = "Vardello UI tests";
  main.width = 640;
  main.height = 480;
  main.main = true;
  _DEFINEWINDOW(main);
  _ENDWINDOW();
  _CENTERWINDOW(test::kMainWindow);
  // The activation dispatches queued messages while it shows its windows; the
  // tests start once the last of them, the wait window, is active.
  test::later_when([] { return _ISWINDOWACTIVE(kWaitWindowName); },
                   [] {
                     if (!_ISWINDOWACTIVE(kWaitWindowName)) {
                       std::fprintf(stderr, "the main window's activation never finished\n");
                       std::fflush(nullptr);
                       ExitProcess(5);
                     }
                     test::g_result = RUN_ALL_TESTS();
                     // Ends the main activation: the main window and the wait window it owns
                     // go, and the last of them posts the quit message.
                     DestroyWindow(GETFORMHANDLE(test::kMainWindow));
                   });
  _ACTIVATEWINDOW({test::kMainWindow});
  return test::g_result;
}
