// The tool's command line as UTF-8 arguments on both platforms, and the name
// the file layer takes for a file named on it.
//
// Natively the arguments are UTF-8 as a terminal gives them. On Windows they
// are read from the command line's UTF-16, so a text with letters beyond the
// ANSI code page (a Cyrillic search text on a Western European system)
// reaches the commands whole; each command converts a text into its table's
// code page where it uses it.
#pragma once

#include <string>
#include <vector>

namespace vardello::tool {

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The name under which the file layer opens the file that command-line
// argument `name` names. The storage opens files by their names in the
// system's ANSI code page on Windows, so a name is converted there, here
// and nowhere else; a name holding a letter that code page lacks names no
// file the storage can open and is refused with a usage error. Natively the
// name is taken as it is.
std::string file_argument(const std::string& name);

}  // namespace vardello::tool
