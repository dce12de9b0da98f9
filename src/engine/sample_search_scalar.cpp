/*
 * Fills the portable table in SampleSearch's field order, which positional initialisation relies
 * on: `false` instantiations take unsigned 8-bit samples, `true` ones signed 16-bit.
 */
#include "engine/sample_search_scalar.h"

namespace hush {

const SampleSearch kScalarSampleSearch = {"scalar", ScalarTransitions<false>, ScalarTransitions<true>,
                                          ScalarValueSearches<false>(), ScalarValueSearches<true>(),
                                          ScalarAnyOutside24,
                                          ScalarBandSearches<false>(), ScalarBandSearches<true>(),
                                          ScalarAnyOutside24Banded};

}  // namespace hush
