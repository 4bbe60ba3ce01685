// The command line natively: argv as it is (command_line.h).
#include "tool/command_line.h"

namespace vardello::tool {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string file_argument(const std::string& name) { return name; }

}  // namespace vardello::tool
