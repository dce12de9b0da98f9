/*
 * Checks how hushfind turns its arguments into a pattern and two thresholds, and how it reads
 * decimal numbers. Each table row becomes one run of the parameterized test, which puts a program
 * name before the row's arguments, parses them and compares the result. The number rules are also
 * tested directly, without a command line around them.
 */
#include "hushfind/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace hush {

namespace {

// When run is false the last three fields are not compared, so such rows just hold an empty
// pattern and zeros.
struct CommandLineCase {
  std::vector<std::string> args;  // after the program path
  bool printUsage;
  bool run;
  std::string pattern;
  int32_t tolerance;
  int32_t minSamples;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << "args:";
  for (const auto& a : c.args) *os << " [" << a << "]";
}

CommandLine Parse(const std::vector<std::string>& args) {
  // Unlike main's argv, this one has no null pointer after the last entry, so the parser must stop
  // by argc.
  std::vector<const char*> argv{"hushfind"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses) {
  const CommandLineCase& c = GetParam();
  const CommandLine line = Parse(c.args);
  EXPECT_EQ(line.printUsage, c.printUsage);
  EXPECT_EQ(line.run, c.run);
  if (c.run) {
    EXPECT_EQ(line.pattern, c.pattern);
    EXPECT_EQ(line.tolerance, c.tolerance);
    EXPECT_EQ(line.minSamples, c.minSamples);
  }
}

// Without options the thresholds are 1000 and 2000. Options end at the first argument without a
// dash, and -h counts only in first place. Repeated options differ: -t100 -t200 gives 200, but
// -s100 -s200 gives 100.
const CommandLineCase kCommandLineCases[] = {
    {{}, true, false, "", 0, 0},
    {{"*.wav"}, false, true, "*.wav", 1000, 2000},
    {{"*.wav", "-t5", "more"}, false, true, "*.wav", 1000, 2000},
    {{"-h", "*.wav"}, true, true, "*.wav", 1000, 2000},
    {{"-t500", "-s4000", "*.wav"}, false, true, "*.wav", 500, 4000},
    {{"-s300", "-t500", "x.wav"}, false, true, "x.wav", 500, 300},
    {{"-t100", "-t200", "x.wav"}, false, true, "x.wav", 200, 2000},
    {{"-s100", "-s200", "x.wav"}, false, true, "x.wav", 1000, 100},
    {{"-t", "x.wav"}, false, true, "x.wav", 0, 2000},
    {{"-t-700", "x.wav"}, false, true, "x.wav", -700, 2000},
    {{"-tabc", "x.wav"}, false, true, "x.wav", 0, 2000},
    {{"-t12abc", "x.wav"}, false, true, "x.wav", 12, 2000},
    {{"-T500", "x.wav"}, false, true, "x.wav", 1000, 2000},
    {{"-t500", "-h", "x.wav"}, false, true, "x.wav", 500, 2000},
    {{"-t", "500", "x.wav"}, false, true, "500", 0, 2000},
    {{"-x9", "x.wav"}, false, true, "x.wav", 1000, 2000},
    {{"-t-2147483648", "-s2147483647", "x.wav"}, false, true, "x.wav", INT32_MIN, INT32_MAX},
    {{"-t4294967296", "x.wav"}, false, true, "x.wav", 0, 2000},
    {{"-t2147483648", "x.wav"}, false, true, "x.wav", INT32_MIN, 2000},
    // Guards reading past the end of a lone "-": no letter, no value.
    {{"-", "x.wav"}, false, true, "x.wav", 1000, 2000},
    {{"-", "-s7", "x.wav"}, false, true, "x.wav", 1000, 7},
    {{"-t5", "-", "x.wav"}, false, true, "x.wav", 5, 2000},
    // Options with no pattern after them search nothing and show the usage once.
    {{"-t500"}, true, false, "", 0, 0},
    {{"-h"}, true, false, "", 0, 0},
    {{"-t5", "-s5"}, true, false, "", 0, 0},
    {{"-h", "-t5"}, true, false, "", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(kCommandLineCases));

// Leading blanks and one sign are accepted, then digits up to the first other character; no digits
// give 0. Larger values wrap modulo 2^32: 99999999999 - 23 * 4294967296 = 1215752191.
TEST(ParseDecimalTest, FollowsTheDecimalRules) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},           {"abc", 0},        {"12abc", 12},          {"  \t42", 42},
      {"+17", 17},       {"-17", -17},      {"--5", 0},             {"- 5", 0},
      {"007", 7},        {"2147483647", INT32_MAX},                 {"-2147483648", INT32_MIN},
      {"4294967295", -1}, {"4294967297", 1}, {"99999999999", 1215752191},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace

}  // namespace hush
