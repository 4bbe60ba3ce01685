// The runtime error handler and the HTML error log "ErrorLog.Htm".
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "common/error.h"
#include "common/value.h"

namespace vardello::errors {

// Installs DEFERROR as the error handler of the process. The window layer,
// when linked in, initialises its state right after (see set_startup_hook).
void ERRORSYS();

// The handler: answers use_default for the errors that pass (a division by
// zero, which then yields 0; an open refused for a sharing violation and a
// failed append lock, both setting NETERR); reports every other error to the
// log and the box and ends the process. An error raised while SHOWERROR
// closes the tables is logged and answered break_off.
ErrorAnswer DEFERROR(Error& e);

// "Error DBFNTX/1001  Open error: zqvmailer.dbf"; an empty subsystem shows
// as "???".
std::string ERRORMESSAGE(const Error& e);

// Log file handle; null when the log could not be opened (writes are then
// lost without notice).
using LogHandle = std::FILE*;

// Opens ErrorLog.Htm for appending; a new or empty file gets the header and
// the separator first.
LogHandle HTML_ERRORLOG();
// Creates (or empties) the file at `path` and writes the first two header
// lines with `title`.
LogHandle HTML_INI(const std::string& path, const std::string& title);
bool HTML_LINETEXT(LogHandle handle, const std::string& text);
bool HTML_LINE(LogHandle handle);

// Closes every table of the process. The one way the process closes its
// tables at its end: when MAIN comes back, when the handler ends it
// (SHOWERROR), and when the window layer releases all windows or refuses one.
void close_all_tables();

// Closes all tables, shows the stop box "Program Error" with `text`, ends
// the process with exit code 0.
[[noreturn]] void SHOWERROR(const std::string& text);

// Fatal definition error of the window layer: logs and shows `text` under the
// toolkit's version text, then ends the process like SHOWERROR.
[[noreturn]] void MSGVEXAERROR(const std::string& text);
// The log entry of MSGVEXAERROR alone; returns the text its box would show.
std::string LOGVEXAERROR(const std::string& text);
std::string VEXAVERSION();

// Hooks filled by the layers above errors/ so that errors/ needs neither:
// the stop box (default: MessageBoxA on Windows, standard error elsewhere),
// the window layer's start-up, and the process end (default: exit code 0).
// An end hook that returns falls through to the default end; tests leave it
// by throwing.
void set_stop_box(std::function<void(const std::string& text, const std::string& title)> box);
void set_startup_hook(std::function<void()> init_window_layer);
void set_process_end(std::function<void()> end);

}  // namespace vardello::errors
