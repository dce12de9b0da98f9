#include "engine/sound_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "engine/wav_metadata.h"
#include "engine/wav_writer.h"

#ifdef HUSH_HAVE_SNDFILE
#include <sndfile.h>
#endif
#ifdef HUSH_QUIET_MPG123
#include "engine/mpg123_quiet.h"
#endif

namespace hush {

namespace {

bool Starts(const unsigned char* head, size_t length, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  return length >= at + n && std::memcmp(head + at, magic, n) == 0;
}

}  // namespace

namespace {

// Every name ReadableFormats, FormatOfMagic and a decoded file's container
// give, as written, and whether it is said with "an".
struct FormatTitleOf {
  const char* name;   ///< as the format lists and the readers name it: "mp3"
  const char* title;  ///< as messages write it: "MP3"
  bool an;            ///< the title starts with a vowel sound: "an MP3", "an RF64"
};
const FormatTitleOf kFormatTitles[] = {
    {"wav", "WAV", false},        {"rf64", "RF64", true}, {"flac", "FLAC", false}, {"ogg", "Ogg", true},
    {"vorbis", "Ogg Vorbis", true}, {"opus", "Opus", true}, {"aiff", "AIFF", true},  {"caf", "CAF", false},
    {"w64", "W64", false},        {"au", "AU", true},     {"mp3", "MP3", true},     {"audio", "audio", true},
};

}  // namespace

std::string FormatTitle(const std::string& name) {
  for (const FormatTitleOf& f : kFormatTitles) {
    if (name == f.name) return f.title;
  }
  return name;
}

std::string FileOfFormat(const std::string& name) {
  for (const FormatTitleOf& f : kFormatTitles) {
    if (name == f.name) return std::string(f.an ? "an " : "a ") + f.title + " file";
  }
  const bool vowel = !name.empty() && std::strchr("aeiouAEIOU", name[0]) != nullptr;
  return std::string(vowel ? "an " : "a ") + name + " file";
}

std::string FormatOfMagic(const unsigned char* head, size_t length) {
  if (Starts(head, length, "fLaC")) return "flac";
  if (Starts(head, length, "OggS")) return "ogg";
  if (Starts(head, length, "FORM") && (Starts(head, length, "AIFF", 8) || Starts(head, length, "AIFC", 8))) return "aiff";
  if (Starts(head, length, "caff")) return "caf";
  if (Starts(head, length, "riff") && length >= 16 && head[4] == 0x2E && head[5] == 0x91) return "w64";
  if (Starts(head, length, ".snd")) return "au";
  if (Starts(head, length, "ID3") || (length >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return "mp3";
  return {};
}

namespace {

// Bytes of one decoded value: 16-bit integers, or 32-bit integers or floats.
unsigned DecodedValueBytes(SampleEncoding encoding) { return encoding == SampleEncoding::kSigned16 ? 2 : 4; }

// Decoded frames repacked, a block at a time, to the source's depth.
class PackedSource : public ByteSource {
 public:
  PackedSource(ByteSource& decoded, const WavLayout& layout, unsigned valueBytes, bool straightThrough)
      : decoded_(decoded), layout_(layout), valueBytes_(valueBytes), straightThrough_(straightThrough) {}
  uint64_t Size() const override { return layout_.frames * layout_.channels * valueBytes_; }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override {
    const size_t frameBytes = static_cast<size_t>(layout_.channels) * valueBytes_;
    if (frameBytes == 0 || offset % frameBytes != 0) return 0;
    const unsigned decodedBytes = DecodedValueBytes(layout_.encoding);
    uint64_t first = offset / frameBytes;
    // A lossy decoder that seeks starts again from a state of its own, so
    // its values after the seek differ in their last bits from a decode
    // straight through: the frames between are decoded and dropped.
    while (straightThrough_ && !layout_.lossless && next_ < first) {
      const size_t skip = static_cast<size_t>(std::min<uint64_t>(first - next_, 16384));
      block_.resize(skip * layout_.blockAlign);
      const size_t got = decoded_.ReadAt(next_ * layout_.blockAlign, block_.data(), block_.size()) / layout_.blockAlign;
      next_ += got;
      if (got < skip) return 0;
    }
    size_t done = 0;
    for (uint64_t frame = first; done + frameBytes <= want;) {
      const size_t frames = std::min<size_t>((want - done) / frameBytes, 16384);
      block_.resize(frames * layout_.blockAlign);
      const size_t got = decoded_.ReadAt(frame * layout_.blockAlign, block_.data(), block_.size()) / layout_.blockAlign;
      const size_t values = got * layout_.channels;
      for (size_t v = 0; v < values; ++v) {
        const unsigned char* value = block_.data() + v * decodedBytes;
        unsigned char* out = into + done + v * valueBytes_;
        // The decoded values hold the source's at the top of 16 or 32 bits.
        if (valueBytes_ == 1) {
          out[0] = static_cast<unsigned char>(value[1] ^ 0x80);  // 8-bit WAV is unsigned
        } else {
          std::memcpy(out, value + (decodedBytes - valueBytes_), valueBytes_);
        }
      }
      done += got * frameBytes;
      frame += got;
      next_ = frame;
      if (got < frames) break;
    }
    return done;
  }
  std::unique_ptr<ByteSource> Another() const override { return nullptr; }

 private:
  ByteSource& decoded_;               ///< the decoded frames, not owned
  WavLayout layout_;                  ///< their layout
  unsigned valueBytes_;               ///< bytes of one packed value
  std::vector<unsigned char> block_;  ///< decoded frames being packed
  bool straightThrough_;              ///< a lossy source decodes the frames before a read instead of seeking
  uint64_t next_ = 0;                 ///< the frame after the last one read
};

}  // namespace

std::unique_ptr<ByteSource> PackedDecodedFrames(ByteSource& decoded, const WavLayout& layout, WavLayout& packed,
                                                bool straightThrough) {
  const bool isFloat = layout.sourceBits == 0;
  const unsigned valueBytes = isFloat ? 4 : layout.sourceBits / 8u;
  packed = WavLayout();
  packed.channels = layout.channels;
  packed.sampleRate = layout.sampleRate;
  packed.frames = layout.frames;
  packed.blockAlign = layout.channels * valueBytes;
  packed.containerBits = static_cast<uint16_t>(valueBytes * 8);
  packed.validBits = packed.containerBits;
  packed.formatTag = isFloat ? 3 : 1;
  packed.encoding = isFloat            ? SampleEncoding::kFloat32
                    : valueBytes == 1 ? SampleEncoding::kUnsigned8
                    : valueBytes == 2 ? SampleEncoding::kSigned16
                    : valueBytes == 3 ? SampleEncoding::kSigned24
                                      : SampleEncoding::kSigned32;
  packed.dataOffset = 0;
  packed.fmtChunk = PlainFmtChunk(packed, valueBytes * 8);
  return std::unique_ptr<ByteSource>(new PackedSource(decoded, layout, valueBytes, straightThrough));
}

#ifndef HUSH_HAVE_SNDFILE

bool DecodesOtherFormats() { return false; }

std::string PieceExtension(const WavLayout&) { return ".wav"; }

std::vector<InputFormat> ReadableFormats() { return {{"wav", {"wav"}}}; }

WavParse ParseDecoded(const ByteSource&) {
  WavParse parse;
  parse.error = "not a RIFF/WAVE file, and this build reads WAV only";
  return parse;
}

std::unique_ptr<ByteSource> OpenDecoded(const ByteSource&, const WavLayout&, std::string& error) {
  error = "this build reads WAV only";
  return nullptr;
}

struct FlacEncoder::State {};
FlacEncoder::~FlacEncoder() = default;
bool FlacEncoder::Encodes(const WavLayout&) { return false; }
bool FlacEncoder::Begin(const WavLayout&, std::string& error) {
  error = "this build writes no FLAC";
  return false;
}
bool FlacEncoder::Append(const unsigned char*, size_t, std::string& error) {
  error = "this build writes no FLAC";
  return false;
}
bool FlacEncoder::Finish(const std::vector<ExtraChunk>&, std::vector<unsigned char>&, std::string& error) {
  error = "this build writes no FLAC";
  return false;
}

std::unique_ptr<ByteSource> OpenDecoded(const std::string&, const WavLayout&, std::string& error) {
  error = "this build reads WAV only";
  return nullptr;
}

bool WriteDecodedPiece(const std::string&, const WavLayout&, const std::vector<ExtraChunk>&, uint64_t, uint64_t,
                       OutputFile&, const OutputFile::Progress&, std::string& error) {
  error = "this build reads WAV only";
  return false;
}

#else

namespace {


// libsndfile's name for the major format, as reports give it.
struct MajorFormat {
  int major;
  const char* name;
};
const MajorFormat kMajors[] = {{SF_FORMAT_FLAC, "flac"}, {SF_FORMAT_OGG, "ogg"},   {SF_FORMAT_AIFF, "aiff"},
                               {SF_FORMAT_CAF, "caf"},   {SF_FORMAT_W64, "w64"},   {SF_FORMAT_AU, "au"},
                               {SF_FORMAT_WAV, "wav"},   {SF_FORMAT_RF64, "rf64"}, {SF_FORMAT_WAVEX, "wav"}};

std::string MajorName(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int sub = format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_OGG && sub == SF_FORMAT_OPUS) return "opus";
  if (major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS) return "vorbis";
  if (major == SF_FORMAT_MPEG) return "mp3";
  for (const MajorFormat& m : kMajors) {
    if (m.major == major) return m.name;
  }
  return "audio";
}

// Bits of an integer PCM sub-format; 0 for float and lossy ones.
unsigned IntegerBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

// Debian's library reads MP3 through mpg123; others may not.
bool LibraryHasMp3() {
  SF_FORMAT_INFO info{};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return true;
  }
  return false;
}

// libsndfile reads the file's bytes through these, from a byte source: the
// file the caller opened, or bytes in memory.
struct SourceCursor {
  std::unique_ptr<ByteSource> bytes;  ///< where the file's bytes come from
  sf_count_t at = 0;                  ///< the position
};

sf_count_t CursorLength(void* user) {
  const uint64_t size = static_cast<SourceCursor*>(user)->bytes->Size();
  return size > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<sf_count_t>(size);
}
sf_count_t CursorSeek(sf_count_t offset, int whence, void* user) {
  SourceCursor& c = *static_cast<SourceCursor*>(user);
  const sf_count_t length = CursorLength(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c.at : length;
  if (length < 0 || offset < -base || offset > INT64_MAX - base) return -1;
  c.at = base + offset;
  return c.at;
}
sf_count_t CursorRead(void* into, sf_count_t count, void* user) {
  SourceCursor& c = *static_cast<SourceCursor*>(user);
  if (count <= 0 || c.at < 0) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), SIZE_MAX));
  const size_t got = c.bytes->ReadAt(static_cast<uint64_t>(c.at), static_cast<unsigned char*>(into), want);
  c.at += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}
