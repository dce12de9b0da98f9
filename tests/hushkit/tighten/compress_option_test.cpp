// --compress P as the command line takes it: a percentage, to 0.0001.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hushkit/tighten/tighten_command.h"

namespace hush {

namespace {

// Holds ParseCompressPercent to both its outcomes: an accepted text becomes a share in millionths,
// where 1 % is 10000, and a refused one returns false with an "invalid percentage" reason and
// leaves the result as it was.
struct PercentCase {
  const char* text;
  uint32_t millionths;
};

TEST(ParseCompressPercent, TakesAPercentageToTenThousandths) {
  const PercentCase cases[] = {
      {"50", 500000},     {"50%", 500000},  {"12.5", 125000}, {"12.5%", 125000}, {"100", 1000000},
      {"100%", 1000000},  {"0.0001", 1},    {"1e-4", 1},      {"33.3333", 333333}, {"+7", 70000},
      {"99.99999", 1000000},  // to 0.0001: 100
  };
  for (const PercentCase& c : cases) {
    uint32_t out = 0;
    std::string error;
    ASSERT_TRUE(ParseCompressPercent(c.text, out, error)) << c.text << ": " << error;
    EXPECT_EQ(out, c.millionths) << c.text;
  }
}

TEST(ParseCompressPercent, RefusesAnythingOutsideZeroToAHundred) {
  // 0.00004 % is 0.4 millionths, which rounds to 0 and so is refused like 0 itself.
  for (const char* text : {"", "%", "0", "0%", "-0", "-5", "100.0001", "101", "150%", "x", "50%%", "50 %", " 50",
                           "nan", "inf", "0.00004", "1e-5"}) {
    // Starts at 7, a share none of these texts stands for, so a write before refusing would show.
    uint32_t out = 7;
    std::string error;
    EXPECT_FALSE(ParseCompressPercent(text, out, error)) << text;
    EXPECT_NE(error.find("invalid percentage"), std::string::npos) << text << ": " << error;
    EXPECT_EQ(out, 7u) << text;
  }
}

}  // namespace

}  // namespace hush
