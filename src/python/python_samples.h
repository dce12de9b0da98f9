// NumPy arrays as the engine's frames: int16, int32, float32 or float64,
// (frames,) or (frames, channels). An array whose values already lie as a
// WAV file's data would (C order, little-endian) is read in place; any
// other is copied once into that order.
#pragma once

#include <cstdint>
#include <memory>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"

namespace hush {

// The engine's encoding for a NumPy dtype. Throws PythonError (a TypeError)
// for a dtype the engine does not read.
SampleEncoding EncodingOfDtype(const pybind11::dtype& dtype);

// Frames per second from `rate`, a whole number from 1 to 2^32 − 1 (as a
// WAV file holds it). Throws PythonError (a ValueError) otherwise.
uint32_t SampleRate(const pybind11::handle& rate);

// The layout of `frames` frames of `encoding`, `channels` values each.
// Throws PythonError for a channel count no WAV file could hold.
WavLayout ArrayLayout(SampleEncoding encoding, uint64_t channels, uint32_t rate, uint64_t frames);

// An array's frames, held for as long as this lives. Made and destroyed
// with the GIL held; the engine reads `bytes` without it.
struct HeldFrames {
  pybind11::array array;                ///< the caller's array, or the one copy of it
  bool copied = false;                  ///< the array had to be copied into C order
  WavLayout layout;                     ///< its frames as the engine reads them
  std::unique_ptr<MemorySource> bytes;  ///< over the array's memory
};

// `samples` at `rate`. For a block of a live input, `channels` and `dtype`
// are the input's, and the block must have them. Throws PythonError.
std::unique_ptr<HeldFrames> HoldFrames(const pybind11::array& samples, uint32_t rate, uint64_t channels = 0,
                                       const pybind11::dtype* dtype = nullptr);

}  // namespace hush
