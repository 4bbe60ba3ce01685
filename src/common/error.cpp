/*
 * Builds error records and passes them to one process-wide handler. A record starts in
 * Error::make, which looks up its description by general code; the code that raises it then passes
 * it to raise_error, which asks the handler and limits the answer to what the record's flags
 * permit. The network-error flag is separate state that raising an error does not touch.
 */
#include "common/error.h"

#include <utility>

namespace vardello {
namespace {

// The handler is constructed at the first call, so it can be installed even while other static
// objects are still being initialised.
ErrorHandler& handler_slot() {
  static ErrorHandler handler;
  return handler;
}

bool g_net_error = false;

}  // namespace

const char* error_description(int gencode) {
  switch (gencode) {
    case EG_ARG: return "Argument error";
    case EG_ZERODIV: return "Zero divisor";
    case EG_NOVAR: return "Variable does not exist";
    case EG_NOALIAS: return "Alias does not exist";
    case EG_BADALIAS: return "Illegal characters in alias";
    case EG_DUPALIAS: return "Alias already in use";
    case EG_CREATE: return "Create error";
    case EG_OPEN: return "Open error";
    case EG_READ: return "Read error";
    case EG_WRITE: return "Write error";
    case EG_UNSUPPORTED: return "Operation not supported";
    case EG_LIMIT: return "Limit exceeded";
    case EG_CORRUPTION: return "Corruption detected";
    case EG_DATATYPE: return "Data type error";
    case EG_DATAWIDTH: return "Data width error";
    case EG_NOTABLE: return "Workarea not in use";
    case EG_NOORDER: return "Workarea not indexed";
    case EG_SHARED: return "Exclusive required";
    case EG_UNLOCKED: return "Lock required";
    case EG_READONLY: return "Write not allowed";
    case EG_APPENDLOCK: return "Append lock failed";
    case EG_LOCK: return "Lock failure";
    default: return "";
  }
}

// can_retry and can_default stay false here, so raise_error answers retry or use_default with
// break_off unless they are set afterwards.
Error Error::make(int gencode, int subcode, std::string subsystem) {
  Error e;
  e.gencode = gencode;
  e.subcode = subcode;
  e.subsystem = std::move(subsystem);
  e.description = error_description(gencode);
  e.severity = ES_ERROR;
  return e;
}

ErrorHandler set_error_handler(ErrorHandler handler) {
  return std::exchange(handler_slot(), std::move(handler));
}

ErrorAnswer raise_error(Error& e) {
  // Counted before the handler runs, so the handler sees 1 the first time a record is raised.
  ++e.tries;
  ErrorHandler& handler = handler_slot();
  if (!handler) return ErrorAnswer::break_off;
  const ErrorAnswer answer = handler(e);
  // The flags are read after the handler returns, so a change it makes to them through the
  // reference counts.
  if (answer == ErrorAnswer::retry && !e.can_retry) return ErrorAnswer::break_off;
  if (answer == ErrorAnswer::use_default && !e.can_default) return ErrorAnswer::break_off;
  return answer;
}

bool net_error() { return g_net_error; }
void set_net_error(bool value) { g_net_error = value; }

}  // namespace vardello
