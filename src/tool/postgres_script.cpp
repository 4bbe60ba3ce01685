// The script that publishes a table to PostgreSQL; its layout and the type
// table are in postgres_script.h.
#include "tool/postgres_script.h"

#include <charconv>
#include <cmath>

#include "storage/dbcmd.h"
#include "tool/field_values.h"

namespace vardello::tool {

using storage::FieldInfo;

namespace {

// Longer than any field name (10 characters), so no field can take them.
constexpr const char* kRecordNumberColumn = "record_number";
constexpr const char* kDeletedColumn = "record_deleted";
// PostgreSQL's longest identifier in bytes (NAMEDATALEN - 1).
constexpr std::size_t kMaxIdentifier = 63;

bool plain_identifier(std::string_view part) {
  if (part.empty() || part.size() > kMaxIdentifier) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(part[0]) && part[0] != '_') return false;
  for (char c : part) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string column_type(const FieldInfo& f) {
  const std::string decimals = std::to_string(f.decimals);
  switch (f.type) {
    case 'C':
      // Not varchar(length): a database in a single-byte encoding would count
      // the UTF-8 bytes of accented letters against the length.
      return "text";
    case 'Q':
      return "bytea";
    case 'D':
      return "date";
    case 'L':
      return "boolean";
    case 'N':
    case 'F':
      if (f.length == 0) return "numeric";
      // The width counts sign and point as well, so it bounds the digits.
      return "numeric(" + std::to_string(std::max<int>(f.length, f.decimals)) + ", " + decimals +
             ")";
    case 'I':
    case '2':
    case '4':
      if (f.decimals > 0) {
        return "numeric(" + std::to_string(std::max<int>(19, f.decimals)) + ", " + decimals + ")";
      }
      if (f.type == '2' || f.length <= 2) return "smallint";
      return f.type == '4' || f.length <= 4 ? "integer" : "bigint";
    case '8':
    case 'B':
      return "double precision";
    case 'Y':
      return "numeric(" + std::to_string(std::max<int>(19, f.decimals)) + ", " + decimals + ")";
    case 'T':
      return f.length == 4 ? "time" : "timestamp";
    case '@':
    case '=':
      return "timestamp";
    case '+':
      return "bigint";
    case '^':
      return "numeric(20)";
    default:
      return "";
  }
}

// PostgreSQL has no year 0; the proleptic calendar's year 0 is 1 BC.
std::string without_year_zero(std::string text) {
  if (text.rfind("0000-", 0) == 0) return "0001" + text.substr(4) + " BC";
  return text;
}

std::string double_copy_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string hex_bytea(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The script's first line names the table file; only printable ASCII goes
// into it, so no name can end the comment or reach psql as a command.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

std::string column_list(const std::vector<std::string>& names, const char* prefix = "") {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + (prefix + n);
  return out;
}

}  // namespace

std::optional<PostgresName> parse_postgres_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  PostgresName out;
  std::string_view table = name;
  if (dot != std::string_view::npos) {
    const std::string_view schema = name.substr(0, dot);
    table = name.substr(dot + 1);
    if (!plain_identifier(schema)) return std::nullopt;
    out.schema = ascii_lower(schema);
  }
  if (!plain_identifier(table)) return std::nullopt;
  out.table = ascii_lower(table);
  return out;
}

std::string quote_identifier(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string quoted_name(const PostgresName& name) {
  const std::string table = quote_identifier(name.table);
  return name.schema.empty() ? table : quote_identifier(name.schema) + "." + table;
}

void append_copy_text(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = nullptr;
    switch (text[i]) {
      case '\\':
        escape = "\\\\";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      default:
        continue;
    }
    out.append(text, plain, i - plain);
    out += escape;
    plain = i + 1;
  }
  out.append(text, plain, text.size() - plain);
}

std::vector<PostgresColumn> postgres_columns(const std::vector<FieldInfo>& fields, int code_page) {
  std::vector<PostgresColumn> columns;
  for (const FieldInfo& f : fields) {
    const std::string type = column_type(f);
    if (type.empty() || f.type == 'V') {
      throw ToolError(f.name + " has type " + type_description(f) +
                      ", which the tool does not publish to PostgreSQL");
    }
    for (char c : f.name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        throw ToolError("field \"" + printable(f.name) +
                        "\" has a control character in its name, which the tool does not "
                        "publish to PostgreSQL");
      }
    }
    const std::string name = codepage::fold_case_utf8(codepage::to_utf8(code_page, f.name));
    for (const PostgresColumn& c : columns) {
      if (c.name == name) {
        throw ToolError(f.name +
                        " is the name of two fields once in lower case; PostgreSQL needs "
                        "one column per name");
      }
    }
    columns.push_back({name, type});
  }
  return columns;
}

