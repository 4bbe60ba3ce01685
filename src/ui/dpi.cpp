// The screen's resolution, with the calls newer systems have looked up at run
// time: the program must still start where they are missing.
#include "ui/dpi.h"

namespace vardello::ui::dpi {
namespace {

// A function of user32 or shcore, nullptr when the system lacks it.
template <typename Function>
Function system_function(const char* module, const char* name) {
  HMODULE handle = GetModuleHandleA(module);
  if (handle == nullptr) handle = LoadLibraryA(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwarenessFn = HRESULT(WINAPI*)(int);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using DpiForSystemFn = UINT(WINAPI*)();
using MetricForDpiFn = int(WINAPI*)(int, UINT);

// The awareness contexts are pseudo-handles of fixed value.
const HANDLE kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const HANDLE kPerMonitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
constexpr int kProcessPerMonitor = 2;  // PROCESS_PER_MONITOR_DPI_AWARE

UINT screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBase;
}

}  // namespace

void become_aware() {
  if (auto set_context = system_function<SetContextFn>("user32.dll",
                                                       "SetProcessDpiAwarenessContext")) {
    if (set_context(kPerMonitorV2) || set_context(kPerMonitor)) return;
    // Refused: decided already (by the manifest) or not known here.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (auto set_awareness = system_function<SetAwarenessFn>("shcore.dll",
                                                           "SetProcessDpiAwareness")) {
    const HRESULT result = set_awareness(kProcessPerMonitor);
    if (SUCCEEDED(result) || result == E_ACCESSDENIED) return;
  }
  if (auto set_aware = system_function<SetAwareFn>("user32.dll", "SetProcessDPIAware")) {
    set_aware();
  }
}

UINT for_new_window() {
  static const auto for_system = system_function<DpiForSystemFn>("user32.dll", "GetDpiForSystem");
  if (for_system != nullptr) {
    if (UINT dpi = for_system()) return dpi;
  }
  return screen_dpi();
}

UINT of_window(HWND window) {
  static const auto for_window = system_function<DpiForWindowFn>("user32.dll", "GetDpiForWindow");
  if (for_window != nullptr && window != nullptr) {
    if (UINT dpi = for_window(window)) return dpi;
  }
  return screen_dpi();
}

int system_metric(int index, UINT dpi) {
  static const auto for_dpi =
      system_function<MetricForDpiFn>("user32.dll", "GetSystemMetricsForDpi");
  if (for_dpi != nullptr) return for_dpi(index, dpi);
  return GetSystemMetrics(index);
}

}  // namespace vardello::ui::dpi
