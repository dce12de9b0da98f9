// Pieces converted on the way out: the channels mixed to one, the rate
// changed by libsoxr (where the build has it), the values stored at a
// chosen depth. The whole recording goes through in one stream, front to
// back, so that frame k of the result lies at source time k / R and pieces
// cut from it have no edges of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"

namespace hush {

// How converted values are stored.
enum class PieceDepth {
  kSource,   ///< the source's depth (G.711 as 16-bit PCM), never dithered
  kPcm16,    ///< 16-bit PCM, TPDF-dithered when narrowed
  kPcm24,    ///< 24-bit PCM, TPDF-dithered when narrowed
  kFloat32,  ///< 32-bit IEEE float
};

struct PieceConversion {
  bool mono = false;               ///< one channel, the mean of the source's
  uint32_t rate = 0;               ///< frames a second of the result; 0 keeps the source's
  PieceDepth depth = PieceDepth::kSource;  ///< how values are stored
  // True when anything changes: the pieces are then not the source's bytes.
  bool Any() const { return mono || rate != 0; }
};

// True when the build resamples (libsoxr was found).
bool Resamples();

// ⌊frame × to / from⌋: where source frame `frame` lands at rate `to`.
uint64_t MapFrame(uint64_t frame, uint32_t from, uint32_t to);
// The length at rate `to` of a recording of `frames` frames: frames × to /
// from rounded to the nearest, halves up, as sox's rate effect makes it.
uint64_t ConvertedLength(uint64_t frames, uint32_t from, uint32_t to);
// Where a cut at source frame `frame` of a recording of `frames` frames
// lands: MapFrame, and the recording's end at the converted whole's end.
uint64_t MapCut(uint64_t frame, uint64_t frames, uint32_t from, uint32_t to);

// The packed layout (fmt chunk, encoding, channels, rate, frames; dataOffset
// 0) of `source` converted as `conversion` says.
WavLayout ConvertedLayout(const WavLayout& source, const PieceConversion& conversion);

// The converted frames of a recording, read once, in order.
class ConvertedFrames {
 public:
  // `frames` holds the source's frames as `source` says (dataOffset on), and
  // must outlive this. False from Begin, with `error` set, when the
  // resampler cannot be made.
  ConvertedFrames(ByteSource& frames, const WavLayout& source, const PieceConversion& conversion);
  ~ConvertedFrames();
  ConvertedFrames(const ConvertedFrames&) = delete;
  ConvertedFrames& operator=(const ConvertedFrames&) = delete;

  bool Begin(std::string& error);
  const WavLayout& Layout() const { return out_; }
  // The next `frames` frames of the result into `into` (Layout()'s
  // blockAlign each); false, with `error` set, when the source cannot be read.
  bool Read(unsigned char* into, size_t frames, std::string& error);
  // Source bytes read so far.
  uint64_t SourceBytesRead() const { return nextSource_ * source_.blockAlign; }

 private:
  struct Resampler;
  bool Refill(std::string& error);
  void Store(const double* values, size_t frames, uint64_t firstFrame, unsigned char* into) const;

  ByteSource& frames_;           ///< the source's bytes, not owned
  WavLayout source_;             ///< their layout
  PieceConversion conversion_;   ///< what is done to them
  WavLayout out_;                ///< the result's layout
  unsigned channels_ = 0;        ///< channels of the result
  bool dither_ = false;          ///< TPDF dither before rounding to integers
  uint64_t nextSource_ = 0;      ///< the next source frame to read
  uint64_t nextOut_ = 0;         ///< the next frame of the result to hand out
  std::vector<unsigned char> raw_;  ///< a block of source bytes
  std::vector<double> mixed_;       ///< that block as fractions of full scale, the result's channels
  std::vector<double> ready_;        ///< result frames not handed out yet, interleaved
  size_t readyAt_ = 0;              ///< frames of ready_ handed out already
  bool flushed_ = false;            ///< the resampler has given its last frames
  std::unique_ptr<Resampler> resampler_;  ///< libsoxr's state; null at the source's rate
};

}  // namespace hush
