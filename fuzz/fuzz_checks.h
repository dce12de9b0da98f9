// What every fuzz target here needs: a check that ends the run on a broken
// invariant. The targets read their input from memory.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace hush {

inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace hush
