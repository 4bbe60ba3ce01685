// What find is asked, apart from its command line, so that benchmarks and
// tests can run it directly.
#pragma once

#include <cstdio>
#include <string>

#include "tool/selection.h"

namespace vardello::tool {

struct FindRequest {
  std::string table;
  std::string text;   // as typed; "" matches every record
  std::string field;  // "" = every character field
  RangeOptions options;
  bool csv = false;
  Selector select;  // empty: select_records
};

// Writes the matching records to `out`; returns 0 when there were some, 1
// when none matched.
int find_records(const FindRequest& request, std::FILE* out);

}  // namespace vardello::tool
