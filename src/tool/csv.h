// CSV files of the tool: RFC 4180 records (fields separated by ",", a field
// that holds ",", '"', CR or LF enclosed in '"' with inner '"' doubled). Lines
// end in CR LF on output; input may end its lines in CR LF or LF. Field bytes
// pass unchanged in both directions.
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
  // final line break does not start another record, but an empty line before
  // the end is a record of one empty field. Throws CsvError for a quote inside
  // an unquoted field, text after a closing quote, or a quoted field that is
  // never closed.
  bool next(std::vector<std::string>& fields);
  // The line on which the record last returned by next() started (from 1).
  long record_line() const { return record_line_; }

 private:
  int get();
  int peek();

  std::FILE* in_ = nullptr;
  std::string_view mem_;
  std::size_t mem_pos_ = 0;
  std::vector<char> buffer_;
  std::size_t buf_pos_ = 0, buf_len_ = 0;
  long line_ = 1;
  long record_line_ = 0;
};

// One record as a CSV line, CR LF included.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vardello::tool
