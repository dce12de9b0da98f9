// Parsing of the level and duration values the subcommands take.
#pragma once

#include <string>

namespace hush {

struct Threshold {
  bool automatic = false;  ///< `auto`: the level is chosen from the recording
  double db = -50;         ///< level in dBFS (0 is full scale); unused when automatic
};

// Accepts a finite decimal number with an optional `dB` unit (any case),
// with or without a space before it: `-50`, `-50dB`, `-50 db`, `-12.5`.
// `auto` (any case) only when `allowAuto`. False, with `error` set, otherwise.
bool ParseThreshold(const std::string& text, bool allowAuto, Threshold& out, std::string& error);

// A finite decimal number of seconds, at least 0: `0.5`, `2`, `1e-3`.
bool ParseSeconds(const std::string& text, double& out, std::string& error);

// A finite decimal number, independent of the locale; the whole text must be
// the number (a leading '+' is allowed). False otherwise.
bool ParseDecimal(const std::string& text, double& out);

}  // namespace hush
