// Error handlers a test puts in place for a scope; each puts the previous
// handler back when it goes.
//   QuietErrors  every storage error leaves the operation at once, unlooked at
//   ErrorTrap    the same, keeping each error as one line; with a
//                power-cutting disk, only those raised while its power was on
//   ToolErrors   as the tool's handler: a storage error ends the command with
//                a tool::ToolError (the test links vardello_toolcore)
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/power_cut_fs.h"
#include "support/scoped_error_handler.h"
#include "tool/tool.h"

namespace vardello::test {

class QuietErrors {
 public:
  QuietErrors() : handler_([](Error&) { return ErrorAnswer::break_off; }) {}

 private:
  ScopedErrorHandler handler_;
};

class ToolErrors {
 public:
  ToolErrors()
      : handler_([](Error& e) -> ErrorAnswer { throw tool::ToolError(tool::error_message(e)); }) {}

 private:
  ScopedErrorHandler handler_;
};

class ErrorTrap {
 public:
  explicit ErrorTrap(const storage::test::PowerCutFileSystem* disk = nullptr)
      : handler_([this, disk](Error& e) {
          if (disk == nullptr || !disk->power_off()) errors_.push_back(line_of(e));
          return ErrorAnswer::break_off;
        }) {}
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static std::string line_of(const Error& e) {
    std::ostringstream line;
    line << e.subsystem << "/" << e.subcode << " " << e.description << ": " << e.filename
         << " (OS code " << e.oscode << ")";
    return line.str();
  }

  std::vector<std::string> errors_;  // before the handler, which writes to it
  ScopedErrorHandler handler_;
};

}  // namespace vardello::test
