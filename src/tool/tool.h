// vardello-tool: the register's command-line companion. Every command works
// through the same work areas and table functions as the program.
//
// A command is {name, one-line summary, help text, handler}; main.cpp holds
// the table, and each group of commands lives in a file of its own
// (cmd_table.cpp: create, generate, import, export, set; cmd_index.cpp: the
// index commands; cmd_find.cpp: find; cmd_report.cpp: report). A handler gets
// the arguments after the command name and returns the exit code; it reports
// failure by throwing ToolError, which main turns into one line on standard
// error. Storage errors reach main the same way, through the tool's error
// handler.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/error.h"
#include "common/value.h"

namespace vardello::tool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;
  const char* help;
  int (*run)(const Args& args);
};

// A failure to report: exit code 1, or 2 for a wrong command line.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& what, int exit_code = 1)
      : std::runtime_error(what), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// A wrong command line (exit code 2).
inline ToolError usage_error(const std::string& what) { return ToolError(what, 2); }

// ---- helpers shared by the command groups

// The one line that reports a storage error: its message, the operating
// system's code, and a hint for a table that another program holds.
std::string error_message(const Error& e);

// The table file named by a command-line argument (command_line.h:
// file_argument), with ".dbf" added when it has no extension.
std::string table_file(const std::string& name);
// `file` in the folder of `table`.
std::string beside(const std::string& table, const std::string& file);
// Opens `table` exclusively in work area 1 under the alias "REGISTER" (so any
// file name will do); errors reach the tool's handler.
void open_table(const std::string& table, bool read_only);
// The code page of the texts of the table that open_table opened last,
// decided at its first use: the --code-page option (main passes it to
// set_code_page_option); else the code page the table's mark names; else, on
// Windows, the system's ANSI code page; else Windows-1252. Standard error
// gets a warning when the mark names no code page natively, or one other
// than the system's on Windows.
int table_code_page();
// The code page mark of that table as it was opened.
std::uint8_t table_mark();
void set_code_page_option(int code_page);
int code_page_option();  // 0: not given

// Takes "--code-page N" out of `args`, checking N; 0 when it is not there.
int take_code_page_option(Args& args);

// A text given on the command line in the table's code page `code_page`:
// UTF-8 (every command line's form, command_line.h) converted; other bytes,
// from a terminal in another encoding, taken as they are. nullopt, with the
// reason in `why`, when a character is missing.
std::optional<std::string> argument_in_code_page(const std::string& text, int code_page,
                                                 codepage::Unencodable& why);

// The message for a text that `why` keeps out of the table's code page.
std::string unencodable_message(const codepage::Unencodable& why, int code_page);

// Adds theorder.ntx and theorder2.ntx beside `table` to the order list of the
// current area when both exist, so that changes keep them up to date. True
// when they were added.
bool add_orders_if_present(const std::string& table);
// The number in `text`, which must be all decimal digits and fit `max`;
// throws a usage error naming `what` otherwise.
unsigned long long parse_count(const std::string& text, const std::string& what,
                               unsigned long long max);
// The text of field `position` of the current record (field_values.h: texts
// without trailing blanks, dates as YYYY-MM-DD, ...). Throws a ToolError that
// names the record and the field when its value has no text.
std::string current_field_text(int position);
// Throws a ToolError naming the first field of the current table whose values
// the tool does not show, with its type.
void check_fields_readable();
// The CSV line of the current table's field names (after check_fields_readable,
// so nothing is written of a table the tool cannot show whole), and of the
// current record.
// With set_csv_utf8(true) (export --utf8) the texts are converted from the
// table's code page to UTF-8, and the header starts with a byte-order mark.
std::string csv_header_line();
std::string csv_record_line();
void set_csv_utf8(bool utf8);
// Runs `change`, a command's writing of tables, whole or not at all: every
// file it writes goes through a journal (storage/file_undo.h), the tables
// are closed at its end (the close writes what waits and commits), and when
// anything throws on the way, the close included, the tables are closed and
// every file is put back as it was before the error is passed on (as a
// ToolError with the same message and exit code).
void all_or_nothing(const std::function<void()>& change);
// Writes `bytes` to `out`; throws when they do not all go.
void write_out(std::FILE* out, const std::string& bytes);

// ---- cmd_table.cpp
extern const char kCreateHelp[];
extern const char kGenerateHelp[];
extern const char kImportHelp[];
extern const char kExportHelp[];
extern const char kSetHelp[];
extern const char kCodePageHelp[];
int cmd_create(const Args& args);
int cmd_generate(const Args& args);
int cmd_import(const Args& args);
int cmd_export(const Args& args);
int cmd_set(const Args& args);
int cmd_code_page(const Args& args);

struct RangeOptions;
struct Hit;
struct DateRange;
// The records of `table` in the date range and direction of `options`, as
// export writes them, to `out`: in record-number order, or with `order` 1
// newest first, with 2 oldest first. `select` (empty: select_records, see
// selection.h) finds the records.
int export_range(const std::string& table, const RangeOptions& options, int order, std::FILE* out,
                 const std::function<std::vector<Hit>(const std::string&, const DateRange&,
                                                      const std::function<bool()>&)>& select = {});

// ---- cmd_index.cpp (index commands)
extern const char kReindexHelp[];
extern const char kCheckHelp[];
extern const char kSeekHelp[];
int cmd_reindex(const Args& args);
int cmd_check(const Args& args);
int cmd_seek(const Args& args);

// ---- cmd_find.cpp
extern const char kFindHelp[];
int cmd_find(const Args& args);

// ---- cmd_report.cpp
extern const char kReportHelp[];
int cmd_report(const Args& args);

}  // namespace vardello::tool
