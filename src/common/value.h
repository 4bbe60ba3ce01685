// Value: the dynamically typed value that field reads, control values and
// action results travel in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/date.h"

namespace vardello {

class Value;
using Block = std::function<Value()>;

// A number with its display attributes (total width, decimals).
struct Numeric {
  bool is_integer = true;
  std::int64_t integer = 0;
  double real = 0.0;
  int width = 10;
  int decimals = 0;

  // The number's decimal text ("-123456789012345.1234": an optional "-",
  // digits, an optional "." and digits) when it has more digits than a
  // double keeps, so that a value read from a field is written back with
  // every digit; null otherwise. It stands beside `real`, which is the
  // nearest double of the same text.
  std::shared_ptr<const std::string> digits;

  double as_double() const { return is_integer ? static_cast<double>(integer) : real; }
  // `digits` while it still stands for this number, else null: a copy whose
  // value arithmetic has changed keeps the old text, and that is not used.
  const std::string* exact_digits() const;
};

class Value {
 public:
  enum class Type { nil, character, numeric, date, logical, array, block };

  Value() = default;
  static Value character(std::string text);
  static Value integer(std::int64_t v, int width = 10);
  static Value real(double v, int width = 10, int decimals = 2);
  static Value number(const Numeric& n);
  static Value date(Date d);
  static Value logical(bool b);
  static Value array(std::vector<Value> items);
  static Value block(Block fn);

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_nil() const { return type() == Type::nil; }
  bool is_character() const { return type() == Type::character; }
  bool is_numeric() const { return type() == Type::numeric; }
  bool is_date() const { return type() == Type::date; }
  bool is_logical() const { return type() == Type::logical; }
  bool is_array() const { return type() == Type::array; }
  bool is_block() const { return type() == Type::block; }

  // Requires: the matching type.
  const std::string& as_character() const { return std::get<std::string>(data_); }
  const Numeric& as_numeric() const { return std::get<Numeric>(data_); }
  Date as_date() const { return std::get<Date>(data_); }
  bool as_logical() const { return std::get<bool>(data_); }
  const std::vector<Value>& as_array() const { return *std::get<ArrayPtr>(data_); }
  const Block& as_block() const { return std::get<Block>(data_); }

  // Type letter as the runtime names it: "U" NIL, "C", "N", "D", "L", "A", "B".
  char type_letter() const;

  // Runs a block value; NIL for any other value.
  Value eval() const;

  // Equality of like-typed scalars (texts by the non-exact comparison of
  // text_equals unless exact); false across types and for arrays and blocks.
  bool equals(const Value& other, bool exact = false) const;

 private:
  using ArrayPtr = std::shared_ptr<std::vector<Value>>;
  std::variant<std::monostate, std::string, Numeric, Date, bool, ArrayPtr, Block> data_;
};

// The non-exact text comparison: true when `left` begins with `right`; an
// empty `right` equals every text; a shorter `left` is unequal.
bool text_equals(std::string_view left, std::string_view right);

// Trailing blanks removed.
std::string rtrim(std::string_view text);
// The same part of `text`, without a copy.
std::string_view rtrimmed(std::string_view text);

}  // namespace vardello
