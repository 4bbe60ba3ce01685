// The order stage of MAIN: the register's two indexes are built anew from the
// table, reopened as orders 1 and 2, and the newest-first order is put in
// control with the table on its first record. Failures are errors for the
// handler; the stage has none of its own.
#include "register/order_stage.h"

#include <utility>

#include "common/error.h"
#include "common/value.h"
#include "register/register.h"
#include "storage/dbcmd.h"

namespace vardello::reg {
namespace {

// While the two indexes are reopened, every error is handed on without its
// default answer. The handler lets an open refused for a sharing violation
// fail quietly, which suits a table held by another copy of the program but
// not an index this stage has just built: another program holding it for a
// moment (a virus scanner, a backup) would leave the register without its
// orders, and without a word. So the failing open is reported and ends the
// start-up like any other failure of it.
class NoQuietFailures {
 public:
  NoQuietFailures()
      : outer_(set_error_handler([this](Error& e) {
          e.can_default = false;
          return outer_ ? outer_(e) : ErrorAnswer::break_off;
        })) {}
  ~NoQuietFailures() { set_error_handler(std::move(outer_)); }
  NoQuietFailures(const NoQuietFailures&) = delete;
  NoQuietFailures& operator=(const NoQuietFailures&) = delete;

 private:
  ErrorHandler outer_;
};

}  // namespace

void order_stage(CallSite where) {
  ProcFrame::note(where);
  order_stage("");
}

void order_stage(const std::string& folder, CallSite where) {
  ProcFrame::note(where);
  using storage::DBCREATEINDEX;
  const std::string prefix =
      folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  const Value first = Value::character(prefix + kNewestFirstIndex);
  const Value second = Value::character(prefix + kOldestFirstIndex);
  const Value no_block;
  const Value not_unique;  // the runtime's default: not unique
  // Each creation leaves only the index just built open.
  DBCREATEINDEX(first, Value::character(kNewestFirstKey), no_block, not_unique);
  DBCREATEINDEX(second, Value::character(kOldestFirstKey), no_block, not_unique);
  storage::ORDLISTCLEAR();
  {
    NoQuietFailures reported;
    if (!storage::ORDLISTADD(first) || !storage::ORDLISTADD(second)) return;
  }
  storage::ORDSETFOCUS(Value::integer(kNewestFirstOrder));
  storage::DBGOTOP();
}

}  // namespace vardello::reg
