// Table commands of vardello-tool: create, generate, import, export, set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/random.h"
#include "common/text.h"
#include "register/register.h"
#include "register/register_table.h"
#include "storage/dbcmd.h"
#include "storage/dbf1.h"
#include "storage/dbfntx1/index_file.h"
#include "storage/workarea.h"
#include "tool/command_line.h"
#include "tool/csv.h"
#include "tool/field_values.h"
#include "tool/postgres_script.h"
#include "tool/selection.h"
#include "tool/tool.h"

namespace vardello::tool {

using namespace vardello::storage;

const char kCreateHelp[] =
    "Usage: vardello-tool create [TABLE] [--code-page N]\n"
    "\n"
    "Creates an empty register table (default zqvmailer.dbf) with the fields\n"
    "SENDDATE D8, REFERENCE C30, TYPE C9, SENDWAYS C8, ITEMS C15, FROM C20,\n"
    "DESCRIPT C60 and ASSIGNTO C20: a plain dBASE table that spreadsheet\n"
    "programs open too. An existing file is never overwritten. Its header marks\n"
    "the Windows code page of its texts: N (1251 for Cyrillic, 1250 for Central\n"
    "European, 932 for Japanese, ...), else the system's ANSI code page on\n"
    "Windows, else 1252 (Western European).\n";

const char kCodePageHelp[] =
    "Usage: vardello-tool code-page TABLE N\n"
    "       vardello-tool code-page TABLE\n"
    "\n"
    "Sets the code page mark in the header of TABLE to the one of Windows code\n"
    "page N (1250-1257, 874, 932, 936, 949, 950, or an MS-DOS code page such as\n"
    "437, 850, 852 or 866). Nothing else of the table changes: use it when the\n"
    "mark does not say what the texts are, so that the tool and other readers\n"
    "convert them right. N 0 takes the mark away: the table's texts are then\n"
    "read in the code page of whichever system reads them.\n"
    "\n"
    "Without N, a table without a mark gets the one of the system's ANSI code\n"
    "page (1252 where the system has none); a table with a mark keeps it. The\n"
    "installer marks the empty register it puts on a machine this way.\n";

const char kGenerateHelp[] =
    "Usage: vardello-tool generate TABLE N [--seed S]\n"
    "\n"
    "Appends N plausible register records: dates from 1 January 1990 to today,\n"
    "both directions, every mode of delivery and kind of item. The same seed\n"
    "(default 1) gives the same records on the same day.\n";

const char kImportHelp[] =
    "Usage: vardello-tool import TABLE FILE.csv [--utf8] [--code-page N]\n"
    "\n"
    "Appends the rows of a CSV file (RFC 4180 quoting, lines ending in CR LF or\n"
    "LF). The first line names fields of the table in any order, in any case,\n"
    "each once; the register fields SENDDATE, REFERENCE, TYPE, SENDWAYS, ITEMS,\n"
    "FROM, DESCRIPT and ASSIGNTO must all be there when the table has them. A\n"
    "field without a column gets its blank. Values take the form export shows:\n"
    "dates YYYY-MM-DD (empty for no date), dates and times YYYY-MM-DD HH:MM:SS\n"
    "(with .mmm for milliseconds). The columns of fields that the table fills in\n"
    "itself (auto-increment +, time of the last change =, row version ^) or that\n"
    "take no values (currency Y) must be empty; memo and Unicode text fields are\n"
    "refused. Every row is checked before anything is written: a row with the\n"
    "wrong number of columns, an invalid value, a text longer than its field or\n"
    "a number too wide for its field stops the import with the line named, and\n"
    "the table is left untouched. When theorder.ntx and theorder2.ntx lie beside\n"
    "the table they are kept up to date. The import is all or nothing: when a\n"
    "write fails (a full disk) the table and its index files are put back as\n"
    "they were, and a power cut leaves none of the rows or all of them.\n"
    "\n"
    "Texts go into the table's code page (its mark, or --code-page N). A file\n"
    "that starts with a UTF-8 byte-order mark, or that is valid UTF-8 with\n"
    "letters beyond ASCII, is read as UTF-8 (as spreadsheet programs write CSV)\n"
    "and converted; any other file is taken as the table's code page already.\n"
    "--utf8 reads the file as UTF-8 whatever it looks like; --code-page N as\n"
    "code page N. A letter the table's code page lacks is refused with its line\n"
    "and field. A text's length is counted in the table's bytes.\n";

const char kExportHelp[] =
    "Usage: vardello-tool export TABLE [--order 1|2] [--from DATE] [--to DATE]\n"
    "                            [--type \"In Bound\"|\"Out Bound\"] [--utf8]\n"
    "\n"
    "Writes records as CSV to standard output: a header line with the field\n"
    "names, then one line per record (texts without trailing blanks, dates as\n"
    "YYYY-MM-DD, dates and times as YYYY-MM-DD HH:MM:SS with .mmm when the\n"
    "milliseconds are not whole seconds, numbers in full), in record-number\n"
    "order unless --order says otherwise. A table with a memo or Unicode text\n"
    "field is refused before anything is written. Texts keep the table's bytes\n"
    "(its code page, which a spreadsheet on the same machine reads); with --utf8\n"
    "they are converted to UTF-8, after a byte-order mark. import takes either\n"
    "back to the same bytes.\n"
    "\n"
    "  --order 1|2   newest date first (theorder.ntx) or oldest first\n"
    "                (theorder2.ntx); both index files must lie beside the table.\n"
    "                An index that lags behind the table (a change it missed)\n"
    "                is not followed: the records are sorted as it would be\n"
    "                rebuilt, equal dates in record-number order\n"
    "  --from DATE   only the records dated DATE (YYYY-MM-DD) or later\n"
    "  --to DATE     only the records dated DATE or earlier\n"
    "  --type T      only the \"In Bound\" or only the \"Out Bound\" records\n"
    "\n"
    "With --from, --to or --type the export holds exactly the matching records\n"
    "(a date range leaves out records without a date), so that a month can go\n"
    "to a spreadsheet; --order then sorts them by date, equal dates in\n"
    "record-number order, without the index files. The dates are read from the\n"
    "table itself, never from the index files, which may lag behind it. Such an\n"
    "export refuses an impossible date, --from after --to, and a table that is\n"
    "missing or open in the register with exit code 2.\n"
    "\n"
    "Usage: vardello-tool export TABLE --postgres NAME | psql\n"
    "\n"
    "Writes a script for PostgreSQL's client psql that publishes the whole table\n"
    "to the PostgreSQL table NAME (letters, digits and _, optionally\n"
    "SCHEMA.TABLE), in one transaction: NAME is created when missing, with the\n"
    "record number as primary key, the deletion mark and a column per field in\n"
    "lower case; new records are inserted, changed ones updated, and psql ends\n"
    "with \"N inserted, N updated, N unchanged\". Texts go from the table's\n"
    "code page (its mark, or --code-page N) to UTF-8. A field the script cannot\n"
    "carry (memo,\n"
    "Unicode text, V) is refused by name before anything is written.\n";

const char kSetHelp[] =
    "Usage: vardello-tool set TABLE RECNO FIELD=VALUE...\n"
    "\n"
    "Overwrites fields of record RECNO. Values take the form export shows: dates\n"
    "YYYY-MM-DD, or empty for no date; dates and times YYYY-MM-DD HH:MM:SS (with\n"
    ".mmm for milliseconds). A text longer than its field is refused, and so are\n"
    "a number too wide for its field and a field that the table fills in itself\n"
    "or that the tool does not write (the error names it and its type); every\n"
    "value is checked before any is written, so a refused one leaves the record\n"
    "as it was. When theorder.ntx and theorder2.ntx lie beside the table they\n"
    "are kept up to date. A text in UTF-8 is converted to the table's code page\n"
    "(its mark, or --code-page N), and a letter that code page lacks is refused;\n"
    "its length is counted in the table's bytes.\n";

namespace {

const FieldInfo& field_of_current(int position) {
  return current_area()->fields()[static_cast<std::size_t>(position - 1)];
}

// ---- sample records

// One of `items`, drawn by `rnd`.
template <std::size_t N>
const char* pick(Random& rnd, const char* const (&items)[N]) {
  return items[rnd.below(N)];
}

const char* const kOrigins[] = {
    "Riverside Bank",  "City Council",       "Tax Office",        "Northwind Traders",
    "Lakeside School", "M. Okafor",          "J. Lindqvist",      "Union Insurance",
    "Metro Water",     "Blue Line Couriers", "Grainger & Sons",   "St. Anne Hospital",
    "P. Moreau",       "Ridge Telecom",      "Office Supplies",   "District Court",
    "Apex Printing",   "K. Nakamura",        "Green Valley Farm", "Customs Office",
};
const char* const kStaff[] = {
    "Accounts",   "Reception", "R. Patel",  "S. Novak", "Management", "L. Brennan",
    "Purchasing", "HR Office", "A. Haddad", "Legal",    "D. Fischer", "Stores",
};
const char* const kSubjects[] = {
    "Invoice for office supplies",
    "Quotation request",
    "Contract renewal",
    "Annual tax statement",
    "Payment reminder",
    "Meeting minutes",
    "Insurance policy documents",
    "Job application",
    "Delivery note and packing list",
    "Greeting card",
    "Bank statement",
    "Court summons",
    "Sample goods for testing",
    "Signed lease agreement",
    "Complaint about late delivery",
    "Utility bill",
    "Certificate of registration",
    "Catalogue and price list",
    "Reply to enquiry",
    "Confidential report",
};
const char* const kDetails[] = {"",
                                " - urgent",
                                " - copy for file",
                                " - second notice",
                                " - originals enclosed",
                                " - please sign and return"};

struct Sample {
  Date date;
  std::string reference, type, sendways, items, from, descript, assignto;
};

Sample make_sample(Random& rnd, std::int32_t first_day, std::int32_t day_span) {
  Sample s;
  s.date = Date::from_julian(
      first_day + static_cast<std::int32_t>(rnd.below(static_cast<std::uint32_t>(day_span))));
  int year, month, day;
  s.date.to_ymd(year, month, day);
  s.type = pick(rnd, reg::kDirections);
  s.sendways = pick(rnd, reg::kModes);
  s.items = pick(rnd, reg::kKinds);
  char ref[40];
  switch (rnd.below(4)) {
    case 0:
      std::snprintf(ref, sizeof ref, "%s/%04d/%05u", s.type[0] == 'O' ? "OUT" : "IN", year,
                    rnd.below(100000));
      break;
    case 1:
      std::snprintf(ref, sizeof ref, "INV-%06u", rnd.below(1000000));
      break;
    case 2:
      std::snprintf(ref, sizeof ref, "%c%c%c/%02d/%04u", 'A' + rnd.below(26), 'A' + rnd.below(26),
                    'A' + rnd.below(26), year % 100, rnd.below(10000));
      break;
    default:
      ref[0] = '\0';
  }
  s.reference = ref;
  s.from = pick(rnd, kOrigins);
  s.descript = std::string(pick(rnd, kSubjects)) + pick(rnd, kDetails);
  s.assignto = pick(rnd, kStaff);
  return s;
}

// ---- import

struct ImportColumn {
  int position;  // field position in the table
  const FieldInfo* field;
};

// Checks values with the table's own field encoding, into a scratch record,
// before anything is written: a value the storage would refuse (a number too
// wide for its field) stops a command while the table is still untouched.
// The storage itself keeps its rule for its own callers (the field filled
// with asterisks and "Data width error" raised at the assignment).
class ValueCheck {
 public:
  ValueCheck() : area_(dynamic_cast<const DbfArea*>(current_area())) {
    if (area_ == nullptr) throw ToolError("the table is not open with the table driver");
  }

