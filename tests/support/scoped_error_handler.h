// An error handler put in place for a scope: the previous handler is back
// when the object goes.
#pragma once

#include <utility>

#include "common/error.h"

namespace vardello::test {

class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(ErrorHandler handler)
      : previous_(set_error_handler(std::move(handler))) {}
  ~ScopedErrorHandler() { set_error_handler(previous_); }
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  ErrorHandler previous_;
};

}  // namespace vardello::test
