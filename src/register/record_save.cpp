// The entry form's save, storage side: append or go to the record, the eight
// field writes, and the commit that puts the saved record on the disk before
// the form is released. Without the commit the record would sit in the work
// area's buffer until the register view moved, and reach the disk only when
// the operating system chose, or at the program's close: a power cut in the
// meantime would lose what the clerk had confirmed.
#include "register/record_save.h"

#include "common/callstack.h"
#include "register/register.h"
#include "storage/dbcmd.h"

namespace vardello::reg {

storage::RecordNumber save_entry(const EntryValues& values, bool amend, const Value& record,
                                 CallSite where) {
  ProcFrame::note(where);
  if (!amend) {
    storage::DBAPPEND();
  } else {
    // ADDRECORD left the table on the record; going there again costs
    // nothing and keeps the write on it whatever ran in between.
    storage::DBGOTO(record);
  }
  storage::FIELD_PUT(kSendDate, values.senddate);
  storage::FIELD_PUT(kReference, Value::character(rtrim(values.reference)));
  storage::FIELD_PUT(kType, Value::character(values.type));
  storage::FIELD_PUT(kSendWays, Value::character(values.sendways));
  storage::FIELD_PUT(kItems, Value::character(values.items));
  storage::FIELD_PUT(kFrom, Value::character(rtrim(values.from)));
  storage::FIELD_PUT(kDescript, Value::character(rtrim(values.descript)));
  storage::FIELD_PUT(kAssignTo, Value::character(rtrim(values.assignto)));
  storage::DBCOMMIT();
  return storage::RECNO();
}

}  // namespace vardello::reg
