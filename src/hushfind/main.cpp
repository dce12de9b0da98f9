#include <cstdio>

#include "command_line.h"
#include "gap_finder.h"

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.printUsage) std::printf("%s", kUsageLine);
  if (!line.run) return 1;
  {
    GapFinder finder(line.pattern.c_str(), line.tolerance, line.minSamples);
  }
  return 1;
}
