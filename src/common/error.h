// The runtime error record, the standard descriptions of its general codes,
// and the one hook through which every subsystem hands errors to the handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vardello {

// General codes used by this system.
enum GenCode : int {
  EG_ARG = 1,
  EG_ZERODIV = 5,
  EG_NOVAR = 14,
  EG_NOALIAS = 15,
  EG_BADALIAS = 17,
  EG_DUPALIAS = 18,
  EG_CREATE = 20,
  EG_OPEN = 21,
  EG_READ = 23,
  EG_WRITE = 24,
  EG_UNSUPPORTED = 30,
  EG_LIMIT = 31,
  EG_CORRUPTION = 32,
  EG_DATATYPE = 33,
  EG_DATAWIDTH = 34,
  EG_NOTABLE = 35,
  EG_NOORDER = 36,
  EG_SHARED = 37,
  EG_UNLOCKED = 38,
  EG_READONLY = 39,
  EG_APPENDLOCK = 40,
  EG_LOCK = 41,
};

// Severity levels: 0 and 1 are warnings, 2 and above errors.
inline constexpr int ES_WARNING = 1;
inline constexpr int ES_ERROR = 2;

struct Error {
  int gencode = 0;
  int subcode = 0;
  std::string subsystem;
  std::string description;
  std::string filename;
  std::string operation;
  int oscode = 0;
  int severity = ES_ERROR;
  bool can_retry = false;
  bool can_default = false;
  int tries = 0;

  // An error record of this general code with its standard description.
  static Error make(int gencode, int subcode, std::string subsystem);
};

// The standard description of a general code; "" for codes this system does
// not use.
const char* error_description(int gencode);

// The handler's answer to a raised error.
enum class ErrorAnswer {
  retry,        // repeat the failed step
  use_default,  // give up quietly with the operation's failure result
  break_off,    // leave the operation (the process handler does not return)
};

using ErrorHandler = std::function<ErrorAnswer(Error&)>;

// Installs the process-wide handler; returns the previous one. With no handler
// installed every error is answered with break_off.
ErrorHandler set_error_handler(ErrorHandler handler);

// Hands `e` to the handler and returns its answer, counting `e.tries` up. An
// answer the error does not allow (retry without can_retry, default without
// can_default) is turned into break_off.
ErrorAnswer raise_error(Error& e);

// The network-error flag (NETERR): the last open or append failed because of
// another process.
bool net_error();
void set_net_error(bool value);

}  // namespace vardello
