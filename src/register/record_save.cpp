// The entry form's save, storage side: append or go to the record, the eight
// field writes, and the commit that puts the saved record on the disk before
// the form is released. Without the commit the record would sit in the work
// area's buffer until the register view moved, and reach the disk only when
// the operating system chose, or at the program's close: a power cut in the
// meantime would lose what the clerk had confirmed.
#include "register/record_save.h"

#include "common/callstack.h"
#include "common/codepage.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"

namespace vardello::reg {
namespace {

// `text` for field `name` of the current area: cut where the storage would
// cut it (at the field's length), but never inside a double-byte character.
Value fitted(const char* name, const std::string& text, int code_page) {
  const int position = storage::FIELDPOS(name);
  if (position == 0) return Value::character(text);
  const std::size_t length = storage::current_area()->fields()[static_cast<std::size_t>(position - 1)].length;
  return Value::character(text.substr(0, codepage::whole_character_length(code_page, text, length)));
}

}  // namespace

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
  const int cp = values.code_page != 0 ? values.code_page : codepage::system_code_page();
  storage::FIELD_PUT(kReference, fitted(kReference, rtrim(values.reference), cp));
  storage::FIELD_PUT(kType, fitted(kType, values.type, cp));
  storage::FIELD_PUT(kSendWays, fitted(kSendWays, values.sendways, cp));
  storage::FIELD_PUT(kItems, fitted(kItems, values.items, cp));
  storage::FIELD_PUT(kFrom, fitted(kFrom, rtrim(values.from), cp));
  storage::FIELD_PUT(kDescript, fitted(kDescript, rtrim(values.descript), cp));
  storage::FIELD_PUT(kAssignTo, fitted(kAssignTo, rtrim(values.assignto), cp));
  storage::DBCOMMIT();
  return storage::RECNO();
}

}  // namespace vardello::reg
