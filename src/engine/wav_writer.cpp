/*
 * Builds a WAV header in memory and streams one range of frames behind it. The overload taking a
 * path hands decoded containers to WriteDecodedPiece; otherwise it opens the input and passes it
 * to the overload that checks the range, writes the header, copies the samples and pads them.
 * Sizes are worked out before the first byte goes out, so the header is never patched afterwards
 * and the output is written strictly front to back.
 */
#include "engine/wav_writer.h"

#include "engine/sound_file.h"

namespace hush {

namespace {

// ds64's body: RIFF size, data size, sample count (8 bytes each), table length.
constexpr uint32_t kDs64Body = 28;

// Reads exactly four characters, so `id` must have that many; no terminator is stored.
void PutId(std::vector<unsigned char>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(id[i]));
}

// Low byte first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00. Bits above `bytes` are dropped
// silently, so callers must pick a width that fits.
void PutLittle(std::vector<unsigned char>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<unsigned char> PlainFmtChunk(const WavLayout& layout, unsigned bitsPerValue) {
  std::vector<unsigned char> body;
  PutLittle(body, layout.formatTag, 2);
  PutLittle(body, layout.channels, 2);
  PutLittle(body, layout.sampleRate, 4);
  // Bytes per second, widened first so that the product cannot wrap before it is stored.
  PutLittle(body, static_cast<uint64_t>(layout.sampleRate) * layout.blockAlign, 4);
  PutLittle(body, layout.blockAlign, 2);
  PutLittle(body, bitsPerValue, 2);
  return body;
}

uint64_t PlainRiffSize(uint64_t fmtBytes, uint64_t dataBytes) {
  // The 4 is the WAVE id, each 8 a chunk's id and size. With a 16-byte fmt and 3 data bytes: 4 +
  // 24 + 12 = 40, for a file of 48 bytes.
  return 4 + (8 + fmtBytes + (fmtBytes & 1)) + (8 + dataBytes + (dataBytes & 1));
}

bool NeedsRf64(uint64_t fmtBytes, uint64_t dataBytes) { return PlainRiffSize(fmtBytes, dataBytes) > kMaxRiffSize; }

uint64_t ExtraChunkBytes(const std::vector<ExtraChunk>& extras) {
  uint64_t bytes = 0;
  for (const ExtraChunk& chunk : extras) bytes += 8 + chunk.body.size() + (chunk.body.size() & 1);
  return bytes;
}

std::vector<unsigned char> WavPieceHeader(const std::vector<unsigned char>& fmtChunk, uint64_t dataBytes,
                                          uint64_t frames) {
  return WavPieceHeader(fmtChunk, {}, dataBytes, frames);
}

std::vector<unsigned char> WavPieceHeader(const std::vector<unsigned char>& fmtChunk,
                                          const std::vector<ExtraChunk>& extras, uint64_t dataBytes,
                                          uint64_t frames) {
  const uint64_t fmtBytes = fmtChunk.size();
  const uint64_t extraBytes = ExtraChunkBytes(extras);
  // The extras count as part of the chunk before the samples.
  const uint64_t riffSize = PlainRiffSize(fmtBytes, dataBytes) + extraBytes;
  const bool rf64 = riffSize > kMaxRiffSize;
  std::vector<unsigned char> out;
  // An upper bound: the 1 allows for a fmt pad that may not be needed.
  out.reserve(static_cast<size_t>(12 + (rf64 ? 8 + kDs64Body : 0) + 8 + fmtBytes + 1 + extraBytes + 8));
  if (rf64) {
    PutId(out, "RF64");
    // All ones tells readers to take the real size from ds64, which must therefore come first
    // after WAVE.
    PutLittle(out, 0xFFFFFFFFu, 4);
    PutId(out, "WAVE");
    PutId(out, "ds64");
    PutLittle(out, kDs64Body, 4);
    // riffSize was computed without ds64, so that chunk's own 36 bytes are added here.
    PutLittle(out, riffSize + 8 + kDs64Body, 8);
    PutLittle(out, dataBytes, 8);
    PutLittle(out, frames, 8);
    PutLittle(out, 0, 4);  // no table of other chunk sizes
  } else {
    PutId(out, "RIFF");
    PutLittle(out, riffSize, 4);
    PutId(out, "WAVE");
  }
  PutId(out, "fmt ");
  PutLittle(out, fmtBytes, 4);
  for (unsigned char byte : fmtChunk) out.push_back(byte);
  if (fmtBytes & 1) out.push_back(0);
  for (const ExtraChunk& chunk : extras) {
    // Spaces fill a short id up to the four characters PutId reads; anything longer is cut.
    PutId(out, (chunk.id + "    ").c_str());
    PutLittle(out, chunk.body.size(), 4);
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() & 1) out.push_back(0);
  }
  PutId(out, "data");
  // The size excludes the pad byte, though riffSize counts it.
  PutLittle(out, rf64 ? 0xFFFFFFFFu : dataBytes, 4);
  return out;
}

bool WriteWavPiece(const std::string& inputPath, const WavLayout& layout, uint64_t from, uint64_t to,
                   OutputFile& out, const OutputFile::Progress& progress, std::string& error) {
  return WriteWavPiece(inputPath, layout, {}, from, to, out, progress, error);
}

bool WriteWavPiece(const std::string& inputPath, const WavLayout& layout, const std::vector<ExtraChunk>& extras,
                   uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                   std::string& error) {
  // Decoded inputs are encoded again, losslessly; WAV's bytes are copied.
  if (!layout.container.empty()) return WriteDecodedPiece(inputPath, layout, extras, from, to, out, progress, error);
  InputFile input;
  if (!input.Open(inputPath)) {
    error = "cannot open " + inputPath;
    return false;
  }
  if (!WriteWavPiece(input, layout, extras, from, to, out, progress, error)) {
    // A prefix test on the message text: the inner overload knows no path, so it is named here.
    // Rewording that message would break the match.
    if (error.rfind("the input ended", 0) == 0) error = inputPath + " ended before the bytes it was parsed with";
    return false;
  }
  return true;
}

bool WriteWavPiece(const InputFile& input, const WavLayout& layout, const std::vector<ExtraChunk>& extras,
                   uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                   std::string& error) {
  // Checked before the subtraction below, which would wrap if `from` passed `to`. Equal bounds are
  // allowed and give an empty data chunk.
  if (from > to || to > layout.frames || layout.blockAlign == 0) {
    error = "frames " + std::to_string(from) + " to " + std::to_string(to) + " lie outside the recording";
    return false;
  }
  const uint64_t dataBytes = (to - from) * layout.blockAlign;
  const std::vector<unsigned char> header = WavPieceHeader(layout.fmtChunk, extras, dataBytes, to - from);
  if (!out.Write(header.data(), header.size(), error)) return false;
  if (!out.AppendRange(input, layout.dataOffset + from * layout.blockAlign, dataBytes, progress, error)) {
    return false;
  }
  const unsigned char pad = 0;
  // Even lengths succeed without another write; 3 frames of 3 bytes make 9, so one zero follows.
  return (dataBytes & 1) == 0 || out.Write(&pad, 1, error);
}

}  // namespace hush
