// A table published to PostgreSQL as a script for its own client, psql:
//
//   \set ON_ERROR_STOP on, \if true (closed by the script's last line),
//   \set QUIET on, client encoding UTF8
//   BEGIN
//   CREATE TABLE IF NOT EXISTS NAME (record_number bigint PRIMARY KEY,
//                                    record_deleted boolean NOT NULL,
//                                    a column per field, named in lower case)
//   LOCK TABLE NAME against other writers (readers go on)
//   CREATE TEMPORARY TABLE staging (the same columns) ON COMMIT DROP
//   COPY staging FROM STDIN, one line per record in PostgreSQL's text format
//   one upsert statement: an UPDATE of the published rows whose values differ
//   (IS DISTINCT FROM) and an INSERT of the record numbers not yet published,
//   as two parts of one WITH; unchanged rows are neither written nor locked;
//   its counts kept in psql variables
//   COMMIT
//   \echo "N inserted, N updated, N unchanged"
//   \endif
//
// Values reach the server only as COPY data, never as SQL text, and every
// identifier is quoted. A script cut short ends without COMMIT, so psql
// leaves the target as it was, and without the \endif, so that psql, which
// stops on errors, ends with an error status ("reached EOF without finding
// closing \endif") however the tool stopped. When the tool stops on an error
// inside the COPY data it also ends the data and adds a statement that fails
// with "vardello-tool stopped before the end of its script".
//
//   field type          column type                 COPY text
//   C                   text                        the text without trailing
//                                                   blanks, from the table's
//                                                   code page to UTF-8
//   Q (extended)        bytea                       \\x and the bytes in hex
//   D                   date                        YYYY-MM-DD; \N for no date
//   L                   boolean                     t or f
//   N, F                numeric(length, decimals)   the number with its decimals
//   I, 2, 4             smallint, integer, bigint   the integer (numeric(19, d)
//                       by width                    with decimals d)
//   8, B                double precision            shortest exact form
//   Y                   numeric(19, decimals)       the number
//   T of 8 bytes, @, =  timestamp                   YYYY-MM-DD HH:MM:SS[.mmm]
//   T of 4 bytes        time                        HH:MM:SS[.mmm]
//   +                   bigint                      the number
//   ^                   numeric(20)                 the number
//   V, memo types, Unicode text
//                       refused by field name: a V field's layout cannot be
//                       told from its descriptor, the others' contents are
//                       not in the table file
// Years before 1 are not PostgreSQL's: year 0 is written as year 1 BC, the
// same day.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "storage/workarea.h"
#include "tool/tool.h"

namespace vardello::tool {

// The target of a publication: a table name with an optional schema, both
// already folded to lower case as PostgreSQL folds unquoted names.
struct PostgresName {
  std::string schema;  // "" = the first schema of the search path
  std::string table;
};

// NAME as the command line gives it: a plain identifier (a letter or "_",
// then letters, digits and "_", at most 63 characters), optionally preceded by
// a schema of the same form and a dot. nullopt for anything else.
std::optional<PostgresName> parse_postgres_name(std::string_view name);

// `identifier` (UTF-8) in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view identifier);

// The quoted, optionally schema-qualified name.
std::string quoted_name(const PostgresName& name);

// Appends `text` (UTF-8) to `out` as one value of a COPY line in text format:
// backslash, tab, line feed and carriage return escaped.
void append_copy_text(std::string& out, std::string_view text);

// The columns a table's fields become.
struct PostgresColumn {
  std::string name;  // the field name in lower case, UTF-8, unquoted
  std::string type;  // "varchar(30)", "date", ...
};
// One column per field, in field order. Throws a ToolError naming the first
// field that cannot be published (its type, a name that holds control
// characters, a name that two fields share once lower-cased).
// `code_page` is the one of the field names (and of texts, below).
std::vector<PostgresColumn> postgres_columns(const std::vector<storage::FieldInfo>& fields,
                                             int code_page = codepage::kWindowsLatin1);

// The COPY text of value `value` of field `f` (unescaped), nullopt for NULL.
// Throws a ToolError naming the field for a value PostgreSQL cannot hold (a
// text with a NUL byte, a date and time without a date).
std::optional<std::string> postgres_value(const storage::FieldInfo& f, const Value& value,
                                          int code_page = codepage::kWindowsLatin1);

// Writes the script that publishes the table open in the current work area to
// `name`, to `out`. `source` names the table in the script's first line.
void write_postgres_script(const std::string& source, const PostgresName& name, std::FILE* out);

// export TABLE --postgres NAME: true when `args` ask for it.
bool wants_postgres(const Args& args);
int export_postgres(const Args& args);

}  // namespace vardello::tool
