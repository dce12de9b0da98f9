/*
 * Carries descriptive metadata from an input file over to the pieces cut from it.
 * ReadCarriedMetadata picks a path by container: FLAC blocks for a FLAC input, otherwise the bext
 * and LIST INFO chunks whose places the layout lists. Both come back as ExtraChunk, told apart by
 * id. WithFlacMetadata rebuilds a finished FLAC stream around the FLAC ids, while
 * MoveTimeReference and RescaleTimeReference return copies in which only the bext time reference
 * differs.
 */
#include "engine/wav_metadata.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/little_endian.h"
#include "platform/platform.h"

namespace hush {

// These ids tie ReadFlacMetadata to WithFlacMetadata; being longer than four characters, they
// cannot clash with a RIFF chunk id.
const char kFlacCommentId[] = "VORBIS_COMMENT";
const char kFlacPictureId[] = "PICTURE";

namespace {

constexpr unsigned kFlacStreamInfo = 0, kFlacComment = 4, kFlacPicture = 6;
constexpr unsigned char kFlacLastBlock = 0x80;

// Where a FLAC stream's "fLaC" starts: after an ID3v2 tag, if one leads.
uint64_t FlacStart(InputFile& file) {
  unsigned char id3[10] = {};
  if (file.ReadAt(0, id3, 10) != 10 || std::memcmp(id3, "ID3", 3) != 0) return 0;
  // Four 7-bit bytes of size after the header, and a footer when flagged.
  const uint64_t size = (uint64_t{id3[6]} << 21) | (uint64_t{id3[7]} << 14) | (uint64_t{id3[8]} << 7) | id3[9];
  // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the stream starts at 267, or at 277 with a
  // footer.
  return 10 + size + ((id3[5] & 0x10) ? 10 : 0);
}

// Walks the block headers until one has the last-block bit or a read falls short, and returns what
// was gathered by then. A file without the fLaC mark gives an empty list and no warning.
std::vector<ExtraChunk> ReadFlacMetadata(InputFile& file, std::vector<std::string>& warnings) {
  std::vector<ExtraChunk> carried;
  uint64_t at = FlacStart(file);
  unsigned char magic[4] = {};
  if (file.ReadAt(at, magic, 4) != 4 || std::memcmp(magic, "fLaC", 4) != 0) return carried;
  at += 4;
  bool haveComment = false;
  for (bool last = false; !last;) {
    unsigned char header[4] = {};
    if (file.ReadAt(at, header, 4) != 4) break;
    last = (header[0] & kFlacLastBlock) != 0;
    const unsigned type = header[0] & 0x7F;
    const uint64_t size = (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    at += 4;
    // Only the first comment block counts, as FLAC allows one per stream; a later one fails both
    // tests below and is stepped over. Pictures may repeat.
    const bool comment = type == kFlacComment && !haveComment;
    if (comment || type == kFlacPicture) {
      // The size has 24 bits, so this allocation stays under 16 MiB whatever the header says.
      ExtraChunk chunk{comment ? kFlacCommentId : kFlacPictureId, std::vector<unsigned char>(static_cast<size_t>(size))};
      if (file.ReadAt(at, chunk.body.data(), chunk.body.size()) != chunk.body.size()) {
        warnings.push_back(std::string("cannot read the ") + chunk.id + " block; left out");
        break;
      }
      haveComment = haveComment || comment;
      carried.push_back(std::move(chunk));
    }
    at += size;
  }
  return carried;
}

}  // namespace

// Lays the stream out anew as STREAMINFO, the carried blocks, the stream's other blocks, then the
// audio. `stream` is replaced only at the very end, so on failure it is unchanged.
bool WithFlacMetadata(std::vector<unsigned char>& stream, const std::vector<ExtraChunk>& chunks, std::string& error) {
  struct Block {
    unsigned type;
    size_t from, to;  // the body's bytes in `stream`
  };
  std::vector<Block> blocks;
  size_t at = 4;
  if (stream.size() < 4 || std::memcmp(stream.data(), "fLaC", 4) != 0) {
    error = "the FLAC stream has no fLaC mark";
    return false;
  }
  for (bool last = false; !last;) {
    // `at` never passes the end, because each body is checked before it is stepped over; the
    // unsigned subtraction therefore cannot wrap.
    if (stream.size() - at < 4) {
      error = "the FLAC stream ends in its metadata";
      return false;
    }
    last = (stream[at] & kFlacLastBlock) != 0;
    const size_t size = (size_t{stream[at + 1]} << 16) | (size_t{stream[at + 2]} << 8) | stream[at + 3];
    if (stream.size() - at - 4 < size) {
      error = "the FLAC stream ends in its metadata";
      return false;
    }
    blocks.push_back({stream[at] & 0x7Fu, at + 4, at + 4 + size});
    at += 4 + size;
  }
  // The loop above runs at least once, so there is a front block here.
  if (blocks.front().type != kFlacStreamInfo) {
    error = "the FLAC stream does not start with STREAMINFO";
    return false;
  }
  const auto carriedComment = std::find_if(chunks.begin(), chunks.end(),
                                           [](const ExtraChunk& c) { return c.id == kFlacCommentId; });
  struct Piece {
    unsigned type;
    const unsigned char* body;
    size_t size;
  };
  // The pieces point into `stream` and `chunks` without copying, so neither may change until
  // `rebuilt` is complete.
  std::vector<Piece> order{{kFlacStreamInfo, stream.data() + blocks[0].from, blocks[0].to - blocks[0].from}};
  for (const ExtraChunk& c : chunks) {
    if (c.id == kFlacCommentId || c.id == kFlacPictureId) {
      order.push_back({c.id == kFlacCommentId ? kFlacComment : kFlacPicture, c.body.data(), c.body.size()});
    }
  }
  for (size_t i = 1; i < blocks.size(); ++i) {
    // A carried comment takes the place of the stream's own, which would otherwise make a second
    // one.
    if (blocks[i].type == kFlacComment && carriedComment != chunks.end()) continue;
    order.push_back({blocks[i].type, stream.data() + blocks[i].from, blocks[i].to - blocks[i].from});
  }
  std::vector<unsigned char> rebuilt(stream.begin(), stream.begin() + 4);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].size > 0xFFFFFF) {
      error = "a metadata block is too large for FLAC";
      return false;
    }
    // The last-block bit is set afresh because the order has changed: a comment in final place
    // gets 4 | 0x80 = 0x84, and anywhere else 4.
    rebuilt.push_back(static_cast<unsigned char>(order[i].type | (i + 1 == order.size() ? kFlacLastBlock : 0)));
    rebuilt.push_back(static_cast<unsigned char>(order[i].size >> 16));
    rebuilt.push_back(static_cast<unsigned char>(order[i].size >> 8));
    rebuilt.push_back(static_cast<unsigned char>(order[i].size));
    rebuilt.insert(rebuilt.end(), order[i].body, order[i].body + order[i].size);
  }
  // `at` still stands just past the old metadata, where the audio frames begin; they are copied
  // untouched.
  rebuilt.insert(rebuilt.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
  stream.swap(rebuilt);
  return true;
}

