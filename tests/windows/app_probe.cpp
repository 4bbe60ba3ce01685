// Looks into the windows of another running program from outside, for the
// scripts that drive vardello.exe with real input (app_main_window.sh).
//
//   app_probe view TITLE      the report list of the window titled TITLE:
//                               count N / perpage P / selected S (1-based, 0 none)
//                               focus 0|1 (the list has the keyboard focus)
//                               thumb POS MIN MAX (the scroll bar beside it)
//                               header C TEXT WIDTH (one per column)
//                               row R <TAB> cell <TAB> cell ... (one per row)
//                               cell R C LEFT TOP RIGHT BOTTOM (screen pixels)
//   app_probe windows TITLE   the visible top-level windows of the process
//                             that shows TITLE: "window CLASS <TAB> TITLE",
//                             and for dialogs "text STATIC-TEXT" lines
//   app_probe focus TITLE     the input state of the thread that shows TITLE:
//                               active TITLE (its active top-level window)
//                               focus TITLE (the top-level window holding the
//                               keyboard focus)
//                               enabled 0|1 <TAB> TITLE (each visible window)
//   app_probe post-quit TITLE  posts WM_QUIT to the thread that shows TITLE,
//                             as a desktop that goes away does: the thread's
//                             message loop ends without any window closed
//   app_probe hold-desktop    keeps the session's Wine desktop open until the
//                             process is ended (scripts/wine-session runs it)
//   app_probe await-focus TITLE SECONDS
//                             waits until the keyboard focus of the program
//                             is inside the window titled TITLE, which must be
//                             the foreground window; exit code 1 with the
//                             state seen last when SECONDS pass first
//   app_probe thumb TITLE COUNT SEED
//                             posts COUNT thumb releases to the window titled
//                             TITLE, as a drag of its scroll bar's thumb ends
//                             (WM_VSCROLL, SB_THUMBPOSITION), each at a
//                             position of the bar's range drawn at random
//                             from SEED; they are handled after the messages
//                             already queued, in turn. Prints "posted COUNT"
//   app_probe texts TITLE     what the window titled TITLE shows, as
//                             Unicode (UTF-8): "CLASS <TAB> TEXT" for each
//                             visible control in creation order, and for a
//                             report list "row R <TAB> cell <TAB> cell ..."
//   app_probe program TITLE   the program file of the process that shows the
//                             window titled TITLE and what it reports of
//                             itself: "file PATH", "version MAJOR.MINOR.A.B"
//                             (its file version), "product TEXT" (its
//                             ProductVersion text)
//
// The list's item texts and rectangles are read through a buffer allocated in
// the other process, since list view messages carry pointers that are not
// carried across processes. Exit code 1 when the window is not found.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <winver.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HWND find_top(const std::string& title) { return FindWindowA(nullptr, title.c_str()); }

HWND find_child(HWND parent, const char* class_name) {
  struct Search {
    const char* cls;
    HWND found;
  } search{class_name, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, s->cls) == 0) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A block of memory in the other process.
