#include "engine/parallel_tasks.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace hush {

void RunTasks(size_t count, const std::function<void(size_t)>& task, unsigned threadsAtMost) {
  std::exception_ptr failure;
  std::mutex failureLock;
  // An exception must not leave a thread's function, nor leave this one
  // while threads are joinable: either ends the process.
  const auto run = [&](size_t i) noexcept {
    try {
      task(i);
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  // Tasks 1 .. threads.size() run on threads of their own, in order; the
  // first that cannot start, and every task after it, runs here.
  std::vector<std::thread> threads;
  const size_t others = count > 0 ? count - 1 : 0;
  size_t room = threadsAtMost == 0 ? others : std::min<size_t>(others, threadsAtMost - 1);
  try {
    threads.reserve(room);
  } catch (const std::exception&) {
    room = 0;  // no room to keep threads: everything runs here
  }
  for (size_t i = 1; i < count && threads.size() < room; ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::exception&) {
      break;
    }
  }
  if (count > 0) run(0);
  for (size_t i = threads.size() + 1; i < count; ++i) run(i);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace hush
