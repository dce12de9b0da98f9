// The progress line: what it says, when it shows, and that it is wiped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hushkit/split/split_progress.h"

namespace hush {

namespace {

using std::chrono::milliseconds;

TEST(SplitProgress, SaysBytesDoneTotalAndSpeed) {
  // A megabyte is 1,000,000 bytes here: 12345678 bytes in 0.5 s are 24.69 MB/s, shown as 24.7.
  EXPECT_EQ(ProgressLine::Text("hushkit: a.wav", 12345678, 317520044, 0.5),
            "hushkit: a.wav: 12.3 MB of 317.5 MB, 24.7 MB/s");
  // Zero seconds elapsed must give a speed of 0.0, not a division by zero.
  EXPECT_EQ(ProgressLine::Text("x", 0, 49999, 0), "x: 0.0 MB of 0.0 MB, 0.0 MB/s");
  EXPECT_EQ(ProgressLine::Text("x", 50000, 1000000000000, 2), "x: 0.1 MB of 1000000.0 MB, 0.0 MB/s");
}

TEST(SplitProgress, ShowsOnlyAfterTheDelayRedrawsSparinglyAndWipes) {
  std::vector<std::string> drawn;
  // Times are handed in, so the test needs no sleeping and does not depend on the machine's speed.
  const auto t0 = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  {
    ProgressLine line("p", 10000000, t0, std::chrono::seconds(1), [&](const std::string& s) { drawn.push_back(s); });
    line.Update(1000000, t0 + milliseconds(999));
    EXPECT_TRUE(drawn.empty());
    // The delay is inclusive: exactly 1000 ms is enough to draw.
    line.Update(2000000, t0 + milliseconds(1000));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], "\rp: 2.0 MB of 10.0 MB, 2.0 MB/s");
    // Only 100 ms after the last drawing, so this update is dropped.
    line.Update(3000000, t0 + milliseconds(1100));
    EXPECT_EQ(drawn.size(), 1u);
    line.Finish();
    ASSERT_EQ(drawn.size(), 2u);
    // The leading "\r" takes no column, hence the minus one in the count of blanks.
    EXPECT_EQ(drawn[1], "\r" + std::string(drawn[0].size() - 1, ' ') + "\r");
    // Finish does not retire the line; a later update draws again, and the destructor then has to
    // wipe that.
    line.Update(10000000, t0 + milliseconds(2000));
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2], "\rp: 10.0 MB of 10.0 MB, 5.0 MB/s");
  }
  ASSERT_EQ(drawn.size(), 4u);  // wiped when it goes
  EXPECT_EQ(drawn[3], "\r" + std::string(drawn[2].size() - 1, ' ') + "\r");
}

TEST(SplitProgress, AShorterLineBlanksTheRestOfTheOldOne) {
  // Declared before `line`, so it outlives the callback that refers to it.
  std::vector<std::string> drawn;
  const auto t0 = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  ProgressLine line("p", 100000000, t0, milliseconds(0), [&](const std::string& s) { drawn.push_back(s); });
  line.Update(50000000, t0 + milliseconds(1000));   // "50.0 MB ... 50.0 MB/s"
  line.Update(50000000, t0 + milliseconds(10000));  // "5.0 MB/s": one character less
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1], "\rp: 50.0 MB of 100.0 MB, 5.0 MB/s ");
  line.Finish();
}

}  // namespace

}  // namespace hush
