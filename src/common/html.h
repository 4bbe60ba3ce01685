// Text taken from outside the program made safe for an HTML page: the error
// log and the tool's report both write file names, messages and table texts.
#pragma once

#include <string>
#include <string_view>

namespace vardello {

// & < > " become entities; with `apostrophe` also ' (for text that may end
// up in a single-quoted attribute).
std::string html_escape(std::string_view text, bool apostrophe = false);

}  // namespace vardello
