// Reads the layout of a WAV file by walking its RIFF chunks: RIFF/WAVE and
// RF64/BW64 (sizes from ds64), fmt (PCM, IEEE float, µ-law, A-law,
// extensible) and data.
// The bytes come from a file, a stream or memory (engine/byte_source.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hush {

class ByteSource;
class FileSource;
class InputFile;

// How one sample value is stored.
enum class SampleEncoding {
  kUnsigned8,  ///< 8-bit unsigned PCM, centre 128
  kSigned16,   ///< 16-bit signed little-endian PCM
  kSigned24,   ///< 24-bit signed little-endian PCM, 3 bytes
  kSigned32,   ///< 32-bit signed little-endian PCM
  kFloat32,    ///< IEEE 754 single, little-endian
  kFloat64,    ///< IEEE 754 double, little-endian
  kMuLaw8,     ///< G.711 µ-law, one byte, decoded to 16-bit linear
  kALaw8,      ///< G.711 A-law, one byte, decoded to 16-bit linear
};

// True for the two float encodings.
bool IsFloat(SampleEncoding encoding);
// True for µ-law and A-law.
bool IsCompanded(SampleEncoding encoding);

struct WavLayout;
// The name reports give the stored format: pcm, float, mulaw or alaw for
// WAV; the container (flac, aiff, ...) or codec (vorbis, opus, mp3) for a
// decoded file.
const char* SampleFormatName(const WavLayout& layout);
// The bits reports give: the container's for WAV, the source's for a
// decoded file (32 for float and lossy ones).
uint16_t ReportedBits(const WavLayout& layout);

// Where a chunk's body lies in the file.
struct ChunkPlace {
  std::string id;       ///< four characters
  uint64_t offset = 0;  ///< byte offset of the body (after id and size)
  uint64_t size = 0;    ///< bytes in the body, pad not counted
};

struct WavLayout {
  SampleEncoding encoding = SampleEncoding::kSigned16;  ///< from the container size and format
  uint16_t formatTag = 1;        ///< 1 PCM, 3 float, 6 A-law, 7 µ-law, 0xFFFE extensible, as stored
  uint16_t channels = 0;         ///< values per frame, at least 1
  uint32_t sampleRate = 0;       ///< frames per second, at least 1
  uint16_t containerBits = 0;    ///< bits each value takes in the file: 8, 16, 24, 32 or 64
  uint16_t validBits = 0;        ///< meaningful bits, at most containerBits (extensible), else containerBits
  uint32_t blockAlign = 0;       ///< bytes per frame: channels × containerBits / 8
  uint64_t dataOffset = 0;       ///< byte offset of the first frame in the file
  uint64_t frames = 0;           ///< whole frames present in the file
  std::string container;         ///< for a file decoded by libsndfile, its format (flac, ogg, aiff, ...); empty for WAV and RF64, read by this reader
  uint16_t sourceBits = 0;       ///< decoded files: bits of the stored integer samples; 0 for float and lossy sources
  bool lossless = true;          ///< false for a lossy decoded source (Vorbis, Opus, MP3)
  bool toEndOfStream = false;    ///< a stream whose data runs to its end (size 0 or 0xFFFFFFFF): frames is only a bound until the stream has been read
  std::vector<unsigned char> fmtChunk;  ///< the fmt chunk's body, as stored (no id, size or pad)
  std::vector<std::string> warnings;    ///< things repaired on the way, e.g. a data size past the end
  std::vector<ChunkPlace> metadata;     ///< the bext and LIST chunks, before or after the data, in file order
};

struct WavParse {
  bool ok = false;    ///< the file is a WAV file this reader can use
  std::string error;  ///< what was wrong, when not ok; names what was found
  WavLayout layout;   ///< valid when ok
};

// Parses the chunks of `source`. Never reads past the end of the file,
// whatever the sizes claim. For a stream, whose size is not known, a data
// size of 0 or 0xFFFFFFFF (what writers to pipes leave) means "to the end of
// the stream", and is no warning.
WavParse ParseWav(ByteSource& source);
// Any format the build reads, from bytes already open or in memory: the own
// reader for RIFF/RF64, else libsndfile where the build has it.
WavParse ParseAnyFormat(ByteSource& source);

// The same, for a path.
WavParse ParseWavFile(const std::string& path);
// The same, leaving the file open in `file` for the samples. A file that is
// not RIFF/RF64 goes to libsndfile where the build has it (see
// engine/sound_file.h); read its samples through OpenSamples then.
WavParse ParseWavFile(const std::string& path, FileSource& file);
// The same through a platform file (opened here).
WavParse ParseWavFile(const std::string& path, InputFile& file);

// A reader of the frames of a file, parsed as `layout`, from its bytes
// already open (or in memory), which must outlive the reader: another
// reader of the bytes for WAV, the decoder for other formats. Null, with
// `error` set, when it cannot be opened. Passes take a Recording
// (engine/recording.h), which calls this.
std::unique_ptr<ByteSource> OpenSamples(const ByteSource& file, const WavLayout& layout, std::string& error);

// Once a stream has been read to its end (or as far as the frames wanted):
// sets `layout.frames` to the `framesRead`, with a warning when the stream
// ended before the frames its header claimed.
void SettleStreamLength(WavLayout& layout, uint64_t framesRead);

}  // namespace hush
