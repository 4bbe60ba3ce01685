// The order stage of MAIN: the register's two indexes are built anew from the
// table, reopened as orders 1 and 2, and the newest-first order is put in
// control with the table on its first record. Failures are errors for the
// handler; the stage has none of its own.
#include "app/order_stage.h"

#include "app/register.h"
#include "common/value.h"
#include "storage/dbcmd.h"

namespace vardello::app {

void order_stage() { order_stage(""); }

void order_stage(const std::string& folder) {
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
  storage::ORDLISTADD(first);
  storage::ORDLISTADD(second);
  storage::ORDSETFOCUS(Value::integer(kNewestFirstOrder));
  storage::DBGOTOP();
}

}  // namespace vardello::app
