// Helpers shared by the tool's command groups.
#include <cstdio>
#include <filesystem>

#include "errors/errorsys.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/file.h"
#include "storage/file_undo.h"
#include "storage/workarea.h"
#include "tool/csv.h"
#include "tool/field_values.h"
#include "tool/tool.h"

namespace vardello::tool {

std::string error_message(const Error& e) {
  std::string message = errors::ERRORMESSAGE(e);
  if (e.oscode != 0) message += " (DOS Error " + std::to_string(e.oscode) + ")";
  if (e.gencode == EG_OPEN && e.oscode == 32) message += ": another program has it open";
  return message;
}

std::string table_file(const std::string& name) {
  if (std::filesystem::path(name).has_extension()) return name;
  return name + ".dbf";
}

std::string beside(const std::string& table, const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(table).parent_path();
  return folder.empty() ? file : (folder / file).string();
}

void open_table(const std::string& table, bool read_only) {
  using storage::DBUSEAREA;
  storage::DBSELECTAREA(Value::integer(1));
  if (!DBUSEAREA(Value::logical(false), Value(), Value::character(table),
                 Value::character("REGISTER"), Value::logical(false), Value::logical(read_only))) {
    throw ToolError("cannot open " + table);
  }
}

bool add_orders_if_present(const std::string& table) {
  const std::string first = beside(table, reg::kNewestFirstIndexFile);
  const std::string second = beside(table, reg::kOldestFirstIndexFile);
  storage::FileSystem& fs = storage::file_system();
  if (!fs.exists(first) || !fs.exists(second)) return false;
  for (const std::string& bag : {first, second}) {
    if (!storage::ORDLISTADD(Value::character(bag))) throw ToolError("cannot open " + bag);
  }
  return true;
}

unsigned long long parse_count(const std::string& text, const std::string& what,
                               unsigned long long max) {
  unsigned long long value = 0;
  bool ok = !text.empty() && text.size() <= 20;
  for (char c : text) {
    if (!ok) break;
    if (c < '0' || c > '9') {
      ok = false;
    } else if (value > (max - static_cast<unsigned long long>(c - '0')) / 10) {
      ok = false;
    } else {
      value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
  }
  if (!ok) {
    throw usage_error(what + " must be a whole number from 0 to " + std::to_string(max) +
                      ", not \"" + text + "\"");
  }
  return value;
}

std::string current_field_text(int position) {
  const storage::FieldInfo& f =
      storage::current_area()->fields()[static_cast<std::size_t>(position - 1)];
  const Value value = storage::FIELDGET(position);
  try {
    return field_text(f, value);
  } catch (const ToolError& e) {
    throw ToolError("record " + std::to_string(storage::RECNO()) + ": " + e.what());
  }
}

void check_fields_readable() {
  for (const storage::FieldInfo& f : storage::current_area()->fields()) check_readable(f);
}

std::string csv_header_line() {
  check_fields_readable();
  std::vector<std::string> names;
  for (const storage::FieldInfo& f : storage::current_area()->fields()) names.push_back(f.name);
  return csv_line(names);
}

std::string csv_record_line() {
  const int count = storage::FCOUNT();
  std::vector<std::string> fields(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) fields[static_cast<std::size_t>(i - 1)] = current_field_text(i);
  return csv_line(fields);
}

namespace {

// After a failure the tables are closed as well as they still can be; what
// else goes wrong on the way is not worth a second line.
ErrorAnswer quiet(Error& e) { return e.can_default ? ErrorAnswer::use_default : ErrorAnswer::break_off; }

// Every file of `journal` back as it was; the failure's message grows by a
// line when that is not possible.
std::string put_back(storage::UndoFileSystem& journal, const std::string& failure) {
  std::string path;
  const storage::OsError err = journal.Undo(path);
  if (!err) return failure;
  return failure + "; " + path + " could not be put back as it was (DOS Error " +
         std::to_string(err.code) + ")";
}

}  // namespace

void all_or_nothing(const std::function<void()>& change) {
  storage::UndoFileSystem journal(storage::file_system());
  struct Use {
    storage::FileSystem* before;
    ~Use() { storage::set_file_system(before); }
  } use{storage::set_file_system(&journal)};
  try {
    change();
    // The close writes the last records, the index pages and the header, and
    // commits them: part of the change, and its failures too.
    storage::close_all_areas();
  } catch (const std::exception& e) {
    const ErrorHandler before = set_error_handler(quiet);
    storage::close_all_areas();
    set_error_handler(before);
    const std::string message = put_back(journal, e.what());
    const ToolError* tool_error = dynamic_cast<const ToolError*>(&e);
    throw ToolError(message, tool_error != nullptr ? tool_error->exit_code() : 1);
  }
}

void write_out(std::FILE* out, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    throw ToolError("cannot write to standard output");
  }
}

}  // namespace vardello::tool