  // Throws a ToolError that starts with `where` when `value`, read from
  // `text`, cannot be stored in field `position`. NIL (nothing to write)
  // passes.
  void operator()(int position, const Value& value, const std::string& where,
                  const std::string& text) {
    if (value.is_nil()) return;
    const dbf::Encoded result = area_->TryEncode(position, value, scratch_);
    if (result == dbf::Encoded::stored) return;
    const FieldInfo& f = field_of_current(position);
    std::string field =
        "type " + type_description(f) + ", " + std::to_string(f.length) +
        (f.type == 'N' || f.type == 'F' ? " characters" : " bytes");
    if (f.decimals > 0 && f.type != 'C') {
      field += ", " + std::to_string(f.decimals) + (f.decimals == 1 ? " decimal" : " decimals");
    }
    throw ToolError(where + ": " + f.name + " " + quoted_value(text) + " " +
                    (result == dbf::Encoded::too_wide ? "does not fit" : "cannot be stored in") +
                    " the field (" + field + ")");
  }

 private:
  const DbfArea* area_;
  std::vector<std::uint8_t> scratch_;
};

// The columns of an import: each names a field of the table, once. The
// register's fields that the table has must all be there; a field without a
// column gets its blank (an auto-increment field its next value).
std::vector<ImportColumn> import_columns(const std::vector<std::string>& header,
                                         const std::string& csv) {
  const std::vector<FieldInfo>& fields = current_area()->fields();
  std::string names;
  for (const FieldInfo& f : fields) names += (names.empty() ? "" : ", ") + f.name;
  std::vector<ImportColumn> columns;
  for (const std::string& raw : header) {
    const std::string name = upper(trim(raw));
    const int position = name.empty() ? 0 : FIELDPOS(name);
    if (position == 0) {
      throw ToolError(csv + " line 1: unknown column \"" + raw + "\" (the columns are " + names +
                      ")");
    }
    for (const ImportColumn& c : columns) {
      if (c.position == position)
        throw ToolError(csv + " line 1: column " + name + " appears twice");
    }
    const FieldInfo& f = field_of_current(position);
    if (field_use(f) == FieldUse::refused) check_writable(f, csv + " line 1");
    columns.push_back({position, &f});
  }
  for (const reg::RegisterField& f : reg::kRegisterFields) {
    bool present = FIELDPOS(f.name) == 0;
    for (const ImportColumn& c : columns) present = present || c.field->name == f.name;
    if (!present) throw ToolError(csv + " line 1: column " + std::string(f.name) + " is missing");
  }
  return columns;
}

// The text of a CSV field for field `f`: a UTF-8 file's text of a text field
// in the table's code page (in `converted`); else `text` itself.
const std::string& in_code_page(const FieldInfo& f, const std::string& text, bool utf8,
                                int code_page, const std::string& where, std::string& converted) {
  if (!utf8 || (f.type != 'C' && f.type != 'V')) return text;
  codepage::Unencodable why;
  std::optional<std::string> bytes = codepage::from_utf8(code_page, text, &why);
  if (!bytes) throw ToolError(where + ": " + f.name + " " + unencodable_message(why, code_page));
  converted = std::move(*bytes);
  return converted;
}

// True when the file at `path` is UTF-8: it starts with the byte-order mark,
// or it is valid UTF-8 with a byte beyond ASCII.
bool is_utf8_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;  // the import's own open reports it
  std::string carried;  // the start of a sequence cut by the end of a block
  std::vector<char> block(1 << 16);
  bool beyond_ascii = false, valid = true, first = true;
  std::size_t n;
  while (valid && (n = std::fread(block.data(), 1, block.size(), file)) > 0) {
    std::string text = carried + std::string(block.data(), n);
    if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      std::fclose(file);
      return true;
    }
    first = false;
    // Hold back an unfinished sequence at the end for the next block.
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      const auto b = static_cast<unsigned char>(text[text.size() - back]);
      if ((b & 0xC0) == 0x80) continue;
      const std::size_t needs = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (needs > back) end = text.size() - back;
      break;
    }
    carried = text.substr(end);
    text.resize(end);
    for (char c : text) beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
    valid = codepage::is_valid_utf8(text);
  }
  std::fclose(file);
  return valid && carried.empty() && beyond_ascii;
}

