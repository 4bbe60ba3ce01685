// Helpers shared by the tool's command groups.
#include <cstdio>
#include <filesystem>

#include "storage/dbcmd.h"
#include "storage/file.h"
#include "tool/tool.h"

namespace vardello::tool {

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
  const std::string first = beside(table, "theorder.ntx");
  const std::string second = beside(table, "theorder2.ntx");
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

std::string field_text(const Value& value) {
  switch (value.type()) {
    case Value::Type::character:
      return rtrim(value.as_character());
    case Value::Type::date:
      return value.as_date().to_iso();
    case Value::Type::logical:
      return value.as_logical() ? "T" : "F";
    case Value::Type::numeric: {
      const Numeric& n = value.as_numeric();
      if (n.is_integer) return std::to_string(n.integer);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", n.decimals, n.real);
      return buf;
    }
    default:
      return "";
  }
}

}  // namespace vardello::tool