std::vector<ExtraChunk> ReadCarriedMetadata(InputFile& file, const WavLayout& layout,
                                            std::vector<std::string>& warnings) {
  if (layout.container == "flac") return ReadFlacMetadata(file, warnings);
  std::vector<ExtraChunk> carried;
  bool haveBext = false, haveInfo = false;
  for (const ChunkPlace& place : layout.metadata) {
    const bool bext = place.id == "bext";
    // The flags are set only after a successful read, so a chunk that was rejected leaves room for
    // a later one of its kind.
    if (bext ? haveBext : haveInfo) continue;
    if (!bext) {
      unsigned char type[4] = {};
      if (place.size < 4 || file.ReadAt(place.offset, type, 4) != 4 || std::memcmp(type, "INFO", 4) != 0) continue;
    }
    // Checked before the body is allocated, since the size comes from the file.
    if (place.size > kMaxCarriedChunkBytes) {
      warnings.push_back(place.id + " chunk of " + std::to_string(place.size) + " bytes is too large to carry (at most " +
                         std::to_string(kMaxCarriedChunkBytes) + "); left out");
      continue;
    }
    // The time reference is eight bytes at this offset, and a shorter body could not be adjusted
    // later.
    if (bext && place.size < kBextTimeReferenceOffset + 8) {
      warnings.push_back("bext chunk of " + std::to_string(place.size) +
                         " bytes is too short to hold its time reference; left out");
      continue;
    }
    ExtraChunk chunk{place.id, std::vector<unsigned char>(static_cast<size_t>(place.size))};
    if (file.ReadAt(place.offset, chunk.body.data(), chunk.body.size()) != chunk.body.size()) {
      warnings.push_back("cannot read the " + place.id + " chunk; left out");
      continue;
    }
    (bext ? haveBext : haveInfo) = true;
    if (bext) {
      // bext goes first wherever it stood in the file.
      carried.insert(carried.begin(), std::move(chunk));
    } else {
      carried.push_back(std::move(chunk));
    }
  }
  return carried;
}

// Adds `frames` to the bext time reference, for a piece that starts that far into the recording.
// Other chunks, and a bext too short for the field, are copied as they are.
std::vector<ExtraChunk> MoveTimeReference(const std::vector<ExtraChunk>& chunks, uint64_t frames) {
  std::vector<ExtraChunk> moved = chunks;
  for (ExtraChunk& chunk : moved) {
    if (chunk.id != "bext" || chunk.body.size() < kBextTimeReferenceOffset + 8) continue;
    unsigned char* at = chunk.body.data() + kBextTimeReferenceOffset;
    const uint64_t old = Le64(at);
    // Stops at the largest value instead of wrapping round to a small one.
    const uint64_t now = old > UINT64_MAX - frames ? UINT64_MAX : old + frames;
    // Written byte by byte, lowest first, so the result does not depend on the machine's byte
    // order.
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>((now >> (8 * i)) & 0xFF);
  }
  return moved;
}

// Converts the time reference from a count at rate `from` to one at rate `to`, rounding down. From
// 44100 to 48000, 44101 becomes 48000 + 1 * 48000 / 44100 = 48001. A zero `from` returns the
// chunks unchanged, which also keeps it out of the division.
std::vector<ExtraChunk> RescaleTimeReference(const std::vector<ExtraChunk>& chunks, uint32_t from, uint32_t to) {
  std::vector<ExtraChunk> scaled = chunks;
  if (from == 0 || from == to) return scaled;
  for (ExtraChunk& chunk : scaled) {
    if (chunk.id != "bext" || chunk.body.size() < kBextTimeReferenceOffset + 8) continue;
    unsigned char* at = chunk.body.data() + kBextTimeReferenceOffset;
    const uint64_t old = Le64(at);
    // Split so that no product passes 64 bits for any time of day.
    const uint64_t value = old / from * to + old % from * to / from;
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
  return scaled;
}

}  // namespace hush
