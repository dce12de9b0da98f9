// The metadata that travels with the audio into a piece or a tightened
// file: the broadcast-wave `bext` chunk and the `LIST`/`INFO` tags, and a
// FLAC file's Vorbis comments and pictures. Chunks
// whose content points at positions in the data (cue, LIST/adtl, smpl,
// inst, plst, fact) would be wrong after a cut, so they are never carried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/wav_reader.h"
#include "engine/wav_writer.h"

namespace hush {

class InputFile;

// Byte offset of bext's TimeReference (64-bit sample count since midnight)
// in the chunk's body, and the body's fixed size up to the coding history.
constexpr uint64_t kBextTimeReferenceOffset = 338;
constexpr uint64_t kBextFixedBytes = 602;
// A carried chunk larger than this is left out (with a warning): tags and
// coding histories are small, and a piece is written from memory.
constexpr uint64_t kMaxCarriedChunkBytes = 16u << 20;

// A FLAC file's metadata blocks as carried chunks: the id names the block
// type, the body is the block's body (after its 4-byte header).
extern const char kFlacCommentId[];  // VORBIS_COMMENT, type 4
extern const char kFlacPictureId[];  // PICTURE, type 6

// The first bext chunk and the first LIST chunk of type INFO of the file
// `file`, parsed as `layout`, in that order, read into memory; for a FLAC
// file, its first VORBIS_COMMENT block and every PICTURE block, in order.
// What cannot be carried is named in `warnings`.
std::vector<ExtraChunk> ReadCarriedMetadata(InputFile& file, const WavLayout& layout,
                                            std::vector<std::string>& warnings);

// A FLAC stream `stream` with the carried FLAC blocks of `chunks` (other
// chunks are ignored) after its STREAMINFO: the carried VORBIS_COMMENT in
// place of the stream's own, the pictures after it, the stream's other
// blocks after those. False, with `error` set, when `stream` is not a FLAC
// stream whose metadata can be walked.
bool WithFlacMetadata(std::vector<unsigned char>& stream, const std::vector<ExtraChunk>& chunks, std::string& error);

// The chunks with bext's TimeReference increased by `frames` (saturating at
// 2^64 - 1); other chunks as they are.
std::vector<ExtraChunk> MoveTimeReference(const std::vector<ExtraChunk>& chunks, uint64_t frames);
// The chunks with bext's TimeReference, counted at `from` Hz, counted at
// `to` Hz instead (⌊t × to / from⌋); other chunks as they are.
std::vector<ExtraChunk> RescaleTimeReference(const std::vector<ExtraChunk>& chunks, uint32_t from, uint32_t to);

}  // namespace hush
