/*
 * Checks a gap list's name and its bytes on disk: two 32-bit values per record, low byte first,
 * with no header or padding, and a failed create reported as false.
 */
#include "gap_list.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// The first dot decides, not the last, so take.1.wav and take.b.wav share one list name, and an
// empty name still gets the extension.
TEST(GapListNameTest, CutsAtTheNamesFirstDot) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"take1.wav", "take1.gap"},
      {"take.1.wav", "take.gap"},
      {"take.b.wav", "take.gap"},
      {"take.", "take.gap"},
      {".hidden.wav", ".gap"},
      // Guards an input without a dot being overwritten by its own gap list.
      {"take", "take.gap"},
      {"my take 1.WAV", "my take 1.gap"},
      {"", ".gap"},
  };
  for (const auto& c : cases) EXPECT_EQ(GapListName(c.input), c.output) << c.input;
}

TEST(WriteGapListTest, WritesLittleEndianRecordsBackToBack) {
  TempDir dir;
  const GapRecord records[] = {{1, 6}, {0x01020304, 0xA0B0C0D0}};
  ASSERT_TRUE(WriteGapList((dir / "a.gap").c_str(), records, 2));
  const Bytes expected{1, 0, 0, 0, 6, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(ReadBytes(dir / "a.gap"), expected);
}

TEST(WriteGapListTest, CutsALongerOldFileToTheNewLength) {
  TempDir dir;
  // 800 old bytes against one 8-byte record: a write without truncation would leave 792 of them
  // behind, to be read as further records.
  WriteBytes(dir / "a.gap", Bytes(800, 0xEE));
  const GapRecord records[] = {{7, 9}};
  ASSERT_TRUE(WriteGapList((dir / "a.gap").c_str(), records, 1));
  EXPECT_EQ(ReadBytes(dir / "a.gap"), GapListBytes({{7, 9}}));
}

TEST(WriteGapListTest, FailsWhenTheFileCannotBeCreated) {
  TempDir dir;
  const GapRecord records[] = {{7, 9}};
  EXPECT_FALSE(WriteGapList((dir / "missing/a.gap").c_str(), records, 1));
  EXPECT_FALSE(FileExists(dir / "missing"));
}

}  // namespace
