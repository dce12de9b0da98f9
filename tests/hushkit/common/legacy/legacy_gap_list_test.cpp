// Reading hushfind's gap lists and finding the recording beside one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "hushkit/common/legacy/legacy_gap_list.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

struct ListCase {
  const char* what;
  Bytes bytes;
  bool ok;
  const char* errorPart;  ///< a piece of the error, when not ok
};

TEST(DecodeGapList, AcceptsOrderedRecordsAndNamesWhatIsWrong) {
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
  const Bytes bytes = {0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // 10000, 4294967295
  std::vector<GapRecord> records;
  std::string error;
  ASSERT_TRUE(DecodeGapList(bytes.data(), bytes.size(), records, error));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].startMs, 10000u);
  EXPECT_EQ(records[0].endMs, 4294967295u);
}

// Each case in a folder of its own, holding empty files (and folders) of
// these names.
TEST(FindRecording, FindsTheOneRecordingOfTheGapListsNameOrSaysWhyNot) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    const char* gapList;
    const char* found;                    ///< the recording's name; null where none is taken
    std::vector<std::string> errorNames;  ///< what the error must say, where none is taken
  } cases[] = {
      {"the wav whose gap list name matches", {"take1.gap", "take1.wav", "take10.wav", "take2.WAV"}, {},
       "take1.gap", "take1.wav", {}},
      {"the first-dot rule, in any case", {"take.gap", "take.Side A.WAV"}, {}, "take.gap", "take.Side A.WAV", {}},
      {"every candidate named when there are several", {"take.gap", "take.b.wav", "take.1.wav"}, {}, "take.gap",
       nullptr, {"take.1.wav, take.b.wav", "--wav"}},
      // A directory is no candidate.
      {"says so when there is none", {"take.gap", "other.wav", "take.txt"}, {"take.wav"}, "take.gap", nullptr,
       {"no recording found"}},
      // A gap list with a .wav name has no matching recording; it is never its own.
      {"never the gap list itself", {"odd.wav"}, {}, "odd.wav", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    for (const std::string& name : c.files) WriteBytes(root / name, Bytes{1});
    for (const std::string& name : c.directories) ASSERT_EQ(mkdir((root / name).c_str(), 0755), 0);
    std::string wav, error;
    const bool found = FindRecordingFor(root / c.gapList, wav, error);
    EXPECT_EQ(found, c.found != nullptr) << error;
    if (found && c.found) {
      EXPECT_EQ(wav, root / c.found);
    }
    for (const std::string& text : c.errorNames) EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

}  // namespace

}  // namespace hush
