// What both seed generators do around their seeds: take the corpus directory
// from the command line, write each seed there as PREFIX0, PREFIX1, ..., and
// say how many.
//   GENERATOR DIR
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

inline int WriteSeedCorpus(int argc, char** argv, const char* prefix, std::vector<Bytes> (*makeSeeds)()) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_seeds");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<Bytes> seeds = makeSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) WriteBytes(dir + "/" + prefix + std::to_string(i), seeds[i]);
  std::printf("%zu seeds in %s\n", seeds.size(), dir.c_str());
  return 0;
}

}  // namespace hush
