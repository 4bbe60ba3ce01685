/*
 * Takes the seed from the environment or the caller's fallback and prints it before handing it
 * back.
 */
#include "support/seed.h"

#include <cstdio>
#include <cstdlib>

namespace vardello::test {

bool seed_given() {
  const char* env = std::getenv(kSeedVariable);
  return env != nullptr && *env != '\0';
}

void print_seed(const char* what, std::uint64_t seed) {
  std::printf("%s: seed %llu (%s=%llu replays it)\n", what, static_cast<unsigned long long>(seed),
              kSeedVariable, static_cast<unsigned long long>(seed));
  // Flushed at once so that a test that crashes still leaves its seed.
  std::fflush(stdout);
}

std::uint64_t test_seed(const char* what, std::uint64_t fallback) {
  // A value that is no number, such as "abc", gives seed 0, not `fallback`.
  const std::uint64_t seed =
      seed_given() ? std::strtoull(std::getenv(kSeedVariable), nullptr, 10) : fallback;
  print_seed(what, seed);
  return seed;
}

}  // namespace vardello::test
