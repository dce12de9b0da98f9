// Independent tasks on threads of their own, for a process that may be short
// of threads or memory: a task whose thread cannot be started runs on the
// calling thread instead, so the result never depends on how many started.
#pragma once

#include <cstddef>
#include <functional>

namespace hush {

// Runs task(0) .. task(count - 1), task 0 on the calling thread, on at most
// `threadsAtMost` threads (0: no bound). Every thread is joined before this
// returns or throws; the first exception any task threw is then rethrown.
void RunTasks(size_t count, const std::function<void(size_t)>& task, unsigned threadsAtMost = 0);

}  // namespace hush
