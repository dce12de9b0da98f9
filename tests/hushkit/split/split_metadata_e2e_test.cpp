// Metadata that travels with the pieces: bext with its time reference moved
// to each piece's start, LIST/INFO as it was, every chunk that points into
// the data dropped; --strip-metadata; ffprobe reading the tags back.
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "hushkit/split/split_e2e_support.h"
#include "support/riff_chunks.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

// 3 s at 1000 Hz, 16-bit stereo, pieces [400, 1400) and [1800, 2700) with
// the default keep; a broadcast wave with tags and position chunks.
const std::vector<FrameSpan> kSilences = {{0, 600}, {1200, 2000}, {2500, 3000}};
const uint64_t kTimeReference = 0x0000000100000005ull;  // past 32 bits: the high word counts

RiffWave Broadcast(const Bytes& bext, const Bytes& info) {
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = 1000;
  wave.beforeFmt = {{"bext", bext}};
  wave.beforeData = {{"fact", {0xB8, 0x0B, 0, 0}},
                     {"cue ", Bytes(28, 2)},
                     {"LIST", {'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 6, 0, 0, 0, 1, 0, 0, 0, 'A', 0}}};
  wave.afterData = {{"smpl", Bytes(36, 0)}, {"inst", Bytes(7, 0)}, {"plst", Bytes(4, 0)}, {"LIST", info}};
  return wave;
}

TEST_F(HushkitEndToEnd, SplitPiecesCarryBextWithTheirStartAndTheInfoTags) {
  const Bytes bext = BextBody("Interview at the mill", kTimeReference, "A=PCM,F=1000,W=16,M=stereo\r\n");
  const Bytes info = InfoListBody({{"INAM", "Mill interview"}, {"IART", "Field team"}});
  Put("take.wav", PlantSilences(Broadcast(bext, info), 3000, kSilences, 21).File());
  const RunResult r = Kit({"split", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const uint64_t starts[] = {400, 1800};
  for (int i = 0; i < 2; ++i) {
    const std::string name = "take-00" + std::to_string(i + 1) + ".wav";
    const std::vector<WalkedChunk> chunks = WalkChunks(ReadBytes(work + "/" + name));
    EXPECT_EQ(ChunkIds(chunks), "fmt ,bext,LIST,data") << name << ": cue, adtl, smpl, inst, plst and fact are dropped";
    const WalkedChunk* piecebext = FindChunk(chunks, "bext");
    ASSERT_NE(piecebext, nullptr) << name;
    ASSERT_EQ(piecebext->body.size(), bext.size()) << name;
    // TimeReference: bytes 338 to 345 of the body, low word first.
    EXPECT_EQ(LoadLe(piecebext->body, 338, 4), 5 + starts[i]) << name;
    EXPECT_EQ(LoadLe(piecebext->body, 342, 4), 1u) << name;
    Bytes unmoved = piecebext->body;
    std::copy(bext.begin() + 338, bext.begin() + 346, unmoved.begin() + 338);
    EXPECT_EQ(unmoved, bext) << name << ": the rest of bext is as it was";
    const WalkedChunk* list = FindChunk(chunks, "LIST");
    ASSERT_NE(list, nullptr) << name;
    EXPECT_EQ(list->body, info) << name;
  }
}

// A chunk over 16 MiB is left out of every piece, with one warning; one of
// 16 MiB exactly still travels. Copying an oversized chunk into each of 500
// pieces would write gigabytes of copies.
TEST_F(HushkitEndToEnd, SplitLeavesOutAChunkOverSixteenMebibytesAndSaysSo) {
  const uint64_t limit = 16u << 20;
  // INFO with one comment whose text makes the body `bytes` long (even).
  auto infoOf = [](uint64_t bytes) {
    Bytes body = {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T'};
    const uint64_t text = bytes - 12;
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<unsigned char>(text >> (8 * i)));
    body.resize(static_cast<size_t>(bytes), 'c');
    return body;
  };
  auto bextOf = [](uint64_t bytes) {
    Bytes body = BextBody("Long history", kTimeReference, "");
    body.resize(static_cast<size_t>(bytes), 'h');
    return body;
  };
  const struct {
    const char* name;
    Bytes bext, info;
    const char* ids;      ///< the chunks of each piece
    std::string warning;  ///< empty: none
  } cases[] = {
      {"info over", bextOf(700), infoOf(limit + 2), "fmt ,bext,data",
       "LIST chunk of 16777218 bytes is too large to carry (at most 16777216); left out"},
      {"bext over", bextOf(limit + 1), infoOf(40), "fmt ,LIST,data",
       "bext chunk of 16777217 bytes is too large to carry (at most 16777216); left out"},
      {"bext at the limit", bextOf(limit), infoOf(40), "fmt ,bext,LIST,data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("take.wav", PlantSilences(Broadcast(c.bext, c.info), 3000, kSilences, 23).File());
    const RunResult r = Kit({"split", "--force", "take.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : Lines("hushkit: take.wav: " + c.warning + "\n"));
    for (const char* piece : {"take-001.wav", "take-002.wav"}) {
      const Bytes bytes = ReadBytes(work + "/" + piece);
      const std::vector<WalkedChunk> chunks = WalkChunks(bytes);
      EXPECT_EQ(ChunkIds(chunks), c.ids) << piece;
      const WalkedChunk* bext = FindChunk(chunks, "bext");
      if (bext != nullptr) {
        EXPECT_EQ(bext->body.size(), c.bext.size()) << piece;
      }
      EXPECT_LT(bytes.size(), (c.warning.empty() ? limit : 0) + 10000) << piece;
    }
  }
}

TEST_F(HushkitEndToEnd, SplitStripMetadataWritesOnlyFmtAndData) {
  Put("take.wav", PlantSilences(Broadcast(BextBody("x", 7, ""), InfoListBody({{"INAM", "T"}})), 3000, kSilences, 22).File());
  const RunResult r = Kit({"split", "--strip-metadata", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ChunkIds(WalkChunks(ReadBytes(work + "/take-001.wav"))), "fmt ,data");
  EXPECT_EQ(ChunkIds(WalkChunks(ReadBytes(work + "/take-002.wav"))), "fmt ,data");
}

TEST_F(HushkitEndToEnd, SplitTagsReadInFfprobe) {
  SKIP_ON_WINDOWS("ffprobe runs on Linux; the bytes are the same under wine");
  if (!ProgramRuns("ffprobe", "-version")) GTEST_SKIP() << "ffprobe is not installed";
  const Bytes info = InfoListBody({{"INAM", "Mill interview"}, {"IART", "Field team"}, {"ICMT", "take two"}});
  Put("take.wav", PlantSilences(Broadcast(BextBody("Interview", 0, ""), info), 3000, kSilences, 23).File());
  ASSERT_EQ(Kit({"split", "take.wav"}).status, 0);
  RunOptions here;
  here.workingDirectory = work;
  const RunResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist,comment",
                                      "-of", "default=noprint_wrappers=1", "take-002.wav"},
                                     here);
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("TAG:title=Mill interview\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("TAG:artist=Field team\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("TAG:comment=take two\n"), std::string::npos) << probe.out;
}

}  // namespace

}  // namespace hush
