// vardello-tool find: the records whose text contains a fragment, newest
// first, as an aligned table or as CSV.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "register/register.h"
#include "storage/dbcmd.h"
#include "common/codepage.h"
#include "tool/find.h"
#include "tool/selection.h"
#include "tool/tool.h"

namespace vardello::tool {

using namespace vardello::storage;

// Looks up the records that fit a text, a direction and a date range, and prints them. cmd_find
// turns the arguments into a FindRequest, and find_records opens the table as the current work
// area, gathers the hits, sorts them and visits them again by record number for output. The
// helpers take no table object but read that shared area, so they work only after the table is
// open, and cell_text also depends on the record DBGOTO last chose.
const char kFindHelp[] =
    "Usage: vardello-tool find [TABLE] TEXT [--field NAME] [--from DATE] [--to DATE]\n"
    "                          [--type \"In Bound\"|\"Out Bound\"] [--csv]\n"
    "\n"
    "Lists every record that contains TEXT, ignoring case, newest date first\n"
    "(equal dates in record-number order, records without a date last). TABLE\n"
    "defaults to zqvmailer.dbf in the current folder; it is only read.\n"
    "\n"
    "  --field NAME   look in this field only (any field; dates read YYYY-MM-DD);\n"
    "                 without it TEXT may be in any character field\n"
    "  --from DATE    only records dated DATE (YYYY-MM-DD) or later\n"
    "  --to DATE      only records dated DATE or earlier\n"
    "  --type T       only the \"In Bound\" or only the \"Out Bound\" records\n"
    "  --csv          CSV as export writes it, instead of the table\n"
    "  --             ends the options (for a TEXT that starts with a dash)\n"
    "\n"
    "An empty TEXT (\"\") matches every record, so a date range alone lists that\n"
    "period; a date range leaves out records without a date. The dates are read\n"
    "from the table itself, never from the index files, which may lag behind it.\n"
    "\n"
    "The table starts with the record number (for `set`) and is printed in\n"
    "UTF-8; the CSV keeps the table's bytes. TEXT and the fields are compared as\n"
    "characters, without regard to case, in any alphabet: TEXT in UTF-8 (or, on\n"
    "Windows, in the system's code page), the fields in the table's code page\n"
    "(see --code-page).\n"
    "\n"
    "Exit code 0 when records were found, 1 when none matched, 2 for a wrong\n"
    "command line: an impossible date, --from after --to, an unknown field, or a\n"
    "table that is missing or open in the register.\n";

namespace {

// The fields searched: the chosen one, or every character field.
std::vector<int> searched_fields(const std::string& table, const std::string& field) {
  std::vector<int> positions;
  const std::vector<FieldInfo>& fields = current_area()->fields();
  if (!field.empty()) {
    const int position = FIELDPOS(field);
    // Zero means that the table lacks the name. The message then lists the names it does have, so
    // the user can correct the command.
    if (position == 0) {
      std::string names;
      for (const FieldInfo& f : fields) names += (names.empty() ? "" : ", ") + f.name;
      throw usage_error(table + " has no field \"" + field + "\" (its fields are " + names + ")");
    }
    positions.push_back(position);
    return positions;
  }
  // Field positions count from 1 while the vector counts from 0, so a character field at index 2
  // is stored as 3. Other types are left out, which is why a date is searched only when --field
  // names it.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 'C') positions.push_back(static_cast<int>(i) + 1);
  }
  return positions;
}

// A table cell: the field's text in UTF-8, line breaks and other control
// characters shown as blanks so that every record keeps to one line.
std::string cell_text(int position) {
  std::string text = current_field_text(position);
  // Each control byte gives one blank, so a carriage return and line feed leave two. The cast
  // matters where char is signed: without it, bytes from 0x80 up would be negative and be blanked
  // too.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return codepage::to_utf8(table_code_page(), text, false);
}

// The search text as characters: UTF-8 as every command line gives it
// (command_line.h); other bytes, from a terminal in another encoding, in the
// table's code page.
std::u32string search_characters(const std::string& text, int code_page) {
  // UTF-8 is tried first because its strict form tells the two apart: the bytes C3 A9 are one
  // valid character, while a lone E9 is malformed and so is read in the table's code page.
  if (codepage::is_valid_utf8(text)) return codepage::utf8_to_utf32(text);
  return codepage::to_utf32(code_page, text);
}

// Builds all rows as text before printing, since a column's width is known only once its longest
// cell has been seen. It moves the area to each hit in turn and leaves it on the last one.
void write_table(std::FILE* out, const std::vector<Hit>& hits) {
  check_fields_readable();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"Record"};
  for (const FieldInfo& f : current_area()->fields()) header.push_back(f.name);
  rows.push_back(header);
  for (const Hit& hit : hits) {
    DBGOTO(Value::integer(hit.record));
    std::vector<std::string> row{std::to_string(hit.record)};
    for (int i = 1; i <= FCOUNT(); ++i) row.push_back(cell_text(i));
    rows.push_back(std::move(row));
  }
  // One width for each header column. Rows must keep the header's shape, the record number and
  // then a cell for each field, or the index into this vector would run past its end.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Counts characters, not bytes: an accented letter takes two bytes in UTF-8 but one column,
      // and byte counts would push the columns out of line.
      widths[c] = std::max(widths[c], codepage::utf8_length(row[c]));
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      // The subtraction is unsigned but cannot wrap, because the width is the maximum over all
      // rows, this one included. With a width of 6 from "Record", record 42 gets four blanks in
      // front.
      const std::string pad(widths[c] - codepage::utf8_length(cell), ' ');
      if (c > 0) line += "  ";
      // Record numbers to the right, like numbers; the header to the left.
      line += c == 0 && r > 0 ? pad + cell : cell + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    write_out(out, line + "\n");
  }
  write_out(out, std::to_string(hits.size()) + (hits.size() == 1 ? " record\n" : " records\n"));
}

}  // namespace