class CsvFile {
 public:
  explicit CsvFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  ~CsvFile() { std::fclose(file_); }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
  std::FILE* get() { return file_; }

 private:
  std::FILE* file_;
};

// Reads every row of `csv` after the header, converts it, and hands the values
// to `use` with the row's texts and its place ("in.csv line 7"). Returns the
// number of rows.
template <typename Use>
std::uint64_t for_each_row(const std::string& csv, const std::vector<ImportColumn>* columns,
                           std::vector<ImportColumn>& out_columns, bool utf8, Use use) {
  CsvFile file(csv);
  CsvReader reader(file.get());
  // No value is longer than the longest text of a field (nor is a field
  // name): a longer field is refused before it is read whole. A character of
  // the table takes at most three bytes in UTF-8 per byte of the table.
  std::size_t longest = 0;
  for (const FieldInfo& f : current_area()->fields()) longest = std::max(longest, longest_text(f));
  if (utf8) {
    reader.limit_field_size(3 * longest, "the longest text a field of the table takes (" +
                                             std::to_string(longest) + " bytes, " +
                                             std::to_string(3 * longest) + " in UTF-8)");
  } else {
    reader.limit_field_size(longest, "the longest text a field of the table takes (" +
                                         std::to_string(longest) + " characters)");
  }
  // Asked only when it is needed: bytes in the table's code page pass as
  // they are, whatever the mark says.
  const int code_page = utf8 ? table_code_page() : 0;
  std::string converted;
  std::vector<std::string> fields;
  std::vector<Value> values;
  std::uint64_t rows = 0;
  try {
    if (!reader.next(fields)) throw ToolError(csv + " is empty: the header line is missing");
    if (columns == nullptr) {
      out_columns = import_columns(fields, csv);
      columns = &out_columns;
    }
    while (reader.next(fields)) {
      const std::string where = csv + " line " + std::to_string(reader.record_line());
      if (fields.size() != columns->size()) {
        throw ToolError(where + ": " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " column" : " columns") + ", the header has " +
                        std::to_string(columns->size()));
      }
      values.clear();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = *(*columns)[i].field;
        values.push_back(parse_field(f, in_code_page(f, fields[i], utf8, code_page, where, converted),
                                     where));
      }
      use(values, fields, where);
      ++rows;
    }
  } catch (const CsvError& e) {
    throw ToolError(csv + " " + e.what());
  }
  if (std::ferror(file.get())) throw ToolError("cannot read " + csv);
  return rows;
}

