/*
 * Builds dynamically typed values, compares them and trims text. Each factory stores its argument
 * in the variant, and the index of the alternative held is the type that the switches and checks
 * here go by, so the variant's alternatives and the Type enumerators must keep the same order.
 */
#include "common/value.h"

#include <cstdlib>

#include "common/settings.h"

namespace vardello {

const std::string* Numeric::exact_digits() const {
  if (digits == nullptr || is_integer) return nullptr;
  // The text is parsed again and must give exactly `real`: "12.50" stands for 12.5, but once
  // `real` becomes 13.5 the result is null.
  return std::strtod(digits->c_str(), nullptr) == real ? digits.get() : nullptr;
}

Value Value::character(std::string text) {
  Value v;
  v.data_ = std::move(text);
  return v;
}

Value Value::integer(std::int64_t i, int width) {
  Numeric n;
  n.is_integer = true;
  n.integer = i;
  n.width = width;
  n.decimals = 0;
  return number(n);
}

Value Value::real(double d, int width, int decimals) {
  Numeric n;
  n.is_integer = false;
  n.real = d;
  n.width = width;
  n.decimals = decimals;
  return number(n);
}

Value Value::number(const Numeric& n) {
  Value v;
  v.data_ = n;
  return v;
}

Value Value::date(Date d) {
  Value v;
  v.data_ = d;
  return v;
}

Value Value::logical(bool b) {
  Value v;
  v.data_ = b;
  return v;
}

// The items sit behind a shared pointer, so copies of the resulting value share one vector.
Value Value::array(std::vector<Value> items) {
  Value v;
  v.data_ = std::make_shared<std::vector<Value>>(std::move(items));
  return v;
}

Value Value::block(Block fn) {
  Value v;
  v.data_ = std::move(fn);
  return v;
}

char Value::type_letter() const {
  switch (type()) {
    case Type::nil: return 'U';
    case Type::character: return 'C';
    case Type::numeric: return 'N';
    case Type::date: return 'D';
    case Type::logical: return 'L';
    case Type::array: return 'A';
    case Type::block: return 'B';
  }
  return 'U';
}

Value Value::eval() const {
  // A block value may hold an empty function; calling that would throw, so it yields NIL too.
  if (!is_block() || !as_block()) return Value();
  return as_block()();
}

bool Value::equals(const Value& other, bool exact) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::nil: return true;
    case Type::character:
      // The non-exact comparison depends on the order of the operands: "SMITH" equals "SM", but
      // "SM" does not equal "SMITH".
      return exact || settings().exact ? as_character() == other.as_character()
                                       : text_equals(as_character(), other.as_character());
    // Both sides are compared as doubles, so integer 5 equals real 5.0; width and decimals play no
    // part.
    case Type::numeric: return as_numeric().as_double() == other.as_numeric().as_double();
    case Type::date: return as_date() == other.as_date();
    case Type::logical: return as_logical() == other.as_logical();
    default: return false;
  }
}

bool text_equals(std::string_view left, std::string_view right) {
  if (right.empty()) return true;
  if (left.size() < right.size()) return false;
  return left.substr(0, right.size()) == right;
}

// The result points into the caller's characters and must not outlive them. Only spaces are
// dropped, not tabs; a text of spaces alone gives an empty view.
std::string_view rtrimmed(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string rtrim(std::string_view text) { return std::string(rtrimmed(text)); }

}  // namespace vardello
