// Helpers shared by the tool's command groups.
#include <cstdio>
#include <filesystem>

#include "errors/errorsys.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/dbf1.h"
#include "storage/dbf_format.h"
#include "storage/file.h"
#include "storage/file_undo.h"
#include "storage/workarea.h"
#include "tool/command_line.h"
#include "tool/csv.h"
#include "tool/field_values.h"
#include "tool/tool.h"

namespace vardello::tool {

// Carries the work that the tool's commands have in common: opening the register table, deciding
// the code page of its texts, parsing arguments, producing CSV lines and running a change that can
// be rolled back. open_table comes first, since it fills g_opened, which table_mark and
// table_code_page read, and it selects the area that the field and CSV functions work on. The
// --code-page and UTF-8 settings live in file-level variables, so they have to be set before the
// first text is converted. Failures leave as ToolError, with exit code 2 for a wrong command line.
std::string error_message(const Error& e) {
  std::string message = errors::ERRORMESSAGE(e);
  if (e.oscode != 0) message += " (DOS Error " + std::to_string(e.oscode) + ")";
  if (e.gencode == EG_OPEN && e.oscode == 32) message += ": another program has it open";
  return message;
}

// Any extension counts, so sales.old is kept while a bare sales becomes sales.dbf.
std::string table_file(const std::string& name) {
  const std::string file = file_argument(name);
  if (std::filesystem::path(file).has_extension()) return file;
  return file + ".dbf";
}

std::string beside(const std::string& table, const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(table).parent_path();
  return folder.empty() ? file : (folder / file).string();
}

namespace {

int g_code_page_option = 0;

// The table open_table opened last, its mark, and the code page decided for
// it (0 until it is first asked for).
struct OpenedTable {
  // Kept because the code page is decided later than the opening, and the warnings and their
  // advice name the table.
  std::string name;
  std::uint8_t mark = 0;
  int code_page = 0;
};
OpenedTable g_opened;

void warn(const std::string& text) { std::fprintf(stderr, "vardello-tool: warning: %s\n", text.c_str()); }

std::string mark_text(std::uint8_t mark) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", mark);
  return buf;
}

// The order of trust is the option, then a mark whose code page is supported, then the system's
// code page, then Windows-1252. For example, a table marked 1252 on a system using 1250 is read as
// 1252, with a warning.
int decide_code_page(const std::string& table, std::uint8_t mark) {
  if (g_code_page_option != 0) return g_code_page_option;
  const int marked = codepage::from_mark(mark);
  const int system = codepage::system_code_page();
  const std::string advice = " (--code-page N reads it otherwise; \"vardello-tool code-page " +
                             table + " N\" sets its mark)";
  if (marked != 0 && codepage::is_supported(marked)) {
    if (system != 0 && system != marked) {
      warn(table + " is marked as code page " + std::to_string(marked) + ", the system's is " +
           std::to_string(system) + "; its texts are read as " + std::to_string(marked) + advice);
    }
    return marked;
  }
  const int taken = system != 0 ? system : codepage::kWindowsLatin1;
  // A mark of 0 is read in the system's code page without a warning. A warning comes when a mark
  // was there but could not be used, or when no system code page backs the choice.
  if (system == 0 || mark != 0) {
    warn(table + "'s code page mark " + mark_text(mark) +
         (marked != 0 ? " names code page " + std::to_string(marked) + ", unknown here"
                      : " names no code page") +
         "; its texts are read as " + std::to_string(taken) + advice);
  }
  return taken;
}

}  // namespace

void set_code_page_option(int code_page) { g_code_page_option = code_page; }

int code_page_option() { return g_code_page_option; }

int take_code_page_option(Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--code-page") continue;
    if (i + 1 == args.size()) throw usage_error("--code-page needs a Windows code page number");
    // The limit of 65535 also keeps the cast to int from losing anything.
    const int code_page = static_cast<int>(parse_count(args[i + 1], "the code page", 65535));
    if (!codepage::is_supported(code_page)) {
      throw usage_error("code page " + args[i + 1] +
                        " is not one a table can be marked with (1250-1257, 874, 932, 936, 949, "
                        "950, 437, 850, 852, 866, ...)");
    }
    // Option and number go together, and only after both checks, so a throw leaves args untouched.
    // The erase shifts the later arguments down, and the loop ends here: a second --code-page
    // would stay in args.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return code_page;
  }
  return 0;
}

std::uint8_t table_mark() { return g_opened.mark; }

int table_code_page() {
  // Storing the result means the warning appears once per opened table. An option set after this
  // first call has no effect until open_table resets the code page to 0.
  if (g_opened.code_page == 0) g_opened.code_page = decide_code_page(g_opened.name, g_opened.mark);
  return g_opened.code_page;
}

std::optional<std::string> argument_in_code_page(const std::string& text, int code_page,
                                                 codepage::Unencodable& why) {
  bool beyond_ascii = false;
  // The cast matters where char is signed: byte 0xC3 would be negative there and pass for ASCII.
  for (char c : text) beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  if (!beyond_ascii) return text;
  // An é typed as the bytes C3 A9 is converted here, while a lone E9 is not valid UTF-8 and is
  // returned unchanged below. Only this path can fill why.
  if (codepage::is_valid_utf8(text)) return codepage::from_utf8(code_page, text, &why);
  return text;
}

