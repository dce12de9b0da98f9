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

// Little-endian loads at `at` of `bytes`.
uint64_t LoadLe(const Bytes& bytes, size_t at, int width);

}  // namespace hush
