// The chain of active procedures, for the "Called from NAME(LINE)" lines of
// the error log.
//
// Each named procedure of the program opens a frame on entry. The line a
// frame shows is kept up to date by the operations that can raise an error:
// each takes the place it is called from as a defaulted `CallSite` argument
// and notes it on entry. The note is taken only when the call stands in the
// function that opened the innermost frame, so a line always belongs to the
// procedure it is shown under; a call from a helper without a frame of its
// own leaves the line where the procedure called that helper.
//
//   void MAIN() {
//     ProcFrame procedure("MAIN");
//     DBUSEAREA(...);   // an error in there is "Called from MAIN(<this line>)"
//   }
//
//   void DBUSEAREA(..., CallSite where = CallSite()) {
//     ProcFrame::note(where);
//     ...
//   }
#pragma once

#include <string>
#include <vector>

namespace vardello {

// Where a call stands: the calling function and line, filled in at the call
// when left to its default (`CallSite where = CallSite()`). Explicit, so that
// no text argument of an overloaded operation can turn into one.
struct CallSite {
  explicit CallSite(const char* in_function = __builtin_FUNCTION(),
                    const char* in_file = __builtin_FILE(), int at_line = __builtin_LINE())
      : function(in_function), file(in_file), line(at_line) {}
  const char* function;
  const char* file;
  int line;
};

class ProcFrame {
 public:
  // Opens the frame of procedure `name`. An operation that opens a frame of
  // its own passes the place it was called from as `caller`, which is noted
  // in the calling procedure's frame first; `self` is where the frame is
  // opened.
  explicit ProcFrame(const char* name, const CallSite& caller = nobody(),
                     CallSite self = CallSite());
  ~ProcFrame();
  ProcFrame(const ProcFrame&) = delete;
  ProcFrame& operator=(const ProcFrame&) = delete;

  // Makes `where` the line of the innermost frame, when the call stands in the
  // function that opened it.
  static void note(const CallSite& where);

 private:
  static CallSite nobody() { return CallSite(nullptr, nullptr, 0); }
};

// The call lines "Called from NAME(LINE)" + CR LF, innermost procedure first.
std::vector<std::string> call_lines();

}  // namespace vardello
