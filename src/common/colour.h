// Colour: an RGB triple, each part 0 to 255, as the application computes it.
// The window layer turns it into its native form red + green * 256 +
// blue * 65536.
#pragma once

#include <cstdint>

namespace vardello {

struct Colour {
  int red = 0, green = 0, blue = 0;

  constexpr std::uint32_t native() const {
    return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue) << 16;
  }
  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace vardello
