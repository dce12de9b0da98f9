// Where the reader finds bext and LIST chunks, before and after the data,
// which of them travel with the audio, and bext's time reference moved; a
// FLAC file's comments and pictures, read and put into a new stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/wav_metadata.h"
#include "engine/wav_reader.h"
#include "platform/platform.h"
#include "support/riff_chunks.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

// Flattens the recorded chunks into one string, so a single comparison checks their number, order,
// place and size. The offset is that of the body, eight bytes past the chunk's start. Each entry
// ends in a space, and an empty string means that nothing was recorded.
std::string Places(const WavLayout& layout) {
  std::string text;
  for (const ChunkPlace& p : layout.metadata) text += p.id + "@" + std::to_string(p.offset) + "+" + std::to_string(p.size) + " ";
  return text;
}

// Keeps the opened file beside its parse, because ReadCarriedMetadata goes back to the file for
// the bodies that the layout only locates. Members are destroyed in reverse order, so file goes
// before the dir that holds it.
struct Opened {
  TempDir dir;
  InputFile file;
  WavParse parse;
  // Asserts nothing itself: a test has to check parse.ok before it relies on the layout.
  explicit Opened(const Bytes& bytes) {
    WriteBytes(dir / "take.wav", bytes);
    parse = ParseWavFile(dir / "take.wav", file);
  }
};

TEST(WavMetadata, TheReaderRecordsBextAndListBeforeAndAfterTheData) {
  RiffWave wave;
  wave.beforeFmt = {{"bext", Bytes(602, 0)}};
  wave.beforeData = {{"cue ", Bytes(28, 0)}};
  // The odd JUNK tests the step over a pad byte: without it the walk would look for the last LIST
  // at 737 instead of 738. The 5 recorded for that LIST is its stored size, without padding.
  wave.afterData = {{"LIST", Bytes(20, 'x')}, {"JUNK", Bytes(3, 0)}, {"LIST", Bytes(5, 'y')}};
  // RIFF header 12; bext at 12, body at 20 (602 bytes); fmt at 622, body 630
  // (16); cue at 646, body 654 (28); data at 682, body 690 (8 bytes); LIST
  // at 698, body 706 (20); JUNK at 726, body 734 (3, padded to 4); LIST at
  // 738, body 746 (5).
  Opened take(RiffWaveFile(wave, Bytes(8, 0)));
  ASSERT_TRUE(take.parse.ok) << take.parse.error;
  EXPECT_EQ(take.parse.layout.dataOffset, 690u);
  EXPECT_EQ(Places(take.parse.layout), "bext@20+602 LIST@706+20 LIST@746+5 ");
}

// Setting the low size byte to 0xFF makes the LIST claim 255 bytes where 12 remain. The samples
// have been found by then, so the chunk is just not recorded, and neither an error nor a warning
// results.
TEST(WavMetadata, ADamagedTrailerEndsTheLookButNotTheParse) {
  RiffWave wave;
  wave.afterData = {{"LIST", Bytes(12, 'x')}};
  Bytes file = RiffWaveFile(wave, Bytes(8, 0));
  // Header 12, fmt 8 + 16, data 8 + 8: the LIST's size field is at 56.
  file[56] = 0xFF;
  Opened take(file);
  ASSERT_TRUE(take.parse.ok) << take.parse.error;
  EXPECT_EQ(Places(take.parse.layout), "");
  EXPECT_TRUE(take.parse.layout.warnings.empty());
}