// The records in the order of the controlling index, 1 (newest date first,
// records without a date last) or 2 (oldest first), when the walk through it
// meets every record of the table once, each where its date belongs; else
// none: an index that lags behind the table (a record appended or a date
// changed without its upkeep) would leave records out or put them out of
// place.
std::vector<RecordNumber> index_order(const std::string& table, int order) {
  const int date_position = required_field(table, reg::kSendDate, 'D');
  const RecordNumber count = RECCOUNT();
  std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
  std::vector<RecordNumber> records;
  std::int64_t previous = order == 1 ? INT64_MAX : INT64_MIN;
  for (DBGOTOP(); !EOF_(); DBSKIP(Value::integer(1))) {
    const RecordNumber n = RECNO();
    if (n < 1 || n > count || seen[n]) return {};
    seen[n] = true;
    const Value value = FIELDGET(date_position);
    const Date date = value.is_date() ? value.as_date() : Date();
    const std::int64_t key = order == 1 && date.empty() ? INT64_MIN : date.julian();
    if (order == 1 ? key > previous : key < previous) return {};
    previous = key;
    records.push_back(n);
  }
  if (records.size() != count) return {};
  return records;
}

// Appends from here on go to the table in blocks, all or nothing across a
// power cut (DbfArea::SetAppendBuffering).
void start_bulk_append() {
  auto* area = dynamic_cast<DbfArea*>(current_area());
  if (area == nullptr) throw ToolError("the table is not open with the table driver");
  if (!area->SetAppendBuffering(true)) throw ToolError("cannot append to the table");
}

