/*
 * Escapes text for HTML in one pass into a separate string, so the & of an entity just written is
 * not escaped again.
 */
#include "common/html.h"

namespace vardello {

std::string html_escape(std::string_view text, bool apostrophe) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        if (apostrophe) {
          out += "&#39;";
          break;
        }
        // Without the flag an apostrophe is copied unchanged.
        [[fallthrough]];
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vardello