std::optional<std::string> postgres_value(const FieldInfo& f, const Value& value, int code_page) {
  if (value.is_nil()) return std::nullopt;  // a null value of an extended table
  switch (f.type) {
    case 'C': {
      const std::string text = field_text(f, value);
      if (text.find('\0') != std::string::npos) {
        throw ToolError(f.name + " holds a NUL byte, which a PostgreSQL text cannot hold");
      }
      for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return codepage::to_utf8(code_page, text);
      }
      return text;  // ASCII is the same in UTF-8
    }
    case 'Q':
      return hex_bytea(field_text(f, value));
    case 'L':
      return std::string(value.is_logical() && value.as_logical() ? "t" : "f");
    case '8':
    case 'B':
      return double_copy_text(value.as_numeric().as_double());
    case 'D':
    case 'T':
    case '@':
    case '=': {
      const std::string text = field_text(f, value);
      if (text.empty()) return std::nullopt;  // no date, a blank date and time
      if (f.type == 'T' && f.length == 4) return text;
      if (text.find('-') == std::string::npos) {
        throw ToolError(f.name +
                        " holds a time of day without a date, which a PostgreSQL "
                        "timestamp cannot hold");
      }
      return without_year_zero(text);
    }
    default:
      return field_text(f, value);
  }
}

namespace {

// What the script gets when the tool stops inside the COPY data: the data
// ended, then a statement that fails with the reason, so that psql stops
// there with an error status and the transaction is never committed. The
// tool's own error message says what went wrong.
void write_failed_copy_end(std::FILE* out) {
  const char tail[] =
      "\\.\n"
      "DO $vardello$ BEGIN RAISE EXCEPTION 'vardello-tool stopped before the end of its "
      "script: nothing is published'; END $vardello$;\n";
  // Standard output may be what failed; the script is cut short then anyway.
  std::fwrite(tail, 1, sizeof tail - 1, out);
  std::fflush(out);
}

// The COPY data of every record, one line each, values escaped, NULL as \N;
// returns the number of lines.
std::uint64_t write_copy_data(const std::vector<FieldInfo>& fields, int code_page, std::FILE* out) {
  std::string line;
  std::string batch;
  std::uint64_t lines_sent = 0;
  for (; !storage::EOF_(); storage::DBSKIP(Value::integer(1))) {
    ++lines_sent;
    line = std::to_string(storage::RECNO());
    line += storage::DELETED() ? "\tt" : "\tf";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Value value = storage::FIELDGET(static_cast<int>(i + 1));
      std::optional<std::string> v;
      try {
        v = postgres_value(fields[i], value, code_page);
      } catch (const ToolError& e) {
        throw ToolError("record " + std::to_string(storage::RECNO()) + ": " + e.what());
      }
      line += '\t';
      if (v) {
        append_copy_text(line, *v);
      } else {
        line += "\\N";
      }
    }
    line += '\n';
    batch += line;
    if (batch.size() >= (1 << 16)) {
      write_out(out, batch);
      batch.clear();
    }
  }
  write_out(out, batch);
  return lines_sent;
}

}  // namespace