sf_count_t CursorWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t CursorTell(void* user) { return static_cast<SourceCursor*>(user)->at; }

// Opens the library on another reader of `bytes`; null when it refuses them.
SNDFILE* OpenThrough(const ByteSource& bytes, SourceCursor& cursor, SF_INFO& info) {
#ifdef HUSH_QUIET_MPG123
  KeepMpg123Quiet();
#endif
  cursor.bytes = bytes.Another();
  cursor.at = 0;
  if (!cursor.bytes) return nullptr;
  SF_VIRTUAL_IO io{CursorLength, CursorSeek, CursorRead, CursorWrite, CursorTell};
  return sf_open_virtual(&io, SFM_READ, &info, &cursor);
}

// A decoded file read as the little-endian bytes of its frames, from any
// frame on: libsndfile seeks in FLAC, so segments can read side by side.
class DecodedSource : public ByteSource {
 public:
  // `kept`, when given, holds `bytes` alive for this source and its Another()s.
  DecodedSource(const ByteSource& bytes, const WavLayout& layout, std::shared_ptr<const ByteSource> kept = nullptr)
      : kept_(std::move(kept)), bytes_(bytes), encoding_(layout.encoding), frameBytes_(layout.blockAlign),
        frames_(layout.frames) {}
  ~DecodedSource() override {
    if (file_ != nullptr) sf_close(file_);
  }
  bool Open() {
    SF_INFO info{};
    file_ = OpenThrough(bytes_, cursor_, info);
    return file_ != nullptr;
  }
  uint64_t Size() const override { return frames_ * frameBytes_; }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override {
    if (file_ == nullptr || frameBytes_ == 0 || offset >= Size()) return 0;
    want = static_cast<size_t>(std::min<uint64_t>(want, Size() - offset));
    const uint64_t frame = offset / frameBytes_;
    const size_t skip = static_cast<size_t>(offset % frameBytes_);
    if (frame != next_) {
      if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) return 0;
      next_ = frame;
    }
    size_t done = 0;
    // Whole frames straight into the caller's block when it is aligned for them.
    if (skip == 0 && reinterpret_cast<uintptr_t>(into) % 4 == 0) {
      const size_t whole = want / frameBytes_;
      const size_t got = Decode(into, whole);
      done = got * frameBytes_;
      if (got < whole) return done;
    }
    // The rest (a part of a frame) through a frame of scratch.
    while (done < want) {
      unsigned char frameBuffer[8 * 256];
      std::vector<unsigned char> big;
      unsigned char* scratch = frameBytes_ <= sizeof frameBuffer ? frameBuffer : (big.resize(frameBytes_), big.data());
      const uint64_t at = offset + done;
      const size_t inFrame = static_cast<size_t>(at % frameBytes_);
      if (next_ != at / frameBytes_) {
        if (sf_seek(file_, static_cast<sf_count_t>(at / frameBytes_), SEEK_SET) < 0) return done;
        next_ = at / frameBytes_;
      }
      if (Decode(scratch, 1) != 1) return done;
      const size_t take = std::min(want - done, frameBytes_ - inFrame);
      std::memcpy(into + done, scratch + inFrame, take);
      done += take;
    }
    return done;
  }
  // A quarter of a MiB of decoded frames stays in the cache for the scan.
  size_t PreferredReadBytes() const override { return 256 * 1024; }
  std::unique_ptr<ByteSource> Another() const override {
    WavLayout layout;
    layout.encoding = encoding_;
    layout.blockAlign = frameBytes_;
    layout.frames = frames_;
    std::unique_ptr<DecodedSource> other(new DecodedSource(bytes_, layout, kept_));
    if (!other->Open()) return nullptr;
    return std::unique_ptr<ByteSource>(std::move(other));
  }

 private:
  size_t Decode(unsigned char* into, size_t frames) {
    sf_count_t got = 0;
    switch (encoding_) {
      case SampleEncoding::kSigned16:
        got = sf_readf_short(file_, reinterpret_cast<short*>(into), static_cast<sf_count_t>(frames));
        break;
      case SampleEncoding::kSigned32:
        got = sf_readf_int(file_, reinterpret_cast<int*>(into), static_cast<sf_count_t>(frames));
        break;
      default:
        got = sf_readf_float(file_, reinterpret_cast<float*>(into), static_cast<sf_count_t>(frames));
        break;
    }
    if (got < 0) got = 0;
    next_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

  std::shared_ptr<const ByteSource> kept_;  ///< the file opened by path, when this opened it
  const ByteSource& bytes_;      ///< the file's bytes, which outlive this and its Another()s
  SourceCursor cursor_;          ///< this decoder's own reader of them
  SampleEncoding encoding_;      ///< what the frames are decoded to
  uint32_t frameBytes_;          ///< bytes per decoded frame
  uint64_t frames_;              ///< frames the file holds
  SNDFILE* file_ = nullptr;      ///< the open file
  uint64_t next_ = 0;            ///< the frame the library reads next
};

}  // namespace

