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
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// Takes OutputFile through its life: Create makes a temporary file in the target directory, Write
// and AppendRange fill it, and Commit gives it its final name, while Discard or the destructor
// removes it. CheckOutputName judges a name beforehand, and Commit refuses kept files and special
// files again by itself, comparing files by FileIdentity and not by name. Names lists a directory
// in sorted order, hidden entries included, so a leftover temporary file shows up in the
// comparisons.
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
  // Until the commit the directory holds just the temporary file, named ".a.wav." plus a varying
  // part plus ".tmp".
  const std::vector<std::string> during = Names(dir.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".a.wav.", 0), 0u) << during[0];  // hidden, and not a .wav
  EXPECT_EQ(during[0].substr(during[0].size() - 4), ".tmp");
  EXPECT_FALSE(PathExists(dir / "a.wav"));
  ASSERT_TRUE(out.Commit(dir / "a.wav", false, error)) << error;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(ReadBytes(dir / "a.wav"), kHello);
  // An empty path after the commit means there is no temporary file left for the destructor to
  // remove.
  EXPECT_TRUE(out.TemporaryPath().empty());
}

TEST(SplitOutputFile, GetsTheUsualPermissions) {
  TempDir dir;
  // The umask is fixed so the result does not depend on who runs the test: 0666 without the bits
  // of 022 gives 0644. A file left with the private mode 0600 would fail here.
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
  // The link leads nowhere, so a check that follows links would take the name for free. The commit
  // has to see the link itself.
  ASSERT_EQ(symlink("nowhere", (dir / "link.wav").c_str()), 0);
  for (const char* target : {"a.wav", "link.wav"}) {
    // Declared inside the loop so that each refused file is destroyed before the directory is
    // listed below.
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
  // All fifty stay open at once for the same final name, so each needs a temporary name of its
  // own. A shared one would make the count smaller than 50.
  std::vector<OutputFile> files(50);
  std::string error;
  for (OutputFile& f : files) ASSERT_TRUE(f.Create(dir.path(), "a.wav", error)) << error;
  EXPECT_EQ(Names(dir.path()).size(), files.size());
}

TEST(SplitOutputFile, AppendsExactlyTheRangeAskedFor) {
  TempDir dir;
  Bytes source;
  // Multiplying by 31 alone would repeat every 256 bytes. Adding i / 256 shifts the pattern from
  // block to block, so a copy that starts a multiple of 256 bytes off, up to 64 KiB, is noticed.
  for (int i = 0; i < 4 * (1 << 20) + 17; ++i) source.push_back(static_cast<unsigned char>(i * 31 + i / 256));
  // A source on the same file system is copied inside the kernel; one on
  // another (tmpfs) goes through the buffer.
  std::vector<std::string> sources = {dir / "source"};
  // Held by pointer because it is made only where /dev/shm can be written, yet must outlive this
  // block for the copies below.
  std::unique_ptr<TempDir> elsewhere;
  if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
    setenv("TMPDIR", "/dev/shm", 1);
    elsewhere.reset(new TempDir);
    unsetenv("TMPDIR");
    sources.push_back(*elsewhere / "source");
  }
  for (const std::string& path : sources) {
    WriteBytes(path, source);
    // The range ends at 1234567 + 2097157 = 3331724, well inside the 4194321 bytes of the source,
    // so bytes before and after it must both stay out of the output.
    const uint64_t from = 1234567, length = 2 * (1 << 20) + 5;
    OutputFile out;
    std::string error;
    uint64_t last = 0;
    ASSERT_TRUE(out.Create(dir.path(), "a", error)) << error;
    ASSERT_TRUE(out.Write(kHello.data(), kHello.size(), error)) << error;
    // The append has to continue after the five bytes already written. The callback receives a
    // running total, not the size of each step, so its last value equals the length.
    ASSERT_TRUE(out.AppendRange(path, from, length, [&](uint64_t done) { last = done; }, error)) << error;
    // Replacing is allowed because the second source commits to the same name as the first.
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
  // The range ends at 50 + 51 = 101, one byte past the 100 in the source. An empty callback is
  // accepted when no progress is wanted.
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
  // Create does not make a missing directory; the caller has to call CreateDirectories first. The
  // error names the path.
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

TEST(OutputName, IsRefusedForAnInputAnythingButARegularFileOrAnExistingNameUnasked) {
  TempDir dir;
  const std::string d = dir.path();
  WriteBytes(d + "/input.wav", kHello);
  WriteBytes(d + "/other.svg", kHello);
  // A hard link is a second name for the same file, so it has the input's identity under a name
  // that looks unrelated.
  ASSERT_EQ(link((d + "/input.wav").c_str(), (d + "/hard.wav").c_str()), 0);
  fs::create_symlink("input.wav", d + "/link.svg");
  fs::create_symlink("nowhere", d + "/dangling.svg");
  fs::create_directory(d + "/dir.svg");
  ASSERT_EQ(mkfifo((d + "/fifo.svg").c_str(), 0644), 0);
  FileIdentity input;
  ASSERT_TRUE(IdentityOf(d + "/input.wav", input));
  FileIdentity viaLink;
  ASSERT_TRUE(IdentityOf(d + "/link.svg", viaLink));
  EXPECT_EQ(viaLink, input) << "IdentityOf follows links";
  const std::vector<FileIdentity> kept = {input};
  const struct {
    const char* name;
    bool replace;
    NameRefusal expected;
    const char* reason;
  } cases[] = {
      {"missing.svg", false, NameRefusal::kNone, ""},
      {"missing.svg", true, NameRefusal::kNone, ""},
      {"other.svg", false, NameRefusal::kExists, "already exists; --force replaces it"},
      {"other.svg", true, NameRefusal::kNone, ""},
      {"input.wav", true, NameRefusal::kKept, "is an input of this run; an output never replaces an input, even with --force"},
      {"input.wav", false, NameRefusal::kKept, "is an input of this run; an output never replaces an input, even with --force"},
      {"hard.wav", true, NameRefusal::kKept, "is an input of this run; an output never replaces an input, even with --force"},
      {"link.svg", true, NameRefusal::kNone, ""},  // the link is replaced, not what it points to
      {"dangling.svg", true, NameRefusal::kNone, ""},
      {"dangling.svg", false, NameRefusal::kExists, "already exists; --force replaces it"},
      {"dir.svg", true, NameRefusal::kNotRegular, "is a directory, not a regular file; --force replaces only regular files"},
      {"fifo.svg", true, NameRefusal::kNotRegular, "is a FIFO, not a regular file; --force replaces only regular files"},
      {"fifo.svg", false, NameRefusal::kNotRegular, "is a FIFO, not a regular file; --force replaces only regular files"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(CheckOutputName(d + "/" + c.name, c.replace, kept, reason), c.expected) << c.name << " " << c.replace;
    EXPECT_EQ(reason, c.reason) << c.name << " " << c.replace;
  }
}

TEST(OutputName, ACommitNeverReplacesAKeptFileOrAFifoEvenWhenToldTo) {
  TempDir dir;
  const std::string d = dir.path();
  WriteBytes(d + "/input.wav", kHello);
  ASSERT_EQ(mkfifo((d + "/fifo.svg").c_str(), 0644), 0);
  FileIdentity input;
  ASSERT_TRUE(IdentityOf(d + "/input.wav", input));
  for (const char* name : {"input.wav", "fifo.svg"}) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Create(d, name, error)) << error;
    // Writes just "he", so the input would differ from "hello" if the commit had replaced it.
    ASSERT_TRUE(out.Write(kHello.data(), 2, error)) << error;
    // Only the input is in the kept list; the FIFO must be refused for its kind alone.
    EXPECT_FALSE(out.Commit(d + "/" + name, true, error, {input})) << name;
    EXPECT_NE(error.find(d + "/" + name + " is "), std::string::npos) << error;
  }
  EXPECT_EQ(ReadBytes(d + "/input.wav"), kHello);
  struct stat info {};
  // Looks at the name without opening it, since opening a FIFO to read could block.
  ASSERT_EQ(lstat((d + "/fifo.svg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Names(d), (std::vector<std::string>{"fifo.svg", "input.wav"})) << "no temporary file is left";
}

TEST(OutputName, ACommittedFileKeepsTheIdentityItWasCreatedWith) {
  TempDir dir;
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "a.wav", error)) << error;
  const FileIdentity created = out.Identity();
  ASSERT_TRUE(out.Commit(dir / "a.wav", false, error)) << error;
  FileIdentity named;
  ASSERT_TRUE(IdentityOf(dir / "a.wav", named));
  // Equal identities mean the commit names the very file that was created and does not copy it
  // into a new one.
  EXPECT_EQ(named, created);
}

TEST(OpenInput, CopiesFromTheFileItOpenedAfterItsNameIsTaken) {
  TempDir dir;
  const std::string d = dir.path();
  WriteBytes(d + "/source", Bytes{'o', 'l', 'd', '!'});
  InputFile source;
  ASSERT_TRUE(source.Open(d + "/source"));
  FileIdentity opened;
  ASSERT_TRUE(source.Identity(opened));
  // Saved anew under the same name: a rename over it.
  WriteBytes(d + "/saved", Bytes{'n', 'e', 'w', '!', '!'});
  // The rename gives the name to another file, while the open InputFile still holds the old one.
  // Size, identity and copied bytes must therefore come from the open file and not from its path.
  fs::rename(d + "/saved", d + "/source");
  FileIdentity now;
  ASSERT_TRUE(IdentityOf(d + "/source", now));
  EXPECT_FALSE(now == opened);
  uint64_t size = 0;
  ASSERT_TRUE(source.CurrentSize(size));
  EXPECT_EQ(size, 4u);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(d, "copy", error)) << error;
  ASSERT_TRUE(out.AppendRange(source, 0, 4, nullptr, error)) << error;
  ASSERT_TRUE(out.Commit(d + "/copy", false, error)) << error;
  EXPECT_EQ(ReadBytes(d + "/copy"), (Bytes{'o', 'l', 'd', '!'}));
  OutputFile past;
  ASSERT_TRUE(past.Create(d, "past", error)) << error;
  // Bytes 2 to 5 would fit in the new five-byte file but pass the end of the old four-byte one, so
  // success here would mean the path had been opened again.
  EXPECT_FALSE(past.AppendRange(source, 2, 3, nullptr, error)) << "the opened file holds 4 bytes";
  EXPECT_EQ(error, "the input ended before the bytes it was parsed with");
}

}  // namespace

}  // namespace hush
