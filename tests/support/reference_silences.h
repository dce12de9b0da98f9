// A frame-by-frame silence finder that follows the detection rules
// literally, with its own decoding. The engine's fast scan must agree with
// it run for run.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "support/riff_fixture.h"
#include "support/wav_fixture.h"

namespace hush {

// Bytes one value of `encoding` takes.
unsigned BytesPerValue(SampleEncoding encoding);

// One stored value as a fraction of full scale, as the rules below take it.
double DecodeValue(SampleEncoding encoding, const unsigned char* bytes);

// Runs of frames [start, end).
using ReferenceRuns = std::vector<std::pair<uint64_t, uint64_t>>;

// Where the frames sit in a file image and how their values are stored.
struct ReferenceLayout {
  bool isFloat = false;        ///< IEEE float values; else integer PCM (8-bit unsigned)
  char companding = 0;         ///< 'u' for G.711 µ-law, 'a' for A-law (8-bit); 0 for neither
  unsigned containerBits = 16; ///< bits per stored value: 8, 16, 24, 32 or 64
  unsigned channels = 1;       ///< values per frame
  uint64_t dataOffset = 0;     ///< byte offset of frame 0 in the image
  uint64_t frames = 0;         ///< frames to scan; cut to what the image holds
};

// The silences of `file`: maximal runs of frames in which every channel has
// |x| < 10^(thresholdDb / 20), strictly, with x = v / 2^(bits-1) for integer
// PCM ((v - 128) / 128 for 8-bit), the stored value for float, and the
// G.711 linear value / 32768 for µ-law and A-law; NaN and
// infinities are never silent. A run counts when it is at least `minFrames`
// long (taken as 1 when 0), also at the very start and at the very end.
ReferenceRuns ReferenceSilences(const Bytes& file, const ReferenceLayout& layout, double thresholdDb,
                                uint64_t minFrames);

// The same for the data chunk body `data` of a fixture described by `wave`
// (format from formatTag / floatSubFormat and containerBits).
ReferenceRuns ReferenceSilences(const RiffWave& wave, const Bytes& data, double thresholdDb, uint64_t minFrames);

// Every detection option, as the frame state machine is written: a frame is
// quiet when every counted channel has |x - centre| < a, loud when some
// counted channel has |x - centre| >= b or is not finite (a from the
// threshold, b from threshold + hysteresis). A silence starts at a quiet
// frame while in sound (as before frame 0) and ends at the next loud frame.
// With minSoundFrames M > 0: silences shorter than M are dropped, then a
// silence that starts less than M frames after the previous one ends is
// merged into it. Last, runs shorter than minFrames (at least 1) go.
struct ReferenceOptions {
  double thresholdDb = -50;     ///< dBFS
  double hysteresisDb = 0;      ///< dB above the threshold for loud
  uint64_t minSoundFrames = 0;  ///< frames
  std::vector<bool> counted;    ///< per channel; empty for all
  std::vector<double> centres;  ///< per channel, fraction of full scale; empty for 0
};

// The engine's options, field by field, for the reference.
ReferenceOptions ReferenceOptionsOf(const Detection& detection);

ReferenceRuns ReferenceDetect(const Bytes& file, const ReferenceLayout& layout, const ReferenceOptions& options,
                              uint64_t minFrames);
ReferenceRuns ReferenceDetect(const RiffWave& wave, const Bytes& data, const ReferenceOptions& options,
                              uint64_t minFrames);

// --measure rms, window by window: W = windowFrames (the whole file when it
// is shorter). Window p is quiet when its counted values have
// sum(v^2) < N x a'^2, N the values it holds, and not loud when the same
// holds for b', worked out in exact big integers. For integer PCM without
// centres v is the raw integer and a' = a x full scale; else v^2 is
// floor((x - centre)^2 x 2^64), the square taken in double precision, and
// a' = a x 2^32; a value at least 256 from its centre, a NaN or an
// infinity makes its windows neither quiet nor not loud. A frame is quiet
// when some quiet window holds it, loud when no not-loud window does; then
// the state machine and the minimums as ReferenceDetect's.
ReferenceRuns ReferenceRmsDetect(const RiffWave& wave, const Bytes& data, const ReferenceOptions& options,
                                 uint64_t windowFrames, uint64_t minFrames);

}  // namespace hush