bool DecodesOtherFormats() { return true; }

std::vector<InputFormat> ReadableFormats() {
  std::vector<InputFormat> formats = {
      {"wav", {"wav"}},           {"flac", {"flac"}}, {"ogg", {"ogg", "oga"}}, {"opus", {"opus"}},
      {"aiff", {"aiff", "aif", "aifc"}}, {"caf", {"caf"}},   {"w64", {"w64"}},        {"au", {"au", "snd"}},
  };
  if (LibraryHasMp3()) formats.push_back({"mp3", {"mp3"}});
  return formats;
}

namespace {

uint32_t Big32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t Little64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// True when the library can seek to the frame before `claimed` and decode
// it: then the file holds what its header claims.
bool HoldsClaim(SNDFILE* file, int channels, sf_count_t claimed) {
  std::vector<short> frame(static_cast<size_t>(channels));
  return sf_seek(file, claimed - 1, SEEK_SET) == claimed - 1 && sf_readf_short(file, frame.data(), 1) == 1;
}

// CRC-8 (polynomial 0x07) of a FLAC frame header, CRC-16 (0x8005) of a frame.
uint8_t FlacCrc8(const unsigned char* p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
  }
  return static_cast<uint8_t>(crc);
}
uint16_t FlacCrc16(const unsigned char* p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<unsigned>(p[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

// The sample after the frame whose header starts `frame` (its first
// sample plus its block size), when the header is whole and its CRC-8 holds;
// 0 otherwise. `nominal` is the stream info's block size.
uint64_t FlacFrameEnd(const unsigned char* frame, size_t n, unsigned nominal) {
  if (n < 6 || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xF8 || (frame[3] & 1) != 0) return 0;
  const bool variable = (frame[1] & 1) != 0;
  size_t at = 4;
  // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
  const unsigned lead = frame[at++];
  unsigned more = 0;
  uint64_t number = lead;
  if ((lead & 0x80) != 0) {
    while (more < 6 && (lead & (0x40u >> more)) != 0) ++more;
    if (more == 0 || (more == 6 && (lead & 0x01) != 0)) return 0;
    number = lead & (0x3Fu >> more);
    for (unsigned i = 0; i < more; ++i) {
      if (at >= n || (frame[at] & 0xC0) != 0x80) return 0;
      number = number << 6 | (frame[at++] & 0x3F);
    }
  }
  const unsigned sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
  uint64_t block = 0;
  if (sizeCode == 1) block = 192;
  else if (sizeCode >= 2 && sizeCode <= 5) block = 576u << (sizeCode - 2);
  else if (sizeCode >= 8) block = 256u << (sizeCode - 8);
  else if (sizeCode == 6 && at < n) block = frame[at++] + 1u;
  else if (sizeCode == 7 && at + 1 < n) {
    block = (unsigned{frame[at]} << 8 | unsigned{frame[at + 1]}) + 1u;
    at += 2;
  }
  if (block == 0 || rateCode == 15) return 0;
  at += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
  if (at >= n || FlacCrc8(frame, at) != frame[at]) return 0;
  return (variable ? number : number * nominal) + block;
}

// True when a FLAC file ends with a whole frame (its CRC-16 holds) that ends
// at sample `claimed`: then the stream info's count is what decodes, found
// without the seek to the end, which costs libFLAC a millisecond or more.
bool FlacTailHolds(ByteSource& bytes, uint64_t claimed) {
  unsigned char info[26];
  if (bytes.ReadAt(0, info, sizeof info) != sizeof info || std::memcmp(info, "fLaC", 4) != 0 || (info[4] & 0x7F) != 0) {
    return false;
  }
  const unsigned nominal = static_cast<unsigned>(info[10] << 8 | info[11]);
  const uint64_t largest = static_cast<uint64_t>(info[15]) << 16 | static_cast<uint64_t>(info[16]) << 8 | info[17];
  const uint64_t size = bytes.Size();
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, std::max<uint64_t>(largest, 65536) + 16));
  if (tail < 8 || tail > (16u << 20)) return false;
  std::vector<unsigned char> end(tail);
  if (bytes.ReadAt(size - tail, end.data(), tail) != tail) return false;
  const uint16_t stored = static_cast<uint16_t>(end[tail - 2] << 8 | end[tail - 1]);
  for (size_t at = tail - 8;; --at) {
    if (end[at] == 0xFF && (end[at + 1] & 0xFE) == 0xF8) {
      const uint64_t frameEnd = FlacFrameEnd(end.data() + at, tail - at, nominal);
      if (frameEnd != 0 && FlacCrc16(end.data() + at, tail - at - 2) == stored) return frameEnd == claimed;
    }
    if (at == 0) return false;
  }
}

// The frames that decode, counted by decoding them all in a block of
// scratch: memory follows the block, never what the header claims.
uint64_t FramesThatDecode(SNDFILE* file, int channels) {
  constexpr sf_count_t kFrames = 4096;
  std::vector<short> block(static_cast<size_t>(kFrames) * static_cast<size_t>(channels));
  uint64_t frames = 0;
  for (sf_count_t got; (got = sf_readf_short(file, block.data(), kFrames)) > 0;) frames += static_cast<uint64_t>(got);
  return frames;
}

// An Ogg stream that stops before a whole last page with the end-of-stream
// flag was cut short.
bool OggEndsWhole(ByteSource& bytes) {
  const uint64_t size = bytes.Size();
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 70000));
  std::vector<unsigned char> end(tail);
  if (bytes.ReadAt(size - tail, end.data(), tail) != tail) return false;
  for (size_t at = tail >= 27 ? tail - 27 : 0; at + 27 <= tail; --at) {
    if (std::memcmp(end.data() + at, "OggS", 4) == 0 && at + 27 + end[at + 26] <= tail) {
      size_t pageEnd = at + 27 + end[at + 26];
      for (size_t i = 0; i < end[at + 26]; ++i) pageEnd += end[at + 27 + i];
      if (pageEnd == tail) return (end[at + 5] & 0x04) != 0;
    }
    if (at == 0) break;
  }
  return false;
}

