// The seed of a randomized test. Every randomized test takes its seed from
// here and prints it, so that a failure can be replayed: VARDELLO_SEED=<n>
// runs the test with seed n.
#pragma once

#include <cstdint>

namespace vardello::test {

inline constexpr char kSeedVariable[] = "VARDELLO_SEED";

// VARDELLO_SEED when it is set, otherwise `fallback`; printed with `what`
// (the test or run it seeds) either way.
std::uint64_t test_seed(const char* what, std::uint64_t fallback);

// Prints "`what`: seed n (VARDELLO_SEED=n replays it)".
void print_seed(const char* what, std::uint64_t seed);

// True when VARDELLO_SEED is set: a test that tries several seeds then runs
// the one given only.
bool seed_given();

}  // namespace vardello::test