// The bext lies after the data and the INFO list before it, so the expected result shows an order
// set by kind and not by place in the file. The second bext and second INFO list are dropped
// without a warning, as are smpl and fact.
TEST(WavMetadata, OnlyBextAndTheFirstInfoListTravelBextFirst) {
  const Bytes info = InfoListBody({{"INAM", "Title"}, {"IART", "Artist"}});
  // Shares the chunk id LIST with info and comes first in the file. Only the list type in the
  // body's first four bytes tells them apart, so a choice made by id alone would carry this one.
  const Bytes adtl = {'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 4, 0, 0, 0, 1, 0, 0, 0};
  const Bytes bext = BextBody("Interview", 48000, "A=PCM,F=48000\r\n");
  RiffWave wave;
  wave.beforeData = {{"LIST", adtl}, {"LIST", info}, {"smpl", Bytes(36, 0)}, {"fact", Bytes(4, 1)}};
  wave.afterData = {{"bext", bext}, {"LIST", InfoListBody({{"INAM", "Second"}})}, {"bext", BextBody("Two", 1, "")}};
  Opened take(RiffWaveFile(wave, Bytes(8, 0)));
  ASSERT_TRUE(take.parse.ok) << take.parse.error;
  std::vector<std::string> warnings;
  const std::vector<ExtraChunk> carried = ReadCarriedMetadata(take.file, take.parse.layout, warnings);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].id, "bext");
  EXPECT_EQ(carried[0].body, bext);
  EXPECT_EQ(carried[1].id, "LIST");
  EXPECT_EQ(carried[1].body, info);
  EXPECT_TRUE(warnings.empty());
}

// The time reference takes eight bytes from offset 338, so a body needs at least 346. At 345 it is
// one byte short, which pins the limit exactly.
TEST(WavMetadata, ABextTooShortForItsTimeReferenceIsLeftOutWithAWarning) {
  RiffWave wave;
  wave.beforeData = {{"bext", Bytes(345, 0)}};
  Opened take(RiffWaveFile(wave, Bytes(8, 0)));
  ASSERT_TRUE(take.parse.ok);
  std::vector<std::string> warnings;
  EXPECT_TRUE(ReadCarriedMetadata(take.file, take.parse.layout, warnings).empty());
  EXPECT_EQ(warnings, std::vector<std::string>{"bext chunk of 345 bytes is too short to hold its time reference; left out"});
}