// For AIFF, AU and W64, whose headers give the bytes of the samples: why
// the file holds fewer than they claim, in the words of the WAV reader's
// warning; empty when it holds them all. The library itself only shortens
// the frames quietly.
std::string ShortContainer(ByteSource& bytes, const std::string& container) {
  if (container != "au" && container != "aiff" && container != "w64") return {};
  unsigned char head[4096];
  const size_t n = bytes.ReadAt(0, head, sizeof head);
  const uint64_t size = bytes.Size();
  std::string id;
  uint64_t body = 0, claimed = 0;
  if (container == "au" && n >= 12) {
    id = "data size";
    body = Big32(head + 4);
    claimed = Big32(head + 8);
    if (claimed == 0xFFFFFFFFu) return {};
  } else if (container == "aiff") {
    for (size_t at = 12; at + 8 <= n; at += 8 + ((Big32(head + at + 4) + 1) & ~1u)) {
      if (std::memcmp(head + at, "SSND", 4) == 0) {
        id = "SSND chunk";
        body = at + 8;
        claimed = Big32(head + at + 4);
        break;
      }
    }
  } else if (container == "w64") {
    static const unsigned char kData[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                            0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    for (size_t at = 40; at + 24 <= n;) {
      const uint64_t chunk = Little64(head + at + 16);
      if (std::memcmp(head + at, kData, 16) == 0) {
        id = "data chunk";
        body = at + 24;
        claimed = chunk >= 24 ? chunk - 24 : 0;
        break;
      }
      if (chunk < 24 || chunk > n) break;
      at += static_cast<size_t>((chunk + 7) & ~uint64_t{7});
    }
  }
  if (id.empty() || body > size || claimed <= size - body) return {};
  return id + " claims " + std::to_string(claimed) + " bytes, but the file holds " + std::to_string(size - body);
}

}  // namespace

