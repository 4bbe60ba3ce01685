// The index commands of vardello-tool: reindex (the program's order stage),
// check (table and both index files against every tree rule and against the
// records) and seek (the first record of a date in the ascending order).
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "register/order_stage.h"
#include "register/register.h"
#include "storage/dbcmd.h"
#include "storage/dbfntx1/ntx_area.h"
#include "tool/selection.h"
#include "tool/tool.h"

namespace vardello::tool {
namespace {

storage::NtxArea& current_ntx_area() {
  auto* area = dynamic_cast<storage::NtxArea*>(storage::current_area());
  if (area == nullptr) throw ToolError("the table is not open with the index driver");
  return *area;
}

std::string folder_of(const std::string& table) {
  return std::filesystem::path(table).parent_path().string();
}

// Adds both index files beside the open table (orders 1 and 2).
void add_orders(const std::string& table) {
  for (const char* name : {reg::kNewestFirstIndexFile, reg::kOldestFirstIndexFile}) {
    const std::string bag = beside(table, name);
    if (!storage::file_system().exists(bag)) throw ToolError(bag + " does not exist");
    if (!storage::ORDLISTADD(Value::character(bag))) throw ToolError("cannot open " + bag);
  }
}

// Opens the table and both index files beside it.
void open_with_orders(const std::string& table, bool read_only) {
  open_table(table, read_only);
  add_orders(table);
}

}  // namespace

const char kReindexHelp[] =
    "Usage: vardello-tool reindex TABLE\n"
    "\n"
    "Rebuilds theorder.ntx (newest date first) and theorder2.ntx (oldest date\n"
    "first) beside TABLE exactly as the register does at every start, and prints\n"
    "the record count and the time taken.\n";

const char kCheckHelp[] =
    "Usage: vardello-tool check TABLE\n"
    "\n"
    "Checks TABLE and the index files theorder.ntx and theorder2.ntx beside it:\n"
    "key order, offsets tables, leaf depth, page fill, the free-page list, and\n"
    "exactly one entry per record holding that record's key. Prints one line and\n"
    "exits with 0 when everything is sound, else names the first problem and\n"
    "exits with 1. Nothing is written.\n";

const char kSeekHelp[] =
    "Usage: vardello-tool seek TABLE YYYY-MM-DD\n"
    "\n"
    "Prints the record number of the first record of that date in the ascending\n"
    "date order (theorder2.ntx), as the register's date search finds it, or\n"
    "\"not found\" (exit code 1). The dates are read from the table itself: when\n"
    "theorder2.ntx lags behind the table (a change it missed), the answer is the\n"
    "first record of that date as the rebuilt index orders it (the lowest record\n"
    "number).\n";

int cmd_reindex(const Args& args) {
  if (args.size() != 1) throw usage_error("reindex needs TABLE");
  const std::string table = table_file(args[0]);
  open_table(table, false);
  const auto start = std::chrono::steady_clock::now();
  reg::order_stage(folder_of(table));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (storage::INDEXORD() != 1) throw ToolError("the indexes could not be built");
  std::printf("%u records indexed in %.3f s\n", static_cast<unsigned>(storage::RECCOUNT()),
              took.count());
  return 0;
}

int cmd_check(const Args& args) {
  if (args.size() != 1) throw usage_error("check needs TABLE");
  const std::string table = table_file(args[0]);
  open_with_orders(table, true);
  const std::uint32_t count = storage::RECCOUNT();
  std::string problem, summary;
  if (!current_ntx_area().VerifyOrders(problem, summary)) {
    std::printf("%s\n", problem.c_str());
    return 1;
  }
  std::printf("sound: %s, %u records; %s\n", table.c_str(), static_cast<unsigned>(count),
              summary.c_str());
  return 0;
}

int cmd_seek(const Args& args) {
  if (args.size() != 2) throw usage_error("seek needs TABLE and a date YYYY-MM-DD");
  const std::optional<Date> date = Date::from_iso(args[1]);
  if (!date || date->empty()) throw usage_error("\"" + args[1] + "\" is not a date YYYY-MM-DD");
  const std::string table = table_file(args[0]);
  open_table(table, true);
  // An index file that cannot be read (left partly written by a full disk)
  // is no reason to give up: the table's own dates answer.
  const bool indexed = without_index_errors([&] { add_orders(table); });
  if (!indexed) storage::ORDLISTCLEAR();
  const storage::RecordNumber first = first_of_date(*date, indexed);
  if (first == 0) {
    std::printf("not found\n");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(first));
  return 0;
}

}  // namespace vardello::tool