std::string unencodable_message(const codepage::Unencodable& why, int code_page) {
  if (why.invalid_utf8) return "is not valid UTF-8";
  return "holds \"" + codepage::utf32_to_utf8(std::u32string(1, why.missing)) + "\" (" +
         codepage::code_point_name(why.missing) + "), which code page " +
         std::to_string(code_page) + " lacks";
}

void open_table(const std::string& table, bool read_only) {
  using storage::DBUSEAREA;
  // The first argument of DBUSEAREA asks for no new area, so the table opens in whichever area is
  // selected; area 1 must be chosen beforehand.
  storage::DBSELECTAREA(Value::integer(1));
  if (!DBUSEAREA(Value::logical(false), Value(), Value::character(table),
                 Value::character("REGISTER"), Value::logical(false), Value::logical(read_only))) {
    throw ToolError("cannot open " + table);
  }
  const auto* area = dynamic_cast<const storage::DbfArea*>(storage::current_area());
  // The mark is copied out of the header now, and the trailing 0 discards the code page decided
  // for the previous table. An area that is not a DbfArea counts as mark 0.
  g_opened = {table, area != nullptr ? area->header()[storage::dbf::kHdrCodePage] : std::uint8_t{0}, 0};
}

bool add_orders_if_present(const std::string& table) {
  const std::string first = beside(table, reg::kNewestFirstIndexFile);
  const std::string second = beside(table, reg::kOldestFirstIndexFile);
  storage::FileSystem& fs = storage::file_system();
  // One index file alone is not opened; the caller gets false, as if neither were there.
  if (!fs.exists(first) || !fs.exists(second)) return false;
  // The sequence sets the order numbers: on an empty order list, newest first becomes 1 and oldest
  // first 2.
  for (const std::string& bag : {first, second}) {
    if (!storage::ORDLISTADD(Value::character(bag))) throw ToolError("cannot open " + bag);
  }
  return true;
}

unsigned long long parse_count(const std::string& text, const std::string& what,
                               unsigned long long max) {
  unsigned long long value = 0;
  // Twenty digits are the length of the largest 64-bit number, so longer texts are refused even if
  // they are only leading zeros.
  bool ok = !text.empty() && text.size() <= 20;
  for (char c : text) {
    if (!ok) break;
    // The limit is tested before multiplying, so the product cannot wrap first. With max 65535 and
    // value 6553, a next digit 5 passes, as (65535 - 5) / 10 is 6553, but a 6 gives 6552 and is
    // refused.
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
  // FIELDGET counts positions from 1, the fields vector from 0.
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

namespace {
// Header and records both read this, so changing it between them would mix encodings in one
// output.
bool g_csv_utf8 = false;
}  // namespace

void set_csv_utf8(bool utf8) { g_csv_utf8 = utf8; }

std::string csv_header_line() {
  check_fields_readable();
  std::vector<std::string> names;
  for (const storage::FieldInfo& f : storage::current_area()->fields()) {
    names.push_back(g_csv_utf8 ? codepage::to_utf8(table_code_page(), f.name) : f.name);
  }
  // The byte-order mark is joined to the finished line, so csv_line does not take it for part of
  // the first name.
  return (g_csv_utf8 ? "\xEF\xBB\xBF" : "") + csv_line(names);
}

std::string csv_record_line() {
  const int count = storage::FCOUNT();
  const std::vector<storage::FieldInfo>& info = storage::current_area()->fields();
  std::vector<std::string> fields(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    std::string& text = fields[static_cast<std::size_t>(i - 1)];
    text = current_field_text(i);
    const char type = info[static_cast<std::size_t>(i - 1)].type;
    // Only types C and V are converted; other fields keep the text that field_text gave them.
    if (g_csv_utf8 && (type == 'C' || type == 'V')) text = codepage::to_utf8(table_code_page(), text);
  }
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
  // The journal must outlive its use as the current file system. Being declared before the guard,
  // it is destroyed after the guard has put the earlier file system back.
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
    // The close may fail again for the same reason, and the quiet handler keeps that from
    // replacing the first error.
    const ErrorHandler before = set_error_handler(quiet);
    // Closing comes before the undo, because an area still open could write its waiting data over
    // the restored files.
    storage::close_all_areas();
    set_error_handler(before);
    const std::string message = put_back(journal, e.what());
    // A usage error thrown inside the change keeps its exit code 2; other exceptions leave with 1.
    const ToolError* tool_error = dynamic_cast<const ToolError*>(&e);
    throw ToolError(message, tool_error != nullptr ? tool_error->exit_code() : 1);
  }
}

void write_out(std::FILE* out, const std::string& bytes) {
  // With an element size of 1 the result counts bytes, so a partial write shows; empty input
  // compares 0 with 0 and passes.
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    throw ToolError("cannot write to standard output");
  }
}

}  // namespace vardello::tool
