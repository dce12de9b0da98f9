// split --gaps: the built hushfind writes a gap list for a recording with
// planted pauses; split must cut exactly at the gaps that show converts it
// to, which lie on the pauses.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"
#include "hushkit/split/split_e2e_support.h"

namespace hush {

namespace {

struct GapsCase {
  const char* name;
  RiffWave wave;
  uint64_t frames;
  std::vector<FrameSpan> pauses;
  uint64_t bound;  ///< frames a converted edge may lie before the pause's edge (see show's cases)
};

std::vector<GapsCase> Cases() {
  RiffWave bext = WaveOf(1, 16, 2, 44100);
  // A recorder's chunk before the data: hushfind reads it as samples.
  bext.beforeData.push_back({"bext", Bytes(602, 'b')});
  return {
      {"stereo44k-bext", bext, 44100 * 3, {{22050, 44100}, {74970, 101430}}, 22},
      {"eight8k", WaveOf(1, 8, 1, 8000), 20000, {{4000, 8000}, {12345, 16789}}, 7},
  };
}

TEST_F(HushkitEndToEnd, SplitGapsCutsAtTheConvertedGapsOfHushfindsList) {
  for (const GapsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MakeDirectory(c.name);
    const Planted input = PlantSilences(c.wave, c.frames, c.pauses, 21);
    const std::string wav = std::string(c.name) + "/take.wav";
    const std::string gapList = std::string(c.name) + "/take.gap";
    Put(wav, input.File());
    Hushfind(c.name, {"*.wav"});
    ASSERT_TRUE(FileExists(work + "/" + gapList)) << "hushfind wrote no gap list";

    const RunResult show = Kit({"show", "--format", "json", Native(gapList)});
    ASSERT_EQ(show.status, 0) << show.err;
    const nlohmann::json gaps = nlohmann::json::parse(show.out)["gaps"];
    ASSERT_EQ(gaps.size(), c.pauses.size()) << show.out;

    const RunResult r = Kit({"split", "--gaps", Native(gapList), "--keep", "0", "--format", "json", Native(wav)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<PieceLine> pieces;
    std::string error;
    ASSERT_TRUE(ParsePieces(r.out, pieces, error)) << error;

    // Keep 0: the pieces are the stretches between the converted gaps.
    std::vector<FrameSpan> expected;
    uint64_t from = 0;
    for (const auto& gap : gaps) {
      const uint64_t start = gap["start_frame"], end = gap["end_frame"];
      if (start > from) expected.push_back({from, start});
      from = end;
    }
    if (from < c.frames) expected.push_back({from, c.frames});
    ASSERT_EQ(pieces.size(), expected.size()) << r.out;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].frames.start, expected[i].start) << "piece " << i + 1;
      EXPECT_EQ(pieces[i].frames.end, expected[i].end) << "piece " << i + 1;
    }
    // And those lie on the planted pauses.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_LE(pieces[i].frames.end, c.pauses[i].start);
      EXPECT_GE(pieces[i].frames.end + c.bound, c.pauses[i].start);
      EXPECT_LE(pieces[i + 1].frames.start, c.pauses[i].end);
      EXPECT_GE(pieces[i + 1].frames.start + c.bound, c.pauses[i].end);
    }
  }
}

TEST_F(HushkitEndToEnd, SplitGapsNamesABadGapList) {
  const Planted input = PlantSilences(WaveOf(1, 16, 1, 8000), 8000, {{2000, 6000}}, 4);
  Put("take.wav", input.File());
  Put("take.gap", Bytes{1, 2, 3});
  const RunResult r = Kit({"split", "--gaps", "take.gap", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("hushkit: take.gap: not a gap list", 0), 0u) << r.err;
  const RunResult json = Kit({"split", "--gaps", "missing.gap", "--format", "json", "take.wav"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, Lines("{\"input\":\"take.wav\",\"error\":\"missing.gap: no such file\"}\n"));
  EXPECT_FALSE(FileExists(work + "/take-001.wav"));
}

}  // namespace

}  // namespace hush
