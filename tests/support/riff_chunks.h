// A chunk walk of the tests' own, to read back what the tools wrote without
// trusting their reader: each chunk's id, where its body starts, its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

struct WalkedChunk {
  std::string id;       ///< four characters
  uint64_t offset = 0;  ///< byte offset of the body in the file
  Bytes body;           ///< as stored, pad left out (the data chunk of RF64: to the end of the file)
};

// The form ("RIFF", "RF64") and the chunks after "WAVE", in file order;
// stops at the first chunk that runs past the end.
std::vector<WalkedChunk> WalkChunks(const Bytes& file, std::string* form = nullptr);

// The ids in order, e.g. "fmt ,bext,LIST,data".
std::string ChunkIds(const std::vector<WalkedChunk>& chunks);

// The first chunk with this id; null when there is none.
const WalkedChunk* FindChunk(const std::vector<WalkedChunk>& chunks, const std::string& id);

// A bext body laid out by hand: Description at 0 (256 bytes), Originator
// at 256 (32), OriginatorReference at 288 (32), OriginationDate at 320
// (10), OriginationTime at 330 (8), TimeReference at 338 (8, low word
// first), Version at 346 (2), the rest zero to byte 602, then the coding
// history.
Bytes BextBody(const std::string& description, uint64_t timeReference, const std::string& codingHistory);

// A LIST body of type INFO with the given tags (id, text), each text
// zero-terminated and padded to even length.
Bytes InfoListBody(const std::vector<std::pair<std::string, std::string>>& tags);

// Little-endian loads at `at` of `bytes`.
uint64_t LoadLe(const Bytes& bytes, size_t at, int width);

}  // namespace hush
