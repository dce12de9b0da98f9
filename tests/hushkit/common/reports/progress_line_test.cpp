// The shared progress line: when it shows where, what a run's line says,
// and the plain lines' rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hushkit/common/reports/progress_line.h"

namespace hush {

namespace {

using std::chrono::milliseconds;
using Clock = ProgressDisplay::Clock;

TEST(ProgressLine, ChoiceFollowsTheWishAndTheTerminal) {
  struct Row {
    ProgressWish wish;
    bool terminal;
    ProgressMode mode;
    int delayMs;
  };
  const Row rows[] = {
      {ProgressWish::kAuto, true, ProgressMode::kTerminal, 1000},
      {ProgressWish::kAuto, false, ProgressMode::kOff, 0},
      {ProgressWish::kAlways, true, ProgressMode::kTerminal, 0},
      {ProgressWish::kAlways, false, ProgressMode::kPlainLines, 0},
      {ProgressWish::kNever, true, ProgressMode::kOff, 0},
      {ProgressWish::kNever, false, ProgressMode::kOff, 0},
  };
  for (const Row& row : rows) {
    const ProgressChoice choice = ChooseProgress(row.wish, row.terminal);
    EXPECT_EQ(choice.mode, row.mode) << static_cast<int>(row.wish) << " " << row.terminal;
    if (choice.mode != ProgressMode::kOff) {
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(choice.delay).count(), row.delayMs);
    }
  }
}

TEST(ProgressLine, RunTextSaysFilesBytesSpeedAndTimeLeft) {
  struct Row {
    size_t filesDone, files;
    uint64_t done, total;
    double seconds;
    const char* text;
  };
  const Row rows[] = {
      // 100 MB of 400 MB in 2 s: 50 MB/s, 300 MB to go, 6 s.
      {1, 4, 100000000, 400000000, 2, "hushkit: 1 of 4 files, 100.0 MB of 400.0 MB, 50.0 MB/s, 0:06 left"},
      // 1 MB of 3601 MB in 1 s: an hour to go.
      {0, 1, 1000000, 3601000000, 1, "hushkit: 0 of 1 file, 1.0 MB of 3601.0 MB, 1.0 MB/s, 1:00:00 left"},
      // 61.5 s left rounds up.
      {0, 2, 2000000, 125000000, 1, "hushkit: 0 of 2 files, 2.0 MB of 125.0 MB, 2.0 MB/s, 1:02 left"},
      // Nothing read yet: no speed to go by.
      {0, 3, 0, 5000000, 0.5, "hushkit: 0 of 3 files, 0.0 MB of 5.0 MB, 0.0 MB/s, --:-- left"},
      // A stream, of no known size.
      {0, 1, 0, 0, 3, "hushkit: 0 of 1 file, 0.0 MB of 0.0 MB, 0.0 MB/s, --:-- left"},
      {2, 2, 7000000, 7000000, 2, "hushkit: 2 of 2 files, 7.0 MB of 7.0 MB, 3.5 MB/s, 0:00 left"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunProgress::Text(row.filesDone, row.files, row.done, row.total, row.seconds), row.text);
  }
}

TEST(ProgressLine, PlainLinesComeAtMostOnceASecondAndEndWithTheTotals) {
  std::vector<std::string> put;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  ProgressDisplay display(ProgressMode::kPlainLines, t0, milliseconds(0), [&](const std::string& s) { put.push_back(s); });
  display.Show("a", t0 + milliseconds(100));
  EXPECT_TRUE(put.empty());  // a second from the start first
  display.Show("b", t0 + milliseconds(1000));
  display.Show("c", t0 + milliseconds(1500));
  display.Wipe();  // a plain line stays
  display.Show("d", t0 + milliseconds(2000));
  display.End("e", t0 + milliseconds(2500));  // too soon after "d"
  display.Show("f", t0 + milliseconds(5000));  // ended
  EXPECT_EQ(put, (std::vector<std::string>{"b\n", "d\n"}));
}

TEST(ProgressLine, AShortPlainRunStillEndsWithOneLine) {
  std::vector<std::string> put;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  ProgressDisplay display(ProgressMode::kPlainLines, t0, milliseconds(0), [&](const std::string& s) { put.push_back(s); });
  display.Show("a", t0 + milliseconds(50));
  display.End("done", t0 + milliseconds(80));
  EXPECT_EQ(put, (std::vector<std::string>{"done\n"}));
}

TEST(ProgressLine, ATerminalLineIsWipedAtTheEndAndNotRedrawn) {
  std::vector<std::string> put;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  ProgressDisplay display(ProgressMode::kTerminal, t0, milliseconds(0), [&](const std::string& s) { put.push_back(s); });
  display.Show("abc", t0);
  display.End("ignored", t0 + milliseconds(10));
  display.Show("abc", t0 + milliseconds(5000));
  EXPECT_EQ(put, (std::vector<std::string>{"\rabc", "\r   \r"}));
}

// A shorter text blanks what is left of the longer one before it; redraws
// come at most every 250 ms; a wipe blanks what is drawn now.
TEST(ProgressLine, ATerminalLineRedrawnShorterLeavesNoTail) {
  std::vector<std::string> put;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  ProgressDisplay display(ProgressMode::kTerminal, t0, milliseconds(0), [&](const std::string& s) { put.push_back(s); });
  display.Show("abcde", t0);
  display.Show("zz", t0 + milliseconds(100));  // too soon
  display.Show("ab", t0 + milliseconds(250));
  display.Wipe();
  display.Show("xyz", t0 + milliseconds(500));
  EXPECT_EQ(put, (std::vector<std::string>{"\rabcde", "\rab   ", "\r  \r", "\rxyz"}));
}

TEST(ProgressLine, OffShowsNothing) {
  std::vector<std::string> put;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  ProgressDisplay display(ProgressMode::kOff, t0, milliseconds(0), [&](const std::string& s) { put.push_back(s); });
  display.Show("a", t0 + milliseconds(5000));
  display.End("b", t0 + milliseconds(9000));
  EXPECT_TRUE(put.empty());
}

}  // namespace

}  // namespace hush
