/*
 * Holds the open procedure frames in one static stack: constructing a ProcFrame pushes, destroying
 * it pops, note() updates the top frame's line and call_lines() lists the stack from the top.
 */
#include "common/callstack.h"

#include <cstring>

namespace vardello {
namespace {

struct Frame {
  const char* name;
  const char* function;  // where the frame was opened
  const char* file;
  int line;
};

std::vector<Frame>& stack() {
  static std::vector<Frame> frames;
  return frames;
}

// Equal literals may have different addresses, so the text is compared too.
bool same_text(const char* a, const char* b) {
  return a == b || (a && b && std::strcmp(a, b) == 0);
}

}  // namespace

ProcFrame::ProcFrame(const char* name, const CallSite& caller, CallSite self) {
  // Noted before the push, while the caller's frame is still on top.
  note(caller);
  stack().push_back({name, self.function, self.file, self.line});
}

ProcFrame::~ProcFrame() { stack().pop_back(); }

void ProcFrame::note(const CallSite& where) {
  if (stack().empty() || !where.function) return;
  Frame& top = stack().back();
  if (same_text(top.function, where.function) && same_text(top.file, where.file))
    top.line = where.line;
}

std::vector<std::string> call_lines() {
  std::vector<std::string> lines;
  const auto& frames = stack();
  for (std::size_t i = frames.size(); i-- > 0;) {
    lines.push_back("Called from " + std::string(frames[i].name) + "(" +
                    std::to_string(frames[i].line) + ")\r\n");
  }
  return lines;
}

}  // namespace vardello