// The mark of the system's ANSI code page, which a new table and an unmarked
// one get: 1252's natively and for a system code page that has none.
std::uint8_t system_mark() {
  const std::uint8_t mark = codepage::mark_of(codepage::system_code_page());
  return mark != 0 ? mark : codepage::mark_of(codepage::kWindowsLatin1);
}

std::string count_text(std::uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

int cmd_create(const Args& args) {
  if (args.size() > 1) throw usage_error("create takes at most one argument, the table");
  const std::string table = table_file(args.empty() ? reg::kRegisterAlias : args[0]);
  const int option = code_page_option();  // one with a mark (take_code_page_option)
  const std::uint8_t mark = option != 0 ? codepage::mark_of(option) : system_mark();
  const storage::OsError err = reg::create_register_table(table, mark);
  if (err.code == 80) throw ToolError(table + " already exists; it is left as it is");
  if (err)
    throw ToolError("cannot create " + table + " (DOS Error " + std::to_string(err.code) + ")");
  std::printf("%s: created, %d fields, no records\n", table.c_str(), reg::kRegisterFieldCount);
  return 0;
}

int cmd_generate(const Args& args) {
  std::vector<std::string> positional;
  std::uint64_t seed = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seed") {
      if (i + 1 == args.size()) throw usage_error("--seed needs a number");
      seed = parse_count(args[++i], "the seed", ~0ULL);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) throw usage_error("generate needs TABLE and N");
  const std::string table = table_file(positional[0]);
  const std::uint64_t count = parse_count(positional[1], "N", 4000000000ULL);

  RecordNumber total = 0;
  all_or_nothing([&] {
    open_table(table, false);
    for (const reg::RegisterField& f : reg::kRegisterFields) {
      if (FIELDPOS(f.name) == 0) throw ToolError(table + " has no field " + f.name);
    }
    int pos[reg::kRegisterFieldCount];
    for (int i = 0; i < reg::kRegisterFieldCount; ++i)
      pos[i] = FIELDPOS(reg::kRegisterFields[i].name);

    // The records go to the file in large blocks, and all of them at the close.
    start_bulk_append();
    const std::int32_t first_day = Date::from_ymd(1990, 1, 1).julian();
    const std::int32_t span = std::max<std::int32_t>(1, Date::today().julian() - first_day + 1);
    Random rnd(seed);
    for (std::uint64_t n = 0; n < count; ++n) {
      const Sample s = make_sample(rnd, first_day, span);
      if (!DBAPPEND()) throw ToolError("cannot append to " + table);
      FIELDPUT(pos[0], Value::date(s.date));
      FIELDPUT(pos[1], Value::character(s.reference));
      FIELDPUT(pos[2], Value::character(s.type));
      FIELDPUT(pos[3], Value::character(s.sendways));
      FIELDPUT(pos[4], Value::character(s.items));
      FIELDPUT(pos[5], Value::character(s.from));
      FIELDPUT(pos[6], Value::character(s.descript));
      FIELDPUT(pos[7], Value::character(s.assignto));
    }
    total = RECCOUNT();
  });
  std::printf("%s: %s appended, %s in all\n", table.c_str(), count_text(count, "record").c_str(),
              count_text(total, "record").c_str());
  return 0;
}

