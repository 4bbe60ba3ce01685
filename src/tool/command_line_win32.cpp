// The command line on Windows: its UTF-16, split by CommandLineToArgvW, in
// UTF-8 (command_line.h). argv would hold the same arguments in the ANSI
// code page, with every letter it lacks replaced by a look-alike or "?".
#include <windows.h>
#include <shellapi.h>

#include "tool/command_line.h"
#include "tool/tool.h"

namespace vardello::tool {
namespace {

std::string utf8_of(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

// `utf8` in UTF-16; empty for an empty or malformed text.
std::wstring wide_of(const std::string& utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), size);
  return out;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  return args;
}

std::string file_argument(const std::string& name) {
  const std::wstring wide = wide_of(name);
  if (wide.empty()) return name;
  // No best fit: a look-alike letter would name another file. A UTF-8
  // system code page takes neither the flag nor the question.
  const bool utf8_system = GetACP() == CP_UTF8;
  const DWORD flags = utf8_system ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lacking = FALSE;
  BOOL* ask = utf8_system ? nullptr : &lacking;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide.c_str(), -1, nullptr, 0, nullptr, ask);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.c_str(), -1, out.data(), size, nullptr, ask);
  if (size <= 0 || lacking) {
    throw usage_error("the file name \"" + name + "\" holds a letter that the system's code page " +
                      std::to_string(GetACP()) + " lacks; no file can be opened by that name");
  }
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace vardello::tool
