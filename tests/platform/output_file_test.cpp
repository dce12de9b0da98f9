// Safe writes: a file shows under its name only when committed, never
// replaces one without being told to, and leaves nothing behind on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const Bytes kHello = {'h', 'e', 'l', 'l', 'o'};

TEST(SplitOutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempDir dir;
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "a.wav", error)) << error;
  ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
  const std::vector<std::string> during = Names(dir.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".a.wav.", 0), 0u) << during[0];  // hidden, and not a .wav
  EXPECT_EQ(during[0].substr(during[0].size() - 4), ".tmp");
  EXPECT_FALSE(PathExists(dir / "a.wav"));
  ASSERT_TRUE(out.Commit(dir / "a.wav", false, error)) << error;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(ReadBytes(dir / "a.wav"), kHello);
  EXPECT_TRUE(out.TemporaryPath().empty());
}

TEST(SplitOutputFile, GetsTheUsualPermissions) {
  TempDir dir;
  const mode_t old = umask(022);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "a.wav", error)) << error;
  ASSERT_TRUE(out.Commit(dir / "a.wav", false, error)) << error;
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat((dir / "a.wav").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(SplitOutputFile, NeverReplacesWithoutBeingTold) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir / "a.wav", old);
  ASSERT_EQ(symlink("nowhere", (dir / "link.wav").c_str()), 0);
  for (const char* target : {"a.wav", "link.wav"}) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Create(dir.path(), target, error)) << error;
    ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
    EXPECT_FALSE(out.Commit(dir / target, false, error)) << target;
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  }
  EXPECT_EQ(ReadBytes(dir / "a.wav"), old);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.wav", "link.wav"}));  // temporaries gone

  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "a.wav", error)) << error;
  ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
  ASSERT_TRUE(out.Commit(dir / "a.wav", true, error)) << error;
  EXPECT_EQ(ReadBytes(dir / "a.wav"), kHello);
}

TEST(SplitOutputFile, AnUncommittedFileIsRemoved) {
  TempDir dir;
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Create(dir.path(), "a.wav", error)) << error;
    ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
  }
  OutputFile discarded;
  std::string error;
  ASSERT_TRUE(discarded.Create(dir.path(), "b.wav", error)) << error;
  discarded.Discard();
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(SplitOutputFile, TemporaryNamesNeverCollide) {
  TempDir dir;
  std::vector<OutputFile> files(50);
  std::string error;
  for (OutputFile& f : files) ASSERT_TRUE(f.Create(dir.path(), "a.wav", error)) << error;
  EXPECT_EQ(Names(dir.path()).size(), files.size());
}

TEST(SplitOutputFile, AppendsExactlyTheRangeAskedFor) {
  TempDir dir;
  Bytes source;
  for (int i = 0; i < 4 * (1 << 20) + 17; ++i) source.push_back(static_cast<unsigned char>(i * 31 + i / 256));
  // A source on the same file system is copied inside the kernel; one on
  // another (tmpfs) goes through the buffer.
  std::vector<std::string> sources = {dir / "source"};
  std::unique_ptr<TempDir> elsewhere;
  if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
    setenv("TMPDIR", "/dev/shm", 1);
    elsewhere.reset(new TempDir);
    unsetenv("TMPDIR");
    sources.push_back(*elsewhere / "source");
  }
  for (const std::string& path : sources) {
    WriteBytes(path, source);
    const uint64_t from = 1234567, length = 2 * (1 << 20) + 5;
    OutputFile out;
    std::string error;
    uint64_t last = 0;
    ASSERT_TRUE(out.Create(dir.path(), "a", error)) << error;
    ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
    ASSERT_TRUE(out.AppendRange(path, from, length, [&](uint64_t done) { last = done; }, error)) << error;
    ASSERT_TRUE(out.Commit(dir / "a", true, error)) << error;
    Bytes expected = kHello;
    expected.insert(expected.end(), source.begin() + from, source.begin() + from + length);
    EXPECT_EQ(ReadBytes(dir / "a"), expected) << path;
    EXPECT_EQ(last, length) << path;
  }
}

TEST(SplitOutputFile, ASourceShorterThanTheRangeFails) {
  TempDir dir;
  WriteBytes(dir / "source", Bytes(100, 9));
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "a", error)) << error;
  EXPECT_FALSE(out.AppendRange(dir / "source", 50, 51, nullptr, error));
  EXPECT_NE(error.find("ended before"), std::string::npos) << error;
  EXPECT_FALSE(out.AppendRange(dir / "missing", 0, 1, nullptr, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(SplitOutputFile, CreatesDirectoriesWithTheirParents) {
  TempDir dir;
  std::string error;
  EXPECT_TRUE(CreateDirectories(dir / "a/b/c", error)) << error;
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(CreateDirectories(dir / "a/b/", error)) << error;  // exists already
  WriteBytes(dir / "file", kHello);
  EXPECT_FALSE(CreateDirectories(dir / "file", error));
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
  EXPECT_FALSE(CreateDirectories(dir / "file/sub", error));
  std::string none;
  OutputFile out;
  EXPECT_FALSE(out.Create(dir / "missing", "a.wav", none));
  EXPECT_NE(none.find("missing"), std::string::npos) << none;
}

TEST(SplitOutputFile, TellsWhetherANameIsTaken) {
  TempDir dir;
  WriteBytes(dir / "file", kHello);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(PathExists(dir / "file"));
  EXPECT_TRUE(PathExists(dir.path()));
  EXPECT_TRUE(PathExists(dir / "dangling"));
  EXPECT_FALSE(PathExists(dir / "missing"));
}

}  // namespace

}  // namespace hush
