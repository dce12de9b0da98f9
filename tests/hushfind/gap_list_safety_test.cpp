// Gap lists under concurrent runs and kills. Every list left behind is one
// run's whole output, the list that was there before, or (after a kill
// between a cut and a write) a list of the new run's length; never one run's
// records padded with another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "support/e2e_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// -s700 records pauses of more than 350 samples, -s2500 only those of more
// than 1250.
const char* const kMany = "-s700";
const char* const kFew = "-s2500";

using Lists = std::map<std::string, Bytes>;

// Take `i` of a batch, 16-bit at 8 kHz: 3 to 8 pauses of about 500 or 1500
// samples between bursts. Among its first three pauses one is long and two
// are short, so every take has a list at -s2500, and a shorter one than at
// -s700. The lengths vary with `i`, so no two neighbours share a list.
Bytes BatchTake(int i) {
  std::vector<int> samples = Repeat(9000, 50);
  const int pauses = 3 + i % 6;
  for (int p = 0; p < pauses; ++p) {
    const bool longPause = (p + i) % 3 == 0;
    const std::vector<int> pause = Repeat(0, longPause ? static_cast<size_t>(1500 + i % 11) : static_cast<size_t>(500 + i % 7));
    samples.insert(samples.end(), pause.begin(), pause.end());
    const std::vector<int> burst = Repeat(-9000, 50);
    samples.insert(samples.end(), burst.begin(), burst.end());
  }
  return WaveFile(WaveFormat{16, 8000, 1}, samples);
}

class GapListSafety : public EndToEnd {
 protected:
  void PutBatch(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "take%03d.wav", i);
      Put(name, BatchTake(i));
    }
  }

  // Every gap list in the tool's directory.
  Lists GapLists() const {
    Lists lists;
    for (const auto& entry : fs::directory_iterator(toolDir)) {
      if (entry.path().extension() == ".gap") lists[entry.path().filename().string()] = ReadBytes(entry.path().string());
    }
    return lists;
  }

  void RemoveGapLists() const {
    for (const auto& entry : GapLists()) fs::remove(toolDir + "/" + entry.first);
  }

  // The lists and the report of a run at `minimum` on its own, from no lists.
  Lists RunAlone(const char* minimum, std::string& report) const {
    RemoveGapLists();
    const RunResult r = Run({minimum, "*.wav"});
    EXPECT_EQ(r.status, 1);
    report = r.out;
    Lists lists = GapLists();
    RemoveGapLists();
    return lists;
  }

  // What a run at each minimum leaves on its own, from no lists.
  struct Alone {
    Lists many;              ///< the lists of a run at kMany
    std::string manyReport;  ///< its report
    Lists few;               ///< the lists of a run at kFew
    std::string fewReport;   ///< its report
  };
  // Puts a batch of `takes` takes and runs each minimum over it alone.
  Alone PutBatchAndRunEachAlone(int takes) {
    PutBatch(takes);
    Alone alone;
    alone.many = RunAlone(kMany, alone.manyReport);
    alone.few = RunAlone(kFew, alone.fewReport);
    return alone;
  }
};

// Guards the write and the cut of two runs interleaving on one list.
TEST_F(GapListSafety, ConcurrentRunsEachLeaveWholeLists) {
  const int takes = 300;
  const auto [many, manyReport, few, fewReport] = PutBatchAndRunEachAlone(takes);
  ASSERT_EQ(many.size(), static_cast<size_t>(takes));
  ASSERT_EQ(few.size(), static_cast<size_t>(takes));
  for (const auto& entry : many) ASSERT_GT(entry.second.size(), few.at(entry.first).size()) << entry.first;

  const int trials = Tool().windows ? 20 : 40;
  int torn = 0;
  for (int trial = 0; trial < trials; ++trial) {
    // Half the trials start from no lists, half from what the last one left.
    if (trial % 2 == 0) RemoveGapLists();
    RunResult a, b;
    std::thread first([&] { a = Run({kMany, "*.wav"}); });
    b = Run({kFew, "*.wav"});
    first.join();
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(a.out, manyReport) << "trial " << trial;
    EXPECT_EQ(b.out, fewReport) << "trial " << trial;
    const Lists lists = GapLists();
    ASSERT_EQ(lists.size(), static_cast<size_t>(takes));
    for (const auto& entry : lists) {
      if (entry.second == many.at(entry.first) || entry.second == few.at(entry.first)) continue;
      if (++torn <= 3) {
        ADD_FAILURE() << "trial " << trial << ": " << entry.first << " (" << entry.second.size()
                      << " bytes) matches neither run (" << many.at(entry.first).size() << " or "
                      << few.at(entry.first).size() << " bytes)";
      }
    }
  }
  EXPECT_EQ(torn, 0) << "lists that match neither run, over " << trials << " trials";
}

