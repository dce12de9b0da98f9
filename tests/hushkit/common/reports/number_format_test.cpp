// Times and seconds as text: hand-worked values, including the rounding
// edges and 64-bit frame counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "hushkit/common/reports/number_format.h"

namespace hush {

namespace {

// 2^64 - 1. Multiplying it by 1000 or by a million overflows 64 bits, so a plain frame * 1000 /
// rate would fail the cases that use it.
constexpr uint64_t kMaxFrame = std::numeric_limits<uint64_t>::max();

// Shared by the ClockTime and CueTime tests; both take a frame and a rate and nothing else.
struct ClockCase {
  uint64_t frame;
  uint32_t rate;
  const char* expected;
};

TEST(ClockTime, RoundsDownToTheMillisecond) {
  const ClockCase cases[] = {
      {0, 44100, "0:00:00.000"},
      {44099, 44100, "0:00:00.999"},  // 0.99997 s
      {44100, 44100, "0:00:01.000"},
      {1, 3, "0:00:00.333"},
      {2, 3, "0:00:00.666"},  // never rounded up
      {44100u * 3661u + 22050u, 44100, "1:01:01.500"},
      {8000ull * (3600u * 123u + 59u), 8000, "123:00:59.000"},
      {599, 600, "0:00:00.998"},  // 998.33 ms
      {kMaxFrame, 1, "5124095576030431:00:15.000"},
      {kMaxFrame, 4294967295u, "1193046:28:17.000"},  // exactly 2^32 + 1 s
  };
  // Hours have no upper limit and are not padded. The last case works out because 2^64 - 1 = (2^32
  // - 1) × (2^32 + 1): the division leaves 4294967297 s, which is 1193046 h, 28 min and 17 s.
  for (const ClockCase& c : cases) EXPECT_EQ(ClockTime(c.frame, c.rate), c.expected) << c.frame << " / " << c.rate;
}

struct FixedCase {
  uint64_t frame;
  uint32_t rate;
  int decimals;
  const char* expected;
};

// Halves go up and not to the even digit: 1 / 2 with no decimals is 1, where rounding to even
// would give 0. With no decimals the point is left out too.
TEST(FixedSeconds, RoundsToNearestWithHalvesUp) {
  const FixedCase cases[] = {
      {0, 44100, 6, "0.000000"},
      {1, 3, 6, "0.333333"},
      {2, 3, 6, "0.666667"},
      {22050, 44100, 6, "0.500000"},
      {44099, 44100, 3, "1.000"},  // 0.999977 carries into the seconds
      {1, 2000000, 6, "0.000001"},  // exactly half a millionth
      {1, 2000001, 6, "0.000000"},  // just under half
      {5, 1, 6, "5.000000"},
      {1, 2, 0, "1"},
      {3, 2, 0, "2"},
      {7, 4, 1, "1.8"},  // 1.75
      {kMaxFrame, 1, 6, "18446744073709551615.000000"},
      {1, 4294967295u, 9, "0.000000000"},  // 0.23 ns
      {2, 4294967295u, 9, "0.000000000"},  // 0.47 ns
      {3, 4294967295u, 9, "0.000000001"},  // 0.70 ns
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FixedSeconds(c.frame, c.rate, c.decimals), c.expected) << c.frame << " / " << c.rate;
  }
}

// A cue frame is 1/75 s, 588 samples at 44.1 kHz, and one sample short of the 74th still counts as
// 73. Minutes run past 99 without an error: 6000 s gives 100:00:00. Whether a sheet can hold such
// a time is for CueSheetProblem to say.
TEST(CueTime, CountsSeventyFiveFramesPerSecondRoundedDown) {
  const ClockCase cases[] = {
      {0, 44100, "00:00:00"},
      {44100u * 61u + 588u * 74u, 44100, "01:01:74"},  // 588 samples per cue frame
      {44100u * 61u + 588u * 74u - 1u, 44100, "01:01:73"},
      {8000u * 6000u, 8000, "100:00:00"},
      {1, 75, "00:00:01"},
      {2, 3, "00:00:50"},
  };
  for (const ClockCase& c : cases) EXPECT_EQ(CueTime(c.frame, c.rate), c.expected) << c.frame << " / " << c.rate;
}

}  // namespace

}  // namespace hush