WavParse ParseDecoded(const ByteSource& bytes) {
  WavParse parse;
  SF_INFO info{};
  SourceCursor cursor;
  SNDFILE* file = OpenThrough(bytes, cursor, info);
  if (file == nullptr) {
    std::string why = sf_strerror(nullptr);
    // The library's words, in lower case as hushkit's own are.
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    parse.error = "not a format this build reads (" + why + ")";
    return parse;
  }
  WavLayout& layout = parse.layout;
  layout.container = MajorName(info.format);
  // The length is what decodes. A header's claim that its last frame
  // decodes is trusted (one seek); an unknown length (SF_COUNT_MAX: a FLAC
  // written to a pipe, a cut Ogg) or a claim past what the file holds is
  // counted by decoding once, so no pass plans or sizes from it.
  const sf_count_t claimed = info.frames;
  const bool known = claimed > 0 && claimed != SF_COUNT_MAX;
  uint64_t frames = known ? static_cast<uint64_t>(claimed) : 0;
  const bool channelsOk = info.channels > 0 && info.channels <= 1024;
  const bool ogg = layout.container == "ogg" || layout.container == "vorbis" || layout.container == "opus";
  std::unique_ptr<ByteSource> reader = bytes.Another();
  // An Ogg length is the granule of the last page, found in the file's
  // bytes already; a FLAC one is checked against its last frame.
  bool holds = known && ogg;
  if (known && !holds && reader && layout.container == "flac") holds = FlacTailHolds(*reader, static_cast<uint64_t>(claimed));
  if (known && !holds) holds = HoldsClaim(file, info.channels, claimed);
  if (channelsOk && !holds) {
    // A failed seek leaves the decoder unusable: count on a fresh one.
    sf_close(file);
    SF_INFO again{};
    file = OpenThrough(bytes, cursor, again);
    frames = file != nullptr ? FramesThatDecode(file, info.channels) : 0;
    if (known && frames < static_cast<uint64_t>(claimed)) {
      layout.warnings.push_back("the header claims " + std::to_string(claimed) + " frames, but the file holds " +
                                std::to_string(frames) + "; using the " + std::to_string(frames) + " frames present");
    }
  }
  if (file != nullptr) sf_close(file);
  if (reader && ogg) {
    if (!OggEndsWhole(*reader)) {
      layout.warnings.push_back("the file ends before the last page of its Ogg stream; using the " +
                                std::to_string(frames) + " frames present");
    }
  } else if (reader) {
    const std::string shortBy = ShortContainer(*reader, layout.container);
    if (!shortBy.empty()) layout.warnings.push_back(shortBy + "; using the " + std::to_string(frames) + " whole frames present");
  }
  const unsigned bits = IntegerBits(info.format);
  if (info.channels <= 0 || info.channels > 1024) {
    parse.error = "unsupported channel count " + std::to_string(info.channels);
    return parse;
  }
  if (info.samplerate <= 0) {
    parse.error = "sample rate " + std::to_string(info.samplerate);
    return parse;
  }
  layout.sourceBits = static_cast<uint16_t>(bits);
  layout.lossless = bits != 0;
  if (bits != 0 && bits <= 16) {
    layout.encoding = SampleEncoding::kSigned16;
  } else if (bits != 0) {
    layout.encoding = SampleEncoding::kSigned32;
  } else {
    layout.encoding = SampleEncoding::kFloat32;
  }
  layout.formatTag = IsFloat(layout.encoding) ? 3 : 1;
  layout.channels = static_cast<uint16_t>(info.channels);
  layout.sampleRate = static_cast<uint32_t>(info.samplerate);
  layout.containerBits = static_cast<uint16_t>(8 * DecodedValueBytes(layout.encoding));
  layout.validBits = bits != 0 ? static_cast<uint16_t>(bits) : layout.containerBits;
  layout.blockAlign = layout.channels * DecodedValueBytes(layout.encoding);
  layout.dataOffset = 0;
  layout.frames = frames;
  parse.ok = true;
  return parse;
}

