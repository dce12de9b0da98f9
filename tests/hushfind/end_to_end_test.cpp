// The real binary in a temporary directory: stdout bytes, exit status, and
// every file the run leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/e2e_fixture.h"

namespace hush {

namespace {

const Bytes kThreeGaps = GapListBytes({{10, 110}, {120, 161}, {171, 239}});

// Root reads and writes every file regardless of its mode, so as root the
// tool runs as nobody; any other user already lacks the rights.
RunOptions WithoutRootsRights() {
  RunOptions options;
  options.asNobody = geteuid() == 0;
  return options;
}

TEST_F(EndToEnd, NoArgumentsPrintsOnlyTheUsage) {
  Put("take1.wav", ThreeGapTake());
  const auto before = Files();
  const RunResult r = Run({});
  EXPECT_EQ(r.out, Usage());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Files(), before);
}

// Guards a search with a missing pattern: options alone show the usage once.
TEST_F(EndToEnd, OptionsWithoutAPatternSearchNothing) {
  Put("take1.wav", ThreeGapTake());
  const auto before = Files();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t500"}, {"-h"}, {"-t5", "-s5"}, {"-h", "-s5"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.out, Usage()) << args[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(EndToEnd, ScansTheToolsOwnDirectoryAndNeverTheWorkingOne) {
  Put("take1.wav", ThreeGapTake());
  Put("loud.wav", LoudTake());
  Put("notes.txt", ThreeGapTake());
  const auto elsewhere = Snapshot(workDir);
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("take1.gap", 3));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::map<std::string, Bytes> expected{
      {"take1.wav", ThreeGapTake()}, {"loud.wav", LoudTake()}, {"notes.txt", ThreeGapTake()}, {"take1.gap", kThreeGaps}};
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(Snapshot(workDir), elsewhere);
}

TEST_F(EndToEnd, OptionsSetTheThresholds) {
  Put("take1.wav", ThreeGapTake());
  const RunResult r = Run({"-t500", "-s4000", "take1.wav"});
  EXPECT_EQ(r.out, Line("take1.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/take1.gap"), GapListBytes({{10, 110}}));
  // The same two options in the other order.
  EXPECT_EQ(Run({"-s4000", "-t500", "take1.wav"}).out, Line("take1.gap", 1));
}

// hushfind reads nothing it could complain about: a pinned sample search it
// cannot have is the automatic choice, and the run is the same.
TEST_F(EndToEnd, AnUnusableSampleSearchIsTheAutomaticChoiceSilently) {
  Put("take1.wav", ThreeGapTake());
  for (const char* value : {"avx512", "AVX2", "auto"}) {
    RunOptions options;
    options.sampleSearch = value;
    const RunResult r = Run({"*.wav"}, options);
    EXPECT_EQ(r.out, Line("take1.gap", 3)) << value;
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.err, "") << value;
    EXPECT_EQ(ReadBytes(toolDir + "/take1.gap"), kThreeGaps) << value;
  }
}

TEST_F(EndToEnd, HelpPrintsTheUsageAndRuns) {
  Put("take1.wav", ThreeGapTake());
  const RunResult r = Run({"-h", "*.wav"});
  EXPECT_EQ(r.out, Usage() + Line("take1.gap", 3));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, ReportsFilesInNameOrderAndSkipsThoseWithoutGaps) {
  Put("c.wav", OneGapTake());
  Put("a.wav", ThreeGapTake());
  Put("b.wav", LoudTake());
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("a.gap", 3) + Line("c.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/c.gap"), GapListBytes({{1, 1002}}));
  EXPECT_FALSE(FileExists(toolDir + "/b.gap"));
}

TEST_F(EndToEnd, NamesTheGapListFromTheFirstDotOfTheName) {
  Put("take.1.wav", ThreeGapTake());
  Put("take.b.wav", ThreeGapTake());
  Put("take.wav", OneGapTake());
  // The three share take.gap; take.wav comes last in name order.
  RunResult r = Run({"take*"});
  EXPECT_EQ(r.out, Line("take.gap", 3) + Line("take.gap", 3) + Line("take.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/take.gap"), GapListBytes({{1, 1002}}));

  // Guards an input without a dot being overwritten by its own gap list.
  Put("noext", OneGapTake());
  r = Run({"noext"});
  EXPECT_EQ(r.out, Line("noext.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/noext"), OneGapTake());
  EXPECT_EQ(ReadBytes(toolDir + "/noext.gap"), GapListBytes({{1, 1002}}));
}