int cmd_import(const Args& args) {
  std::vector<std::string> positional;
  bool utf8_option = false;
  for (const std::string& arg : args) {
    if (arg == "--utf8") {
      utf8_option = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) throw usage_error("import needs TABLE and FILE.csv");
  if (utf8_option && code_page_option() != 0) {
    throw usage_error("--utf8 and --code-page say two things of the file; give one");
  }
  const std::string table = table_file(positional[0]);
  const std::string csv = file_argument(positional[1]);
  // The file's encoding, decided once for all of it.
  const bool utf8 = utf8_option || (code_page_option() == 0 && is_utf8_file(csv));
  std::uint64_t rows = 0;
  RecordNumber total = 0;
  // All or nothing: a failure of any write, commit or the close puts the
  // table and its index files back as they were.
  all_or_nothing([&] {
    open_table(table, false);

    // First pass: every value of every row is checked, with the table's own
    // encoding, and nothing is written.
    std::vector<ImportColumn> columns;
    ValueCheck check;
    rows = for_each_row(csv, nullptr, columns, utf8,
                        [&](const std::vector<Value>& values, const std::vector<std::string>& texts,
                            const std::string& where) {
                          for (std::size_t i = 0; i < values.size(); ++i)
                            check(columns[i].position, values[i], where, texts[i]);
                        });
    if (rows > 0) {
      // Nothing reaches the files before the commit at the end: the changed
      // pages of the indexes wait in memory, up to 64 MiB an index.
      storage::ntx::IndexFile::set_waiting_page_limit(65536);
      add_orders_if_present(table);
      start_bulk_append();
      // Second pass: the same rows again, now written.
      std::vector<ImportColumn> unused;
      for_each_row(csv, &columns, unused, utf8,
                   [&](const std::vector<Value>& values, const std::vector<std::string>&,
                       const std::string&) {
                     if (!DBAPPEND()) throw ToolError("cannot append to " + table);
                     for (std::size_t i = 0; i < values.size(); ++i) {
                       // NIL: an empty column of a field the table fills in itself.
                       if (!values[i].is_nil()) FIELDPUT(columns[i].position, values[i]);
                     }
                   });
    }
    total = RECCOUNT();
  });
  // Only now, with everything on the disk, is the import done.
  std::printf("%s: %s imported, %s in all\n", table.c_str(), count_text(rows, "record").c_str(),
              count_text(total, "record").c_str());
  return 0;
}

int cmd_export(const Args& args) {
  if (wants_postgres(args)) return export_postgres(args);
  std::vector<std::string> positional;
  int order = 0;
  RangeOptions range;
  bool ranged = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--utf8") {
      set_csv_utf8(true);
    } else if (args[i] == "--order") {
      if (i + 1 == args.size() || (args[i + 1] != "1" && args[i + 1] != "2")) {
        throw usage_error("--order takes 1 or 2");
      }
      order = args[++i][0] - '0';
    } else if (take_range_option(args, i, range)) {
      ranged = true;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) throw usage_error("export needs TABLE");
  const std::string table = table_file(positional[0]);
  if (ranged) {
    check_range(range);
    return export_range(table, range, order, stdout);
  }
  open_table(table, true);
  if (order == 0) {
    write_out(stdout, csv_header_line());
    for (; !EOF_(); DBSKIP(Value::integer(1))) write_out(stdout, csv_record_line());
    return 0;
  }
  for (const char* bag : {reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
    const std::string path = beside(table, bag);
    if (!file_system().exists(path)) throw ToolError(path + " does not exist");
  }
  std::vector<RecordNumber> records;
  const bool indexed = without_index_errors([&] {
    for (const char* bag : {reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
      const std::string path = beside(table, bag);
      if (!ORDLISTADD(Value::character(path))) throw ToolError("cannot open " + path);
    }
    ORDSETFOCUS(Value::integer(order));
    records = index_order(table, order);
  });
  if (!indexed) records.clear();
  if (records.empty() && RECCOUNT() > 0) {
    // The index lags behind the table, or cannot be read (left partly
    // written by a full disk): the order it would have rebuilt.
    ORDLISTCLEAR();
    std::vector<Hit> hits = select_records(table, DateRange{}, [] { return true; });
    sort_hits(hits, order == 1 ? HitOrder::newest_first : HitOrder::oldest_first);
    for (const Hit& hit : hits) records.push_back(hit.record);
  }
  write_out(stdout, csv_header_line());
  for (const RecordNumber n : records) {
    DBGOTO(Value::integer(n));
    write_out(stdout, csv_record_line());
  }
  return 0;
}

int export_range(const std::string& table, const RangeOptions& options, int order, std::FILE* out,
                 const Selector& select) {
  open_table_to_read(table);
  const DirectionTest direction(table, options.type);
  std::vector<Hit> hits = select ? select(table, options.range, direction)
                                 : select_records(table, options.range, direction);
  sort_hits(hits, order == 1   ? HitOrder::newest_first
                  : order == 2 ? HitOrder::oldest_first
                               : HitOrder::record);
  write_out(out, csv_header_line());
  for (const Hit& hit : hits) {
    DBGOTO(Value::integer(hit.record));
    write_out(out, csv_record_line());
  }
  return 0;
}

namespace {

// The work of `set`: every value checked, then written to record `recno`.
void set_fields(const std::string& table, std::uint64_t recno, const Args& args) {
  open_table(table, false);

  std::vector<std::pair<int, Value>> changes;
  ValueCheck check;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      throw usage_error("\"" + args[i] + "\" is not of the form FIELD=VALUE");
    }
    const std::string name = upper(args[i].substr(0, eq));
    const int position = FIELDPOS(name);
    if (position == 0) throw ToolError(table + " has no field " + name);
    for (const auto& change : changes) {
      if (change.first == position) throw usage_error(name + " is given twice");
    }
    const FieldInfo& f = field_of_current(position);
    const std::string where = quoted_value(args[i]);
    check_writable(f, where);
    std::string text = args[i].substr(eq + 1);
    const bool beyond_ascii = std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x80;
    });
    if (beyond_ascii && (f.type == 'C' || f.type == 'V')) {
      codepage::Unencodable why;
      std::optional<std::string> bytes = argument_in_code_page(text, table_code_page(), why);
      if (!bytes) throw ToolError(where + ": " + name + " " + unencodable_message(why, table_code_page()));
      text = std::move(*bytes);
    }
    changes.emplace_back(position, parse_field(f, text, where));
    check(position, changes.back().second, where, text);
  }
  const RecordNumber count = RECCOUNT();
  if (recno < 1 || recno > count) {
    throw ToolError(table + " has no record " + std::to_string(recno) + " (it has " +
                    count_text(count, "record") + ")");
  }

  add_orders_if_present(table);
  DBGOTO(Value::integer(static_cast<std::int64_t>(recno)));
  for (const auto& [position, value] : changes) FIELDPUT(position, value);
}

}  // namespace