std::unique_ptr<ByteSource> OpenDecoded(const ByteSource& bytes, const WavLayout& layout, std::string& error) {
  std::unique_ptr<DecodedSource> source(new DecodedSource(bytes, layout));
  if (!source->Open()) {
    error = "cannot open";
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(std::move(source));
}

std::unique_ptr<ByteSource> OpenDecoded(const std::string& path, const WavLayout& layout, std::string& error) {
  std::shared_ptr<FileSource> file = std::make_shared<FileSource>();
  if (!file->Open(path)) {
    error = "cannot open";
    return nullptr;
  }
  std::unique_ptr<DecodedSource> source(new DecodedSource(*file, layout, file));
  if (!source->Open()) {
    error = "cannot open";
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(std::move(source));
}

namespace {

// libsndfile writes FLAC through these, into memory: it seeks back to fill
// in the stream info, which a file written front to back cannot do.
struct MemoryFile {
  std::vector<unsigned char> bytes;  ///< what was written
  sf_count_t at = 0;                 ///< the position
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  MemoryFile& m = *static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : static_cast<sf_count_t>(m.bytes.size());
  if (base + offset < 0) return -1;
  m.at = base + offset;
  return m.at;
}
sf_count_t MemoryRead(void* into, sf_count_t count, void* user) {
  MemoryFile& m = *static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m.bytes.size());
  const sf_count_t take = m.at >= size ? 0 : std::min(count, size - m.at);
  if (take > 0) std::memcpy(into, m.bytes.data() + m.at, static_cast<size_t>(take));
  m.at += take;
  return take;
}
sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
  MemoryFile& m = *static_cast<MemoryFile*>(user);
  const size_t end = static_cast<size_t>(m.at + count);
  if (m.bytes.size() < end) m.bytes.resize(end);
  std::memcpy(m.bytes.data() + m.at, from, static_cast<size_t>(count));
  m.at += count;
  return count;
}
sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

constexpr size_t kPieceBlockFrames = 65536;

}  // namespace

