// What every fuzz target here needs: a scratch file for the input, and a
// check that ends the run on a broken invariant.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace hush {

// One scratch file per process, in a directory under TMPDIR that goes when
// the process exits.
inline const std::string& ScratchPath() {
  static const TempDir dir;
  static const std::string path = dir / "input.wav";
  return path;
}

inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace hush