int cmd_set(const Args& args) {
  if (args.size() < 3) throw usage_error("set needs TABLE, RECNO and at least one FIELD=VALUE");
  const std::string table = table_file(args[0]);
  const std::uint64_t recno = parse_count(args[1], "RECNO", 0xFFFFFFFFULL);
  all_or_nothing([&] { set_fields(table, recno, args); });
  std::printf("%s: record %llu updated\n", table.c_str(), static_cast<unsigned long long>(recno));
  return 0;
}

namespace {

// The mark of the code page `text` names for code-page: a marked Windows
// code page, or 0 for none.
std::uint8_t mark_named(const std::string& text) {
  const int code_page = static_cast<int>(parse_count(text, "N", 65535));
  if (code_page == 0) return 0;
  const std::uint8_t mark = codepage::mark_of(code_page);
  if (mark == 0 || !codepage::is_supported(code_page)) {
    throw usage_error("code page " + text + " has no mark a table can carry");
  }
  return mark;
}

std::string mark_text(std::uint8_t mark) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", mark);
  return text;
}

std::string marked_as(std::uint8_t mark) {
  if (mark == 0) return "without a code page mark (0x00)";
  return "marked as code page " + std::to_string(codepage::from_mark(mark)) + " (" +
         mark_text(mark) + ")";
}

