// Other processors: the scalar sample search alone.
#include "engine/sample_search.h"

namespace hush {

std::vector<const SampleSearch*> AvailableSampleSearches() { return {&kScalarSampleSearch}; }

const SampleSearch& BestSampleSearch() { return kScalarSampleSearch; }

}  // namespace hush
