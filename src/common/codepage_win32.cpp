// The code page converter of Windows: MultiByteToWideChar, which knows every
// code page the system has installed.
#include <windows.h>

#include "common/codepage_platform.h"

namespace vardello::codepage::platform {

Decoder::Decoder(int code_page) : code_page_(code_page) {}

Decoder::~Decoder() = default;

bool Decoder::usable() const { return IsValidCodePage(static_cast<UINT>(code_page_)) != 0; }

Decoded Decoder::decode(const unsigned char* bytes, std::size_t size, char32_t& out) {
  const auto cp = static_cast<UINT>(code_page_);
  // A lone lead byte is caught before the conversion, so that it is reported as the start of a
  // longer character and not as an invalid one.
  if (size == 1 && IsDBCSLeadByteEx(cp, bytes[0])) return Decoded::incomplete;
  wchar_t units[4];
  // With MB_ERR_INVALID_CHARS a byte sequence the code page lacks makes the call return 0, which
  // falls through both tests below to invalid.
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                    static_cast<int>(size), units, 4);
  if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
    out = units[0];
    return Decoded::one;
  }
  // A character above U+FFFF arrives as a surrogate pair: D840 DC0B gives 0x10000 + (0x40 << 10) +
  // 0x0B = 0x2000B.
  if (n == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF) {
    out = 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
    return Decoded::one;
  }
  return Decoded::invalid;
}

int system_code_page() { return static_cast<int>(GetACP()); }

}  // namespace vardello::codepage::platform