// Writes `mark` into the header of `table`, whole or not at all.
void write_mark(const std::string& table, std::uint8_t mark) {
  std::unique_ptr<File> file;
  storage::OsError err = file_system().open(table, OpenMode::read_write, ShareMode::exclusive, file);
  std::size_t done = 0;
  if (!err) err = file->write_at(dbf::kHdrCodePage, &mark, 1, done);
  if (!err && done != 1) err.code = 112;  // a short write: the disk is full
  if (!err) err = file->commit();
  if (err) throw ToolError("cannot write " + table + " (DOS Error " + std::to_string(err.code) + ")");
}

}  // namespace

int cmd_code_page(const Args& args) {
  if (args.empty() || args.size() > 2) throw usage_error("code-page needs TABLE and at most N");
  const std::string table = table_file(args[0]);
  const bool given = args.size() == 2;
  const std::uint8_t wanted = given ? mark_named(args[1]) : system_mark();
  std::uint8_t mark = wanted;
  bool kept = false;
  all_or_nothing([&] {
    // Opened as a table first, so that only a table gets a mark.
    open_table(table, false);
    const std::uint8_t before = table_mark();
    close_all_areas();
    // Without N an existing mark is what the table's maker said: kept.
    kept = !given && before != 0;
    if (kept) {
      mark = before;
      return;
    }
    write_mark(table, wanted);
  });
  std::printf("%s: %s%s\n", table.c_str(), marked_as(mark).c_str(), kept ? ", kept" : "");
  return 0;
}

}  // namespace vardello::tool
