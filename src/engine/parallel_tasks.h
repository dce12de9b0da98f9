// Independent tasks on threads of their own, for a process that may be short
// of threads or memory: a task whose thread cannot be started runs on the
// calling thread instead, so the result never depends on how many started.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace hush {

// Runs task(0) .. task(count - 1), task 0 on the calling thread, on at most
// `threadsAtMost` threads (0: no bound). Every thread is joined before this
// returns or throws; the first exception any task threw is then rethrown.
void RunTasks(size_t count, const std::function<void(size_t)>& task, unsigned threadsAtMost = 0);

// Runs pass(threads); when that throws (a thread that ran out of memory, say)
// and more than one thread was asked for, runs pass(1) instead, once every
// thread of the first has ended and given its memory back. A pass on one
// thread gives the same result, so the outcome never depends on how many
// threads found memory. The pass must start afresh each time. What pass(1)
// throws is thrown.
template <typename Pass>
auto OnOneThreadIfShort(unsigned threads, Pass&& pass) -> decltype(pass(1u)) {
  if (threads > 1) {
    try {
      return pass(threads);
    } catch (const std::exception&) {
    }
  }
  return pass(1u);
}

}  // namespace hush
