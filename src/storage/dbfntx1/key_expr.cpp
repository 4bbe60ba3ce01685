/*
 * Compiles the text of a key expression into a field index and a count of DESCEND calls. A
 * recursive-descent parser walks the text once from left to right, each helper moving the shared
 * position past what it accepted. The result reaches the caller only when the whole text was
 * consumed, so a failed compile leaves it as it was.
 */
#include "storage/dbfntx1/key_expr.h"

#include <cctype>
#include <string>

#include "storage/workarea.h"

namespace vardello::storage::ntx {
namespace {

class Parser {
 public:
  Parser(std::string_view text, const WorkArea& area) : text_(text), area_(area) {}

  bool Parse(KeyExpr& out) {
    if (!Expression(out, 0)) return false;
    SkipBlanks();
    return pos_ == text_.size();
  }

 private:
  static constexpr int kMaxNesting = 16;

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Accept(std::string_view token) {
    SkipBlanks();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  std::string Identifier() {
    SkipBlanks();
    std::string out;
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (!std::isalnum(c) && c != '_') break;
      if (out.empty() && std::isdigit(c)) break;
      out += static_cast<char>(std::toupper(c));
      ++pos_;
    }
    return out;
  }

  bool Expression(KeyExpr& out, int depth) {
    // Bounds the recursion: 16 nested DESCEND calls pass, a 17th fails.
    if (depth > kMaxNesting) return false;
    std::string name = Identifier();
    if (name.empty()) return false;
    // Without a following parenthesis the word is taken as a field name, so a field called DESCEND
    // still works. Each nested call adds one: descend(descend(x)) gives 2.
    if (name == "DESCEND" && Accept("(")) {
      if (!Expression(out, depth + 1) || !Accept(")")) return false;
      ++out.descend;
      return true;
    }
    if (Accept("->")) {
      if (name != "FIELD" && name != "_FIELD" && name != area_.alias()) return false;
      name = Identifier();
      if (name.empty()) return false;
    }
    out.field = area_.field_position(name);
    return out.field != 0;
  }

  std::string_view text_;
  const WorkArea& area_;
  std::size_t pos_ = 0;
};

}  // namespace

bool compile_key_expr(std::string_view text, const WorkArea& area, KeyExpr& out) {
  KeyExpr expr;
  if (!Parser(text, area).Parse(expr)) return false;
  out = expr;
  return true;
}

}  // namespace vardello::storage::ntx
