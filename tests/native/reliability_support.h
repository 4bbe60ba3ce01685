// Helpers of the reliability tests, shared by the crash writer (built for
// Linux and Windows), the fault-injection session and the test drivers:
// deterministic register records with their exact byte image, and child
// processes that can be started with their output captured, waited for with a
// time limit and killed hard.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/date.h"
#include "common/random.h"
#include "common/value.h"
#include "register/register.h"
#include "storage/dbcmd.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vardello::reliability {

using vardello::Random;

// ---- the register's records

// Field order and widths of the register table as the tool creates it.
inline constexpr int kFieldCount = reg::kRegisterFieldCount;
inline constexpr int kRecordLength = reg::kRegisterRecordLength;  // 171
inline constexpr int kHeaderLength = reg::kRegisterHeaderLength;  // 290

struct RegisterRecord {
  Date date;
  std::string texts[kFieldCount - 1];  // REFERENCE .. ASSIGNTO, at most their widths
};

// The contents of record `id` at its `version`-th amendment (0 = as appended)
// under `seed`: a date among a few dozen (so many records share one), now
// and then none, and texts of any byte from 0x20 to 0xFF. The reference
// starts with "id/version" so a record on disk names what it is.
inline RegisterRecord make_record(std::uint64_t seed, std::uint32_t id, std::uint32_t version) {
  Random rnd(seed * 1000003ULL ^ (static_cast<std::uint64_t>(id) << 20) ^ version);
  RegisterRecord r;
  r.date = rnd.below(16) == 0 ? Date()
                              : Date::from_julian(Date::from_ymd(2024, 1, 1).julian() +
                                                  static_cast<std::int32_t>(rnd.below(40)));
  for (int i = 0; i < kFieldCount - 1; ++i) {
    const int width = reg::kRegisterFields[i + 1].length;
    std::string& t = r.texts[i];
    const int length = static_cast<int>(rnd.below(static_cast<std::uint32_t>(width) + 1));
    for (int k = 0; k < length; ++k) t += static_cast<char>(0x20 + rnd.below(0xE0));
  }
  const std::string tag = std::to_string(id) + "/" + std::to_string(version) + " ";
  r.texts[0] = (tag + r.texts[0]).substr(0, 30);
  return r;
}

// The record's bytes in the table file: live flag, YYYYMMDD (blanks for no
// date), each text padded with blanks to its width.
inline std::string record_image(const RegisterRecord& r) {
  std::string out(1, ' ');
  out += r.date.to_dtos();
  for (int i = 0; i < kFieldCount - 1; ++i) {
    std::string t = r.texts[i];
    t.resize(static_cast<std::size_t>(reg::kRegisterFields[i + 1].length), ' ');
    out += t;
  }
  return out;
}

// Writes `r` into the current record of the current area, field by field by
// name, as the entry form does.
inline void put_record(const RegisterRecord& r) {
  storage::FIELD_PUT(reg::kRegisterFields[0].name, Value::date(r.date));
  for (int i = 0; i < kFieldCount - 1; ++i)
    storage::FIELD_PUT(reg::kRegisterFields[i + 1].name, Value::character(r.texts[i]));
}

// ---- child processes

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A child process whose standard output (and, on request, standard error)
// goes into a pipe that a thread of ours drains, so the child never blocks on
// a full pipe and every line it wrote before dying is kept.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (running_) {
      kill_hard();
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv` (argv[0] the program's path) in directory `cwd`. When it
  // cannot, start_error() says which call failed and with what code.
  bool start(const std::vector<std::string>& argv, const std::string& cwd,
             bool capture_stderr = true) {
    output_.clear();
    start_error_.clear();
#ifdef _WIN32
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 1 << 20)) return failed_to("CreatePipe", GetLastError());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = capture_stderr ? write_end : GetStdHandle(STD_ERROR_HANDLE);
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + quote(a);
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessA(argv[0].c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, cwd.c_str(), &si, &pi);
    const DWORD create_error = GetLastError();
    CloseHandle(write_end);
    if (!ok) {
      CloseHandle(read_end);
      return failed_to("CreateProcessA", create_error);
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    reader_ = std::thread([this, read_end] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output_.append(buffer, got);
      CloseHandle(read_end);
    });
#else
    int fds[2];
    if (pipe(fds) != 0) return failed_to("pipe", errno);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      const int fork_error = errno;
      close(fds[0]);
      close(fds[1]);
      return failed_to("fork", fork_error);
    }
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      dup2(fds[1], 1);
      if (capture_stderr) dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    const int read_end = fds[0];
    reader_ = std::thread([this, read_end] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(read_end, buffer, sizeof buffer);
        if (got > 0) {
          output_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          break;
        }
      }
      close(read_end);
    });
#endif
    running_ = true;
    return true;
  }

  // Ends the child at once, without giving it any chance to clean up
  // (SIGKILL, TerminateProcess).
  void kill_hard() {
    if (!running_) return;
#ifdef _WIN32
    TerminateProcess(process_, 9);
#else
    ::kill(pid_, SIGKILL);
#endif
  }

  // Waits for the end of the child, at most `limit_ms` (0 = no limit); a
  // child still running then is killed and `timed_out` is set. Returns the
  // exit code, or -signal when a signal ended it (POSIX).
  int wait(int limit_ms = 0) {
    if (!running_) return exit_code_;
    timed_out_ = false;
#ifdef _WIN32
    if (WaitForSingleObject(process_, limit_ms > 0 ? static_cast<DWORD>(limit_ms) : INFINITE) !=
        WAIT_OBJECT_0) {
      timed_out_ = true;
      TerminateProcess(process_, 9);
      WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    exit_code_ = static_cast<int>(code);
#else
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const pid_t r = waitpid(pid_, &status, limit_ms > 0 ? WNOHANG : 0);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) break;
      if (limit_ms > 0 &&
          std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms)) {
        timed_out_ = true;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      if (r == 0) sleep_ms(2);
    }
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
#endif
    reader_.join();
    running_ = false;
    return exit_code_;
  }

  // Everything the child wrote; complete once wait() has returned.
  const std::string& output() const { return output_; }
  // Why the last start() failed, e.g. "CreateProcessA failed with error 5".
  const std::string& start_error() const { return start_error_; }
  bool timed_out() const { return timed_out_; }

 private:
  bool failed_to(const char* call, unsigned long code) {
    start_error_ = std::string(call) + " failed with error " + std::to_string(code);
    return false;
  }
#ifdef _WIN32
  static std::string quote(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string q = "\"";
    for (char c : a) q += c == '"' ? std::string("\\\"") : std::string(1, c);
    return q + "\"";
  }
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  std::thread reader_;
  std::string output_;
  std::string start_error_;
  bool running_ = false;
  bool timed_out_ = false;
  int exit_code_ = -1;
};

// Runs a program to its end and returns its exit code; `output` receives
// what it wrote.
inline int run_program(const std::vector<std::string>& argv, const std::string& cwd,
                       std::string& output, int limit_ms = 120000) {
  ChildProcess child;
  if (!child.start(argv, cwd)) {
    output = "cannot start " + argv[0] + ": " + child.start_error();
    return -1000;
  }
  const int code = child.wait(limit_ms);
  output = child.output();
  if (child.timed_out()) output += "\n(killed after " + std::to_string(limit_ms) + " ms)";
  return code;
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace vardello::reliability