class Remote {
 public:
  explicit Remote(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(
        PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
        FALSE, pid);
    if (process_ != nullptr) {
      base_ = static_cast<char*>(
          VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
  }
  ~Remote() {
    if (base_ != nullptr) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  bool ok() const { return base_ != nullptr; }
  char* at(std::size_t offset) const { return base_ + offset; }
  void write(std::size_t offset, const void* data, std::size_t size) const {
    SIZE_T done = 0;
    WriteProcessMemory(process_, base_ + offset, data, size, &done);
  }
  void read(std::size_t offset, void* data, std::size_t size) const {
    SIZE_T done = 0;
    ReadProcessMemory(process_, base_ + offset, data, size, &done);
  }

 private:
  HANDLE process_ = nullptr;
  char* base_ = nullptr;
};

constexpr std::size_t kTextAt = 1024;

std::string item_text(HWND list, const Remote& remote, int row, int column) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = remote.at(kTextAt);
  item.cchTextMax = 1024;
  remote.write(0, &item, sizeof item);
  const char zero = 0;
  remote.write(kTextAt, &zero, 1);
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(remote.at(0)));
  char text[1025] = {};
  remote.read(kTextAt, text, 1024);
  return text;
}

RECT subitem_rect(HWND list, const Remote& remote, int row, int column) {
  RECT r{};
  r.top = column;
  r.left = LVIR_BOUNDS;
  remote.write(0, &r, sizeof r);
  SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(remote.at(0)));
  remote.read(0, &r, sizeof r);
  if (column == 0) {
    r.right = r.left + static_cast<LONG>(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
  }
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int view(const std::string& title) {
  HWND top = find_top(title);
  HWND list = top != nullptr ? find_child(top, "SysListView32") : nullptr;
  if (list == nullptr) {
    std::printf("no list\n");
    return 1;
  }
  Remote remote(list);
  if (!remote.ok()) {
    std::printf("no access\n");
    return 1;
  }
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  std::printf("count %d\n", count);
  std::printf("perpage %d\n", static_cast<int>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0)));
  std::printf("selected %d\n", static_cast<int>(SendMessageA(
                                   list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) +
                                   1);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  GetGUIThreadInfo(GetWindowThreadProcessId(list, nullptr), &gui);
  std::printf("focus %d\n", gui.hwndFocus == list ? 1 : 0);
  if (HWND bar = find_child(top, "ScrollBar")) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS;
    GetScrollInfo(bar, SB_CTL, &info);
    std::printf("thumb %d %d %d\n", info.nPos, info.nMin, info.nMax);
    RECT r{};
    GetWindowRect(bar, &r);
    std::printf("bar %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  }
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  const int columns =
      header != nullptr ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int c = 0; c < columns; ++c) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = remote.at(kTextAt);
    column.cchTextMax = 256;
    remote.write(0, &column, sizeof column);
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c),
                 reinterpret_cast<LPARAM>(remote.at(0)));
    remote.read(0, &column, sizeof column);
    char text[257] = {};
    remote.read(kTextAt, text, 256);
    std::printf("header %d %s\t%d\n", c + 1, text, column.cx);
  }
  for (int r = 0; r < count; ++r) {
    std::string line = "row " + std::to_string(r + 1);
    for (int c = 0; c < columns; ++c) line += "\t" + item_text(list, remote, r, c);
    std::printf("%s\n", line.c_str());
  }
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < columns; ++c) {
      const RECT rect = subitem_rect(list, remote, r, c);
      std::printf("cell %d %d %ld %ld %ld %ld\n", r + 1, c + 1, rect.left, rect.top, rect.right,
                  rect.bottom);
    }
  }
  return 0;
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

// The cell as the list holds it, in Unicode: the program's own code page
// decided the letters when its text was set.
std::string unicode_item_text(HWND list, const Remote& remote, int row, int column) {
  constexpr int kChars = 512;
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(remote.at(kTextAt));
  item.cchTextMax = kChars;
  remote.write(0, &item, sizeof item);
  const wchar_t zero = 0;
  remote.write(kTextAt, &zero, sizeof zero);
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(remote.at(0)));
  wchar_t text[kChars + 1] = {};
  remote.read(kTextAt, text, kChars * sizeof(wchar_t));
  return utf8(text);
}

int unicode_list_rows(HWND list) {
  Remote remote(list);
  if (!remote.ok()) {
    std::printf("no access\n");
    return 1;
  }
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns =
      header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < count; ++r) {
    std::string line = "row " + std::to_string(r + 1);
    for (int c = 0; c < columns; ++c) line += "\t" + unicode_item_text(list, remote, r, c);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int texts(const std::string& title) {
  HWND top = find_top(title);
  if (top == nullptr) {
    std::printf("no window \"%s\"\n", title.c_str());
    return 1;
  }
  int status = 0;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM data) -> BOOL {
        if (!IsWindowVisible(child)) return TRUE;
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "SysListView32") == 0) {
          if (unicode_list_rows(child) != 0) *reinterpret_cast<int*>(data) = 1;
          return TRUE;
        }
        // Asked of the control itself (an edit box's text is what was typed
        // into it), with a deadline: a program stopped by a fault answers
        // nothing.
        wchar_t text[1024] = {};
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                                 SMTO_ABORTIFHUNG, 5000, &copied)) {
          std::printf("%s\t(no answer)\n", cls);
          *reinterpret_cast<int*>(data) = 1;
          return FALSE;
        }
        std::printf("%s\t%s\n", cls, utf8(text).c_str());
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&status));
  return status;
}

