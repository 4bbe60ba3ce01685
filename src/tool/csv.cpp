#include "tool/csv.h"

namespace vardello::tool {

int CsvReader::get() {
  const int c = peek();
  if (c == EOF) return c;
  if (in_ != nullptr) {
    ++buf_pos_;
  } else {
    ++mem_pos_;
  }
  if (c == '\n') ++line_;
  return c;
}

int CsvReader::peek() {
  if (in_ == nullptr) {
    return mem_pos_ < mem_.size() ? static_cast<unsigned char>(mem_[mem_pos_]) : EOF;
  }
  if (buf_pos_ == buf_len_) {
    buffer_.resize(1 << 16);
    buf_len_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
    buf_pos_ = 0;
    if (buf_len_ == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer_[buf_pos_]);
}

void CsvReader::skip_line_break() {
  if (get() == '\r') {
    if (peek() == '\n') {
      get();
    } else {
      // A lone CR ends the line too: the counting follows the LF, so count it.
      ++line_;
    }
  }
}

bool CsvReader::only_blank_lines_remain() {
  blank_line_ = line_;
  long count = 0;
  for (int c = peek(); c == '\r' || c == '\n'; c = peek()) {
    skip_line_break();
    ++count;
  }
  if (peek() == EOF) return true;
  blank_lines_ = count;
  return false;
}

void CsvReader::add_byte(std::string& field, int c, std::size_t index) {
  if (field.size() >= limit_) {
    throw CsvError(record_line_,
                   "field " + std::to_string(index + 1) + " is longer than " + limit_what_);
  }
  field += static_cast<char>(c);
}

bool CsvReader::next(std::vector<std::string>& fields) {
  fields.clear();
  if (!started_) {
    started_ = true;
    if (peek() == 0xEF) {
      // A byte-order mark is three bytes; anything else starting with EF is
      // data. Only the memory source can look that far ahead, so the buffered
      // source checks the first bytes of its buffer.
      const std::string_view start =
          in_ != nullptr ? std::string_view(buffer_.data() + buf_pos_, buf_len_ - buf_pos_)
                         : mem_.substr(mem_pos_);
      if (start.substr(0, 3) == "\xEF\xBB\xBF") {
        get();
        get();
        get();
      }
    }
  }
  if (blank_lines_ > 0) {
    // A blank line before a record: one empty field.
    record_line_ = blank_line_++;
    --blank_lines_;
    fields.emplace_back();
    return true;
  }
  int c = peek();
  if (c == EOF) return false;
  if ((c == '\r' || c == '\n') && only_blank_lines_remain()) return false;
  if (blank_lines_ > 0) return next(fields);
  record_line_ = line_;
  std::string field;
  for (;;) {
    c = peek();
    if (c == '"') {
      get();
      for (;;) {
        c = get();
        if (c == EOF) throw CsvError(record_line_, "quoted field is not closed");
        if (c == '"') {
          if (peek() != '"') break;
          get();
        }
        add_byte(field, c, fields.size());
      }
      c = peek();
      if (c != ',' && c != '\r' && c != '\n' && c != EOF) {
        throw CsvError(line_, "text after the closing quote of a field");
      }
    } else {
      while ((c = peek()) != ',' && c != '\r' && c != '\n' && c != EOF) {
        if (c == '"') throw CsvError(line_, "quote inside an unquoted field");
        add_byte(field, get(), fields.size());
      }
    }
    fields.push_back(std::move(field));
    field.clear();
    if (peek() == ',') {
      get();
      continue;
    }
    if (peek() != EOF) skip_line_break();
    return true;
  }
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    // Quoted as well: a lone empty field, whose line would be a blank one,
    // and a field starting with the bytes of a byte-order mark.
    const bool blank_line = fields.size() == 1 && f.empty();
    if (f.find_first_of(",\"\r\n") == std::string::npos && !blank_line &&
        f.rfind("\xEF\xBB\xBF", 0) != 0) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

}  // namespace vardello::tool
