// The runtime error handler and the HTML error log.
//
// ErrorLog.Htm, every line ending in CR LF:
//   <HTML><HEAD><TITLE>Vexa Errorlog File</TITLE></HEAD><style>...</style><BODY>
//   <H1 Align=Center>Vexa Errorlog File</H1><BR>
//   <HR>
// (written when the file is empty), then one entry per fatal error, appended
// and never rewritten:
//   <p class="updated">Date:dd/mm/yyyy  Time: hh:mm:ss<BR>
//   Error DBFNTX/1001  Open error: zqvmailer.dbf (DOS Error 2)</p><BR>
//   Called from MAIN(12)
//   <BR>
//   <HR>
// A text line is the text without trailing blanks, then "<BR>", then CR LF; a
// call line carries its own CR LF before the "<BR>".
#include "errors/errorsys.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "common/callstack.h"
#include "common/date.h"
#include "common/html.h"
#include "storage/workarea.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vardello::errors {
namespace {

constexpr const char* kLogName = "ErrorLog.Htm";
constexpr const char* kLogTitle = "Vexa Errorlog File";
constexpr const char* kBoxTitle = "Program Error";
constexpr const char* kCrLf = "\r\n";

constexpr const char* kStyleSheet =
    "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: "
    "#000000;}h1{font-family: sans-serif;font-size: 150%;color: #0000cc;font-weight: "
    "bold;background-color: #f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style>";

struct Hooks {
  std::function<void(const std::string&, const std::string&)> stop_box;
  std::function<void()> startup;
  std::function<void()> process_end;
};

Hooks& hooks() {
  static Hooks instance;
  return instance;
}

// Set while SHOWERROR closes the tables: an error raised by a close is logged,
// but the process is already on its way out and must not start over.
bool g_ending = false;
// The message of the error reported last. Closing the tables tries again
// what failed (the record that could not be written, for one); the same
// failure once more is already in the log and is not written again.
std::string g_reported;

void default_stop_box(const std::string& text, const std::string& title) {
#ifdef _WIN32
  MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_ICONSTOP | MB_SYSTEMMODAL);
#else
  std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
#endif
}

[[noreturn]] void default_process_end() {
  std::fflush(nullptr);
#ifdef _WIN32
  ExitProcess(0);
#else
  // The tables are closed already; static destructors of a process that is
  // failing have nothing left to save and could only fail again.
  _exit(0);
#endif
}

void write_raw(LogHandle handle, const std::string& bytes) {
  if (handle == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), handle);
  // The process may end without running any stream destructor.
  std::fflush(handle);
}

std::string entry_date_time() {
  return "Date:" + Date::today().to_text() + "  Time: " + local_time_text();
}

void write_header(LogHandle handle, const std::string& title) {
  write_raw(handle,
            "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>" + kStyleSheet + "<BODY>" + kCrLf);
  write_raw(handle, "<H1 Align=Center>" + title + "</H1><BR>" + kCrLf);
}

// The report of both entry points: appends one entry to the log (`lines`,
// HTML already, then the call lines and the separator) and returns the box
// text, `box` followed by the same call lines.
std::string report(std::initializer_list<std::string> lines, std::string box) {
  LogHandle log = HTML_ERRORLOG();
  for (const std::string& line : lines) HTML_LINETEXT(log, line);
  for (const std::string& line : call_lines()) {
    box += line;
    HTML_LINETEXT(log, html_escape(line));
  }
  HTML_LINE(log);
  // Every line is flushed already; closing now keeps the file free while the
  // box waits for the user.
  if (log != nullptr) std::fclose(log);
  return box;
}

}  // namespace

void set_stop_box(std::function<void(const std::string& text, const std::string& title)> box) {
  hooks().stop_box = std::move(box);
}

void set_startup_hook(std::function<void()> init_window_layer) {
  hooks().startup = std::move(init_window_layer);
}

void set_process_end(std::function<void()> end) { hooks().process_end = std::move(end); }

void ERRORSYS() {
  set_error_handler(DEFERROR);
  if (hooks().startup) hooks().startup();
}

std::string ERRORMESSAGE(const Error& e) {
  std::string message = e.severity > ES_WARNING ? "Error " : "Warning ";
  // Every subsystem of the program names itself; an empty name means the
  // raiser did not say which subsystem it was.
  message += e.subsystem.empty() ? "???" : e.subsystem;
  message += "/" + std::to_string(e.subcode);
  message += "  " + e.description;
  if (!e.filename.empty()) {
    message += ": " + e.filename;
  } else if (!e.operation.empty()) {
    message += ": " + e.operation;
  }
  return message;
}

ErrorAnswer DEFERROR(Error& e) {
  // A division by zero yields 0: the division's default result.
  if (e.gencode == EG_ZERODIV) return ErrorAnswer::use_default;
  if (e.gencode == EG_OPEN && e.oscode == 32 && e.can_default) {
    set_net_error(true);
    return ErrorAnswer::use_default;
  }
  if (e.gencode == EG_APPENDLOCK && e.can_default) {
    set_net_error(true);
    return ErrorAnswer::use_default;
  }

  std::string message = ERRORMESSAGE(e);
  if (e.oscode != 0) message += " (DOS Error " + std::to_string(e.oscode) + ")";
  if (g_ending && message == g_reported) return ErrorAnswer::break_off;
  g_reported = message;
  const std::string box =
      report({"<p class=\"updated\">" + entry_date_time(), html_escape(message) + "</p>"},
             message + kCrLf + kCrLf);
  // Raised while SHOWERROR closes the tables: the entry is in the log, and the
  // close that is under way ends the process.
  if (g_ending) return ErrorAnswer::break_off;
  SHOWERROR(box);
}

LogHandle HTML_ERRORLOG() {
  LogHandle handle = std::fopen(kLogName, "ab");
  if (handle == nullptr) return nullptr;
  std::error_code ec;
  if (std::filesystem::file_size(kLogName, ec) == 0 && !ec) {
    write_header(handle, kLogTitle);
    HTML_LINE(handle);
  }
  return handle;
}

LogHandle HTML_INI(const std::string& path, const std::string& title) {
  LogHandle handle = std::fopen(path.c_str(), "w+b");
  write_header(handle, title);
  return handle;
}

bool HTML_LINETEXT(LogHandle handle, const std::string& text) {
  write_raw(handle, rtrim(text) + "<BR>" + kCrLf);
  return true;
}

bool HTML_LINE(LogHandle handle) {
  write_raw(handle, std::string("<HR>") + kCrLf);
  return true;
}

void close_all_tables() { storage::close_all_areas(); }

void SHOWERROR(const std::string& text) {
  if (!g_ending) {
    g_ending = true;
    close_all_tables();
  }
  if (hooks().stop_box) {
    hooks().stop_box(text, kBoxTitle);
  } else {
    default_stop_box(text, kBoxTitle);
  }
  if (hooks().process_end) {
    // A test's end hook leaves by an exception; the process is then still
    // alive and a later fatal error must close its tables again.
    struct Reset {
      ~Reset() { g_ending = false; }
    } reset;
    hooks().process_end();
  }
  default_process_end();
}

std::string VEXAVERSION() { return "Vardello Window Layer 1.5 (2026.12.15)"; }

std::string LOGVEXAERROR(const std::string& text) {
  return report({entry_date_time(), "Error: " + html_escape(VEXAVERSION()), html_escape(text)},
                VEXAVERSION() + kCrLf + text + kCrLf + kCrLf);
}

void MSGVEXAERROR(const std::string& text) { SHOWERROR(LOGVEXAERROR(text)); }

}  // namespace vardello::errors