int find_records(const FindRequest& request, std::FILE* out) {
  open_table_to_read(request.table);
  // Resolved before the scan, so an unknown --field ends the command before anything is printed.
  const std::vector<int> fields = searched_fields(request.table, request.field);
  const DirectionTest direction(request.table, request.options.type);
  // Both sides in Unicode, folded there: a match is of whole characters,
  // never the second byte of a double-byte one.
  const int code_page = table_code_page();
  // Folded once here, whereas the field texts are folded again for each record tested.
  const std::u32string needle = codepage::fold_case(search_characters(request.text, code_page));
  // Judges whichever record is current, so the function that calls it must position the table
  // first. It holds references to locals and must not outlive this call.
  auto matches = [&] {
    if (!direction()) return false;
    // Decided before the loop, so an empty TEXT matches even in a table without character fields,
    // and no text is converted for nothing.
    if (needle.empty()) return true;
    for (int position : fields) {
      const std::u32string text =
          codepage::fold_case(codepage::to_utf32(code_page, current_field_text(position)));
      if (text.find(needle) != std::u32string::npos) return true;
    }
    return false;
  };
  std::vector<Hit> hits = request.select
                              ? request.select(request.table, request.options.range, matches)
                              : select_records(request.table, request.options.range, matches);
  sort_hits(hits, HitOrder::newest_first);
  if (request.csv) {
    // The header line is written even without hits, so a CSV reader gets an empty table and not a
    // sentence.
    write_out(out, csv_header_line());
    for (const Hit& hit : hits) {
      DBGOTO(Value::integer(hit.record));
      write_out(out, csv_record_line());
    }
  } else if (hits.empty()) {
    write_out(out, "no record matches\n");
  } else {
    write_table(out, hits);
  }
  return hits.empty() ? 1 : 0;
}

int cmd_find(const Args& args) {
  FindRequest request;
  std::vector<std::string> positional;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test must precede arg[0]; it also lets "" through as a TEXT. After "--", even
    // "--csv" lands here.
    if (options_ended || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--csv") {
      request.csv = true;
    } else if (arg == "--field") {
      // An empty name is refused because searched_fields takes an empty field to mean every
      // character field.
      if (i + 1 == args.size() || args[i + 1].empty()) throw usage_error("--field needs a NAME");
      request.field = args[++i];
    } else if (!take_range_option(args, i, request.options)) {
      throw usage_error("unknown option " + arg + " (see vardello-tool find --help)");
    }
  }
  if (positional.empty() || positional.size() > 2) {
    throw usage_error("find needs TEXT, or TABLE and TEXT");
  }
  // Waits until all arguments are read, since --from and --to may come in either order.
  check_range(request.options);
  // With two positionals the first is the table; with one it is the TEXT, and the default table is
  // used. The last one is therefore the TEXT in both cases.
  request.table = table_file(positional.size() == 2 ? positional[0] : reg::kRegisterAlias);
  request.text = positional.back();
  return find_records(request, stdout);
}

}  // namespace vardello::tool
