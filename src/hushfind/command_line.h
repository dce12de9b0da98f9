// hushfind's fixed command line: the options -tN, -sN and -h in the first
// two arguments, then the pattern; the usage line; and the decimal parse of
// the option values.
#pragma once

#include <cstdint>
#include <string>

namespace hush {

extern const char kUsageLine[];

struct CommandLine {
  bool printUsage = false;   ///< print the usage line before anything else
  bool run = false;          ///< a pattern was given, so a batch runs
  std::string pattern;       ///< wildcard pattern, searched for in the executable's directory
  int32_t tolerance = 1000;  ///< half-width of the quiet band
  int32_t minSamples = 2000; ///< threshold of the doubled run length
};

// Options may stand only in the first two arguments, each a '-', a letter and
// the value written right behind it; the pattern follows them.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Leading white space, one optional sign, then decimal digits up to the first
// non-digit, accumulated modulo 2^32; no digits gives 0.
int32_t ParseDecimal(const char* text);

}  // namespace hush
