// vardello-tool: the command table and the dispatch.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "common/error.h"
#include "common/process_end.h"
#include "storage/workarea.h"
#include "tool/command_line.h"
#include "tool/tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vardello::tool {
namespace {

const Command kCommands[] = {
    {"create", "create an empty register table", kCreateHelp, cmd_create},
    {"generate", "append sample records", kGenerateHelp, cmd_generate},
    {"import", "append the rows of a CSV file", kImportHelp, cmd_import},
    {"export", "write every record as CSV", kExportHelp, cmd_export},
    {"set", "overwrite fields of one record", kSetHelp, cmd_set},
    {"code-page", "set the code page mark of a table", kCodePageHelp, cmd_code_page},
    // Index commands (cmd_index.cpp), one line each.
    {"reindex", "rebuild both register indexes", kReindexHelp, cmd_reindex},
    {"check", "verify the table and both index files", kCheckHelp, cmd_check},
    {"seek", "find the first record of a date", kSeekHelp, cmd_seek},
    // Reading commands for the office's paperwork (cmd_find.cpp, cmd_report.cpp).
    {"find", "list the records that contain a text", kFindHelp, cmd_find},
    {"report", "day book and figures of a period as HTML", kReportHelp, cmd_report},
};

const Command* find_command(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void print_overview(std::FILE* out) {
  std::fprintf(out,
               "vardello-tool: the mail register's command-line companion.\n"
               "\n"
               "Usage: vardello-tool COMMAND [ARGUMENTS...]\n"
               "       vardello-tool COMMAND --help\n"
               "\n"
               "Commands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "A TABLE without an extension gets \".dbf\". Tables are opened exclusively, so\n"
               "a table the register program has open is refused. Dates are YYYY-MM-DD.\n");
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Storage errors become the one line that main prints.
ErrorAnswer report_error(Error& e) { throw ToolError(error_message(e)); }

// After a failure has been reported the tables are closed as well as they
// still can be; whatever else goes wrong is not worth a second line.
ErrorAnswer quiet_error(Error& e) {
  return e.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off;
}

int run(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "vardello-tool: a command is needed (see vardello-tool --help)\n");
    return 2;
  }
  if (is_help(args[0])) {
    print_overview(stdout);
    return 0;
  }
  if (args[0] == "help") {
    if (args.size() == 1) {
      print_overview(stdout);
      return 0;
    }
    const Command* command = find_command(args[1]);
    if (command == nullptr) {
      std::fprintf(stderr, "vardello-tool: unknown command \"%s\" (see vardello-tool --help)\n",
                   args[1].c_str());
      return 2;
    }
    std::fputs(command->help, stdout);
    return 0;
  }
  const Command* command = find_command(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "vardello-tool: unknown command \"%s\" (see vardello-tool --help)\n",
                 args[0].c_str());
    return 2;
  }
  Args rest(args.begin() + 1, args.end());
  for (const std::string& arg : rest) {
    if (is_help(arg)) {
      std::fputs(command->help, stdout);
      return 0;
    }
  }

  set_error_handler(report_error);
  try {
    set_code_page_option(take_code_page_option(rest));
    const int code = command->run(rest);
    // Closing writes the last record and the header: its errors count too.
    storage::close_all_areas();
    if (std::fflush(stdout) != 0) throw ToolError("cannot write to standard output");
    return code;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    const ToolError* tool_error = dynamic_cast<const ToolError*>(&e);
    std::fprintf(stderr, "vardello-tool %s: %s\n", command->name, e.what());
    set_error_handler(quiet_error);
    storage::close_all_areas();
    return tool_error != nullptr ? tool_error->exit_code() : 1;
  }
}

}  // namespace
}  // namespace vardello::tool

int main(int argc, char** argv) {
#ifdef _WIN32
  // CSV lines end in CR LF already; text mode would double the CR.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  // run() has closed the tables and flushed the output: the exit code is all
  // that is left to report.
  vardello::end_process(vardello::tool::run(vardello::tool::command_line_arguments(argc, argv)));
}
