/*
 * Splits a file image into its chunks and looks them up by id, and builds metadata bodies for
 * tests to put into a file. The walk relies on the sizes in the chunk headers and on the pad after
 * odd bodies.
 */
#include "support/riff_chunks.h"

#include <algorithm>

namespace hush {

uint64_t LoadLe(const Bytes& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes.at(at + static_cast<size_t>(i));
  return v;
}

std::vector<WalkedChunk> WalkChunks(const Bytes& file, std::string* form) {
  std::vector<WalkedChunk> chunks;
  // Too short for a form and "WAVE"; `form` is left as it was.
  if (file.size() < 12) return chunks;
  if (form != nullptr) *form = std::string(file.begin(), file.begin() + 4);
  const bool rf64 = std::string(file.begin(), file.begin() + 4) == "RF64";
  uint64_t at = 12;
  while (at + 8 <= file.size()) {
    WalkedChunk chunk;
    chunk.id = std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
    uint64_t size = LoadLe(file, static_cast<size_t>(at) + 4, 4);
    // The ds64 chunk is not consulted: the body takes all that remains, later chunks included.
    if (rf64 && size == 0xFFFFFFFFu) size = file.size() - at - 8;
    // The loop condition ensures at + 8 is within the file, so the subtraction cannot wrap.
    if (size > file.size() - at - 8) break;
    chunk.offset = at + 8;
    chunk.body.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + size));
    chunks.push_back(chunk);
    // A body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

Bytes BextBody(const std::string& description, uint64_t timeReference, const std::string& codingHistory) {
  Bytes body(602, 0);
  auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), body.begin() + static_cast<long>(at)); };
  // Cut to the field's width, or a long text would run into the originator.
  put(0, description.substr(0, 256));
  put(256, "hushkit tests");
  put(288, "REF-0001");
  put(320, "2026-12-21");
  put(330, "03:30:00");
  for (int i = 0; i < 8; ++i) body[338 + static_cast<size_t>(i)] = static_cast<unsigned char>((timeReference >> (8 * i)) & 0xFF);
  body[346] = 1;  // version 1
  body.insert(body.end(), codingHistory.begin(), codingHistory.end());
  return body;
}

Bytes InfoListBody(const std::vector<std::pair<std::string, std::string>>& tags) {
  Bytes body = {'I', 'N', 'F', 'O'};
  for (const auto& tag : tags) {
    body.insert(body.end(), tag.first.begin(), tag.first.end());
    // Counts the terminating zero but not the pad: "ab" stores 3 and gets a pad byte, "abc" stores
    // 4 and gets none.
    const uint32_t size = static_cast<uint32_t>(tag.second.size() + 1);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<unsigned char>((size >> (8 * i)) & 0xFF));
    body.insert(body.end(), tag.second.begin(), tag.second.end());
    body.push_back(0);
    if (size & 1) body.push_back(0);
  }
  return body;
}

std::string ChunkIds(const std::vector<WalkedChunk>& chunks) {
  std::string ids;
  for (const WalkedChunk& c : chunks) ids += (ids.empty() ? "" : ",") + c.id;
  return ids;
}

// The pointer is into the caller's vector and lasts only as long as its elements stay in place.
const WalkedChunk* FindChunk(const std::vector<WalkedChunk>& chunks, const std::string& id) {
  for (const WalkedChunk& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace hush
