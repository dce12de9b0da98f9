#include "support/riff_chunks.h"

namespace hush {

uint64_t LoadLe(const Bytes& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes.at(at + static_cast<size_t>(i));
  return v;
}

std::vector<WalkedChunk> WalkChunks(const Bytes& file, std::string* form) {
  std::vector<WalkedChunk> chunks;
  if (file.size() < 12) return chunks;
  if (form != nullptr) *form = std::string(file.begin(), file.begin() + 4);
  const bool rf64 = std::string(file.begin(), file.begin() + 4) == "RF64";
  uint64_t at = 12;
  while (at + 8 <= file.size()) {
    WalkedChunk chunk;
    chunk.id = std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
    uint64_t size = LoadLe(file, static_cast<size_t>(at) + 4, 4);
    if (rf64 && size == 0xFFFFFFFFu) size = file.size() - at - 8;
    if (size > file.size() - at - 8) break;
    chunk.offset = at + 8;
    chunk.body.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + size));
    chunks.push_back(chunk);
    at += 8 + size + (size & 1);
  }
  return chunks;
}

std::string ChunkIds(const std::vector<WalkedChunk>& chunks) {
  std::string ids;
  for (const WalkedChunk& c : chunks) ids += (ids.empty() ? "" : ",") + c.id;
  return ids;
}

const WalkedChunk* FindChunk(const std::vector<WalkedChunk>& chunks, const std::string& id) {
  for (const WalkedChunk& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace hush
