// The platform's own converter, one character at a time: what the code page
// tables of codepage.cpp are made from. codepage_iconv.cpp asks iconv,
// codepage_win32.cpp MultiByteToWideChar.
#pragma once

#include <cstddef>

namespace vardello::codepage::platform {

enum class Decoded {
  one,         // the bytes are exactly one character
  invalid,     // they are no character of the code page
  incomplete,  // they are the start of a longer character
};

class Decoder {
 public:
  explicit Decoder(int code_page);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // False when the platform does not know the code page.
  bool usable() const;
  Decoded decode(const unsigned char* bytes, std::size_t size, char32_t& out);

 private:
  int code_page_;
  void* handle_ = nullptr;
};

int system_code_page();

}  // namespace vardello::codepage::platform
