/*
 * Tests the table of sixteen path slots that a removal pass reads, calling one function for each
 * held path and another while it waits. Held() runs such a pass without deleting anything:
 * Collect() gathers the paths, and the returned set makes slot order irrelevant. The table and the
 * mark for a file being made outlive a single test, so each test releases what it took; a path
 * left behind would turn up in a later test's set.
 */
#include "platform/removal_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hush {
namespace {

std::vector<std::string> held;

void Collect(const char* path) { held.emplace_back(path); }

std::atomic<int> pauses{0};

void Pause() {
  pauses.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::set<std::string> Held() {
  held.clear();
  RemoveHeldPaths(Collect, Pause);
  return {held.begin(), held.end()};
}

TEST(RemovalSlots, HoldSixteenPathsUntilReleased) {
  std::vector<int> slots;
  std::set<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    const std::string path = "/tmp/spool-" + std::to_string(i);
    slots.push_back(TakeRemovalSlot(path));
    EXPECT_GE(slots.back(), 0) << i;
    expected.insert(path);
  }
  EXPECT_EQ(Held(), expected);
  EXPECT_EQ(TakeRemovalSlot("/tmp/one-too-many"), -1);

  ReleaseRemovalSlot(slots[3]);
  expected.erase("/tmp/spool-3");
  EXPECT_EQ(Held(), expected);
  const int again = TakeRemovalSlot("/tmp/in-its-place");
  // With the other fifteen slots still taken, the freed one is the only place left, so its number
  // must come back.
  EXPECT_EQ(again, slots[3]);
  expected.insert("/tmp/in-its-place");
  EXPECT_EQ(Held(), expected);

  ReleaseRemovalSlot(-1);  // no slot: nothing happens
  ReleaseRemovalSlot(again);
  for (int i = 0; i < 16; ++i) {
    if (i != 3) ReleaseRemovalSlot(slots[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(Held(), std::set<std::string>{});
}

TEST(RemovalSlots, APathTooLongToKeepGetsNoSlot) {
  EXPECT_GE(TakeRemovalSlot(std::string(4095, 'a')), 0);
  // 4095 characters is the longest path kept; one more is refused although fifteen slots are still
  // free.
  EXPECT_EQ(TakeRemovalSlot(std::string(4096, 'a')), -1);
  for (int i = 0; i < 16; ++i) ReleaseRemovalSlot(i);
  EXPECT_EQ(Held(), std::set<std::string>{});
}

TEST(RemovalSlots, ARemovalWaitsForAFileBeingMade) {
  // The interrupt comes after the file is made and before its slot is
  // taken: the removal must still see it.
  BeginMakingHeldFile();
  std::atomic<bool> removing{false};
  std::thread maker([&removing] {
    while (!removing.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TakeRemovalSlot("/tmp/just-made");
    EndMakingHeldFile();
  });
  // The count is cleared before the maker is let go, and the maker then sleeps 50 ms, so the pass
  // has to pause before the path appears.
  pauses = 0;
  removing = true;
  EXPECT_EQ(Held(), std::set<std::string>{"/tmp/just-made"});
  EXPECT_GT(pauses.load(), 0);
  maker.join();
  for (int i = 0; i < 16; ++i) ReleaseRemovalSlot(i);

  // Nothing being made: no wait at all.
  pauses = 0;
  EXPECT_EQ(Held(), std::set<std::string>{});
  EXPECT_EQ(pauses.load(), 0);
}

TEST(RemovalSlots, AFileNeverFinishedHoldsTheRemovalOnlyAWhile) {
  BeginMakingHeldFile();
  pauses = 0;
  TakeRemovalSlot("/tmp/held-before");
  EXPECT_EQ(Held(), std::set<std::string>{"/tmp/held-before"});
  EXPECT_EQ(pauses.load(), 2000);  // two seconds of millisecond pauses, then what it has
  // Ends the mark opened above; left open, it would make later passes in this process wait as
  // well.
  EndMakingHeldFile();
  for (int i = 0; i < 16; ++i) ReleaseRemovalSlot(i);
}

}  // namespace
}  // namespace hush
