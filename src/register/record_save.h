// The storage side of the entry form's "Accept": the form's values written
// into the register table as one record, and the table and both index files
// committed to the disk before the form goes away. Portable: the program's
// save_entry_form (REPLACER) calls it with the values it read from the form's controls, the
// tests and benchmarks with values of their own.
#pragma once

#include <string>

#include "common/callstack.h"
#include "common/value.h"
#include "storage/workarea.h"

namespace vardello::reg {

// What the form holds when "Accept" is answered with "Yes".
struct EntryValues {
  Value senddate;         // the date picker's value, written as it is
  std::string reference;  // text boxes: trailing blanks are removed
  std::string type;       // combo boxes: the selected item's text
  std::string sendways;
  std::string items;
  std::string from;
  std::string descript;
  std::string assignto;
  int code_page = 0;  // the texts' code page; 0: the system's ANSI code page
};

// Writes `values` into the register table of the current work area: a new
// record is appended when `amend` is false, else the record numbered `record`
// (a Numeric) is amended. The eight fields are written in table order, then
// the work area is committed (DBCOMMIT): record, keys and header are written
// and the operating system is asked to put the table and its index files on
// the disk. Returns the number of the record written (RECNO afterwards).
// A text longer than its field is cut after its last whole character that
// fits: at the field's length in a single-byte code page, one byte earlier
// where that would leave the lead byte of a double-byte character alone.
//
// Opens no procedure frame: an error is logged under the caller's (REPLACER),
// at the line of its call.
storage::RecordNumber save_entry(const EntryValues& values, bool amend, const Value& record,
                                 CallSite where = CallSite());

}  // namespace vardello::reg
