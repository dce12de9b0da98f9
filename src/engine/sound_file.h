// Recordings in formats other than WAV (FLAC, Ogg Vorbis and Opus, AIFF,
// CAF, W64, AU, and MP3 where the library has it), decoded by libsndfile
// where the build has it. A decoded file is read as a WAV file's data would
// be: a byte source whose bytes are the frames in the engine's sample types
// (16- or 32-bit integers for lossless integer sources, 32-bit float
// otherwise), so every pass reads it as it reads WAV, segments included.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "platform/output_file.h"
#include "engine/wav_reader.h"
#include "engine/wav_writer.h"

namespace hush {

// True when the build decodes formats other than WAV.
bool DecodesOtherFormats();

struct InputFormat {
  std::string name;                     ///< as --formats names it: wav, flac, ogg, ...
  std::vector<std::string> extensions;  ///< lower case, without the dot
};

// The formats this build reads, WAV first.
std::vector<InputFormat> ReadableFormats();

// A format's name as people write it, for messages: "wav" is "WAV", "mp3"
// "MP3", "ogg" "Ogg", "vorbis" "Ogg Vorbis"; a name it does not know as it is.
std::string FormatTitle(const std::string& name);
// "a FLAC file", "an MP3 file": the article goes by how the title sounds.
std::string FileOfFormat(const std::string& name);

// The format a file's first bytes show, for a file the build cannot read
// ("flac", "ogg", ...); empty when they show none of those.
std::string FormatOfMagic(const unsigned char* head, size_t length);

// Parses a file in one of the other formats from its bytes, open or in
// memory; `layout.container` names it. On the WAV-only build, or when the
// library refuses the file, not ok, with the reason.
WavParse ParseDecoded(const ByteSource& bytes);

// The decoded frames of a file ParseDecoded accepted, as a byte source;
// null, with `error` set, when it cannot be opened again.
std::unique_ptr<ByteSource> OpenDecoded(const std::string& path, const WavLayout& layout, std::string& error);
// The same through the file's bytes, read by libsndfile from `bytes`, which
// must outlive the source and every Another() of it.
std::unique_ptr<ByteSource> OpenDecoded(const ByteSource& bytes, const WavLayout& layout, std::string& error);

// Writes frames [from, to) of the decoded `layout` of `inputPath` into
// `out`: FLAC of the source's depth for a FLAC input, otherwise WAV in PCM
// of the source's depth (8-bit unsigned, 16, 24 or 32) or 32-bit float for
// float and lossy sources. Sample-exact, never re-encoded lossily. A FLAC
// piece carries the FLAC blocks of `carried` (see wav_metadata.h); a WAV
// piece carries none. False, with `error` set, on failure.
bool WriteDecodedPiece(const std::string& inputPath, const WavLayout& layout, const std::vector<ExtraChunk>& carried,
                       uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                       std::string& error);

// The decoded frames of a file ParseDecoded accepted (`decoded`, read as
// `layout` says) as the data of the WAV file WriteDecodedPiece writes for
// it: PCM of the source's depth (8-bit unsigned, 16, 24 or 32) or 32-bit
// float for float and lossy sources. `packed` gets that data's layout: its
// fmt chunk, encoding and block size, with dataOffset 0. `decoded` must
// outlive the source; reads must start and end on whole frames. With
// `straightThrough`, a lossy source decodes the frames before a read ahead
// and drops them instead of seeking, since a decoder that seeks gives other
// last bits after the seek (frames read in order then equal one decode).
std::unique_ptr<ByteSource> PackedDecodedFrames(ByteSource& decoded, const WavLayout& layout, WavLayout& packed,
                                                bool straightThrough);

// A FLAC stream encoded in memory from frames in PackedDecodedFrames'
// layout of 8-, 16- or 24-bit integers (libsndfile seeks back to fill in
// the stream info, so the stream is written out only once it is complete).
class FlacEncoder {
 public:
  FlacEncoder() = default;
  ~FlacEncoder();
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;
  // True when frames of `packed` can be encoded: integers of 8, 16 or 24 bits.
  static bool Encodes(const WavLayout& packed);
  // Starts the stream; false, with `error` set, when it cannot be.
  bool Begin(const WavLayout& packed, std::string& error);
  // Encodes `frames` whole frames; false, with `error` set, on failure.
  bool Append(const unsigned char* bytes, size_t frames, std::string& error);
  // Ends the stream and hands over its bytes, with the FLAC blocks of
  // `carried` (see wav_metadata.h); false, with `error` set, on failure.
  bool Finish(const std::vector<ExtraChunk>& carried, std::vector<unsigned char>& stream, std::string& error);

 private:
  struct State;
  State* state_ = nullptr;  ///< the library's stream and the bytes written so far; null before Begin
};

// The file name extension of the pieces of such an input: ".flac" for FLAC,
// ".wav" for every other input.
std::string PieceExtension(const WavLayout& layout);

}  // namespace hush
