// The runtime settings of the process. Only the date format is ever changed by
// the register; every other setting keeps the default listed here.
#pragma once

#include <string>

namespace vardello {

struct Settings {
  std::string date_format = "mm/dd/yy";  // MAIN sets "dd/mm/yyyy"
  bool exclusive = true;                 // tables open exclusively by default
  bool soft_seek = false;                // a failed seek does not stop on the next key
  bool deleted = false;                  // deleted records stay visible
  bool unique = false;                   // new indexes are not unique
  bool default_extensions = true;        // ".dbf"/".ntx" added to bare names
  bool hard_commit = true;               // flushes commit files to disk
  bool exact = false;                    // text equality is the non-exact comparison
};

// The one settings object of the process.
Settings& settings();

}  // namespace vardello
