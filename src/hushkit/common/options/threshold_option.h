// Parsing of the level, duration and count values the subcommands take.
#pragma once

#include <cstdint>
#include <string>

namespace hush {

struct Threshold {
  bool automatic = false;  ///< `auto`: the level is chosen from the recording
  double db = -50;         ///< level in dBFS (0 is full scale); unused when automatic
  bool bareNumber = false; ///< given as a number without a unit (so 0.01 may be meant as an amplitude)
};

// Accepts a finite decimal number with an optional `dB` or `dBFS` unit (any
// case), with or without a space before it: `-50`, `-50dB`, `-50 dBFS`,
// `-12.5`; or an amplitude in percent of full scale, above 0 and at most
// 100: `1%` is -40 dB. `auto` (any case) only when `allowAuto`. False, with
// `error` set, otherwise.
bool ParseThreshold(const std::string& text, bool allowAuto, Threshold& out, std::string& error);

// A finite decimal number of seconds, at least 0: `0.5`, `2`, `1e-3`, with
// an optional unit: `0.5s`, `500ms` (any case).
bool ParseSeconds(const std::string& text, double& out, std::string& error);

// A finite decimal number, independent of the locale; the whole text must be
// the number (a leading '+' is allowed). False otherwise.
bool ParseDecimal(const std::string& text, double& out);

// A whole number written in decimal digits alone, from `low` to `high`
// (at most 10^18, so that no step overflows): `7`, `007`. False otherwise,
// with `out` untouched.
bool ParseWholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t& out);

}  // namespace hush
