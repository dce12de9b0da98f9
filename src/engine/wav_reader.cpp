// The chunk walk. Every size in the file is a claim to be checked against
// the file's real size before it is used; all offsets are 64-bit.
//
// Where the line lies for sizes that run past the end of the file:
// - the data chunk may claim more than the file holds (a truncated file, or
//   the 0xFFFFFFFF / 0 that streaming writers leave): the whole frames
//   present are used, with a warning;
// - any chunk that has to be walked over to reach fmt or data must fit;
// - once both fmt and data are found, the walk stops, so a damaged trailer
//   (a LIST or id3 chunk cut short after the samples) costs nothing. A data
//   chunk that runs to the end of the file has nothing after it, so an fmt
//   chunk can only come before it then.
// The RIFF size (and ds64's copy of it) is not used: streaming writers leave
// it wrong, and the file's real size bounds the walk anyway. In RF64/BW64 a
// chunk size of 0xFFFFFFFF is looked up in ds64; any other size is taken as
// stored.
#include "engine/wav_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/byte_source.h"
#include "engine/g711.h"
#include "engine/little_endian.h"
#include "engine/sample_encoding.h"
#include "engine/sound_file.h"

namespace hush {

namespace {

// A fmt body is 16, 18 or 40 bytes in practice; more is not a WAV file.
constexpr uint64_t kMaxFmtBytes = 4096;
// Only the fixed part and a few table entries of ds64 are read.
constexpr uint64_t kMaxDs64Bytes = 4096;
// Real files have a handful of chunks; a file of millions of empty ones
// would only cost time.
constexpr unsigned kMaxChunks = 100000;
constexpr uint32_t kSizeFromDs64 = 0xFFFFFFFFu;
// What sox writes as the data size when it cannot seek back to fix it.
constexpr uint32_t kSoxUnknownSize = 0x7FFFF000u;


// Four bytes of an id as text: printable ASCII as is, anything else as \xNN.
std::string IdText(const unsigned char* id, size_t length = 4) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = id[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string Hex16(uint32_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFFu);
  return text;
}

bool IsId(const unsigned char* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// The chunks whose places the layout keeps, for the writers that carry them.
bool IsMetadata(const std::string& id) { return id == "bext" || id == "LIST"; }

// The file's first bytes, read once: the chunks before the samples nearly
// always lie in them, so walking them costs one read, not two calls a chunk.
// The file's first kHeadBytes, read once: the chunk walk and the look at the
// format both start there.
constexpr size_t kHeadBytes = 4096;

class ChunkSource {
 public:
  ChunkSource(ByteSource& file, const unsigned char* head, size_t headBytes)
      : file_(file), head_(head), headBytes_(headBytes) {}
  // Up to `want` bytes from byte `offset`; how many there were.
  size_t ReadUpTo(uint64_t offset, unsigned char* into, size_t want) {
    if (want == 0) return 0;  // an empty chunk body has no buffer at all
    if (offset <= headBytes_ && want <= headBytes_ - offset) {
      std::memcpy(into, head_ + offset, want);
      return want;
    }
    return file_.ReadAt(offset, into, want);
  }

 private:
  ByteSource& file_;
  const unsigned char* head_;  ///< the file's first bytes, kept by the caller
  size_t headBytes_;           ///< how many of them the file has, at most kHeadBytes
};

bool ReadAt(ChunkSource& source, uint64_t offset, unsigned char* into, size_t want) {
  return source.ReadUpTo(offset, into, want) == want;
}

// The sizes an RF64/BW64 file keeps in its ds64 chunk.
struct Ds64 {
  bool present = false;  ///< a ds64 chunk was read
  uint64_t dataSize = 0;  ///< bytes in the data chunk
  std::map<std::string, uint64_t> chunkSizes;  ///< sizes of other chunks by id, from the table
};

bool ParseDs64(const std::vector<unsigned char>& body, Ds64& ds64) {
  if (body.size() < 24) return false;
  ds64.present = true;
  ds64.dataSize = Le64(body.data() + 8);
  if (body.size() < 28) return true;
  const uint64_t entries = std::min<uint64_t>(Le32(body.data() + 24), (body.size() - 28) / 12);
  for (uint64_t i = 0; i < entries; ++i) {
    const unsigned char* entry = body.data() + 28 + i * 12;
    ds64.chunkSizes.emplace(std::string(reinterpret_cast<const char*>(entry), 4), Le64(entry + 4));
  }
  return true;
}

// The KSDATAFORMAT_SUBTYPE GUID tail shared by PCM and IEEE float.
bool IsBaseSubFormat(const unsigned char* guid) {
  static const unsigned char kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return std::memcmp(guid + 2, kTail, sizeof kTail) == 0;
}

std::string GuidText(const unsigned char* g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(Le32(g)), static_cast<unsigned>(Le16(g + 4)),
                static_cast<unsigned>(Le16(g + 6)), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

// Fills the format fields of `layout` from its fmt body; an error text, or
// empty when the format is one this reader decodes.
std::string ReadFormat(WavLayout& layout) {
  const std::vector<unsigned char>& fmt = layout.fmtChunk;
  if (fmt.size() < 16) return "fmt chunk of " + std::to_string(fmt.size()) + " bytes is too short";
  layout.formatTag = static_cast<uint16_t>(Le16(fmt.data()));
  layout.channels = static_cast<uint16_t>(Le16(fmt.data() + 2));
  layout.sampleRate = Le32(fmt.data() + 4);
  layout.blockAlign = Le16(fmt.data() + 12);
  layout.containerBits = static_cast<uint16_t>(Le16(fmt.data() + 14));
  layout.validBits = layout.containerBits;

  // The format proper: the tag, or the extensible sub-format's first two bytes.
  uint32_t format = layout.formatTag;
  if (layout.formatTag == 0xFFFE) {
    if (fmt.size() < 40) return "extensible fmt chunk of " + std::to_string(fmt.size()) + " bytes is too short";
    const unsigned char* guid = fmt.data() + 24;
    format = Le16(guid);
    if (!IsBaseSubFormat(guid) || Le16(guid + 2) != 0 || (format != 1 && format != 3 && format != 6 && format != 7)) {
      return "unsupported extensible sub-format " + GuidText(guid);
    }
    const uint32_t valid = Le16(fmt.data() + 18);
    // Some writers leave 0 here: all bits are valid then.
    if (valid != 0) layout.validBits = static_cast<uint16_t>(valid);
  } else if (format != 1 && format != 3 && format != 6 && format != 7) {
    return "unsupported format tag " + Hex16(layout.formatTag);
  }
  const bool isFloat = format == 3;

  const uint16_t bits = layout.containerBits;
  if (format == 6 || format == 7) {
    if (bits != 8) return "unsupported bit depth " + std::to_string(bits) + " for " + (format == 7 ? "mu-law" : "A-law");
    layout.encoding = format == 7 ? SampleEncoding::kMuLaw8 : SampleEncoding::kALaw8;
  } else if (isFloat) {
    if (bits == 32) {
      layout.encoding = SampleEncoding::kFloat32;
    } else if (bits == 64) {
      layout.encoding = SampleEncoding::kFloat64;
    } else {
      return "unsupported bit depth " + std::to_string(bits) + " for float";
    }
  } else {
    switch (bits) {
      case 8: layout.encoding = SampleEncoding::kUnsigned8; break;
      case 16: layout.encoding = SampleEncoding::kSigned16; break;
      case 24: layout.encoding = SampleEncoding::kSigned24; break;
      case 32: layout.encoding = SampleEncoding::kSigned32; break;
      default: return "unsupported bit depth " + std::to_string(bits) + " for PCM";
    }
  }
  if (layout.validBits > bits) {
    return "valid bits " + std::to_string(layout.validBits) + " exceed the container's " + std::to_string(bits);
  }
  if (layout.channels == 0) return "zero channels";
  if (layout.sampleRate == 0) return "sample rate 0";
  const uint64_t frameBytes = static_cast<uint64_t>(layout.channels) * (bits / 8u);
  if (layout.blockAlign != frameBytes) {
    return "block align " + std::to_string(layout.blockAlign) + " disagrees with " +
           std::to_string(layout.channels) + (layout.channels == 1 ? " channel" : " channels") + " of " +
           std::to_string(bits) + " bits";
  }
  return {};
}

WavParse Fail(std::string error) {
  WavParse parse;
  parse.error = std::move(error);
  return parse;
}

}  // namespace

bool IsFloat(SampleEncoding encoding) {
  return encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
}

bool IsCompanded(SampleEncoding encoding) {
  return encoding == SampleEncoding::kMuLaw8 || encoding == SampleEncoding::kALaw8;
}

uint16_t ReportedBits(const WavLayout& layout) {
  if (layout.container.empty() || layout.sourceBits == 0) return layout.containerBits;
  return layout.sourceBits;
}

const char* SampleFormatName(const WavLayout& layout) {
  if (!layout.container.empty()) return layout.container.c_str();
  return WithEncoding(layout.encoding, [](auto traits) { return decltype(traits)::kName; });
}

namespace {

// The parse of `file`, whose first `fileHeadBytes` bytes are `fileHead`;
// `fileSize` is its size as it was before they were read (a stream learns
// its end only as it is read).
WavParse ParseWavAfterHead(ByteSource& file, uint64_t fileSize, const unsigned char* fileHead,
                           size_t fileHeadBytes) {
  // A stream's end is not known yet: its size is only a bound.
  const bool stream = file.IsStream() && fileSize == ByteSource::kUnknownSize;
  const bool streamWritten = file.WrittenAsStream();
  ChunkSource source(file, fileHead, fileHeadBytes);
  unsigned char head[12] = {};
  const size_t headBytes = source.ReadUpTo(0, head, sizeof head);
  if (headBytes == 0) return Fail("not a RIFF/WAVE file (empty)");
  const bool riff = headBytes >= 4 && IsId(head, "RIFF");
  const bool rf64 = headBytes >= 4 && (IsId(head, "RF64") || IsId(head, "BW64"));
  if (!riff && !rf64) return Fail("not a RIFF/WAVE file (starts with \"" + IdText(head, std::min<size_t>(headBytes, 4)) + "\")");
  if (headBytes < sizeof head) return Fail("not a RIFF/WAVE file (only " + std::to_string(headBytes) + " bytes)");
  if (!IsId(head + 8, "WAVE")) {
    return Fail("not a RIFF/WAVE file (" + IdText(head) + " form \"" + IdText(head + 8) + "\")");
  }

  WavParse parse;
  WavLayout& layout = parse.layout;
  Ds64 ds64;
  bool haveFmt = false, haveData = false;
  uint64_t dataSize = 0;       // bytes of data used, before cutting to whole frames
  uint64_t dataClaimed = 0;    // bytes the data chunk claims
  bool dataToEnd = false;      // the data runs to the end of the file
  std::string dataWarning;     // why, when it does

  uint64_t pos = sizeof head;
  unsigned chunks = 0;
  while (!(haveFmt && haveData) && fileSize >= 8 && pos <= fileSize - 8) {
    if (++chunks > kMaxChunks) return Fail("more than " + std::to_string(kMaxChunks) + " chunks before the samples");
    unsigned char header[8];
    if (!ReadAt(source, pos, header, sizeof header)) return Fail("cannot read the chunk at byte " + std::to_string(pos));
    const std::string id(reinterpret_cast<const char*>(header), 4);
    const std::string idText = "chunk \"" + IdText(header) + "\"";
    const uint32_t storedSize = Le32(header + 4);
    const uint64_t bodyStart = pos + 8;
    const uint64_t available = fileSize - bodyStart;
    const bool isData = id == "data";

    uint64_t size = storedSize;
    if (rf64 && storedSize == kSizeFromDs64) {
      if (!ds64.present) return Fail(idText + " takes its size from ds64, but there is no ds64 chunk before it");
      if (isData) {
        size = ds64.dataSize;
      } else {
        const auto entry = ds64.chunkSizes.find(id);
        if (entry == ds64.chunkSizes.end()) return Fail(idText + " runs past the end of the file");
        size = entry->second;
      }
    }

    if (isData) {
      if (!haveData) {
        haveData = true;
        layout.dataOffset = bodyStart;
        dataClaimed = size;
        if (stream && ((!rf64 && (storedSize == 0xFFFFFFFFu || storedSize == kSoxUnknownSize)) || size == 0)) {
          dataToEnd = true;
          layout.toEndOfStream = true;
        } else if (stream) {
          // The stream may still end early; the pass over the samples says so.
        } else if (streamWritten && ((!rf64 && storedSize == 0xFFFFFFFFu) || size == 0)) {
          // A spool of a stream: the writer meant "to the end".
          dataToEnd = true;
        } else if (!rf64 && storedSize == 0xFFFFFFFFu) {
          dataToEnd = true;
          dataWarning = "data size 0xFFFFFFFF, as streaming writers leave it; reading to the end of the file";
        } else if (size == 0 && available > 0) {
          dataToEnd = true;
          dataWarning = "data size 0 with " + std::to_string(available) + " bytes after it; reading to the end of the file";
        } else if (size > available) {
          dataToEnd = true;
          dataWarning = "data chunk claims " + std::to_string(size) + " bytes, but the file holds " +
                        std::to_string(available);
        }
        dataSize = dataToEnd ? available : size;
      }
      // A stream cannot come back for an fmt chunk after its samples.
      if (dataToEnd || size > available || stream) break;
    } else {
      if (size > available) return Fail(idText + " runs past the end of the file");
      if (IsMetadata(id)) layout.metadata.push_back({id, bodyStart, size});
      if (id == "fmt " && !haveFmt) {
        if (size > kMaxFmtBytes) {
          return Fail("fmt chunk of " + std::to_string(size) + " bytes is too large (at most " +
                      std::to_string(kMaxFmtBytes) + ")");
        }
        layout.fmtChunk.resize(static_cast<size_t>(size));
        if (!ReadAt(source, bodyStart, layout.fmtChunk.data(), layout.fmtChunk.size())) {
          return Fail("cannot read the fmt chunk");
        }
        haveFmt = true;
      } else if (id == "ds64" && rf64 && !ds64.present) {
        std::vector<unsigned char> body(static_cast<size_t>(std::min(size, kMaxDs64Bytes)));
        if (!ReadAt(source, bodyStart, body.data(), body.size())) return Fail("cannot read the ds64 chunk");
        if (!ParseDs64(body, ds64)) return Fail("ds64 chunk of " + std::to_string(size) + " bytes is too short");
      }
    }
    pos = bodyStart + size + (size & 1);
  }

  // Metadata after the samples: a damaged trailer only ends the look. Not
  // on a stream: looking there would skip the samples, which are not kept.
  if (haveFmt && haveData && !dataToEnd && !stream) {
    while (fileSize >= 8 && pos <= fileSize - 8 && ++chunks <= kMaxChunks) {
      unsigned char header[8];
      if (!ReadAt(source, pos, header, sizeof header)) break;
      const std::string id(reinterpret_cast<const char*>(header), 4);
      uint64_t size = Le32(header + 4);
      if (rf64 && size == kSizeFromDs64) {
        const auto entry = ds64.chunkSizes.find(id);
        if (entry == ds64.chunkSizes.end()) break;
        size = entry->second;
      }
      if (size > fileSize - (pos + 8)) break;
      if (IsMetadata(id)) layout.metadata.push_back({id, pos + 8, size});
      pos += 8 + size + (size & 1);
    }
  }

  if (!haveFmt) return Fail(dataToEnd ? "no fmt chunk before the data, which runs to the end of the file"
                                      : "no fmt chunk");
  const std::string formatError = ReadFormat(layout);
  if (!formatError.empty()) return Fail(formatError);
  if (!haveData) return Fail("no data chunk");

  layout.frames = dataSize / layout.blockAlign;
  const uint64_t leftOver = dataSize % layout.blockAlign;
  if (layout.toEndOfStream) {
    // No warning: that is how a stream says "to the end".
  } else if (dataToEnd && !dataWarning.empty()) {
    layout.warnings.push_back(dataWarning + "; using the " + std::to_string(layout.frames) + " whole frames present");
  } else if (leftOver != 0 && !dataToEnd) {
    layout.warnings.push_back("data size " + std::to_string(dataClaimed) + " is not a whole number of " +
                              std::to_string(layout.blockAlign) + "-byte frames; ignoring the last " +
                              std::to_string(leftOver) + " bytes");
  }
  parse.ok = true;
  return parse;
}

}  // namespace

WavParse ParseWav(ByteSource& file) {
  const uint64_t size = file.Size();
  unsigned char head[kHeadBytes];
  const size_t headBytes = file.ReadAt(0, head, sizeof head);
  return ParseWavAfterHead(file, size, head, headBytes);
}

WavParse ParseWavFile(const std::string& path) {
  FileSource file;
  return ParseWavFile(path, file);
}

WavParse ParseAnyFormat(ByteSource& file) {
  const uint64_t size = file.Size();
  unsigned char head[kHeadBytes];
  const size_t headBytes = file.ReadAt(0, head, sizeof head);
  const bool riff = headBytes >= 4 && (IsId(head, "RIFF") || IsId(head, "RF64") || IsId(head, "BW64"));
  if (riff) return ParseWavAfterHead(file, size, head, headBytes);
  const std::string known = FormatOfMagic(head, headBytes);
  if (!DecodesOtherFormats()) {
    if (!known.empty()) return Fail(FileOfFormat(known) + ", and this build reads WAV only");
    return ParseWavAfterHead(file, size, head, headBytes);
  }
  WavParse decoded = ParseDecoded(file);
  // What neither reader knows is refused in the own reader's words.
  if (!decoded.ok && known.empty()) return ParseWavAfterHead(file, size, head, headBytes);
  if (!decoded.ok) decoded.error = "a damaged or unsupported " + known + " file: the decoder refuses it";
  return decoded;
}

WavParse ParseWavFile(const std::string& path, FileSource& file) {
  std::string reason;
  if (!file.Open(path, reason)) return Fail("cannot open: " + reason);
  return ParseAnyFormat(file);
}

WavParse ParseWavFile(const std::string& path, InputFile& file) {
  std::string reason;
  if (!file.Open(path, reason)) return Fail("cannot open: " + reason);
  InputFileView view(file, path);
  return ParseAnyFormat(view);
}

std::unique_ptr<ByteSource> OpenSamples(const ByteSource& file, const WavLayout& layout, std::string& error) {
  std::unique_ptr<ByteSource> samples =
      layout.container.empty() ? file.Another() : OpenDecoded(file, layout, error);
  if (samples == nullptr && error.empty()) error = "cannot read the samples";
  return samples;
}

void SettleStreamLength(WavLayout& layout, uint64_t framesRead) {
  if (!layout.toEndOfStream && framesRead < layout.frames) {
    layout.warnings.push_back("the stream ended after " + std::to_string(framesRead) + " of the " +
                              std::to_string(layout.frames) + " frames its header claims; using those");
  }
  layout.frames = std::min(layout.frames, framesRead);
  layout.toEndOfStream = false;
}

}  // namespace hush