// Guards writing the new records before cutting a longer old list: a kill
// between the two then leaves the new records followed by stale ones.
TEST_F(GapListSafety, AKillBetweenTheCutAndTheWriteLeavesTheNewLength) {
  if (Tool().killSeamBinary.empty()) GTEST_SKIP() << "no --kill-seam build of the tool was given";
  const auto [many, manyReport, few, fewReport] = PutBatchAndRunEachAlone(6);
  ASSERT_EQ(Run({kMany, "*.wav"}).out, manyReport);

  // The tool itself never reads the variable.
  RunOptions killAtTheThirdCut;
  killAtTheThirdCut.environment = {{"HUSHFIND_KILL_AFTER_CUT", "3"}};
  InstallTool(toolDir, Tool().killSeamBinary);
  const RunResult r = Run({kFew, "*.wav"}, killAtTheThirdCut);
  ASSERT_TRUE(r.started) << r.err;
  if (Tool().windows) {
    EXPECT_EQ(r.status, 137);
  } else {
    EXPECT_EQ(r.signal, SIGKILL);
  }
  const Lists lists = GapLists();
  ASSERT_EQ(lists.size(), 6u);
  EXPECT_EQ(lists.at("take000.gap"), few.at("take000.gap"));
  EXPECT_EQ(lists.at("take001.gap"), few.at("take001.gap"));
  // Cut to the new length, and not yet written: the start of the old list.
  const Bytes& old = many.at("take002.gap");
  EXPECT_EQ(lists.at("take002.gap"), Bytes(old.begin(), old.begin() + static_cast<long>(few.at("take002.gap").size())));
  for (const char* untouched : {"take003.gap", "take004.gap", "take005.gap"}) {
    EXPECT_EQ(lists.at(untouched), many.at(untouched)) << untouched;
  }

  // The tool proper finishes the same run whatever the environment says.
  InstallTool(toolDir);
  const RunResult whole = Run({kFew, "*.wav"}, killAtTheThirdCut);
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.out, fewReport);
  EXPECT_EQ(GapLists(), few);
}

// Kills at random moments of runs that alternately lengthen and shorten
// every list.
TEST_F(GapListSafety, RandomKillsLeaveTheOldListTheNewOneOrTheNewLength) {
  const int takes = 300;
  const auto [many, manyReport, few, fewReport] = PutBatchAndRunEachAlone(takes);
  // How long a whole run takes here, only to spread the kills over it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({kMany, "*.wav"}).out, manyReport);
  const auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();

  std::mt19937 random(20261221);  // fixed: a failure can be repeated
  std::uniform_int_distribution<int64_t> killAfter(1, std::max<int64_t>(2, runUs + runUs / 5));
  const int trials = Tool().windows ? 30 : 60;
  int cutShort = 0;  // runs stopped with some lists still old, for the log
  int bad = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const bool lengthen = trial % 2 == 1;
    const Lists& next = lengthen ? many : few;
    const Lists before = GapLists();
    RunOptions options;
    options.killAfterMicroseconds = static_cast<uint64_t>(killAfter(random));
    const RunResult r = Run({lengthen ? kMany : kFew, "*.wav"}, options);
    ASSERT_TRUE(r.started) << r.err;
    const Lists after = GapLists();
    ASSERT_EQ(after.size(), static_cast<size_t>(takes)) << "trial " << trial;
    if (after != next) ++cutShort;
    for (const auto& entry : after) {
      const Bytes& want = next.at(entry.first);
      if (entry.second == before.at(entry.first) || entry.second == want || entry.second.size() == want.size()) {
        continue;
      }
      if (++bad <= 3) {
        ADD_FAILURE() << "trial " << trial << ", killed after " << options.killAfterMicroseconds << " us: "
                      << entry.first << " has " << entry.second.size() << " bytes, neither the old list ("
                      << before.at(entry.first).size() << ") nor the new length (" << want.size() << ")";
      }
    }
  }
  EXPECT_EQ(bad, 0);
  std::printf("%d of %d runs were killed before their last list\n", cutShort, trials);
}

}  // namespace

}  // namespace hush
