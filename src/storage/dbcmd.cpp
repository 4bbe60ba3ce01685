// The user-level table functions over the work-area table.
#include "storage/dbcmd.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "common/error.h"
#include "common/settings.h"
#include "common/text.h"
#include "storage/error_codes.h"

namespace vardello::storage {
namespace {

// One above the highest area number, 65534, so it cannot collide with a real area. Callers must
// sort it out before selecting an area: DBSELECTAREA and SELECT turn it into 0, FIELD_GET and
// FIELD_PUT raise an error for it.
constexpr int kPseudoAreaM = 65535;

// Errors raised in this file pass through here, which gives them their severity before the handler
// sees them. The handler's answer goes back to the caller, and the retry loops below depend on it.
ErrorAnswer raise(Error& e) {
  e.severity = ES_ERROR;
  return raise_error(e);
}

// The handler's answer is dropped, so a bad argument is never retried: callers give up right after
// this returns.
void argument_error(int code, const char* function) {
  Error e = Error::make(EG_ARG, code, kSubsystemDbcmd);
  e.operation = function;
  raise(e);
}

// The current area's table, or "Workarea not in use" raised for `function`.
WorkArea* need_area(const char* function) {
  // Returns null after raising, whatever the handler answers, so every caller has to test the
  // result before using it.
  if (WorkArea* area = current_area()) return area;
  Error e = Error::make(EG_NOTABLE, subcode::dbcmd::kNoTable, kSubsystemDbcmd);
  e.operation = function;
  raise(e);
  return nullptr;
}

// Area number named by a number: 1..65534 as given, anything else 0.
int area_from_number(double n) { return n >= 1 && n <= kMaxArea ? static_cast<int>(n) : 0; }

// Resolves an area name: "A".."K" (1..11), "M" (65535), digits, or an alias
// (0 when no area has it). `is_alias` tells which kind matched.
int resolve_area_name(std::string_view name, bool& is_alias) {
  is_alias = false;
  std::size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  name = name.substr(i);
  if (!name.empty()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Only the character after the letter is tested: "b  " counts as a single letter and gives 'B'
    // - 'A' + 1 = 2, while "BOOKS" goes on to the alias lookup.
    const bool single = name.size() == 1 || name[1] == ' ';
    if (single && c >= 'A' && c <= 'K') return c - 'A' + 1;
    if (c == 'M' && trim(name).size() == 1) return kPseudoAreaM;
    // A name that starts with a digit is taken as a number up to its first non-digit, so "12" and
    // "12ab" both give 12, whether or not that area holds a table.
    if (c >= '0' && c <= '9') {
      long n = 0;
      for (std::size_t k = 0; k < name.size() && name[k] >= '0' && name[k] <= '9'; ++k) {
        n = n * 10 + (name[k] - '0');
        // Held at 65536 so that a long run of digits cannot overflow the long. The value stays
        // above the highest area number, so area_from_number turns it into 0.
        if (n > kPseudoAreaM) n = kPseudoAreaM + 1;
      }
      return area_from_number(static_cast<double>(n));
    }
  }
  // Set even when the lookup fails. A result of 0 with is_alias true means an unknown alias; 0
  // with is_alias false means a number outside the area range, such as "0".
  is_alias = true;
  return area_of_alias(trim(name));
}

// The area of an alias, raising "Alias does not exist" (retry repeats the
// lookup); 0 when the handler gives up. "M" gives the pseudo-area of memory
// variables, 65535.
int area_of_alias_or_raise(const std::string& alias) {
  // The error is built once and raised again for as long as the handler answers retry; the name is
  // resolved afresh each time, since the handler may have opened the table meanwhile.
  Error e = Error::make(EG_NOALIAS, subcode::base::kNoAlias, kSubsystemBase);
  e.operation = alias;
  e.can_retry = true;
  for (;;) {
    bool is_alias = false;
    const int n = resolve_area_name(alias, is_alias);
    // A number out of range comes back as 0 without an error, because only an unknown alias is
    // reported here.
    if (n != 0 || !is_alias) return n;
    if (raise(e) != ErrorAnswer::retry) return 0;
  }
}

// Splits "ALIAS->NAME"; alias empty for a bare name.
// Both parts are views of `text`, blanks cut.
void split_qualified(std::string_view text, std::string_view& alias, std::string_view& name) {
  // Splits at the first arrow: "MAIL -> TYPE" gives "MAIL" and "TYPE". "->TYPE" gives an empty
  // alias, which the callers treat like a bare name in the current area.
  const std::size_t arrow = text.find("->");
  if (arrow == std::string_view::npos) {
    alias = {};
    name = trimmed(text);
  } else {
    alias = trimmed(text.substr(0, arrow));
    name = trimmed(text.substr(arrow + 2));
  }
}

// Selects another area for the lifetime of the object.
Error no_variable(std::string_view name) {
  Error e = Error::make(EG_NOVAR, subcode::base::kNoVar, kSubsystemBase);
  e.operation = std::string(name);
  e.can_retry = true;
  return e;
}

// The paths of FIELD_GET and FIELD_PUT once a name is not found (or a value
// refused), kept apart so that the calls that succeed do not set up the
// error. Raises "no variable" until a retry finds the field: its position in
// the current area, 0 when the handler gave up.
[[gnu::noinline]] int field_or_raise(std::string_view name) {
  Error e = no_variable(name);
  for (;;) {
    if (raise(e) != ErrorAnswer::retry) return 0;
    // Area and position are looked up again after the handler has run, because it may have opened,
    // closed or replaced the table. The caller must keep the intended area selected while this
    // loops.
    WorkArea* area = current_area();
    const int index = area ? area->field_position(name) : 0;
    if (index > 0) return index;
  }
}

// Raises "no variable" until a retry stores the value.
[[gnu::noinline]] void put_failed(std::string_view name, const Value& value) {
  // Reached for an unknown field and for a value the driver did not store. In the second case the
  // driver may already have raised its own error, and this one follows it.
  Error e = no_variable(name);
  for (;;) {
    if (raise(e) != ErrorAnswer::retry) return;
    WorkArea* area = current_area();
    const int index = area ? area->field_position(name) : 0;
    if (index > 0 && area->PutValue(index, value)) return;
  }
}

}  // namespace

// ---- tables and areas

bool DBUSEAREA(const Value& new_area, const Value& driver, const Value& file, const Value& alias,
               const Value& shared, const Value& read_only, CallSite where) {
  // Works in a fixed order: choose the area, clear the network flag, find the driver, install a
  // blank area, then let the driver open the file. Failures after the first step leave the chosen
  // area current and without a table.
  ProcFrame::note(where);
  // 1. The area: the lowest free one, or the current one emptied.
  int n;
  if (new_area.is_logical() && new_area.as_logical()) {
    n = lowest_free_area();
    if (n == 0) {  // all 65534 areas are in use
      Error e = Error::make(EG_LIMIT, subcode::kNone, kSubsystemDbcmd);
      e.operation = "DBUSEAREA";
      raise(e);
      return false;
    }
    select_area_number(n);
  } else {
    n = current_area_number();
    // The table in the current area is closed before the driver and file arguments are checked, so
    // a call that then fails does not bring it back.
    close_area(n);
  }
  // 2.
  set_net_error(false);
  // 3. The driver.
  std::string driver_name =
      driver.is_character() ? upper(trim(driver.as_character())) : std::string();
  if (driver_name.empty()) driver_name = default_driver();
  // The name was trimmed and put in upper case above, so " dbfntx" is looked up as "DBFNTX"; an
  // omitted or blank name takes the default driver.
  const DriverFactory factory = find_driver(driver_name);
  if (!factory) {
    argument_error(subcode::dbcmd::kArgDriver, "DBUSEAREA");
    return false;
  }
  // 4. A blank area, current.
  install_area(n, factory());
  select_area_number(n);
  const std::string name = file.is_character() ? trim(file.as_character()) : std::string();
  if (name.empty()) {
    // The blank area is already installed at this point and must be taken out before the error is
    // raised, or the area would count as in use without a file behind it.
    release_area(n);
    argument_error(subcode::dbcmd::kArgFile, "DBUSEAREA");
    return false;
  }
  // 5 to 13 in the driver.
  OpenInfo info;
  info.file_name = name;
  // An alias may end in blanks; one that is all blanks counts as none.
  if (alias.is_character() && !trim(alias.as_character()).empty())
    info.alias = alias.as_character();
  // Without a Logical argument the mode follows the exclusive setting: exclusive on opens the
  // table unshared. Read-only has no such setting and defaults to false.
  info.shared = shared.is_logical() ? shared.as_logical() : !settings().exclusive;
  info.read_only = read_only.is_logical() && read_only.as_logical();
  info.area = n;
  // The driver raises its own errors while opening, so a failure here only needs the area
  // released.
  if (!area_at(n)->Open(info)) {
    release_area(n);
    return false;
  }
  return true;
}

// Number 0, a number out of range and "M" all select the lowest free area. A value that is neither
// Numeric nor Character leaves the current area as it is.
void DBSELECTAREA(const Value& area, CallSite where) {
  ProcFrame::note(where);
  int n = 0;
  if (area.is_numeric()) {
    n = area_from_number(area.as_numeric().as_double());
  } else if (area.is_character()) {
    bool is_alias = false;
    n = resolve_area_name(area.as_character(), is_alias);
    if (is_alias && n == 0) {
      // Repeats the lookup that just failed, this time raising the error and allowing a retry. If
      // the handler gives up, the selection stays unchanged.
      n = area_of_alias_or_raise(trim(area.as_character()));
      if (n == 0) return;
    }
    if (n == kPseudoAreaM) n = 0;
  } else {
    return;
  }
  select_area_number(n == 0 ? lowest_free_area() : n);
}

// Uses the same name rules as DBSELECTAREA but changes nothing and raises nothing: an unknown
// alias and "M" both give 0.
int SELECT(const Value& alias) {
  if (alias.is_nil()) return current_area_number();
  if (alias.is_numeric()) return area_from_number(alias.as_numeric().as_double());
  if (!alias.is_character()) return 0;
  bool is_alias = false;
  const int n = resolve_area_name(alias.as_character(), is_alias);
  return n == kPseudoAreaM ? 0 : n;
}

std::string ALIAS(int area) {
  const WorkArea* a = area == 0 ? current_area() : area_at(area);
  return a ? a->alias() : std::string();
}

bool USED() { return current_area() != nullptr; }

void DBCLOSEAREA(CallSite where) {
  ProcFrame::note(where);
  close_area(current_area_number());
}

void DBCLOSEALL(CallSite where) {
  ProcFrame::note(where);
  close_all_areas();
}

void DBCOMMIT(CallSite where) {
  ProcFrame::note(where);
  // The result of the flush is dropped, so a caller learns of a failed write only through the
  // error the driver raises.
  if (WorkArea* area = need_area("DBCOMMIT")) area->Flush();
}

// Returns the flag as it was before the call, so NETERR(Value::logical(false)) reads and clears it
// in one step.
bool NETERR(const Value& set) {
  const bool previous = net_error();
  if (set.is_logical()) set_net_error(set.as_logical());
  return previous;
}

// ---- movement

void DBGOTO(const Value& record, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("DBGOTO");
  if (!area) return;
  // Only NIL is refused here. Other types go to the driver: the DBF driver raises a data type
  // error for a value that is not Numeric, and sends a number outside the table to the blank
  // record past the end.
  if (record.is_nil()) {
    argument_error(subcode::dbcmd::kArgGoTo, "DBGOTO");
    return;
  }
  area->GoToId(record);
}

void DBGOTOP(CallSite where) {
  ProcFrame::note(where);
  if (WorkArea* area = need_area("DBGOTOP")) area->GoTop();
}

void DBGOBOTTOM(CallSite where) {
  ProcFrame::note(where);
  if (WorkArea* area = need_area("DBGOBOTTOM")) area->GoBottom();
}

void DBSKIP(const Value& n, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("DBSKIP");
  if (!area) return;
  // An omitted or non-numeric count skips one record forward. Fractions are cut towards zero, so
  // 3.7 skips 3. A count of 0 is passed on too, and makes the DBF driver write a changed record
  // and read it again.
  long count = 1;
  if (n.is_numeric()) {
    const Numeric& num = n.as_numeric();
    const double d = num.as_double();
    // Bounded so the count fits a 32-bit long; farther than that is past
    // every record either way.
    count = num.is_integer
                ? static_cast<long>(std::clamp<std::int64_t>(num.integer, -2000000000, 2000000000))
                : static_cast<long>(d < -2e9  ? -2e9
                                    : d > 2e9 ? 2e9
                                              : d);
  }
  area->Skip(count);
}

bool DBSEEK(const Value& key, const Value& soft, const Value& last, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("DBSEEK");
  if (!area) return false;
  if (key.is_nil()) {
    argument_error(subcode::dbcmd::kArgSeek, "DBSEEK");
    return false;
  }
  // Soft seek falls back to the global setting when omitted, whereas the search for the last match
  // is off unless asked for.
  const bool soft_seek = soft.is_logical() ? soft.as_logical() : settings().soft_seek;
  const bool find_last = last.is_logical() && last.as_logical();
  // Seek returns whether the search could be carried out, not whether the key was there; the found
  // flag holds that answer.
  if (!area->Seek(key, soft_seek, find_last)) return false;
  return area->found();
}

bool FOUND() {
  const WorkArea* area = current_area();
  return area && area->found();
}

// Without a table this is true, as is BOF, so a loop that runs until the end of the file stops at
// once instead of running forever.
bool EOF_() {
  const WorkArea* area = current_area();
  return !area || area->eof();
}

bool BOF() {
  const WorkArea* area = current_area();
  return !area || area->bof();
}

RecordNumber RECNO() {
  WorkArea* area = current_area();
  RecordNumber n = 0;
  // A driver call that fails may have touched n, so it is set back to 0. The other functions here
  // that fill a number through a reference do the same.
  if (area && !area->RecNo(n)) n = 0;
  return n;
}

// Not a plain read of a stored number: for a shared table the DBF driver counts from the file size
// again, so records appended by other processes show up.
RecordNumber RECCOUNT() {
  WorkArea* area = current_area();
  RecordNumber n = 0;
  if (area && !area->RecCount(n)) n = 0;
  return n;
}

RecordNumber LASTREC() { return RECCOUNT(); }

// ---- records

int FCOUNT() {
  const WorkArea* area = current_area();
  return area ? static_cast<int>(area->fields().size()) : 0;
}

bool DELETED() {
  WorkArea* area = current_area();
  bool deleted = false;
  // The driver may have to read the record to answer; a read that fails counts as not deleted.
  return area && area->Deleted(deleted) && deleted;
}

bool DBAPPEND(const Value& unlock_others, CallSite where) {
  ProcFrame::note(where);
  // Cleared before the area is even looked up, so a flag left by an earlier call is not taken for
  // the outcome of this append.
  set_net_error(false);
  WorkArea* area = need_area("DBAPPEND");
  if (!area) return false;
  // By default the other record locks are given up. In a shared table the DBF driver keeps them
  // when this is false, and also when the new record's number is already locked; in exclusive mode
  // it ignores the argument.
  return area->Append(unlock_others.is_logical() ? unlock_others.as_logical() : true);
}

void DBDELETE(CallSite where) {
  ProcFrame::note(where);
  // Marks the record as deleted without removing it. The DBF driver changes the flag in its record
  // buffer, which reaches the file with the next write-back.
  if (WorkArea* area = need_area("DBDELETE")) area->DeleteRec();
}

bool RLOCK(CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("RLOCK");
  if (!area) return false;
  bool granted = false;
  // Earlier locks are released first, so this record's lock replaces them. The DBF driver writes a
  // changed record before letting its lock go. Lock can return true with granted false, when
  // another process holds the record, so both are tested.
  return area->Unlock(0) && area->Lock(area->record_number(), granted) && granted;
}

bool DBRLOCK(const Value& record, CallSite where) {
  ProcFrame::note(where);
  // NIL locks the current record in place of the others, as RLOCK does; a record number adds its
  // lock to those already held.
  if (record.is_nil()) return RLOCK();
  WorkArea* area = need_area("DBRLOCK");
  if (!area || !record.is_numeric()) return false;
  const double n = record.as_numeric().as_double();
  // Record 0 must not get through, because the driver's Lock takes 0 as the whole file. The upper
  // bound is 2 to the power 32, past which the number would not fit a RecordNumber. Written as a
  // negation, the test also turns away a NaN.
  if (!(n >= 1 && n < 4294967296.0)) return false;
  bool granted = false;
  return area->Lock(static_cast<RecordNumber>(n), granted) && granted;
}

void DBUNLOCK(CallSite where) {
  ProcFrame::note(where);
  if (WorkArea* area = need_area("DBUNLOCK")) area->Unlock(0);
}

void DBRUNLOCK(const Value& record, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("DBRUNLOCK");
  if (!area) return;
  // An omitted or non-numeric record releases every lock. A number out of range is ignored
  // instead: 0.5 would be cut to 0, and Unlock(0) releases everything.
  if (!record.is_numeric()) {
    area->Unlock(0);
    return;
  }
  const double n = record.as_numeric().as_double();
  if (n >= 1 && n < 4294967296.0) area->Unlock(static_cast<RecordNumber>(n));
}

// No filter can be set in this program, so there is no text to report.
std::string DBFILTER() { return std::string(); }

// ---- fields

int FIELDPOS(std::string_view name) {
  const WorkArea* area = current_area();
  return area ? area->field_position(name) : 0;
}

// Access by position is quiet where access by name is not: no table or a position out of range
// gives NIL without an error.
Value FIELDGET(int n, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = current_area();
  Value out;
  if (!area || !area->GetValue(n, out)) return Value();
  return out;
}

Value FIELDPUT(int n, const Value& value, CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = current_area();
  if (!area || n < 1 || n > static_cast<int>(area->fields().size())) return Value();
  if (!area->PutValue(n, value)) return Value();
  // Gives back the argument, not what the field now holds. On the blank record past the end the
  // DBF driver stores nothing and still reports success, so the value is returned there too.
  return value;
}

Value FIELD_GET(std::string_view text, CallSite where) {
  ProcFrame::note(where);
  std::string_view alias, name;
  split_qualified(text, alias, name);
  int target = current_area_number();
  if (!alias.empty()) {
    target = area_of_alias_or_raise(std::string(alias));
    if (target == 0) return Value();
  }
  // Dealt with before the area switch below, since this number belongs to no area that could be
  // selected.
  if (target == kPseudoAreaM) {
    // "M->NAME" names a memory variable; the program has none.
    Error e = no_variable(name);
    while (raise(e) == ErrorAnswer::retry) {
    }
    return Value();
  }
  // Keeps the target area current until the function returns. field_or_raise looks in the current
  // area, so it has to run while this object is alive.
  AreaSwitch in_area(target);
  WorkArea* area = current_area();
  int index = area ? area->field_position(name) : 0;
  if (index <= 0) {
    index = field_or_raise(name);
    if (index <= 0) return Value();
    // The handler may have replaced the table, and the new index belongs to the table that is
    // current now, not to the pointer fetched earlier.
    area = current_area();
  }
  Value out;
  if (!area->GetValue(index, out)) return Value();
  return out;
}

void FIELD_PUT(std::string_view text, const Value& value, CallSite where) {
  ProcFrame::note(where);
  std::string_view alias, name;
  split_qualified(text, alias, name);
  int target = current_area_number();
  if (!alias.empty()) {
    target = area_of_alias_or_raise(std::string(alias));
    if (target == 0) return;
  }
  if (target == kPseudoAreaM) {
    // "M->NAME" names a memory variable; the program has none.
    Error e = no_variable(name);
    while (raise(e) == ErrorAnswer::retry) {
    }
    return;
  }
  AreaSwitch in_area(target);
  WorkArea* area = current_area();
  const int index = area ? area->field_position(name) : 0;
  // A refused value still counts as stored when the handler answered the DBF driver's own width or
  // type error with the default, because PutValue then returns true.
  if (index > 0 && area->PutValue(index, value)) return;
  put_failed(name, value);
}

// ---- orders

bool ORDLISTADD(const Value& bag_name, const Value& order, CallSite where) {
  ProcFrame::note(where);
  (void)order;
  WorkArea* area = need_area("ORDLISTADD");
  if (!area) return false;
  if (!bag_name.is_nil() && !bag_name.is_character()) {
    argument_error(subcode::dbcmd::kArgBag, "ORDLISTADD");
    return false;
  }
  // An omitted name adds nothing and raises nothing, unlike a name of the wrong type, which is an
  // argument error.
  if (bag_name.is_nil()) return false;
  return area->OrderListAdd(trim(bag_name.as_character()));
}

void ORDLISTCLEAR(CallSite where) {
  ProcFrame::note(where);
  if (WorkArea* area = need_area("ORDLISTCLEAR")) area->OrderListClear();
}

std::string ORDSETFOCUS(const Value& order, const Value& bag_name, CallSite where) {
  ProcFrame::note(where);
  (void)bag_name;
  WorkArea* area = need_area("ORDSETFOCUS");
  std::string previous;
  // The order number or name goes to the driver unchecked. If the driver fails, any tag name it
  // filled in is dropped, so the caller sees "".
  if (area && !area->OrderListFocus(order, previous)) previous.clear();
  return previous;
}

// Gives 0 without a table and raises nothing, whereas ORDKEYNO, ORDKEYCOUNT and ORDKEYVAL raise an
// error in that case.
int INDEXORD() {
  WorkArea* area = current_area();
  int n = 0;
  if (area && !area->OrderNumber(n)) n = 0;
  return n;
}

std::uint32_t ORDKEYNO(CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("ORDKEYNO");
  std::uint32_t n = 0;
  if (area && !area->OrderKeyNo(n)) n = 0;
  return n;
}

std::uint32_t ORDKEYCOUNT(CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("ORDKEYCOUNT");
  std::uint32_t n = 0;
  if (area && !area->OrderKeyCount(n)) n = 0;
  return n;
}

Value ORDKEYVAL(CallSite where) {
  ProcFrame::note(where);
  WorkArea* area = need_area("ORDKEYVAL");
  Value out;
  if (area && !area->OrderKeyVal(out)) return Value();
  return out;
}

void DBCREATEINDEX(const Value& bag_name, const Value& key_text, const Value& key_block,
                   const Value& unique, const Value& tag_name, CallSite where) {
  ProcFrame::note(where);
  // The arguments change places: the tag name comes last here but second in ORDCREATE.
  ORDCREATE(bag_name, tag_name, key_text, key_block, unique);
}

void ORDCREATE(const Value& bag_name, const Value& tag_name, const Value& key_text,
               const Value& key_block, const Value& unique, CallSite where) {
  ProcFrame::note(where);
  (void)key_block;  // the key text is compiled by the order layer
  WorkArea* area = need_area("ORDCREATE");
  if (!area) return;
  const std::string bag = bag_name.is_character() ? trim(bag_name.as_character()) : "";
  const std::string tag = tag_name.is_character() ? trim(tag_name.as_character()) : "";
  // One of the two names is enough; the missing one is passed to the driver as an empty string.
  // The key text has to be Character, but it is not trimmed or tested for being blank here.
  if (!key_text.is_character() || (bag.empty() && tag.empty())) {
    argument_error(subcode::dbcmd::kArgCreate, "ORDCREATE");
    return;
  }
  OrderCreateInfo info;
  info.bag_name = bag;
  info.tag_name = tag;
  info.key_text = key_text.as_character();
  // As with soft seek, an omitted argument follows the global setting.
  info.unique = unique.is_logical() ? unique.as_logical() : settings().unique;
  area->OrderCreate(info);
}

}  // namespace vardello::storage
