// The share-mode rule of the platform file interface as one table of cases,
// run by the tests of both platforms' file layers: a file open in one mode
// lets a second open in another mode in or refuses it (sharing violation,
// code 32).
#pragma once

#include "storage/file.h"

namespace vardello::storage::test {

struct ShareCase {
  const char* name;
  ShareMode first, second;
  bool second_opens;
};

inline constexpr ShareCase kShareCases[] = {
    {"exclusive then exclusive", ShareMode::exclusive, ShareMode::exclusive, false},
    {"exclusive then shared", ShareMode::exclusive, ShareMode::shared, false},
    {"shared then exclusive", ShareMode::shared, ShareMode::exclusive, false},
    {"shared then shared", ShareMode::shared, ShareMode::shared, true},
};

// The error of a refused second open.
inline constexpr int kSharingViolation = 32;

}  // namespace vardello::storage::test