struct FlacEncoder::State {
  MemoryFile memory;          ///< the stream written so far
  SNDFILE* flac = nullptr;    ///< the library's stream
  WavLayout packed;           ///< the frames' layout
  std::vector<int> values;    ///< a block of frames as full-scale 32-bit values
};

FlacEncoder::~FlacEncoder() {
  if (state_ != nullptr && state_->flac != nullptr) sf_close(state_->flac);
  delete state_;
}

bool FlacEncoder::Encodes(const WavLayout& packed) {
  return packed.encoding == SampleEncoding::kUnsigned8 || packed.encoding == SampleEncoding::kSigned16 ||
         packed.encoding == SampleEncoding::kSigned24;
}

bool FlacEncoder::Begin(const WavLayout& packed, std::string& error) {
  if (!Encodes(packed)) {
    error = "FLAC holds integers of 8, 16 or 24 bits only";
    return false;
  }
  state_ = new State;
  state_->packed = packed;
  SF_INFO info{};
  info.samplerate = static_cast<int>(packed.sampleRate);
  info.channels = packed.channels;
  const int sub = packed.encoding == SampleEncoding::kUnsigned8  ? SF_FORMAT_PCM_S8
                  : packed.encoding == SampleEncoding::kSigned24 ? SF_FORMAT_PCM_24
                                                                 : SF_FORMAT_PCM_16;
  info.format = SF_FORMAT_FLAC | sub;
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  state_->flac = sf_open_virtual(&io, SFM_WRITE, &info, &state_->memory);
  if (state_->flac == nullptr) error = "cannot encode FLAC";
  return state_->flac != nullptr;
}

bool FlacEncoder::Append(const unsigned char* bytes, size_t frames, std::string& error) {
  const WavLayout& packed = state_->packed;
  const size_t values = frames * packed.channels;
  state_->values.resize(values);
  const unsigned width = packed.containerBits / 8u;
  for (size_t v = 0; v < values; ++v) {
    const unsigned char* p = bytes + v * width;
    // The value at the top of 32 bits, which libsndfile scales down exactly.
    uint32_t top = 0;
    if (width == 1) {
      top = static_cast<uint32_t>(p[0] ^ 0x80) << 24;  // 8-bit WAV is unsigned
    } else {
      for (unsigned b = 0; b < width; ++b) top |= static_cast<uint32_t>(p[b]) << (8 * (4 - width + b));
    }
    state_->values[v] = static_cast<int>(top);
  }
  if (sf_writef_int(state_->flac, state_->values.data(), static_cast<sf_count_t>(frames)) !=
      static_cast<sf_count_t>(frames)) {
    error = "cannot encode FLAC";
    return false;
  }
  return true;
}