int windows(const std::string& title) {
  HWND top = find_top(title);
  if (top == nullptr) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(top, &pid);
  struct Context {
    DWORD pid;
  } context{pid};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != reinterpret_cast<Context*>(data)->pid || !IsWindowVisible(window)) return TRUE;
        char cls[64] = {}, text[512] = {};
        GetClassNameA(window, cls, sizeof cls);
        GetWindowTextA(window, text, sizeof text);
        std::printf("window %s\t%s\n", cls, text);
        if (std::strcmp(cls, "#32770") == 0) {
          EnumChildWindows(
              window,
              [](HWND child, LPARAM) -> BOOL {
                char child_class[64] = {}, child_text[512] = {};
                GetClassNameA(child, child_class, sizeof child_class);
                GetWindowTextA(child, child_text, sizeof child_text);
                if (lstrcmpiA(child_class, "Static") == 0 && child_text[0] != '\0') {
                  std::printf("text %s\n", child_text);
                }
                return TRUE;
              },
              0);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&context));
  return 0;
}

std::string title_of(HWND window) {
  char text[512] = {};
  if (window != nullptr) GetWindowTextA(window, text, sizeof text);
  return text;
}

// The input state of the GUI thread that owns the window titled `title`.
struct InputState {
  HWND active = nullptr;
  HWND focus_top = nullptr;
  DWORD thread = 0;
};

bool input_state(const std::string& title, InputState& state) {
  HWND top = find_top(title);
  if (top == nullptr) return false;
  state.thread = GetWindowThreadProcessId(top, nullptr);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  if (!GetGUIThreadInfo(state.thread, &gui)) return false;
  state.active = gui.hwndActive;
  state.focus_top = gui.hwndFocus != nullptr ? GetAncestor(gui.hwndFocus, GA_ROOT) : nullptr;
  return true;
}

int focus(const std::string& title) {
  InputState state;
  if (!input_state(title, state)) return 1;
  std::printf("foreground %s\n", title_of(GetForegroundWindow()).c_str());
  std::printf("active %s\n", title_of(state.active).c_str());
  std::printf("focus %s\n", title_of(state.focus_top).c_str());
  EnumThreadWindows(
      state.thread,
      [](HWND window, LPARAM) -> BOOL {
        if (IsWindowVisible(window)) {
          std::printf("enabled %d\t%s\n", IsWindowEnabled(window) ? 1 : 0, title_of(window).c_str());
        }
        return TRUE;
      },
      0);
  return 0;
}

int await_focus(const std::string& title, int seconds) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  for (;;) {
    HWND top = find_top(title);
    InputState state;
    // The foreground window takes the keys of the whole desktop; the thread's
    // own active window is the one it would give them to.
    if (top != nullptr && input_state(title, state) && GetForegroundWindow() == top &&
        state.active == top && state.focus_top == top) {
      return 0;
    }
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      std::printf(
          "waited %d s for the focus in \"%s\"; foreground \"%s\", active \"%s\", focus in \"%s\"\n",
          seconds, title.c_str(), title_of(GetForegroundWindow()).c_str(),
          title_of(state.active).c_str(), title_of(state.focus_top).c_str());
      return 1;
    }
    Sleep(20);
  }
}

bool thread_has_menu(DWORD thread) {
  bool found = false;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        char cls[16] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (IsWindowVisible(window) && std::strcmp(cls, "#32768") == 0) {
          *reinterpret_cast<bool*>(data) = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int await_menu(const std::string& title, bool open, int seconds) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  for (;;) {
    HWND top = find_top(title);
    if (top != nullptr && thread_has_menu(GetWindowThreadProcessId(top, nullptr)) == open) return 0;
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      std::printf("waited %d s for a popup menu of \"%s\" to be %s\n", seconds, title.c_str(),
                  open ? "open" : "closed");
      return 1;
    }
    Sleep(20);
  }
}

int button(const std::string& title, const std::string& text) {
  HWND top = find_top(title);
  if (top == nullptr) return 1;
  struct Search {
    const std::string* text;
    HWND found;
  } search{&text, nullptr};
  EnumChildWindows(
      top,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Button") == 0 && title_of(child) == *s->text) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 1;
  RECT r{};
  GetWindowRect(search.found, &r);
  std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return 0;
}

HWND nth_combo(const std::string& title, int n) {
  HWND top = find_top(title);
  if (top == nullptr) return nullptr;
  for (HWND child = GetWindow(top, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "ComboBox") == 0 && --n == 0) return child;
  }
  return nullptr;
}

int combo(const std::string& title, int n) {
  HWND box = nth_combo(title, n);
  if (box == nullptr) return 1;
  RECT r{};
  GetWindowRect(box, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  return 0;
}

int await_dropped(const std::string& title, int n, bool open, int seconds) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  for (;;) {
    HWND box = nth_combo(title, n);
    if (box != nullptr && (SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0) != 0) == open) return 0;
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      std::printf("waited %d s for the list of combo box %d of \"%s\" to be %s\n", seconds, n,
                  title.c_str(), open ? "open" : "closed");
      return 1;
    }
    Sleep(20);
  }
}

