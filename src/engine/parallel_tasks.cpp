#include "engine/parallel_tasks.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace hush {

void RunTasks(size_t count, const std::function<void(size_t)>& task) {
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
  std::vector<std::thread> threads;
  std::vector<char> started(count, 0);
  try {
    threads.reserve(count > 0 ? count - 1 : 0);
  } catch (const std::exception&) {
    // No room to keep threads: everything runs here.
  }
  for (size_t i = 1; i < count && threads.size() < threads.capacity(); ++i) {
    try {
      threads.emplace_back(run, i);
      started[i] = 1;
    } catch (const std::exception&) {
      break;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (i == 0 || started[i] == 0) run(i);
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace hush
