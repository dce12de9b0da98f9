// Writes the planned pieces of one input on a few threads (new files fill
// the page cache faster side by side), but gives them their names strictly
// in order: whatever happens, the pieces on disk are pieces 1 to k, each
// complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/resampler.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "engine/wav_writer.h"
#include "platform/platform.h"

namespace hush {

struct PlannedPiece {
  std::string name;  ///< file name within the output directory
  std::string path;  ///< where it is written, as reported
  FrameRun frames;   ///< the input's frames it holds
  std::vector<ExtraChunk> chunks;  ///< metadata written between fmt and data; none to write only those two
};

struct PiecesWritten {
  size_t count = 0;   ///< pieces 0 to count - 1 are on disk, complete
  std::string error;  ///< why piece `count` could not be written; empty when all were
  std::vector<FileIdentity> identities;  ///< of the pieces on disk, in order
};

// Called with the sample bytes written so far, from any thread, one call at a time.
using BytesProgress = std::function<void(uint64_t bytesDone)>;
// Called for each piece once it has its name, in order, one call at a time.
using PieceCommitted = std::function<void(const PlannedPiece& piece)>;

// What the pieces are cut from, and what they may not replace.
struct PieceSource {
  const InputFile& file;  ///< the input as opened when it was parsed: every byte is copied from it
  const std::string& path;  ///< where it is read from, for a decoded input (encoded again, not copied)
  const WavLayout& layout;  ///< its parse
  const std::vector<FileIdentity>& kept;  ///< files no piece may replace (the run's inputs)
  bool flac = false;  ///< pieces are FLAC (else WAV), whatever the input is
};

// Writes `pieces` of `source` into `directory`. A piece replaces an existing
// regular file only when `replace` is set, and never one of `source.kept`.
// After the first piece that fails, no later piece is given its name. An
// input whose size changes fails the piece being written then. Once an
// interrupt is pending (DeferInterrupts), nothing more is written or named.
PiecesWritten WritePieces(const PieceSource& source, const std::string& directory,
                          const std::vector<PlannedPiece>& pieces, bool replace, unsigned threads,
                          const BytesProgress& progress, const PieceCommitted& committed);

// Writes `pieces`, whose frames are frames of `converted` (the whole
// recording converted, read once from its start), one after another, as
// WAV or, with `flac`, FLAC. Otherwise as WritePieces; `progress` gets the
// source bytes read.
PiecesWritten WriteConvertedPieces(const PieceSource& source, ConvertedFrames& converted,
                                   const std::string& directory, const std::vector<PlannedPiece>& pieces,
                                   bool replace, const BytesProgress& progress, const PieceCommitted& committed);

}  // namespace hush
