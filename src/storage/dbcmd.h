// The user-level table functions: what the application, the browse and the
// tool call. They work on the current work area; the ones that need a table
// raise "Workarea not in use" (DBCMD 35/2001) when it has none.
//
// Optional arguments are Values; NIL means omitted.
//
//   DBUSEAREA(Value::logical(false), Value(), Value::character("zqvmailer"),
//             Value(), Value(), Value::logical(false));
//   DBAPPEND();
//   FIELD_PUT("SENDDATE", Value::date(Date::today()));
//
// Every function that can raise takes the place it is called from as its
// last, defaulted argument, so the error log can name the caller's line.
//
// EOF is a macro of the C library, so the end-of-file test is EOF_().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/callstack.h"
#include "common/value.h"
#include "storage/workarea.h"

namespace vardello::storage {

// ---- tables and areas
// Opens a table. True on success; a failure the handler let pass gives false
// and leaves no table in the chosen area.
bool DBUSEAREA(const Value& new_area = Value(), const Value& driver = Value(),
               const Value& file = Value(), const Value& alias = Value(),
               const Value& shared = Value(), const Value& read_only = Value(),
               CallSite where = CallSite());
// Selects an area by number or by name ("A".."K", "M", digits, an alias).
void DBSELECTAREA(const Value& area, CallSite where = CallSite());
// No argument: the current area number; an alias: its area number, 0 if none.
int SELECT(const Value& alias = Value());
// Alias of area `area` (0 = current); "" when it holds no table.
std::string ALIAS(int area = 0);
bool USED();
void DBCLOSEAREA(CallSite where = CallSite());
void DBCLOSEALL(CallSite where = CallSite());
void DBCOMMIT(CallSite where = CallSite());
// Returns the NETERR flag; a Logical argument sets it.
bool NETERR(const Value& set = Value());

// ---- movement
void DBGOTO(const Value& record, CallSite where = CallSite());
void DBGOTOP(CallSite where = CallSite());
void DBGOBOTTOM(CallSite where = CallSite());
void DBSKIP(const Value& n = Value(), CallSite where = CallSite());
bool DBSEEK(const Value& key, const Value& soft = Value(), const Value& last = Value(),
            CallSite where = CallSite());
bool FOUND();
bool EOF_();
bool BOF();
RecordNumber RECNO();
RecordNumber RECCOUNT();
RecordNumber LASTREC();

// ---- records
int FCOUNT();
bool DELETED();
bool DBAPPEND(const Value& unlock_others = Value(), CallSite where = CallSite());
void DBDELETE(CallSite where = CallSite());
bool RLOCK(CallSite where = CallSite());
bool DBRLOCK(const Value& record = Value(), CallSite where = CallSite());
void DBUNLOCK(CallSite where = CallSite());
void DBRUNLOCK(const Value& record = Value(), CallSite where = CallSite());
std::string DBFILTER();

// ---- fields
int FIELDPOS(std::string_view name);
Value FIELDGET(int n, CallSite where = CallSite());
Value FIELDPUT(int n, const Value& value, CallSite where = CallSite());
// Field access by name: "NAME" in the current area or "ALIAS->NAME". A name
// that is no field raises "Variable does not exist" (BASE 14/1003), an
// unknown alias "Alias does not exist" (BASE 15/1002); both may be retried.
// FIELD_GET gives NIL when the handler lets the error pass.
Value FIELD_GET(std::string_view name, CallSite where = CallSite());
void FIELD_PUT(std::string_view name, const Value& value, CallSite where = CallSite());

// ---- orders (carried out by the area's driver, "DBFNTX")
bool ORDLISTADD(const Value& bag_name, const Value& order = Value(), CallSite where = CallSite());
void ORDLISTCLEAR(CallSite where = CallSite());
// Returns the controlling order's tag name before the call ("" for none).
std::string ORDSETFOCUS(const Value& order = Value(), const Value& bag_name = Value(),
                        CallSite where = CallSite());
int INDEXORD();
std::uint32_t ORDKEYNO(CallSite where = CallSite());
std::uint32_t ORDKEYCOUNT(CallSite where = CallSite());
Value ORDKEYVAL(CallSite where = CallSite());
void DBCREATEINDEX(const Value& bag_name, const Value& key_text, const Value& key_block = Value(),
                   const Value& unique = Value(), const Value& tag_name = Value(),
                   CallSite where = CallSite());
void ORDCREATE(const Value& bag_name, const Value& tag_name, const Value& key_text,
               const Value& key_block = Value(), const Value& unique = Value(),
               CallSite where = CallSite());

}  // namespace vardello::storage
