// Key expressions of NTX orders. The orders of this system are keyed on a
// bare field name ("senddate", also written "ALIAS->senddate",
// "FIELD->senddate" or "_FIELD->senddate") or on DESCEND of one
// ("descend(senddate)"); names are case-insensitive.
#pragma once

#include <string_view>

#include "common/value.h"
#include "storage/dbfntx1/keys.h"

namespace vardello::storage {
class WorkArea;
}

namespace vardello::storage::ntx {

struct KeyExpr {
  int field = 0;    // 1-based field index; 0 = not compiled
  int descend = 0;  // how many times DESCEND is applied
  bool bare_field() const { return descend == 0; }
};

// Compiles `text` against the fields and alias of `area`; false when the text
// has another form or names no field.
bool compile_key_expr(std::string_view text, const WorkArea& area, KeyExpr& out);

// The key value from the field's value.
inline Value apply_key_expr(const KeyExpr& expr, Value field_value) {
  for (int i = 0; i < expr.descend; ++i) field_value = descend(field_value);
  return field_value;
}

}  // namespace vardello::storage::ntx
