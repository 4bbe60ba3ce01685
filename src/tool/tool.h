// vardello-tool: the register's command-line companion. Every command works
// through the same work areas and table functions as the program.
//
// A command is {name, one-line summary, help text, handler}; main.cpp holds
// the table, and each group of commands lives in a file of its own
// (cmd_table.cpp: create, generate, import, export, set; cmd_index.cpp: the
// index commands). A handler gets the arguments after the command name and
// returns the exit code; it reports failure by throwing ToolError, which main
// turns into one line on standard error. Storage errors reach main the same
// way, through the tool's error handler.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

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

// The table file name as given, with ".dbf" added when it has no extension.
std::string table_file(const std::string& name);
// `file` in the folder of `table`.
std::string beside(const std::string& table, const std::string& file);
// Opens `table` exclusively in work area 1 under the alias "REGISTER" (so any
// file name will do); errors reach the tool's handler.
void open_table(const std::string& table, bool read_only);
// Adds theorder.ntx and theorder2.ntx beside `table` to the order list of the
// current area when both exist, so that changes keep them up to date. True
// when they were added.
bool add_orders_if_present(const std::string& table);
// The number in `text`, which must be all decimal digits and fit `max`;
// throws a usage error naming `what` otherwise.
unsigned long long parse_count(const std::string& text, const std::string& what,
                               unsigned long long max);
// A field value of the current table as CSV text: character fields right-
// trimmed, dates as YYYY-MM-DD (empty for the empty date), numbers as digits,
// logicals as T or F.
std::string field_text(const Value& value);

// ---- cmd_table.cpp
extern const char kCreateHelp[];
extern const char kGenerateHelp[];
extern const char kImportHelp[];
extern const char kExportHelp[];
extern const char kSetHelp[];
int cmd_create(const Args& args);
int cmd_generate(const Args& args);
int cmd_import(const Args& args);
int cmd_export(const Args& args);
int cmd_set(const Args& args);

// ---- cmd_index.cpp (index commands)
extern const char kReindexHelp[];
extern const char kCheckHelp[];
extern const char kSeekHelp[];
int cmd_reindex(const Args& args);
int cmd_check(const Args& args);
int cmd_seek(const Args& args);

}  // namespace vardello::tool
