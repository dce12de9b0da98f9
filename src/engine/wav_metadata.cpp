#include "engine/wav_metadata.h"

#include <cstring>

#include "engine/little_endian.h"
#include "platform/platform.h"

namespace hush {

std::vector<ExtraChunk> ReadCarriedMetadata(InputFile& file, const WavLayout& layout,
                                            std::vector<std::string>& warnings) {
  std::vector<ExtraChunk> carried;
  bool haveBext = false, haveInfo = false;
  for (const ChunkPlace& place : layout.metadata) {
    const bool bext = place.id == "bext";
    if (bext ? haveBext : haveInfo) continue;
    if (!bext) {
      unsigned char type[4] = {};
      if (place.size < 4 || file.ReadAt(place.offset, type, 4) != 4 || std::memcmp(type, "INFO", 4) != 0) continue;
    }
    if (place.size > kMaxCarriedChunkBytes) {
      warnings.push_back(place.id + " chunk of " + std::to_string(place.size) + " bytes is too large to carry (at most " +
                         std::to_string(kMaxCarriedChunkBytes) + "); left out");
      continue;
    }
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
      carried.insert(carried.begin(), std::move(chunk));
    } else {
      carried.push_back(std::move(chunk));
    }
  }
  return carried;
}

std::vector<ExtraChunk> MoveTimeReference(const std::vector<ExtraChunk>& chunks, uint64_t frames) {
  std::vector<ExtraChunk> moved = chunks;
  for (ExtraChunk& chunk : moved) {
    if (chunk.id != "bext" || chunk.body.size() < kBextTimeReferenceOffset + 8) continue;
    unsigned char* at = chunk.body.data() + kBextTimeReferenceOffset;
    const uint64_t old = Le64(at);
    const uint64_t now = old > UINT64_MAX - frames ? UINT64_MAX : old + frames;
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>((now >> (8 * i)) & 0xFF);
  }
  return moved;
}

}  // namespace hush