void write_postgres_script(const std::string& source, const PostgresName& name, std::FILE* out) {
  const std::vector<FieldInfo>& fields = storage::current_area()->fields();
  const int code_page = table_code_page();
  const std::vector<PostgresColumn> columns = postgres_columns(fields, code_page);
  const std::string target = quoted_name(name);
  // A temporary table hides a table of the same name in the search path.
  const std::string staging =
      "pg_temp." + quote_identifier(name.table == "vardello_staging" ? "vardello_staging_2"
                                                                     : "vardello_staging");

  std::vector<std::string> names = {quote_identifier(kRecordNumberColumn),
                                    quote_identifier(kDeletedColumn)};
  std::string definitions =
      "  " + names[0] + " bigint PRIMARY KEY,\n  " + names[1] + " boolean NOT NULL";
  std::string staged = "  " + names[0] + " bigint,\n  " + names[1] + " boolean";
  for (const PostgresColumn& c : columns) {
    names.push_back(quote_identifier(c.name));
    definitions += ",\n  " + names.back() + " " + c.type;
    staged += ",\n  " + names.back() + " " + c.type;
  }
  const std::vector<std::string> compared(names.begin() + 1, names.end());
  std::string assignments;
  for (const std::string& n : compared) {
    assignments += (assignments.empty() ? "" : ",\n         ") + n + " = staged." + n;
  }

  // One line of the script per line of code.
  // clang-format off
  std::string text =
      "-- vardello-tool export " + printable(source) + " --postgres: a script for psql\n" +
      "\\set ON_ERROR_STOP on\n"
      // Closed at the very end: psql ends a script cut short anywhere (the
      // tool stopped, killed or failed in the middle) with an error status.
      "\\if true\n"
      "\\set QUIET on\n"
      "SET client_encoding = 'UTF8';\n"
      "SET client_min_messages = warning;\n"
      "BEGIN;\n"
      "CREATE TABLE IF NOT EXISTS " + target + " (\n" + definitions + "\n);\n" +
      "LOCK TABLE " + target + " IN SHARE ROW EXCLUSIVE MODE;\n" +
      "CREATE TEMPORARY TABLE " + staging + " (\n" + staged + "\n) ON COMMIT DROP;\n" +
      "COPY " + staging + " (" + column_list(names) + ") FROM STDIN;\n";
  // clang-format on
  write_out(out, text);

  std::uint64_t lines_sent = 0;
  try {
    lines_sent = write_copy_data(fields, code_page, out);
  } catch (...) {
    write_failed_copy_end(out);
    throw;
  }

  // One statement. `differing` joins the staged rows with the published
  // ones once and keeps the new and the changed; the UPDATE rewrites the
  // changed, the INSERT adds the new; unchanged rows are neither written nor
  // locked. The lock taken after CREATE keeps other publications and writers
  // out until COMMIT (readers go on), so no record number is inserted twice.
  const std::string is_new = quote_identifier("vardello_is_new");  // no field name is as long
  // clang-format off
  text = "\\.\n"
         "WITH differing AS (\n"
         "  SELECT " + column_list(names, "staged.") + ",\n" +
         "         published." + names[0] + " IS NULL AS " + is_new + "\n" +
         "    FROM " + staging + " AS staged\n" +
         "    LEFT JOIN " + target + " AS published ON published." + names[0] + " = staged." +
         names[0] + "\n" +
         "   WHERE published." + names[0] + " IS NULL\n" +
         "      OR (" + column_list(compared, "published.") + ")\n" +
         "         IS DISTINCT FROM (" + column_list(compared, "staged.") + ")\n" +
         "), updated AS (\n"
         "  UPDATE " + target + " AS published\n" +
         "     SET " + assignments + "\n" +
         "    FROM differing AS staged\n"
         "   WHERE NOT staged." + is_new + " AND published." + names[0] + " = staged." +
         names[0] + "\n" +
         "  RETURNING 1\n"
         "), inserted AS (\n"
         "  INSERT INTO " + target + " (" + column_list(names) + ")\n" +
         "  SELECT " + column_list(names, "staged.") + "\n" +
         "    FROM differing AS staged WHERE staged." + is_new + "\n" +
         "  RETURNING 1\n"
         ")\n"
         // The unchanged rows are the lines sent less the rows written.
         "SELECT inserted.n AS vardello_inserted, updated.n AS vardello_updated,\n"
         "       " + std::to_string(lines_sent) + " - inserted.n - updated.n AS vardello_unchanged\n" +
         "  FROM (SELECT count(*) AS n FROM inserted) AS inserted,\n"
         "       (SELECT count(*) AS n FROM updated) AS updated \\gset\n"
         "COMMIT;\n"
         "\\echo :vardello_inserted inserted, :vardello_updated updated, :vardello_unchanged "
         "unchanged\n"
         "\\endif\n";
  // clang-format on
  write_out(out, text);
}

bool wants_postgres(const Args& args) {
  for (const std::string& arg : args) {
    if (arg == "--postgres") return true;
  }
  return false;
}

int export_postgres(const Args& args) {
  std::vector<std::string> positional;
  std::optional<PostgresName> name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--postgres") {
      if (i + 1 == args.size()) throw usage_error("--postgres needs a table NAME");
      if (name) throw usage_error("--postgres is given twice");
      const std::string& given = args[++i];
      name = parse_postgres_name(given);
      if (!name) {
        throw usage_error("\"" + printable(given) +
                          "\" is not a plain PostgreSQL table name (a letter or _, then "
                          "letters, digits and _; optionally SCHEMA.TABLE)");
      }
    } else if (args[i].rfind("--", 0) == 0) {
      throw usage_error("--postgres publishes the whole table and takes no " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) throw usage_error("export needs TABLE");
  const std::string table = table_file(positional[0]);
  open_table(table, true);
  write_postgres_script(table, *name, stdout);
  return 0;
}

}  // namespace vardello::tool
