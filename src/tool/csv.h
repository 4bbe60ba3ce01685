// CSV files of the tool: RFC 4180 records (fields separated by ",", a field
// that holds ",", '"', CR or LF enclosed in '"' with inner '"' doubled). Lines
// end in CR LF on output; input may end its lines in CR LF or LF, may start
// with a UTF-8 byte-order mark and may end in blank lines, as spreadsheet
// programs write them. Field bytes pass unchanged in both directions.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vardello::tool {

// A malformed record; `line` is the line the record starts on.
class CsvError : public std::runtime_error {
 public:
  CsvError(long line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  long line() const { return line_; }

 private:
  long line_;
};

// Reads records one at a time from a byte source.
class CsvReader {
 public:
  // Reads from `in` (not owned), buffered.
  explicit CsvReader(std::FILE* in) : in_(in) {}
  // Reads from memory (tests, fuzzing).
  explicit CsvReader(std::string_view text) : mem_(text) {}

  // Fills `fields` with the next record; false at the end of the input. A
  // byte-order mark (EF BB BF) at the start of the input is not part of the
  // first field. A final line break does not start another record, nor do
  // blank lines at the end, but an empty line before a record is a record of
  // one empty field. Throws CsvError for a quote inside an unquoted field,
  // text after a closing quote, a quoted field that is never closed, and a
  // field longer than the limit.
  bool next(std::vector<std::string>& fields);
  // Refuses fields longer than `bytes` as soon as their first byte too many
  // is read, so that a runaway field is never held whole; the error says it
  // is longer than `what` ("the longest field of the table, 60 characters").
  void limit_field_size(std::size_t bytes, std::string what) {
    limit_ = bytes;
    limit_what_ = std::move(what);
  }
  // The line on which the record last returned by next() started (from 1).
  long record_line() const { return record_line_; }

 private:
  int get();
  int peek();
  // Consumes one line break (CR LF, LF or a lone CR) at the current byte.
  void skip_line_break();
  // True when only line breaks remain before the end of the input; else
  // counts the blank lines before the next record into blank_lines_.
  bool only_blank_lines_remain();
  void add_byte(std::string& field, int c, std::size_t index);

  std::FILE* in_ = nullptr;
  std::string_view mem_;
  std::size_t mem_pos_ = 0;
  std::vector<char> buffer_;
  std::size_t buf_pos_ = 0, buf_len_ = 0;
  long line_ = 1;
  long record_line_ = 0;
  bool started_ = false;
  long blank_lines_ = 0;  // blank lines read ahead, each a record still to return
  long blank_line_ = 0;   // the line of the first of them
  std::size_t limit_ = static_cast<std::size_t>(-1);
  std::string limit_what_;
};

// One record as a CSV line, CR LF included.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vardello::tool
