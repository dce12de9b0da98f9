// The directory listing and the look at one name: each entry as itself (a
// link not followed) and as what it leads to, each name as what it leads
// to, and the system's reason when a directory cannot be listed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

// Looks at one planted tree in two ways: ListDirectory reports for an entry both its own kind and
// the kind it leads to, while KindOfPath reports just the second. The fixture plants the tree
// before each test, and the tests compare kinds as words from KindName, so a failure prints
// readable text instead of enum numbers. The switch has no default, which lets a compiler warn
// when a new kind is not handled.
const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "missing";
    case FileKind::kRegularFile: return "file";
    case FileKind::kDirectory: return "directory";
    case FileKind::kSymbolicLink: return "link";
    case FileKind::kOther: return "other";
    case FileKind::kUnknown: return "unknown";
  }
  return "?";
}

// The test framework builds a new fixture for each test, so each gets its own directory and a
// changed mode or entry cannot reach the next one. A failed ASSERT in SetUp keeps the test body
// from running on a half-planted tree.
class DirectoryListing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PlantOneOfEachKind(root.path())); }

  TempDir root;
};

TEST_F(DirectoryListing, GivesEachEntryWithItsOwnKind) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(ListDirectory(root.path(), entries, error)) << error;
  std::vector<std::string> got;
  for (const DirectoryEntry& entry : entries)
    got.push_back(entry.name + ": " + KindName(entry.kind) + " to " + KindName(entry.leadsTo));
  // Sorted, so the order in which the system returns entries does not matter. The whole list is
  // compared, so an extra entry such as "." or ".." would fail too.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> expected = {
      ".hidden: file to file",       "dangling: link to missing", "fifo: other to other",
      "file.wav: file to file",      "loop: link to unknown",     "sub: directory to directory",
      "to-file: link to file",       "to-sub: link to directory"};
  EXPECT_EQ(got, expected);
}

TEST_F(DirectoryListing, KindOfPathFollowsLinks) {
  // A path that runs through a regular file, "file.wav/x", counts as missing, while a loop of
  // links is unknown: its end can never be reached, so nothing can be said about it.
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"file.wav", "file"},   {"sub", "directory"},  {"fifo", "other"},        {"to-file", "file"},
      {"to-sub", "directory"}, {"dangling", "missing"}, {"absent", "missing"}, {"file.wav/x", "missing"},
      {"loop", "unknown"},     {"sub/", "directory"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KindName(KindOfPath(root / c.name)), c.kind) << c.name;
  EXPECT_STREQ(KindName(KindOfPath("")), "missing");
}

TEST_F(DirectoryListing, SaysWhyADirectoryCannotBeListed) {
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {root / "absent", "No such file or directory"},
      {root / "file.wav", "Not a directory"},
      {root / "dangling", "No such file or directory"},
  };
  for (const auto& c : cases) {
    // Starts with a stale entry so that the check for an empty list shows a failed listing clears
    // what the caller passed in.
    std::vector<DirectoryEntry> entries{{"stale", FileKind::kOther, FileKind::kOther}};
    std::string error;
    EXPECT_FALSE(ListDirectory(c.path, entries, error)) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
    EXPECT_TRUE(entries.empty()) << c.path;
  }
}

TEST_F(DirectoryListing, SaysWhenADirectoryMayNotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every directory whatever its mode";
  ASSERT_EQ(chmod((root / "sub").c_str(), 0), 0);
  std::vector<DirectoryEntry> entries;
  std::string error;
  EXPECT_FALSE(ListDirectory(root / "sub", entries, error));
  // The mode is restored before the last check, so the directory can be opened again when the tree
  // is cleaned up. The EXPECT above does not stop the test, so this runs even if the listing
  // succeeds.
  chmod((root / "sub").c_str(), 0755);
  EXPECT_EQ(error, "Permission denied");
}

}  // namespace

}  // namespace hush
