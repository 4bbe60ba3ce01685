/*
 * Flushes the C streams, then ends the process by one of two ways, chosen by whether ntdll exports
 * wine_get_version.
 */
#include "common/process_end.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vardello {
namespace {

#ifdef _WIN32
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

}  // namespace

void end_process(int code) {
  // Needed before TerminateProcess, which discards unwritten stream buffers.
  std::fflush(nullptr);
#ifdef _WIN32
  if (running_under_wine()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
  std::exit(code);
}

}  // namespace vardello
