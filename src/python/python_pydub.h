// pydub's detect_silence on the engine: windows of a pydub AudioSegment on
// its millisecond grid, quiet by pydub's rule, merged as pydub merges them.
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace hush {

// The silent ranges [start_ms, end_ms] pydub 0.24.1's detect_silence gives
// for `samples` ((frames, channels) int16 or int32, the segment's raw
// values) at `rate`, the segment `segmentMs` long (len() of it), windows of
// `windowMs` starting every `stepMs` and at the last start, silent when
// int(RMS) <= `rawThreshold` (db_to_float(thresh) × max amplitude). Throws
// PythonError.
pybind11::list PydubSilences(const pybind11::array& samples, uint32_t rate, int64_t segmentMs, int64_t windowMs,
                             double rawThreshold, int64_t stepMs);

}  // namespace hush
