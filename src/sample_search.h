// Searches a block of samples for the first one inside, or outside, an
// inclusive range of raw values. Each returns the index of that sample in
// [from, count), or count when there is none. 16-bit samples are given as
// their little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SampleSearch {
  const char* name;  ///< instruction set, for tests and the benchmark
  size_t (*findInside8)(const unsigned char* samples, size_t from, size_t count, uint8_t lo, uint8_t hi);
  size_t (*findOutside8)(const unsigned char* samples, size_t from, size_t count, uint8_t lo, uint8_t hi);
  size_t (*findInside16)(const unsigned char* samples, size_t from, size_t count, int16_t lo, int16_t hi);
  size_t (*findOutside16)(const unsigned char* samples, size_t from, size_t count, int16_t lo, int16_t hi);
};

extern const SampleSearch kScalarSampleSearch;

// Every implementation this processor can run, the portable one first.
std::vector<const SampleSearch*> AvailableSampleSearches();

// The fastest of AvailableSampleSearches(), chosen once.
const SampleSearch& BestSampleSearch();
