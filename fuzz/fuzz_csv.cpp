// Fuzz target for the tool's CSV reader: any bytes either parse into records or
// raise CsvError, every record parsed writes back to text that parses into
// the same record, and a field size limit is never exceeded.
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
  // With a field size limit (from the first byte), no field returned is
  // longer than it.
  if (size > 0) {
    CsvReader limited(text.substr(1));
    const std::size_t limit = data[0] % 16;
    limited.limit_field_size(limit, "the limit");
    try {
      while (limited.next(fields)) {
        for (const std::string& f : fields)
          if (f.size() > limit) std::abort();
      }
    } catch (const CsvError& e) {
      if (e.line() < 1) std::abort();
    }
  }
  return 0;
}
