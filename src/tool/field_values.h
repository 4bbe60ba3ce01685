// Field values as the tool's texts hold them (CSV files, FIELD=VALUE
// arguments, the find listing), per field type, for any table a user hands
// the tool. Every value the tool shows comes back from its text to the same
// field bytes; a field it cannot carry that way is refused by name and type,
// never shown cut short or written in part.
//
//   type               text
//   C                  the text without trailing blanks
//   Q (extended)       the bytes of the used length, blanks kept
//   D                  YYYY-MM-DD; empty for the empty date
//   L                  T or F (T, t, Y, y, F, f, N, n or empty on input)
//   N, F               the number with the field's decimals
//   I, 2, 4            the integer, with the field's decimals if it has any
//   8, B               the shortest decimal form that reads back as the same double
//   T of 8 bytes, @    YYYY-MM-DD HH:MM:SS, with .mmm when the milliseconds are
//                      not whole seconds; HH:MM:SS alone on day 0; empty for
//                      the blank; a date alone on input is its midnight
//   T of 4 bytes       HH:MM:SS, with .mmm as above
//   +, =, ^, Y, V      shown (date and time for "=", a date, number or text as
//                      the table reads a "V" field, numbers for the others); the
//                      table fills them in or takes no values, or ("V") the tool
//                      cannot tell which of its layouts the table uses, so the
//                      tool writes none: an import column of theirs must be empty
//   M, G, P, W, Unicode text (0x1A, 0x1B, 0x1C)
//                      refused: memo contents live in another file, and Unicode
//                      text does not fit the tool's code page
#pragma once

#include <string>

#include "common/value.h"
#include "storage/workarea.h"

namespace vardello::tool {

// What the tool does with a field.
enum class FieldUse {
  read_write,       // shown, and taken back to the same bytes
  filled_by_table,  // shown; the table hands the value out or stamps it ("+", "=", "^")
  shown_only,       // shown, not written ("Y", which the table takes no values for; "V")
  refused,          // neither shown nor written
};
FieldUse field_use(const storage::FieldInfo& f);

// The type letter with what it holds: "T (date and time)", "+ (auto-increment)",
// "0x1A (Unicode text)".
std::string type_description(const storage::FieldInfo& f);

// Throws a ToolError naming the field and its type when the tool does not show
// its values.
void check_readable(const storage::FieldInfo& f);
// Throws a ToolError that starts with `where` and names the field and its type
// when the tool does not write the field.
void check_writable(const storage::FieldInfo& f, const std::string& where);

// The text of `value`, the value of field `f` as the table reads it. Throws a
// ToolError naming the field for a refused field and for a date and time or a
// time of day that has no text form (a day outside the years 0 to 9999).
std::string field_text(const storage::FieldInfo& f, const Value& value);

// `text` as an error message quotes a refused value: whole up to 60
// characters, else its first 60 followed by "..." and its length.
std::string quoted_value(const std::string& text);

// The longest text that a value of field `f` can have (a text field's length,
// a date and time's 23 characters, ...): a CSV field longer than that of
// every field of a table cannot be a value of it.
std::size_t longest_text(const storage::FieldInfo& f);

// The value that `text` stands for in field `f`, or throws a ToolError that
// starts with `where` ("in.csv line 7" or an argument). An empty text of a
// field the tool does not write gives NIL: nothing to write.
Value parse_field(const storage::FieldInfo& f, const std::string& text, const std::string& where);

}  // namespace vardello::tool
