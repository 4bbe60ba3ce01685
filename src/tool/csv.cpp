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

bool CsvReader::next(std::vector<std::string>& fields) {
  fields.clear();
  if (peek() == EOF) return false;
  record_line_ = line_;
  std::string field;
  for (;;) {
    int c = peek();
    if (c == '"') {
      get();
      for (;;) {
        c = get();
        if (c == EOF) throw CsvError(record_line_, "quoted field is not closed");
        if (c == '"') {
          if (peek() != '"') break;
          get();
        }
        field += static_cast<char>(c);
      }
      c = peek();
      if (c != ',' && c != '\r' && c != '\n' && c != EOF) {
        throw CsvError(line_, "text after the closing quote of a field");
      }
    } else {
      while ((c = peek()) != ',' && c != '\r' && c != '\n' && c != EOF) {
        if (c == '"') throw CsvError(line_, "quote inside an unquoted field");
        field += static_cast<char>(get());
      }
    }
    fields.push_back(std::move(field));
    field.clear();
    c = get();
    if (c == ',') continue;
    if (c == '\r') {
      if (peek() == '\n') {
        get();
      } else {
        // A lone CR ends the line too: the counting follows the LF, so count it.
        ++line_;
      }
    }
    return true;
  }
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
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