TEST_F(EndToEnd, AnInputNamedLikeItsGapListIsLeftAlone) {
  Put("old.gap", OneGapTake());
  const RunResult r = Run({"*.gap"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(toolDir + "/old.gap"), OneGapTake());
}

// Guards a dot in a directory name sending the gap list out of its directory.
TEST_F(EndToEnd, ADotInTheToolsDirectoryKeepsTheGapListBesideItsInput) {
  for (const std::string dirName : {".local", "my.tools"}) {
    const std::string dir = root / dirName;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    InstallTool(dir);
    WriteBytes(dir + "/take1.wav", ThreeGapTake());
    const auto rootBefore = Snapshot(root.path());
    const RunResult r = RunTool(dir, {"*.wav"}, RunOptions{workDir});
    EXPECT_EQ(r.out, ReportLine(dir + "/take1.gap", 3)) << dirName;
    EXPECT_EQ(ReadBytes(dir + "/take1.gap"), kThreeGaps) << dirName;
    auto rootAfter = Snapshot(root.path());
    rootAfter.erase(dirName + "/take1.gap");
    EXPECT_EQ(rootAfter, rootBefore) << dirName;
  }
}

// Guards opening a match from the wrong directory.
TEST_F(EndToEnd, APatternWithADirectoryPartReadsAndWritesThere) {
  ASSERT_EQ(mkdir((toolDir + "/sub").c_str(), 0755), 0);
  Put("sub/x.wav", ThreeGapTake());
  Put("x.wav", OneGapTake());
  std::vector<std::string> patterns{"sub/*.wav"};
  if (Tool().windows) patterns.push_back("sub\\*.wav");
  for (const std::string& pattern : patterns) {
    const RunResult r = Run({pattern});
    EXPECT_EQ(r.out, Line("sub/x.gap", 3)) << pattern;
    EXPECT_EQ(ReadBytes(toolDir + "/sub/x.gap"), kThreeGaps);
    EXPECT_FALSE(FileExists(toolDir + "/x.gap"));
  }
}

// Guards fixed-size path buffers: long paths work where the system takes
// them, and fail like an unreadable file where it does not (Windows' ANSI
// calls stop at 260 characters).
TEST_F(EndToEnd, LongPathsAndPatterns) {
  std::string deep;
  for (int level = 0; level < 12; ++level) {
    deep += (level ? "/" : "") + std::string(100, static_cast<char>('a' + level));
    ASSERT_EQ(mkdir((toolDir + "/" + deep).c_str(), 0755), 0);
  }
  const std::string name = std::string(200, 'n') + ".wav";
  Put(deep + "/" + name, OneGapTake());
  Put("short.wav", OneGapTake());
  const std::string gapName = std::string(200, 'n') + ".gap";
  RunResult r = Run({deep + "/*.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  if (Tool().windows) {
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(toolDir + "/" + deep + "/" + gapName));
  } else {
    EXPECT_EQ(r.out, Line(deep + "/" + gapName, 1));
    EXPECT_EQ(ReadBytes(toolDir + "/" + deep + "/" + gapName), GapListBytes({{1, 1002}}));
  }
  // A pattern far longer than any name matches nothing, and overflows nothing.
  r = Run({std::string(5000, '*') + "x" + std::string(5000, '?')});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// Guards a fixed buffer for the executable's own path: a tool whose path is
// longer than 256 characters still searches its own directory. The lengths
// sit around the first buffer each platform tries (256 and 260); on Windows
// they stop where the gap list's own path would reach 260 characters, which
// the ANSI calls refuse.
TEST_F(EndToEnd, ALongExecutablePathStillFindsItsDirectory) {
  const std::vector<size_t> lengths =
      Tool().windows ? std::vector<size_t>{257, 259, 260, 261, 262} : std::vector<size_t>{255, 256, 257, 300, 1000, 4000};
  for (const size_t length : lengths) {
    // The path as the tool sees it: "Z:\...\hushfind.exe" under wine.
    const size_t extra = Tool().windows ? 2 + 1 + ToolFileName().size() : 1 + ToolFileName().size();
    std::string dir = root / std::to_string(length);
    ASSERT_GT(length, dir.size() + extra + 1);
    // No step may leave room for a separator alone.
    if (length - extra - dir.size() == 1) dir += "x";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    while (dir.size() + extra < length) {
      const size_t left = length - extra - dir.size() - 1;  // a separator, then the name
      size_t name = std::min<size_t>(left, 200);
      if (left - name == 1) --name;
      dir += "/" + std::string(name, 'd');
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir.size();
    }
    ASSERT_EQ(AsToolPath(dir + "/" + ToolFileName()).size(), length);
    InstallTool(dir);
    WriteBytes(dir + "/take1.wav", ThreeGapTake());
    const RunResult r = RunTool(dir, {"*.wav"}, RunOptions{workDir});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.status, 1) << length;
    EXPECT_EQ(r.out, ReportLine(dir + "/take1.gap", 3)) << length;
    EXPECT_EQ(ReadBytes(dir + "/take1.gap"), kThreeGaps) << length;
  }
}

TEST_F(EndToEnd, WildcardsFollowThePlatform) {
  Put("a1.wav", OneGapTake());
  Put("a22.wav", OneGapTake());
  Put("B3.WAV", OneGapTake());
  Put(".hidden.wav", OneGapTake());
  EXPECT_EQ(Run({"a?.wav"}).out, Line("a1.gap", 1));
  EXPECT_EQ(Run({"[ab]*.wav"}).out, Tool().windows ? "" : Line("a1.gap", 1) + Line("a22.gap", 1));
  // Case-insensitive on Windows, where *.wav also finds B3.WAV (and .hidden.wav).
  const RunResult all = Run({"*.wav"});
  if (Tool().windows) {
    EXPECT_EQ(all.out, Line(".gap", 1) + Line("B3.gap", 1) + Line("a1.gap", 1) + Line("a22.gap", 1));
  } else {
    EXPECT_EQ(all.out, Line("a1.gap", 1) + Line("a22.gap", 1));
  }
}

// Guards the run stopping at the first match that cannot be read.
TEST_F(EndToEnd, MatchesThatCannotBeReadAreSkipped) {
  Put("a.wav", ThreeGapTake());
  ASSERT_EQ(mkdir((toolDir + "/b.wav").c_str(), 0755), 0);
  Put("c.wav", OneGapTake());
  if (!Tool().windows) {
    ASSERT_EQ(mkfifo((toolDir + "/b2.wav").c_str(), 0644), 0);  // opening it must not hang
  }
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("a.gap", 3) + Line("c.gap", 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists(toolDir + "/b.gap"));
  EXPECT_EQ(ReadBytes(toolDir + "/c.gap"), GapListBytes({{1, 1002}}));
}

// A FIFO where a gap list goes has no reader: opening it to write must not
// wait for one. That gap list is skipped like one that cannot be written.
TEST_F(EndToEnd, AFifoInPlaceOfAGapListIsSkipped) {
  SKIP_ON_WINDOWS("Windows has no FIFOs in the file system");
  Put("a.wav", OneGapTake());
  Put("b.wav", OneGapTake());
  ASSERT_EQ(mkfifo((toolDir + "/a.gap").c_str(), 0644), 0);
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("b.gap", 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(FileExists(toolDir + "/a.gap"));  // not ours to remove
  EXPECT_EQ(ReadBytes(toolDir + "/b.gap"), GapListBytes({{1, 1002}}));
}

TEST_F(EndToEnd, AnUnreadableInputIsSkipped) {
  SKIP_ON_WINDOWS("wine cannot run as another user in this prefix, and root reads every file");
  ASSERT_EQ(chmod(toolDir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  Put("a.wav", ThreeGapTake());
  Put("c.wav", OneGapTake());
  ASSERT_EQ(chmod((toolDir + "/a.wav").c_str(), 0), 0);
  const RunResult r = Run({"*.wav"}, WithoutRootsRights());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.out, Line("c.gap", 1));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileExists(toolDir + "/a.gap"));
}

TEST_F(EndToEnd, AReadOnlyGapListIsSkippedSilently) {
  SKIP_ON_WINDOWS("wine cannot run as another user in this prefix, and root writes every file");
  ASSERT_EQ(chmod(toolDir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  Put("a.wav", ThreeGapTake());
  Put("a.gap", Bytes{'o', 'l', 'd'});
  Put("c.wav", OneGapTake());
  ASSERT_EQ(chmod((toolDir + "/a.gap").c_str(), 0444), 0);
  const RunResult r = Run({"*.wav"}, WithoutRootsRights());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.out, Line("c.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/a.gap"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(toolDir + "/c.gap"), GapListBytes({{1, 1002}}));
}

// Guards root writing over a list that nobody may write: the mode, not the
// user's power to ignore it, decides. A list with any write bit is written.
TEST_F(EndToEnd, AGapListWithoutWriteBitsIsSkippedEvenForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whom the system lets write such a list; "
                                      "AReadOnlyGapListIsSkippedSilently covers everyone else";
  Put("a.wav", ThreeGapTake());
  const std::string gap = toolDir + "/a.gap";
  const Bytes old{'o', 'l', 'd'};
  const struct {
    mode_t mode;
    bool written;
  } cases[] = {
      {0444, false}, {0400, false}, {0000, false}, {0555, false},
      {0644, true},  {0200, true},  {0464, true},  {0446, true},
  };
  for (const auto& c : cases) {
    // Under wine too: it marks such a file read-only, which Windows lets
    // nobody write.
    const bool written = c.written;
    unlink(gap.c_str());
    WriteBytes(gap, old);
    ASSERT_EQ(chmod(gap.c_str(), c.mode), 0);
    const RunResult r = Run({"a.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, written ? Line("a.gap", 3) : "") << std::oct << c.mode;
    EXPECT_EQ(ReadBytes(gap), written ? kThreeGaps : old) << std::oct << c.mode;
    struct stat after {};
    ASSERT_EQ(stat(gap.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
  }
}

// Guards a planted link sending the write out of the input's directory.
TEST_F(EndToEnd, AGapListThatIsASymbolicLinkIsNotWrittenThrough) {
  SKIP_ON_WINDOWS("the Windows build writes through links as the system does");
  WriteBytes(workDir + "/victim", Bytes{'k', 'e', 'e', 'p'});
  Put("a.wav", ThreeGapTake());
  Put("c.wav", OneGapTake());
  ASSERT_EQ(symlink((workDir + "/victim").c_str(), (toolDir + "/a.gap").c_str()), 0);
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("c.gap", 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadBytes(workDir + "/victim"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadBytes(toolDir + "/c.gap"), GapListBytes({{1, 1002}}));
}

TEST_F(EndToEnd, OldGapListsAreCutOrLeftAlone) {
  Put("take1.wav", ThreeGapTake());
  Put("take1.gap", Bytes(100, 0xEE));
  Put("loud.wav", LoudTake());
  Put("loud.gap", Bytes{'o', 'l', 'd'});
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, Line("take1.gap", 3));
  EXPECT_EQ(ReadBytes(toolDir + "/take1.gap"), kThreeGaps);
  EXPECT_EQ(ReadBytes(toolDir + "/loud.gap"), (Bytes{'o', 'l', 'd'}));
}

// Guards a gap list replaced by a new file, or left with old bytes behind
// the new records.
TEST_F(EndToEnd, AnExistingGapListIsRewrittenInPlace) {
  Put("take1.wav", ThreeGapTake());
  const std::string gap = toolDir + "/take1.gap";
  const struct {
    const char* what;
    Bytes old;
  } cases[] = {
      {"a full table before", Bytes(8192, 0xEE)},
      {"as long before", Bytes(24, 0xEE)},
      {"shorter before", Bytes{'o', 'l', 'd'}},
  };
  for (const auto& c : cases) {
    WriteBytes(gap, c.old);
    ASSERT_EQ(chmod(gap.c_str(), 0604), 0);
    struct stat before {};
    ASSERT_EQ(stat(gap.c_str(), &before), 0);
    const RunResult r = Run({"take1.wav"});
    EXPECT_EQ(r.out, Line("take1.gap", 3)) << c.what;
    EXPECT_EQ(ReadBytes(gap), kThreeGaps) << c.what;
    struct stat after {};
    ASSERT_EQ(stat(gap.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode & 07777, 0604u) << c.what;
  }
}

// Guards the rewrite in place losing a rule of fopen on Windows, where an
// existing hidden file cannot be opened for writing: such a gap list is
// skipped silently. Wine shows a name with a leading dot as hidden; on other
// systems the dot hides nothing from the tool.
TEST_F(EndToEnd, AHiddenGapListIsSkippedOnWindows) {
  Put(".take.wav", OneGapTake());
  Put(".gap", Bytes{'o', 'l', 'd'});
  const RunResult r = Run({".take.wav"});
  EXPECT_EQ(r.status, 1);
  if (Tool().windows) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBytes(toolDir + "/.gap"), (Bytes{'o', 'l', 'd'}));
  } else {
    EXPECT_EQ(r.out, Line(".gap", 1));
    EXPECT_EQ(ReadBytes(toolDir + "/.gap"), GapListBytes({{1, 1002}}));
  }
}

TEST_F(EndToEnd, OneGapAndAFullTable) {
  Put("full.wav", ShortGapsTake(1100));
  Put("one.wav", OneGapTake());
  const RunResult r = Run({"-s-1", "*.wav"});
  EXPECT_EQ(r.out, Line("full.gap", 1024) + Line("one.gap", 1));
  const Bytes full = ReadBytes(toolDir + "/full.gap");
  ASSERT_EQ(full.size(), 8192u);
  EXPECT_EQ(Bytes(full.end() - 8, full.end()), GapListBytes({{3069, 3071}}));
  EXPECT_EQ(ReadBytes(toolDir + "/one.gap"), GapListBytes({{1, 1002}}));
}

// Guards a torn gap list and a report line for a file that was not written.
TEST_F(EndToEnd, AGapListThatCannotBeWrittenWholeIsRemoved) {
  Put("a.wav", ShortGapsTake(1100));
  Put("b.wav", OneGapTake());
  RunOptions limited{workDir};
  limited.fileSizeLimit = 4096;  // half of the 8192 bytes a.gap needs
  const RunResult r = Run({"-s-1", "*.wav"}, limited);
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.out, Line("b.gap", 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists(toolDir + "/a.gap"));
  EXPECT_EQ(ReadBytes(toolDir + "/b.gap"), GapListBytes({{1, 1002}}));
}

#ifdef HUSHFIND_CLOSE_FAULT
// Guards a failed close (a late write failure, as NFS or a quota reports it)
// taken for success: the list may be incomplete, so it goes as a failed
// write does, without a line, new or old alike.
TEST_F(EndToEnd, AGapListWhoseCloseFailsIsRemoved) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  Put("a.wav", ThreeGapTake());
  Put("b.wav", OneGapTake());
  const struct {
    const char* what;
    bool oldList;
  } cases[] = {{"no list before", false}, {"an old list before", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((toolDir + "/a.gap").c_str());
    std::remove((toolDir + "/b.gap").c_str());
    if (c.oldList) Put("a.gap", Bytes(100, 0xEE));
    RunOptions options;
    options.environment = {{"LD_PRELOAD", HUSHFIND_CLOSE_FAULT}, {"HUSH_FAIL_CLOSE", "/a.gap"}};
    const RunResult r = Run({"*.wav"}, options);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.out, Line("b.gap", 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(FileExists(toolDir + "/a.gap"));
    EXPECT_EQ(ReadBytes(toolDir + "/b.gap"), GapListBytes({{1, 1002}}));
  }
}
#endif

TEST_F(EndToEnd, AMissingExecutablePathIsAFailure) {
  SKIP_ON_WINDOWS("the executable's path cannot be hidden from a Windows process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime itself needs /proc to start";
  Put("take1.wav", ThreeGapTake());
  RunOptions noProc{workDir};
  noProc.withoutProc = true;
  const RunResult r = Run({"*.wav"}, noProc);
  if (!r.started) GTEST_SKIP() << "no mount namespace here: " << r.err;
  EXPECT_EQ(r.out, "Error - getting module filename");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(toolDir + "/take1.gap"));
}

// Guards scanning only the low 32 bits of a large file's size, and memory
// that grows with the file.
TEST_F(EndToEnd, AFileOver4GiBIsScannedWholeInConstantMemory) {
  const uint64_t loudAt = (uint64_t{1} << 31) + 1000;  // byte 4294969340
  const uint64_t lastAt = loudAt + 1 + 44100;
  const std::string path = toolDir + "/big.wav";
  Bytes head = WaveFile(WaveFormat{16, 44100, 1}, Repeat(9000, 441));
  WriteBytes(path, head);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  const unsigned char loud[2] = {0x28, 0x23};  // 9000
  ASSERT_EQ(fseeko(f, static_cast<off_t>(44 + 2 * loudAt), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(loud, 1, 2, f), 2u);
  ASSERT_EQ(fseeko(f, static_cast<off_t>(44 + 2 * lastAt), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(loud, 1, 2, f), 2u);
  ASSERT_EQ(std::fclose(f), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  ASSERT_EQ(info.st_size, 4295057544);

  const RunResult r = Run({"big.wav"});
  EXPECT_EQ(r.out, Line("big.gap", 2));
  EXPECT_EQ(ReadBytes(toolDir + "/big.gap"), GapListBytes({{10, 48806469}, {48806469, 48807471}}));
  if (!Tool().windows) {
    EXPECT_LT(r.peakKib, 16 * 1024);
  }
  unlink(path.c_str());
}

}  // namespace

}  // namespace hush
