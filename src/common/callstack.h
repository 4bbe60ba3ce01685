// The chain of active procedures, for the "Called from NAME(LINE)" lines of
// the error log. Each named procedure of the program opens a frame on entry
// and marks the line it is working on before calls that may fail.
//
//   void MAIN() {
//     PROC_FRAME("MAIN");
//     PROC_LINE(); DBUSEAREA(...);
//   }
#pragma once

#include <string>
#include <vector>

namespace vardello {

struct ProcEntry {
  const char* name;
  int line;
};

class ProcFrame {
 public:
  ProcFrame(const char* name, int line);
  ~ProcFrame();
  ProcFrame(const ProcFrame&) = delete;
  ProcFrame& operator=(const ProcFrame&) = delete;
  static void set_line(int line);
};

// The call lines "Called from NAME(LINE)" + CR LF, innermost procedure first.
std::vector<std::string> call_lines();

}  // namespace vardello

#define VARDELLO_CONCAT2(a, b) a##b
#define VARDELLO_CONCAT(a, b) VARDELLO_CONCAT2(a, b)
#define PROC_FRAME(name) ::vardello::ProcFrame VARDELLO_CONCAT(proc_frame_, __LINE__)(name, __LINE__)
#define PROC_LINE() ::vardello::ProcFrame::set_line(__LINE__)
