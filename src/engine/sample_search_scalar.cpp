#include "sample_search_scalar.h"

const SampleSearch kScalarSampleSearch = {"scalar", ScalarTransitions<false>, ScalarTransitions<true>,
                                          ScalarValueSearches<false>(), ScalarValueSearches<true>(),
                                          ScalarAnyOutside24};