bool FlacEncoder::Finish(const std::vector<ExtraChunk>& carried, std::vector<unsigned char>& stream,
                         std::string& error) {
  const int closed = sf_close(state_->flac);
  state_->flac = nullptr;
  if (closed != 0) {
    error = "cannot finish the FLAC stream";
    return false;
  }
  stream.swap(state_->memory.bytes);
  // The tags go in once the stream is complete: libsndfile knows only ten
  // of them, and no pictures.
  return carried.empty() || WithFlacMetadata(stream, carried, error);
}

namespace {

// Frames [from, to) of `input` packed to the source's depth, a block at a
// time, into `take`; false, with `error` set, when they cannot be read.
bool ForPackedBlocks(ByteSource& input, const WavLayout& layout, uint64_t from, uint64_t to, WavLayout& packed,
                     const std::function<bool(const unsigned char*, size_t)>& take, std::string& error) {
  const std::unique_ptr<ByteSource> frames = PackedDecodedFrames(input, layout, packed, false);
  std::vector<unsigned char> block(kPieceBlockFrames * packed.blockAlign);
  for (uint64_t at = from; at < to;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kPieceBlockFrames, to - at));
    const size_t bytes = count * packed.blockAlign;
    if (frames->ReadAt(at * packed.blockAlign, block.data(), bytes) != bytes) {
      error = "cannot read the samples";
      return false;
    }
    if (!take(block.data(), count)) return false;
    at += count;
  }
  return true;
}

bool WriteFlac(ByteSource& input, const WavLayout& layout, const std::vector<ExtraChunk>& carried, uint64_t from,
               uint64_t to, OutputFile& out, const OutputFile::Progress& progress, std::string& error) {
  WavLayout packed;
  PackedDecodedFrames(input, layout, packed, false);
  FlacEncoder encoder;
  if (!encoder.Begin(packed, error)) return false;
  uint64_t done = 0;
  std::vector<unsigned char> stream;
  return ForPackedBlocks(input, layout, from, to, packed,
                         [&](const unsigned char* bytes, size_t frames) {
                           if (!encoder.Append(bytes, frames, error)) return false;
                           done += frames;
                           if (progress) progress(done * layout.blockAlign);
                           return true;
                         },
                         error) &&
         encoder.Finish(carried, stream, error) && out.Write(stream.data(), stream.size(), error);
}

bool WriteWav(ByteSource& input, const WavLayout& layout, uint64_t from, uint64_t to, OutputFile& out,
              const OutputFile::Progress& progress, std::string& error) {
  WavLayout packed;
  PackedDecodedFrames(input, layout, packed, false);
  const uint64_t dataBytes = (to - from) * packed.blockAlign;
  const std::vector<unsigned char> header = WavPieceHeader(packed.fmtChunk, dataBytes, to - from);
  if (!out.Write(header.data(), header.size(), error)) return false;
  uint64_t done = 0;
  const bool written = ForPackedBlocks(input, layout, from, to, packed,
                                       [&](const unsigned char* bytes, size_t frames) {
                                         if (!out.Write(bytes, frames * packed.blockAlign, error)) return false;
                                         done += frames;
                                         if (progress) progress(done * packed.blockAlign);
                                         return true;
                                       },
                                       error);
  const unsigned char pad = 0;
  return written && ((dataBytes & 1) == 0 || out.Write(&pad, 1, error));
}

}  // namespace

std::string PieceExtension(const WavLayout& layout) { return layout.container == "flac" ? ".flac" : ".wav"; }

bool WriteDecodedPiece(const std::string& inputPath, const WavLayout& layout, const std::vector<ExtraChunk>& carried,
                       uint64_t from, uint64_t to, OutputFile& out, const OutputFile::Progress& progress,
                       std::string& error) {
  if (from > to || to > layout.frames || layout.blockAlign == 0) {
    error = "frames " + std::to_string(from) + " to " + std::to_string(to) + " lie outside the recording";
    return false;
  }
  const std::unique_ptr<ByteSource> input = OpenDecoded(inputPath, layout, error);
  if (!input) return false;
  if (layout.container == "flac") return WriteFlac(*input, layout, carried, from, to, out, progress, error);
  return WriteWav(*input, layout, from, to, out, progress, error);
}

#endif

}  // namespace hush
