// Fuzz target for the tool's CSV reader: any bytes either parse into records or
// raise CsvError, and every record parsed writes back to text that parses into
// the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tool/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vardello::tool::csv_line;
  using vardello::tool::CsvError;
  using vardello::tool::CsvReader;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CsvReader reader(text);
  std::vector<std::string> fields, again;
  try {
    long last_line = 0;
    while (reader.next(fields)) {
      if (fields.empty() || reader.record_line() <= last_line) std::abort();
      last_line = reader.record_line();
      const std::string line = csv_line(fields);
      CsvReader round_trip(line);
      if (!round_trip.next(again) || again != fields || round_trip.next(again)) std::abort();
    }
  } catch (const CsvError& e) {
    if (e.line() < 1) std::abort();
  }
  return 0;
}
