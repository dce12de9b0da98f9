// The plot's time axis: round steps for any length, and labels in m:ss or
// h:mm:ss with decimals below a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hushkit/plot/plot_axis.h"

namespace hush {

namespace {

// Keeps only the label of each tick; the times behind them are checked in a test of their own.
std::vector<std::string> Labels(uint64_t frames, uint32_t rate, unsigned maxTicks) {
  std::vector<std::string> labels;
  for (const TimeTick& tick : TimeTicks(frames, rate, maxTicks)) labels.push_back(tick.label);
  return labels;
}

// The limit counts steps, not labels: 2 h by 10 min is 12 steps and 13 labels. For 45 s, steps of
// 10 s fit four times, so a limit of 4 takes them and a limit of 3 goes on to 15 s. Hours appear
// in all labels of an axis or in none, and they run past 24.
TEST(TimeTicks, TakeTheSmallestRoundStepThatFits) {
  const struct {
    const char* name;
    uint64_t frames;
    uint32_t rate;
    unsigned maxTicks;
    std::vector<std::string> expected;
  } cases[] = {
      {"10 s by seconds", 10000, 1000, 12,
       {"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07", "0:08", "0:09", "0:10"}},
      {"30 min by 5 min", 1800ull * 44100, 44100, 12, {"0:00", "5:00", "10:00", "15:00", "20:00", "25:00", "30:00"}},
      {"2 h by 10 min, with hours", 7200ull * 48000, 48000, 12,
       {"0:00:00", "0:10:00", "0:20:00", "0:30:00", "0:40:00", "0:50:00", "1:00:00", "1:10:00", "1:20:00",
        "1:30:00", "1:40:00", "1:50:00", "2:00:00"}},
      {"1.5 s by 0.2 s", 66150, 44100, 12, {"0:00.0", "0:00.2", "0:00.4", "0:00.6", "0:00.8", "0:01.0", "0:01.2", "0:01.4"}},
      {"50 ms by 5 ms", 400, 8000, 10,
       {"0:00.000", "0:00.005", "0:00.010", "0:00.015", "0:00.020", "0:00.025", "0:00.030", "0:00.035",
        "0:00.040", "0:00.045", "0:00.050"}},
      {"45 s by 10 s: four steps", 45 * 100, 100, 4, {"0:00", "0:10", "0:20", "0:30", "0:40"}},
      {"45 s by 15 s", 45 * 100, 100, 3, {"0:00", "0:15", "0:30", "0:45"}},
      {"nothing: the start only", 0, 44100, 12, {"0:00"}},
      {"3 days by 2 days", 3ull * 86400, 1, 2, {"0:00:00", "48:00:00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(c.frames, c.rate, c.maxTicks), c.expected) << c.name;
}

TEST(TimeTicks, AreAtWholeStepsInMilliseconds) {
  // The extra 123 frames, about 3 ms, neither add a tick nor shift one: there are still seven,
  // 300000 ms apart.
  const std::vector<TimeTick> ticks = TimeTicks(1800ull * 44100 + 123, 44100, 12);
  ASSERT_EQ(ticks.size(), 7u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].millis, i * 300000);
}

// The caller chooses hours and decimals, so zero can be written as 0:00:00. The first value is
// 3600 + 120 + 3.456 s, in milliseconds.
TEST(TickLabel, WritesMinutesOrHoursAndTheDecimalsAsked) {
  EXPECT_EQ(TickLabel(3723456, true, 3), "1:02:03.456");
  EXPECT_EQ(TickLabel(61000, false, 0), "1:01");
  EXPECT_EQ(TickLabel(59990, false, 2), "0:59.99");
  EXPECT_EQ(TickLabel(600000, false, 1), "10:00.0");
  EXPECT_EQ(TickLabel(0, true, 0), "0:00:00");
}

}  // namespace

}  // namespace hush
