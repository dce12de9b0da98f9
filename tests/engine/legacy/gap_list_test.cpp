/*
 * Checks the name of a gap list, its record bytes and how the file itself is treated on disk. Each
 * write test works in its own temporary directory and reads the result back as raw bytes. Beyond
 * content, the tests pin that an existing file keeps its inode and mode, while a new one gets its
 * mode from the process's mask.
 */
#include "engine/legacy/gap_list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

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
  WriteBytes(dir / "a.gap", Bytes(800, 0xEE));
  const GapRecord records[] = {{7, 9}};
  ASSERT_TRUE(WriteGapList((dir / "a.gap").c_str(), records, 1));
  EXPECT_EQ(ReadBytes(dir / "a.gap"), GapListBytes({{7, 9}}));
}

// Guards a rewrite through a new file (a rename, or a delete and create): an
// old gap list stays the same file with the same rights, whatever its length.
TEST(WriteGapListTest, RewritesAnExistingFileInPlace) {
  TempDir dir;
  const std::string path = dir / "a.gap";
  const GapRecord records[] = {{7, 9}, {10, 12}};
  const Bytes expected = GapListBytes({{7, 9}, {10, 12}});
  // Two records take 16 bytes, so the old lengths 8192, 16, 3 and 0 cover shrinking, equal length,
  // growing and filling an empty file.
  const struct {
    const char* what;
    Bytes old;
    mode_t mode;
  } cases[] = {
      {"a full table before", Bytes(8192, 0xEE), 0640},
      {"as long before", Bytes(16, 0xEE), 0600},
      {"shorter before", Bytes{'o', 'l', 'd'}, 0604},
      {"empty before", Bytes{}, 0666},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.old);
    // Set explicitly, since the mode of a created file depends on the mask; each case has its own
    // mode, so one left from the case before would show.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(WriteGapList(path.c_str(), records, 2)) << c.what;
    EXPECT_EQ(ReadBytes(path), expected) << c.what;
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    // st_mode also holds the file type; 07777 keeps only the permission and special bits.
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
  }
}

// A new gap list gets every right the user's mask leaves, as any created file.
TEST(WriteGapListTest, ANewFileTakesTheUsersMask) {
  TempDir dir;
  const GapRecord records[] = {{7, 9}};
  // The mask belongs to the whole process, so it is put back before the first ASSERT, which would
  // leave the test early on failure and pass a changed mask on to later tests.
  const mode_t saved = umask(0);
  const bool written = WriteGapList((dir / "open.gap").c_str(), records, 1);
  umask(027);
  const bool writtenMasked = WriteGapList((dir / "masked.gap").c_str(), records, 1);
  umask(saved);
  ASSERT_TRUE(written);
  ASSERT_TRUE(writtenMasked);
  struct stat info {};
  ASSERT_EQ(stat((dir / "open.gap").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  ASSERT_EQ(stat((dir / "masked.gap").c_str(), &info), 0);
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(WriteGapListTest, FailsWhenTheFileCannotBeCreated) {
  TempDir dir;
  const GapRecord records[] = {{7, 9}};
  EXPECT_FALSE(WriteGapList((dir / "missing/a.gap").c_str(), records, 1));
  EXPECT_FALSE(FileExists(dir / "missing"));
}

}  // namespace

}  // namespace hush
