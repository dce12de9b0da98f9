// Levels and durations as the command line takes them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hushkit/common/options/threshold_option.h"

namespace hush {

namespace {

// Table-driven checks of the four parsers behind the options: each test walks a list of texts,
// calls one parser and compares the return value and the out parameter. LevelCase serves three of
// the tests, so its number is decibels, seconds or a plain decimal depending on the parser called.
// Accepted values are compared exactly, without a tolerance, so a change in how a parser scales or
// rounds can fail here.
struct LevelCase {
  const char* text;
  double db;
};

TEST(ParseThreshold, TakesDecibelsWithOrWithoutTheUnit) {
  const LevelCase cases[] = {
      {"-50", -50},    {"-50dB", -50}, {"-50db", -50},   {"-50DB", -50}, {"-50 dB", -50}, {"0", 0},
      {"-0", 0},       {"+3", 3},      {"-12.5dB", -12.5}, {"6", 6},     {"-1e2", -100},  {"-.5", -0.5},
      {"-300", -300},  {"-40dBFS", -40}, {"-40dbfs", -40}, {"-40 dBFS", -40},
      // Amplitudes in percent of full scale, as sox takes them: 20·log10(p / 100).
      {"1%", -40},     {"100%", 0},    {"10%", -20},     {"0.1%", -60},
  };
  for (const LevelCase& c : cases) {
    Threshold out;
    std::string error;
    // ASSERT ends the test at the first refused text, so the checks below never look at a result
    // that was not parsed.
    ASSERT_TRUE(ParseThreshold(c.text, false, out, error)) << c.text << ": " << error;
    EXPECT_FALSE(out.automatic);
    EXPECT_EQ(out.db, c.db) << c.text;
    // "-0" is 0: printed as 0.0, never -0.0.
    EXPECT_EQ(std::signbit(out.db), std::signbit(c.db)) << c.text;
  }
}

TEST(ParseThreshold, RejectsAnythingButAFiniteNumber) {
  // One space is taken before dB but not two, and none before a percent sign. 0% has no finite
  // logarithm, and 150% lies above full scale.
  for (const char* text : {"", "dB", " -50", "-50 ", "-50  dB", "-50d", "-50 d", "abc", "inf", "-inf", "nan",
                           "1e999", "0x10", "-50dBF", "--50", "- 50", "1,5", "auto", "0%", "-1%", "150%", "%",
                           "1 %", "x%"}) {
    Threshold out;
    std::string error;
    EXPECT_FALSE(ParseThreshold(text, false, out, error)) << text;
    // Every refusal has to name the threshold in its message, even for an empty text.
    EXPECT_NE(error.find("threshold"), std::string::npos) << text;
  }
}

TEST(ParseThreshold, TakesAutoOnlyWhereAllowed) {
  for (const char* text : {"auto", "AUTO", "Auto"}) {
    Threshold out;
    std::string error;
    EXPECT_TRUE(ParseThreshold(text, true, out, error)) << text;
    EXPECT_TRUE(out.automatic);
    EXPECT_FALSE(ParseThreshold(text, false, out, error)) << text;
  }
  Threshold out;
  std::string error;
  // The word has to match whole: a text that merely starts with auto is refused even where auto is
  // allowed.
  EXPECT_FALSE(ParseThreshold("autox", true, out, error));
}

TEST(ParseSeconds, TakesFiniteNumbersOfAtLeastZero) {
  const LevelCase good[] = {{"0.5", 0.5},   {"0", 0},        {"-0", 0},     {"2", 2},     {"+1", 1},
                            {"1e-3", 0.001}, {".25", 0.25},   {"1s", 1},     {"0.5S", 0.5}, {"500ms", 0.5},
                            {"250MS", 0.25}, {"20ms", 0.02},  {"0ms", 0}};
  for (const LevelCase& c : good) {
    // Starts at a value no good case expects, so a parser that returns true without storing a
    // result fails, even for "0".
    double out = -1;
    std::string error;
    ASSERT_TRUE(ParseSeconds(c.text, out, error)) << c.text;
    EXPECT_EQ(out, c.db) << c.text;
    EXPECT_EQ(std::signbit(out), std::signbit(c.db)) << c.text;
  }
  for (const char* text : {"-1", "-0.001", "", "nan", "inf", "0.5 s", "x", "s", "ms", "-5ms", "5 ms", "5m",
                           "5sec"}) {
    double out = 0;
    std::string error;
    EXPECT_FALSE(ParseSeconds(text, out, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ParseDecimal, TakesOneSignAtMost) {
  const LevelCase good[] = {{"+5", 5}, {"-5", -5}, {"+0", 0}, {"+.5", 0.5}};
  for (const LevelCase& c : good) {
    double out = 1;
    ASSERT_TRUE(ParseDecimal(c.text, out)) << c.text;
    EXPECT_EQ(out, c.db) << c.text;
  }
  for (const char* text : {"+-5", "-+5", "++5", "--5", "+-0", "+", "-", "+-"}) {
    double out = 0;
    EXPECT_FALSE(ParseDecimal(text, out)) << text;
  }
}

TEST(ParseWholeNumber, TakesDigitsAloneWithinTheRange) {
  struct Case {
    const char* text;
    bool taken;
    uint64_t value;
  };
  // From 1 to 1024, as --jobs.
  const Case cases[] = {
      {"7", true, 7},        {"007", true, 7},     {"1", true, 1},        {"1024", true, 1024},
      {"0", false, 0},       {"1025", false, 0},   {"", false, 0},        {"+5", false, 0},
      {"-1", false, 0},      {"1e3", false, 0},    {"5 ", false, 0},      {" 5", false, 0},
      {"4.0", false, 0},     {"99999999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // A marker outside 1 to 1024: a refused text must leave it untouched, which the second check
    // below verifies.
    uint64_t out = 12345;
    EXPECT_EQ(ParseWholeNumber(c.text, 1, 1024, out), c.taken) << c.text;
    EXPECT_EQ(out, c.taken ? c.value : 12345) << c.text;
  }
  uint64_t rate = 0;
  EXPECT_TRUE(ParseWholeNumber("4294967295", 1, 4294967295ULL, rate));
  EXPECT_EQ(rate, 4294967295ULL);
  // One past the maximum still fits in uint64_t, so the range check has to refuse it, not an
  // overflow of the 64-bit type.
  EXPECT_FALSE(ParseWholeNumber("4294967296", 1, 4294967295ULL, rate));
}

}  // namespace

}  // namespace hush
