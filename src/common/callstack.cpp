#include "common/callstack.h"

namespace vardello {
namespace {

std::vector<ProcEntry>& stack() {
  static std::vector<ProcEntry> frames;
  return frames;
}

}  // namespace

ProcFrame::ProcFrame(const char* name, int line) { stack().push_back({name, line}); }

ProcFrame::~ProcFrame() { stack().pop_back(); }

void ProcFrame::set_line(int line) {
  if (!stack().empty()) stack().back().line = line;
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
