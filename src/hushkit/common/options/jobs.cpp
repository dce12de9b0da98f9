/*
 * Settles a command's thread count: a nonzero request stands, otherwise the cores decide.
 */
#include "hushkit/common/options/jobs.h"

#include <thread>

namespace hush {

unsigned EffectiveJobs(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace hush
