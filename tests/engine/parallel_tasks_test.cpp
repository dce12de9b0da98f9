/*
 * Runs small counted jobs through RunTasks and checks that no index is lost or repeated, whatever
 * the count, the thread limit or a failing task, then checks that a pass short of memory on
 * several threads is tried again on one. The tasks count through atomics because they may run at
 * the same time, and the counts are read once RunTasks has returned. The last test takes address
 * space away from a child process, so that the other tests keep theirs.
 */
#include "engine/parallel_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

// The sanitizers reserve more address space than the limit below leaves.
#if defined(__SANITIZE_ADDRESS__)
#define HUSH_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUSH_TEST_SANITIZED 1
#endif
#endif

namespace hush {
namespace {

TEST(RunTasksTest, RunsEveryTaskOnce) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{64}}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    // With a count of 0 the vector is empty, so a single stray call would index outside it.
    RunTasks(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(RunTasksTest, RethrowsTheFailureAfterTheOtherTasksEnd) {
  for (const size_t failing : {size_t{0}, size_t{5}}) {
    SCOPED_TRACE(failing);
    std::atomic<int> finished{0};
    EXPECT_THROW(RunTasks(8,
                          [&](size_t i) {
                            // The failing task throws before it counts, so 7 of 8 means the others
                            // ran to their end, even when index 0 is the one that fails.
                            if (i == failing) throw std::runtime_error("task");
                            ++finished;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 7);
  }
}

TEST(RunTasksTest, UsesAtMostTheThreadsGiven) {
  for (const unsigned most : {1u, 3u}) {
    SCOPED_TRACE(most);
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::vector<std::atomic<int>> runs(16);
    RunTasks(
        16,
        [&](size_t i) {
          ++runs[i];
          // The counters are atomic but the set is not, so inserts from several threads need the
          // lock.
          const std::lock_guard<std::mutex> guard(lock);
          seen.insert(std::this_thread::get_id());
        },
        most);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(seen.size(), most);
    // A limit of 1 means the caller's own thread and no other.
    if (most == 1) {
      EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

TEST(OnOneThreadIfShortTest, APassThatThrowsOnSeveralThreadsRunsAgainOnOne) {
  struct Case {
    unsigned threads;
    bool failsOnMany, failsOnOne;
    std::vector<unsigned> calls;  ///< the threads of each call, in order
    bool throws;
  };
  // A request for 0 threads becomes one call with 1; a failure on one thread is passed on without
  // a second try.
  const Case cases[] = {
      {8, false, false, {8}, false},
      {8, true, false, {8, 1}, false},
      {8, true, true, {8, 1}, true},
      {1, false, true, {1}, true},
      {0, false, false, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + (c.failsOnMany ? " failing" : "") + (c.failsOnOne ? " alone too" : ""));
    std::vector<unsigned> calls;
    const auto pass = [&](unsigned threads) {
      calls.push_back(threads);
      if (threads > 1 && c.failsOnMany) throw std::bad_alloc();
      if (threads == 1 && c.failsOnOne) throw std::bad_alloc();
      // The result carries the thread count, so 10 after calls {8, 1} shows that it came from the
      // second call.
      return static_cast<int>(threads) * 10;
    };
    if (c.throws) {
      EXPECT_THROW(OnOneThreadIfShort(c.threads, pass), std::bad_alloc);
    } else {
      EXPECT_EQ(OnOneThreadIfShort(c.threads, pass), static_cast<int>(c.calls.back()) * 10);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

#if defined(__linux__) && !defined(HUSH_TEST_SANITIZED)
size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the figure in kB, hence the 1024; stoul skips the blanks before it and
    // stops at the unit.
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// With no room for a thread's stack, no thread starts: every task still runs,
// on the calling thread. Exits 0 when all did.
[[noreturn]] void RunTasksWithoutRoomForThreads() {
  const size_t inUse = AddressSpaceInUse();
  rlimit limit{};
  // Leaves 2 MiB above what is mapped now. The hard limit drops too, so the process cannot raise
  // it again.
  limit.rlim_cur = limit.rlim_max = inUse + (2u << 20);
  if (inUse == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  std::atomic<int> runs{0};
  RunTasks(64, [&](size_t) { ++runs; });
  std::_Exit(runs == 64 ? 0 : 1);
}

TEST(RunTasksDeathTest, RunsOnTheCallingThreadWhenNoThreadStarts) {
  // This style starts the test program afresh for the child, so the limit is set there and not in
  // this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunTasksWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace hush
