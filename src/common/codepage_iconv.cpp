// The code page converter of POSIX systems: iconv (CP1252, CP932, ...).
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/codepage_platform.h"

namespace vardello::codepage::platform {
namespace {

iconv_t descriptor(void* handle) { return static_cast<iconv_t>(handle); }

}  // namespace

Decoder::Decoder(int code_page) : code_page_(code_page) {
  const std::string name = "CP" + std::to_string(code_page);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
}

Decoder::~Decoder() {
  if (handle_ != nullptr) iconv_close(descriptor(handle_));
}

bool Decoder::usable() const { return handle_ != nullptr; }

Decoded Decoder::decode(const unsigned char* bytes, std::size_t size, char32_t& out) {
  iconv_t cd = descriptor(handle_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state
  char in_buffer[4];
  std::memcpy(in_buffer, bytes, size);
  char out_buffer[16];
  char* in = in_buffer;
  char* to = out_buffer;
  std::size_t in_left = size, out_left = sizeof out_buffer;
  if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) {
    return errno == EINVAL ? Decoded::incomplete : Decoded::invalid;
  }
  // Code pages with combining marks (1255, 1258) hold a letter back until
  // they see what follows it: the end of the input gives it out.
  iconv(cd, nullptr, nullptr, &to, &out_left);
  if (sizeof out_buffer - out_left != 4) return Decoded::invalid;
  const auto* u = reinterpret_cast<const unsigned char*>(out_buffer);
  out = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | static_cast<char32_t>(u[3]) << 24);
  return Decoded::one;
}

int system_code_page() { return 0; }

}  // namespace vardello::codepage::platform
