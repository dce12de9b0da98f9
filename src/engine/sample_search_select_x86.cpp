// Which sample searches an x86 processor runs, asked of the processor once.
#include "engine/sample_search.h"

namespace hush {

extern const SampleSearch kSse2SampleSearch;
extern const SampleSearch kAvx2SampleSearch;

std::vector<const SampleSearch*> AvailableSampleSearches() {
  __builtin_cpu_init();
  std::vector<const SampleSearch*> searches{&kScalarSampleSearch};
  if (__builtin_cpu_supports("sse2")) searches.push_back(&kSse2SampleSearch);
  if (__builtin_cpu_supports("avx2")) searches.push_back(&kAvx2SampleSearch);
  return searches;
}

const SampleSearch& BestSampleSearch() {
  static const SampleSearch* const best = AvailableSampleSearches().back();
  return *best;
}

}  // namespace hush
