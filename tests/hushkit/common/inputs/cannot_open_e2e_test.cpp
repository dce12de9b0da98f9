// "cannot open" says why, for every command that reads a recording or a gap
// list: the real binary on paths that name a directory, a FIFO, a device, a
// loop of links, a name past the system's limit, or a file without rights.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// A gap list of one record, 250 to 750 ms, inside take.wav: an empty one
// would add a warning of its own.
const Bytes kOneGap = {0xFA, 0, 0, 0, 0xEE, 0x02, 0, 0};

class CannotOpen : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    Put("take.wav", Mono16(8000, 8000, {{2000, 6000, 0}}));
    MakeDirectory("folder");
  }

  // Each command that reads `path` as a recording, with the message it
  // gives: `hushkit: PATH: cannot open: REASON`, and status 1.
  void ExpectEveryCommandSays(const std::string& path, const std::string& reason, const RunOptions* as = nullptr) {
    const std::vector<std::vector<std::string>> commands = {
        {"gaps", path},
        {"levels", path},
        {"split", "-o", "out", path},
        {"plot", "-o", "out.svg", path},
        {"show", "--wav", path, "take.gap"},
    };
    for (const auto& args : commands) {
      const RunResult r = as == nullptr ? Kit(args) : Run(args, *as);
      const std::string what = args[0] + " " + path;
      EXPECT_EQ(r.status, 1) << what << ": " << r.err;
      EXPECT_EQ(r.err, Lines("hushkit: " + path + ": cannot open: " + reason + "\n")) << what;
    }
  }

  RunResult Run(const std::vector<std::string>& args, const RunOptions& given) const {
    std::vector<std::string> words = Tool().launcher;
    words.push_back(Tool().binary);
    words.insert(words.end(), args.begin(), args.end());
    RunOptions options = given;
    options.workingDirectory = work;
    return RunProgram(words, options);
  }
};

TEST_F(CannotOpen, ADirectoryGivenAsARecording) {
  Put("take.gap", kOneGap);
  // gaps and levels take a directory for the .wav files in it.
  for (const char* command : {"split", "plot"}) {
    const RunResult r = Kit({command, "folder"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, Lines("hushkit: folder: cannot open: is a directory\n")) << command;
  }
  const RunResult show = Kit({"show", "--wav", "folder", "take.gap"});
  EXPECT_EQ(show.status, 1);
  EXPECT_EQ(show.err, Lines("hushkit: folder: cannot open: is a directory\n"));
  const RunResult gapList = Kit({"show", "folder"});
  EXPECT_EQ(gapList.status, 1);
  EXPECT_EQ(gapList.err, Lines("hushkit: folder: cannot open the gap list: is a directory\n"));
}

TEST_F(CannotOpen, ANameTooLong) {
  Put("take.gap", kOneGap);
  ExpectEveryCommandSays(std::string(300, 'n') + ".wav", "name too long");
}

TEST_F(CannotOpen, AFifoADeviceAndStandardInputAreNotRegularFiles) {
  SKIP_ON_WINDOWS("no FIFOs or /dev under Windows");
  Put("take.gap", kOneGap);
  ASSERT_EQ(mkfifo((work + "/fifo.wav").c_str(), 0644), 0);
  ExpectEveryCommandSays("fifo.wav", "not a regular file");
  ExpectEveryCommandSays("/dev/null", "not a regular file");
  // The tool runner gives the tool /dev/null as standard input.
  ExpectEveryCommandSays("/dev/stdin", "not a regular file");
}

TEST_F(CannotOpen, ALoopOfSymbolicLinks) {
  SKIP_ON_WINDOWS("the links are POSIX ones");
  Put("take.gap", kOneGap);
  ASSERT_EQ(symlink("b.wav", (work + "/a.wav").c_str()), 0);
  ASSERT_EQ(symlink("a.wav", (work + "/b.wav").c_str()), 0);
  ExpectEveryCommandSays("a.wav", "a loop of symbolic links");
}

TEST_F(CannotOpen, AFileWithoutReadRights) {
  SKIP_ON_WINDOWS("file modes are POSIX ones, and wine would run as another user");
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as nobody so that the file's mode holds";
  Put("take.gap", kOneGap);
  Put("locked.wav", Mono16(8000, 800, {}));
  ASSERT_EQ(chmod((work + "/locked.wav").c_str(), 0), 0);
  Put("locked.gap", Bytes{});
  ASSERT_EQ(chmod((work + "/locked.gap").c_str(), 0), 0);
  // nobody may enter the working directory and write there, but not read the file.
  ASSERT_EQ(chmod(work.c_str(), 0777), 0);
  RunOptions nobody;
  nobody.asNobody = true;
  ExpectEveryCommandSays("locked.wav", "permission denied", &nobody);
  const RunResult gapList = Run({"show", "--wav", "take.wav", "locked.gap"}, nobody);
  EXPECT_EQ(gapList.status, 1);
  EXPECT_EQ(gapList.err, Lines("hushkit: locked.gap: cannot open the gap list: permission denied\n"));
}

// The case above from a build that nobody cannot reach, as in a clone made
// in a private directory: the runner starts a copy of the tool.
TEST_F(CannotOpen, ARunAsNobodyStartsAToolInAPrivateDirectory) {
  SKIP_ON_WINDOWS("wine would run as another user");
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as nobody";
  const TempDir hidden;  // 0700, root's
  const std::string tool = hidden / "hushkit";
  fs::copy_file(Tool().binary, tool);
  RunOptions nobody;
  nobody.asNobody = true;
  nobody.workingDirectory = "/";
  const RunResult r = RunProgram({tool, "--version"}, nobody);
  EXPECT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("hushkit ", 0), 0u) << r.out;
}

}  // namespace

}  // namespace hush
