// Writes a stretch of frames of a parsed WAV file as a WAV file of its own:
// the input's fmt chunk as stored (so WAVE_FORMAT_EXTENSIBLE is kept), then
// a data chunk with exactly the input's sample bytes. Other chunks go in
// only when the caller passes them (the metadata that travels with the
// audio, see wav_metadata.h). A file whose RIFF size would pass 4 GiB is
// written as RF64 with a ds64 chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "engine/wav_reader.h"

namespace hush {

// Largest RIFF size a plain RIFF header can hold.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;

// The RIFF size (file bytes after the first 8) of a plain RIFF file with an
// fmt body of `fmtBytes` and `dataBytes` bytes of samples, pads included.
uint64_t PlainRiffSize(uint64_t fmtBytes, uint64_t dataBytes);

// True when such a file must be RF64: its RIFF size does not fit 32 bits.
bool NeedsRf64(uint64_t fmtBytes, uint64_t dataBytes);

// The 16-byte fmt body of plain PCM (tag 1) or float (tag 3) frames, for
// `layout`'s formatTag, channels, sampleRate and blockAlign, of
// `bitsPerValue` bits each.
std::vector<unsigned char> PlainFmtChunk(const WavLayout& layout, unsigned bitsPerValue);

// A chunk to write between fmt and data.
struct ExtraChunk {
  std::string id;                   ///< four characters
  std::vector<unsigned char> body;  ///< written as is, then a pad byte when odd
};

// Bytes the chunks take in the file: ids, sizes, bodies and pads.
uint64_t ExtraChunkBytes(const std::vector<ExtraChunk>& extras);

// Every byte before the samples: RIFF (or RF64 with ds64), WAVE, the fmt
// chunk with `fmtChunk` as its body, the `extras`, and the data chunk's id
// and size. `frames` goes into ds64's sample count.
std::vector<unsigned char> WavPieceHeader(const std::vector<unsigned char>& fmtChunk, uint64_t dataBytes,
                                          uint64_t frames);
std::vector<unsigned char> WavPieceHeader(const std::vector<unsigned char>& fmtChunk,
                                          const std::vector<ExtraChunk>& extras, uint64_t dataBytes,
                                          uint64_t frames);

// Writes frames [from, to) of the file at `inputPath`, parsed as `layout`,
// into `out`, which must have been created: header, sample bytes, pad byte.
// `progress` gets the sample bytes written so far. Does not commit. False,
// with `error` set, on failure.
bool WriteWavPiece(const std::string& inputPath, const WavLayout& layout, uint64_t from, uint64_t to,
                   OutputFile& out, const OutputFile::Progress& progress, std::string& error);
// The same, with `extras` between fmt and data.
bool WriteWavPiece(const std::string& inputPath, const WavLayout& layout, const std::vector<ExtraChunk>& extras,
                   uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                   std::string& error);
// The same from the input already open (the file that was parsed), so that
// every byte comes from it even if its name now leads elsewhere.
bool WriteWavPiece(const InputFile& input, const WavLayout& layout, const std::vector<ExtraChunk>& extras,
                   uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                   std::string& error);

}  // namespace hush