// The 64-bit count is stored as two little-endian halves, the low one at 338 and the high one at
// 342. In the last case UINT64_MAX - 1 plus 5 would wrap round to 3, so the sum has to stop at
// UINT64_MAX.
TEST(WavMetadata, TheTimeReferenceMovesBySixtyFourBitsAndSaturates) {
  struct Case {
    uint64_t stored, frames, moved;
  };
  const Case cases[] = {
      {0, 12345, 12345},
      {0xFFFFFFFFull, 1, 0x100000000ull},  // carries into the high word at 342
      {0x0000000100000005ull, 10, 0x000000010000000Full},
      {UINT64_MAX - 1, 5, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // The LIST is 400 bytes long, so it too has bytes at 338 to 345. A move that did not look at
    // the id would alter them and be noticed.
    const std::vector<ExtraChunk> moved =
        MoveTimeReference({{"LIST", Bytes(400, 7)}, {"bext", BextBody("x", c.stored, "")}}, c.frames);
    EXPECT_EQ(moved[0].body, Bytes(400, 7)) << "only bext changes";
    EXPECT_EQ(LoadLe(moved[1].body, 338, 4), c.moved & 0xFFFFFFFFu) << c.stored;
    EXPECT_EQ(LoadLe(moved[1].body, 342, 4), c.moved >> 32) << c.stored;
    Bytes rest = moved[1].body;
    const Bytes original = BextBody("x", c.stored, "");
    // Puts the eight old time reference bytes back, so that comparing whole bodies shows a change
    // anywhere else.
    std::copy(original.begin() + 338, original.begin() + 346, rest.begin() + 338);
    EXPECT_EQ(rest, original) << "nothing else moves";
  }
}

TEST(WavMetadata, TheHeaderCountsTheExtraChunksAndTurnsRf64PastFourGiB) {
  const std::vector<unsigned char> fmt(16, 1);
  const std::vector<ExtraChunk> extras = {{"bext", std::vector<unsigned char>(603, 2)}};
  // RIFF size: WAVE 4, fmt 8 + 16, bext 8 + 603 + 1 pad, data 8 + 100.
  const std::vector<unsigned char> plain = WavPieceHeader(fmt, extras, 100, 25);
  // RIFF header 12, fmt 24, bext 612 with its pad, and the data chunk's header 8. The samples
  // themselves are not part of the result.
  ASSERT_EQ(plain.size(), 656u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "RIFF");
  EXPECT_EQ(LoadLe(plain, 4, 4), 748u);
  EXPECT_EQ(std::string(plain.begin() + 36, plain.begin() + 40), "bext");
  // The chunk's own size leaves the pad out, while the RIFF size of 748 counts it.
  EXPECT_EQ(LoadLe(plain, 40, 4), 603u);
  EXPECT_EQ(plain[647], 0) << "the odd chunk's pad";
  EXPECT_EQ(std::string(plain.begin() + 648, plain.begin() + 652), "data");
  EXPECT_EQ(LoadLe(plain, 652, 4), 100u);

  // 5 GiB of data: RF64, with ds64 (8 + 28 bytes) holding the sizes.
  const uint64_t data = 5ull << 30;
  // The third argument is the data size in bytes and the fourth the number of frames, here of four
  // bytes each.
  const std::vector<unsigned char> big = WavPieceHeader(fmt, extras, data, data / 4);
  // The ds64 chunk sits right after the 12-byte header, so what follows moves up by 36: bext from
  // 36 to 72, data from 648 to 684.
  ASSERT_EQ(big.size(), 656u + 36u);
  EXPECT_EQ(std::string(big.begin(), big.begin() + 4), "RF64");
  EXPECT_EQ(LoadLe(big, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(big.begin() + 12, big.begin() + 16), "ds64");
  // The ds64 body starts at 20 and holds three 64-bit numbers: RIFF size, data size and frame
  // count. The 32-bit RIFF and data sizes are set to all ones, which sends a reader here.
  EXPECT_EQ(LoadLe(big, 20, 8), 4 + 24 + 612 + 8 + data + 36);
  EXPECT_EQ(LoadLe(big, 28, 8), data);
  EXPECT_EQ(LoadLe(big, 36, 8), data / 4);
  EXPECT_EQ(std::string(big.begin() + 72, big.begin() + 76), "bext");
  EXPECT_EQ(std::string(big.begin() + 684, big.begin() + 688), "data");
  EXPECT_EQ(LoadLe(big, 688, 4), 0xFFFFFFFFu);
}

// A FLAC metadata block written out by hand: type (0x80 for the last), a
// 24-bit size, the body.
Bytes FlacBlock(unsigned char type, const std::string& body) {
  Bytes block(4 + body.size(), 0);
  block[0] = type;
  // The size is big-endian, unlike RIFF's. Its top byte, block[1], stays zero, so a body must be
  // shorter than 65536 bytes.
  block[2] = static_cast<unsigned char>(body.size() >> 8);
  block[3] = static_cast<unsigned char>(body.size());
  std::copy(body.begin(), body.end(), block.begin() + 4);
  return block;
}

Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kFlacMark = {'f', 'L', 'a', 'C'};
// A STREAMINFO body is 34 bytes long. Filler will do, because these tests look at the block
// structure and not at the fields inside.
const std::string kStreamInfo(34, 'S');

std::string Shown(const std::vector<ExtraChunk>& chunks) {
  std::string text;
  for (const ExtraChunk& c : chunks) text += c.id + ":" + std::string(c.body.begin(), c.body.end()) + " ";
  return text;
}

// Types 4 and 6 are the comment and the picture; the seek table (3) and the padding (1) are passed
// over. The second comment is dropped while both pictures are kept in file order. 0x81 marks the
// last block, so the frame bytes after it are not taken for another one.
TEST(FlacMetadata, TheFirstCommentAndEveryPictureAreRead) {
  // An ID3v2 tag of 5 bytes (size 0,0,0,5) before the stream, as some
  // taggers leave it.
  const Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 'x', 'x', 'x', 'x', 'x'};
  const Bytes file = Joined({id3, kFlacMark, FlacBlock(0, kStreamInfo), FlacBlock(4, "one"), FlacBlock(3, "seek"),
                             FlacBlock(6, "p1"), FlacBlock(4, "two"), FlacBlock(6, "p2"), FlacBlock(0x81, "pad"),
                             Bytes{0xFF, 0xF8, 1, 2}});
  TempDir dir;
  WriteBytes(dir / "take.flac", file);
  InputFile input;
  ASSERT_TRUE(input.Open(dir / "take.flac"));
  WavLayout layout;
  // No parse runs here. The container name alone tells ReadCarriedMetadata to walk FLAC blocks, as
  // the layout's list of RIFF chunks is empty.
  layout.container = "flac";
  std::vector<std::string> warnings;
  EXPECT_EQ(Shown(ReadCarriedMetadata(input, layout, warnings)), "VORBIS_COMMENT:one PICTURE:p1 PICTURE:p2 ");
  EXPECT_TRUE(warnings.empty());
}

TEST(FlacMetadata, TheCarriedBlocksFollowStreamInfo) {
  const Bytes frames = {0xFF, 0xF8, 0x69, 0x08, 0x00};
  const Bytes own = Joined({kFlacMark, FlacBlock(0, kStreamInfo), FlacBlock(4, "vendor"), FlacBlock(0x81, "pd"), frames});
  const std::vector<ExtraChunk> carried = {{"bext", Bytes(400, 0)},
                                           {kFlacCommentId, Bytes{'t', 'a', 'g', 's'}},
                                           {kFlacPictureId, Bytes{'p', '1'}},
                                           {kFlacPictureId, Bytes{'p', '2'}}};
  std::vector<unsigned char> stream = own;
  std::string error;
  ASSERT_TRUE(WithFlacMetadata(stream, carried, error)) << error;
  // The stream's own comment gives way; bext is not FLAC's and stays out.
  EXPECT_EQ(stream, Joined({kFlacMark, FlacBlock(0, kStreamInfo), FlacBlock(4, "tags"), FlacBlock(6, "p1"),
                            FlacBlock(6, "p2"), FlacBlock(0x81, "pd"), frames}));

  // Pictures alone: the stream keeps its comment, and the last flag moves.
  stream = Joined({kFlacMark, FlacBlock(0, kStreamInfo), FlacBlock(0x84, "vendor"), frames});
  ASSERT_TRUE(WithFlacMetadata(stream, {{kFlacPictureId, Bytes{'p'}}}, error)) << error;
  EXPECT_EQ(stream, Joined({kFlacMark, FlacBlock(0, kStreamInfo), FlacBlock(6, "p"), FlacBlock(0x84, "vendor"), frames}));

  // Each stream breaks one rule: it starts with the fLaC mark, each block fits in the bytes
  // present (one claims 9 and has 1), some block carries the last flag, and STREAMINFO comes
  // first.
  const struct {
    const char* what;
    Bytes stream;
  } refused[] = {
      {"no mark", Joined({Bytes{'R', 'I', 'F', 'F'}, FlacBlock(0x80, kStreamInfo)})},
      {"a block cut short", Joined({kFlacMark, FlacBlock(0, kStreamInfo), Bytes{0x84, 0, 0, 9, 'v'}})},
      {"no last block", Joined({kFlacMark, FlacBlock(0, kStreamInfo)})},
      {"no STREAMINFO first", Joined({kFlacMark, FlacBlock(0x84, "vendor"), frames})},
  };
  for (const auto& r : refused) {
    // A fresh copy, since WithFlacMetadata edits the stream it is given and the table is const.
    std::vector<unsigned char> bytes = r.stream;
    // Without this, the text left by an earlier refusal would satisfy the check that an error was
    // set.
    error.clear();
    EXPECT_FALSE(WithFlacMetadata(bytes, carried, error)) << r.what;
    EXPECT_FALSE(error.empty()) << r.what;
  }
}

}  // namespace

}  // namespace hush
