/*
 * Runs one batch, wholly inside the GapFinder constructor, when a pattern was given; main returns
 * 1 either way.
 */
#include <cstdio>

#include "hushfind/command_line.h"
#include "hushfind/gap_finder.h"

using namespace hush;

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.printUsage) std::printf("%s", kUsageLine);
  if (!line.run) return 1;
  {
    GapFinder finder(line.pattern.c_str(), line.tolerance, line.minSamples);
  }
  return 1;
}
