#include "sample_search.h"

std::vector<const SampleSearch*> AvailableSampleSearches() { return {&kScalarSampleSearch}; }

const SampleSearch& BestSampleSearch() { return kScalarSampleSearch; }
