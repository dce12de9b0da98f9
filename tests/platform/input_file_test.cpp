// Why an input cannot be opened, in the words the messages use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

// Opens paths of many kinds with InputFile and compares the outcome and the exact reason,
// following links to what they lead to. The table runs both forms of Open, with and without a
// reason, and they must agree on each path. Missing read rights have a test of their own, since
// they need a changed mode and a user other than root.
TEST(InputFileOpen, SaysWhyAPathCannotBeRead) {
  TempDir dir;
  ASSERT_TRUE(PlantOneOfEachKind(dir.path()));
  // A FIFO must be refused without waiting for a writer, since a plain blocking open for reading
  // would hang the test here. The long name has 304 characters, above the usual limit of 255 for
  // one path component.
  const struct {
    const char* what;
    std::string path;
    bool opens;
    std::string reason;
  } cases[] = {
      {"a regular file", dir / "file.wav", true, ""},
      {"a link to one", dir / "to-file", true, ""},
      {"missing", dir / "missing.wav", false, "no such file or directory"},
      {"a dangling link", dir / "dangling", false, "no such file or directory"},
      {"a directory", dir / "sub", false, "is a directory"},
      {"a link to one", dir / "to-sub", false, "is a directory"},
      {"a FIFO", dir / "fifo", false, "not a regular file"},
      {"a character device", "/dev/null", false, "not a regular file"},
      {"a loop of links", dir / "loop", false, "a loop of symbolic links"},
      {"a name past the system's limit", dir / (std::string(300, 'n') + ".wav"), false, "name too long"},
      {"below a file", dir / "file.wav/take.wav", false, "a part of the path is not a directory"},
  };
  for (const auto& c : cases) {
    InputFile file;
    std::string reason;
    EXPECT_EQ(file.Open(c.path, reason), c.opens) << c.what;
    // For a path that opens, the content of the reason is not checked.
    if (!c.opens) {
      EXPECT_EQ(reason, c.reason) << c.what;
    }
    InputFile plain;
    EXPECT_EQ(plain.Open(c.path), c.opens) << c.what << ": the same without a reason";
  }
  // The constant must stay equal to the text Open gives for a missing path.
  EXPECT_EQ(std::string(kNoSuchFile), "no such file or directory");
}

TEST(InputFileOpen, SaysPermissionDeniedForAFileWithoutReadRights) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode; the end-to-end case runs as nobody";
  TempDir dir;
  WriteBytes(dir / "locked.wav", Bytes{'R'});
  ASSERT_EQ(chmod((dir / "locked.wav").c_str(), 0), 0);
  InputFile file;
  std::string reason;
  EXPECT_FALSE(file.Open(dir / "locked.wav", reason));
  EXPECT_EQ(reason, "permission denied");
}

}  // namespace

}  // namespace hush
