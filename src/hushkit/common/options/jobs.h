// How many threads a command runs on.
#pragma once

namespace hush {

// Threads to use for `requested` (0: the number of cores, at least 1).
unsigned EffectiveJobs(unsigned requested);

}  // namespace hush
