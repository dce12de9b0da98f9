// Reading hushfind's gap lists and finding the recording beside one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "hushkit/common/legacy_gap_list.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

// Runs DecodeGapList on byte buffers in memory and FindRecordingFor on files in a temporary
// folder. Both return a bool and fill a caller's result and error string, so refusals are checked
// by a piece of the error text, leaving the rest of the wording free. The table covers acceptance
// and refusal, a separate test covers decoded values, and the lookup tests share a fixture that
// creates the files.
struct ListCase {
  const char* what;
  Bytes bytes;
  bool ok;
  const char* errorPart;  ///< a piece of the error, when not ok
};

TEST(DecodeGapList, AcceptsOrderedRecordsAndNamesWhatIsWrong) {
  // Records are 8 bytes and numbered from 1 in errors. A start equal to the previous end (110 and
  // 110) passes, while 100 after 110 is an overlap.
  const ListCase cases[] = {
      {"empty", {}, true, ""},
      {"one record", GapListBytes({{10, 110}}), true, ""},
      {"touching records", GapListBytes({{10, 110}, {110, 120}}), true, ""},
      {"an empty gap", GapListBytes({{5, 5}}), true, ""},
      {"seven bytes", Bytes(7, 0), false, "7 bytes, is not a multiple of 8"},
      {"a record and a half", Bytes(12, 0), false, "12 bytes"},
      {"start after end", GapListBytes({{10, 110}, {300, 200}}), false, "record 2 starts at 300 ms, after its end"},
      {"overlap", GapListBytes({{10, 110}, {100, 200}}), false, "before the previous record's end at 110 ms"},
  };
  for (const ListCase& c : cases) {
    std::vector<GapRecord> records;
    std::string error;
    EXPECT_EQ(DecodeGapList(c.bytes.data(), c.bytes.size(), records, error), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(DecodeGapList, ReadsLittleEndianRecords) {
  // Only the start proves the byte order: 0x10 + 0x27 × 256 = 10000, while the end reads the same
  // either way and checks that the full unsigned range survives.
  const Bytes bytes = {0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // 10000, 4294967295
  std::vector<GapRecord> records;
  std::string error;
  ASSERT_TRUE(DecodeGapList(bytes.data(), bytes.size(), records, error));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].startMs, 10000u);
  EXPECT_EQ(records[0].endMs, 4294967295u);
}

class FindRecording : public testing::Test {
 protected:
  // One byte is no valid WAV, so a match here rests on the name alone.
  void Put(const std::string& name) const { WriteBytes(root / name, Bytes{1}); }
  TempDir root;
};

TEST_F(FindRecording, FindsTheWavWhoseGapListNameMatches) {
  Put("take1.gap");
  Put("take1.wav");
  // Shares the prefix take1, so a prefix comparison would make the match ambiguous.
  Put("take10.wav");
  Put("take2.WAV");
  std::string wav, error;
  ASSERT_TRUE(FindRecordingFor(root / "take1.gap", wav, error)) << error;
  EXPECT_EQ(wav, root / "take1.wav");
}

TEST_F(FindRecording, TakesTheFirstDotRuleAndAnyCase) {
  Put("take.gap");
  // Cut at its first dot, this name leaves take, hence take.gap.
  Put("take.Side A.WAV");
  std::string wav, error;
  ASSERT_TRUE(FindRecordingFor(root / "take.gap", wav, error)) << error;
  EXPECT_EQ(wav, root / "take.Side A.WAV");
}

TEST_F(FindRecording, NamesEveryCandidateWhenThereAreSeveral) {
  Put("take.gap");
  Put("take.b.wav");
  Put("take.1.wav");
  std::string wav, error;
  EXPECT_FALSE(FindRecordingFor(root / "take.gap", wav, error));
  // The names are expected in sorted order, not the order of creation above.
  EXPECT_NE(error.find("take.1.wav, take.b.wav"), std::string::npos) << error;
  EXPECT_NE(error.find("--wav"), std::string::npos) << error;
}

TEST_F(FindRecording, SaysSoWhenThereIsNone) {
  Put("take.gap");
  Put("other.wav");
  Put("take.txt");
  ASSERT_EQ(mkdir((root / "take.wav").c_str(), 0755), 0);  // a directory is no candidate
  std::string wav, error;
  EXPECT_FALSE(FindRecordingFor(root / "take.gap", wav, error));
  EXPECT_NE(error.find("no recording found"), std::string::npos) << error;
}

TEST_F(FindRecording, NeverTakesTheGapListItself) {
  // A gap list with a .wav name has no matching recording; it is never its own.
  Put("odd.wav");
  std::string wav, error;
  EXPECT_FALSE(FindRecordingFor(root / "odd.wav", wav, error));
}

}  // namespace

}  // namespace hush
