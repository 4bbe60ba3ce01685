// The register's start-up sequence, its run state and the register view's
// colour callbacks.
#include "register/startup.h"

#include "common/callstack.h"
#include "common/date.h"
#include "common/settings.h"
#include "errors/errorsys.h"
#include "register/order_stage.h"
#include "register/register.h"
#include "storage/dbcmd.h"

namespace vardello::reg {

RunState run_state;

namespace {

constexpr Colour kOutgoing{255, 255, 0};    // yellow
constexpr Colour kIncoming{202, 225, 255};  // light blue
constexpr Colour kToday{173, 255, 47};      // light green
constexpr Colour kOtherDay{220, 220, 220};  // grey

}  // namespace

void MAIN(const WindowStage& window_stage) {
  ProcFrame procedure("MAIN");
  settings().date_format = "dd/mm/yyyy";
  // The result is not tested: a failed open ends the process in the error
  // handler, except for a table held by another process, which passes
  // quietly and makes the order stage fail.
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(kRegisterAlias), Value(),
                     Value(), Value::logical(false));
  order_stage();

  RunState state;
  state.BCOLOR = [] { return COLOROW(); };
  state.CCOLOR = [] { return COLOROW2(); };
  state.amending = false;
  state.remembered_record = Value::integer(0);
  state.BANNER = kBanner;
  state.may_close = false;
  run_state = std::move(state);

  window_stage(CallSite());
}

int start_program(const WindowStage& window_stage) {
  errors::ERRORSYS();
  MAIN(window_stage);
  errors::close_all_tables();
  return 0;
}

Colour COLOROW(CallSite where) {
  ProcFrame procedure("COLOROW", where);
  const Value type = storage::FIELD_GET(kType);
  const bool outgoing = type.is_character() &&
                        Value::character(rtrim(type.as_character())).equals(Value::character("O"));
  return outgoing ? kOutgoing : kIncoming;
}

Colour COLOROW2(CallSite where) {
  ProcFrame procedure("COLOROW2", where);
  const Value date = storage::FIELD_GET(kSendDate);
  const bool today = date.is_date() && !date.as_date().empty() && date.as_date() == Date::today();
  return today ? kToday : kOtherDay;
}

}  // namespace vardello::reg
