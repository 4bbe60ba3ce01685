// vardello-tool report: the day book and the figures of a period as one HTML
// page (report_html.h), to standard output or written whole to a file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "register/register.h"
#include "storage/dbcmd.h"
#include "common/codepage.h"
#include "tool/command_line.h"
#include "tool/report_html.h"
#include "tool/selection.h"
#include "tool/tool.h"
#include "tool/whole_file.h"

namespace vardello::tool {

using namespace vardello::storage;

// Turns the records of a required period into one HTML page. cmd_report reads the arguments and
// refuses an output name that would hit the table or its indexes; read_page then copies the chosen
// records into a ReportPage, report_html renders it, and the text goes to standard output or a
// file. The page is complete in memory before any output starts, so a failure while reading leaves
// an existing output file as it was.
const char kReportHelp[] =
    "Usage: vardello-tool report [TABLE] --from DATE --to DATE\n"
    "                            [--type \"In Bound\"|\"Out Bound\"] [-o FILE.html]\n"
    "\n"
    "Makes one HTML page of the records dated from --from to --to (YYYY-MM-DD,\n"
    "both included) for printing or for a browser. TABLE defaults to\n"
    "zqvmailer.dbf in the current folder; it is only read.\n"
    "\n"
    "  the day book  the period's items day by day and, within a day, grouped by\n"
    "                \"Forward To\", with an empty \"Received by / signature\"\n"
    "                column to hand round\n"
    "  the figures   counts by direction, mode of delivery, kind of item and\n"
    "                month, each with a bar chart (In Bound and Out Bound side\n"
    "                by side per month); they start a new printed page\n"
    "\n"
    "  --from DATE    the first day of the period (required)\n"
    "  --to DATE      the last day of the period (required)\n"
    "  --type T       only the \"In Bound\" or only the \"Out Bound\" items\n"
    "  -o FILE.html   write the page to FILE.html instead of standard output;\n"
    "                 the file appears whole or not at all (it is written under\n"
    "                 a temporary name first), and an existing one is replaced\n"
    "\n"
    "The page needs no other file, runs no script and prints on A4. A period\n"
    "without records gives a page that says so. The dates are read from the\n"
    "table itself, never from the index files, which may lag behind it.\n"
    "\n"
    "Exit code 2 for a wrong command line: a missing or impossible date, --from\n"
    "after --to, an output file that is the table or one of its index files, or\n"
    "a table that is missing or open in the register.\n";

namespace {

// The table's file name as the page shows it, in UTF-8.
std::string display_name(const std::string& table) {
  const std::string name = std::filesystem::path(table).filename().string();
  // A plain ASCII name is valid UTF-8 and returns here unchanged. Other bytes are read in the
  // system's code page, or as Windows Latin 1 when that is reported as 0.
  if (codepage::is_valid_utf8(name)) return name;
  const int system = codepage::system_code_page();
  return codepage::to_utf8(system != 0 ? system : codepage::kWindowsLatin1, name, false);
}

// True when the two names reach the same file, whether or not it exists yet.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Compares the files themselves, so two spellings or links that lead to one existing file count
  // as the same. It cannot answer yes for a file that does not exist, which is left to the path
  // comparison below.
  if (fs::equivalent(a, b, ec)) return true;
  // Resolves the part of the path that exists and tidies the rest, so "./theorder.ntx" and
  // "theorder.ntx" agree even before that file is made.
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && ca == cb;
}

// Opens the table, looks up the field positions once, and then copies the records that pass into a
// page that no longer needs the current area.
ReportPage read_page(const std::string& table, const RangeOptions& options) {
  open_table_to_read(table);
  const int date = required_field(table, reg::kSendDate, 'D');
  // The seven fields after SENDDATE, in table order.
  int at[reg::kRegisterFieldCount - 1];
  // Entry 0 of the register's field list is the date, found above, so i + 1 skips it: at[0] holds
  // the position of the second field. The assignments to the item below rely on this order, and a
  // change to the list must be carried over to them.
  for (int i = 0; i < reg::kRegisterFieldCount - 1; ++i)
    at[i] = required_field(table, reg::kRegisterFields[i + 1].name);

  ReportPage page;
  page.table = display_name(table);
  page.from = options.range.from;
  page.to = options.range.to;
  page.type = options.type;
  page.code_page = table_code_page();
  page.printed = Date::today().to_iso() + " " + local_time_text().substr(0, 5);
  const DirectionTest direction(table, options.type);
  std::vector<Hit> hits = select_records(table, options.range, direction);
  // Items go into the page in record order, not date order.
  sort_hits(hits, HitOrder::record);
  for (const Hit& hit : hits) {
    // The field reads below take their values from the current record, so this move must come
    // first.
    DBGOTO(Value::integer(hit.record));
    ReportItem item;
    item.date = FIELDGET(date).as_date();
    item.record = hit.record;
    item.reference = current_field_text(at[0]);
    item.type = current_field_text(at[1]);
    item.sendways = current_field_text(at[2]);
    item.items = current_field_text(at[3]);
    item.from = current_field_text(at[4]);
    item.descript = current_field_text(at[5]);
    item.assignto = current_field_text(at[6]);
    page.items.push_back(std::move(item));
  }
  return page;
}

}  // namespace

int cmd_report(const Args& args) {
  RangeOptions options;
  std::vector<std::string> positional;
  std::string output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--output") {
      // An empty name is refused because an empty output stands for standard output further down.
      if (i + 1 == args.size() || args[i + 1].empty()) throw usage_error("-o needs a FILE");
      output = file_argument(args[++i]);
    } else if (take_range_option(args, i, options)) {
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw usage_error("unknown option " + args[i] + " (see vardello-tool report --help)");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() > 1) throw usage_error("report takes at most one TABLE");
  // An empty date marks an option that was not given. Unlike find, a report cannot leave either
  // end of the period open.
  if (options.range.from.empty() || options.range.to.empty()) {
    throw usage_error("report needs --from DATE and --to DATE");
  }
  check_range(options);
  const std::string table = table_file(positional.empty() ? reg::kRegisterAlias : positional[0]);
  if (!output.empty()) {
    // Runs before the table is read. The index names are checked whether or not those files exist,
    // so a report cannot take the place of a missing one either.
    for (const std::string& own : {table, beside(table, reg::kNewestFirstIndexFile),
                                   beside(table, reg::kOldestFirstIndexFile)}) {
      if (same_file(output, own)) {
        throw usage_error("the report would replace " + own + "; choose another -o FILE");
      }
    }
  }

  const ReportPage page = read_page(table, options);
  const std::string html = report_html(page);
  if (output.empty()) {
    write_out(stdout, html);
  } else {
    write_whole_file(output, html);
    // Standard output is free for this summary because the page went to the file. One item prints
    // "1 item"; none or several print "0 items" or "5 items".
    std::printf("%s: %llu item%s from %s to %s\n", output.c_str(),
                static_cast<unsigned long long>(page.items.size()),
                page.items.size() == 1 ? "" : "s", page.from.to_iso().c_str(),
                page.to.to_iso().c_str());
  }
  // A period without records also ends with 0, whereas find returns 1 when nothing matched.
  return 0;
}

}  // namespace vardello::tool