int program(const std::string& title) {
  HWND window = find_top(title);
  if (window == nullptr) {
    std::printf("no window \"%s\"\n", title.c_str());
    return 1;
  }
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  char path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  const bool named = process != nullptr && QueryFullProcessImageNameA(process, 0, path, &length);
  if (process != nullptr) CloseHandle(process);
  if (!named) {
    std::printf("no program file for process %lu, error %lu\n",
                static_cast<unsigned long>(process_id), static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("file %s\n", path);
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeA(path, &ignored));
  void* value = nullptr;
  UINT size = 0;
  if (info.empty() || !GetFileVersionInfoA(path, 0, static_cast<DWORD>(info.size()), info.data()) ||
      !VerQueryValueA(info.data(), "\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("no version information\n");
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::printf("version %lu.%lu.%lu.%lu\n", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
              static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
              static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
              static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
  if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &size)) {
    std::printf("product %s\n", static_cast<const char*>(value));
  }
  return 0;
}

int thumb(const std::string& title, int count, unsigned seed) {
  HWND top = find_top(title);
  HWND bar = top != nullptr ? find_child(top, "ScrollBar") : nullptr;
  if (bar == nullptr) {
    std::printf("no scroll bar in \"%s\"\n", title.c_str());
    return 1;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE;
  GetScrollInfo(bar, SB_CTL, &info);
  const unsigned span = static_cast<unsigned>(std::max(info.nMax - info.nMin + 1, 1));
  unsigned state = seed;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const int position = info.nMin + static_cast<int>((state >> 8) % span);
    if (!PostMessageA(top, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position),
                      reinterpret_cast<LPARAM>(bar))) {
      std::printf("posting thumb release %d failed, error %lu\n", i + 1, GetLastError());
      return 1;
    }
  }
  std::printf("posted %d\n", count);
  return 0;
}

int post_quit(const std::string& title) {
  HWND top = find_top(title);
  if (top == nullptr) return 1;
  return PostThreadMessageA(GetWindowThreadProcessId(top, nullptr), WM_QUIT, 0, 0) ? 0 : 1;
}

// Wine closes a desktop (and ends the program that draws it) about a second
// after the last program with a window on it has ended, and starts both again
// for the next program. Between two test steps, each a short program, that
// happens every time, and a program starting while the old desktop goes is
// left without a desktop to put its windows on. A thread of this process
// with a window of its own on the desktop keeps it open.
int hold_desktop() {
  HWND keeper = CreateWindowExA(0, "STATIC", "desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (keeper == nullptr || GetDesktopWindow() == nullptr) {
    std::printf("no window on the desktop (error %lu)\n", GetLastError());
    return 1;
  }
  std::printf("holding the desktop\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "view") == 0) return view(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "windows") == 0) return windows(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "focus") == 0) return focus(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "await-focus") == 0) {
    return await_focus(argv[2], std::atoi(argv[3]));
  }
  if (argc == 3 && std::strcmp(argv[1], "post-quit") == 0) return post_quit(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "hold-desktop") == 0) return hold_desktop();
  if (argc == 4 && std::strcmp(argv[1], "button") == 0) return button(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "combo") == 0) return combo(argv[2], std::atoi(argv[3]));
  if (argc == 6 && std::strcmp(argv[1], "await-dropped") == 0) {
    return await_dropped(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "open") == 0,
                         std::atoi(argv[5]));
  }
  if (argc == 5 && std::strcmp(argv[1], "await-menu") == 0) {
    return await_menu(argv[2], std::strcmp(argv[3], "open") == 0, std::atoi(argv[4]));
  }
  if (argc == 3 && std::strcmp(argv[1], "texts") == 0) return texts(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "program") == 0) return program(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "thumb") == 0) {
    return thumb(argv[2], std::atoi(argv[3]),
                 static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  }
  std::fprintf(stderr,
               "usage: app_probe view|windows|texts|focus TITLE | await-focus TITLE SECONDS |\n"
               "       button TITLE TEXT | await-menu TITLE open|closed SECONDS |\n"
               "       combo TITLE N | await-dropped TITLE N open|closed SECONDS |\n"
               "       program TITLE | post-quit TITLE | hold-desktop |\n"
               "       thumb TITLE COUNT SEED\n");
  return 2;
}
