// split never leaves a short file under a piece's name and never replaces
// one unasked: existing pieces, kills and interrupts at random moments, a
// full disk, a file size limit, a failing close, an input saved anew while
// it is split, a reader of its listing that goes away, and two inputs of
// the same name.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"
#include "hushkit/split/split_e2e_support.h"
#include "support/small_disk.h"
#include "support/start_tool.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// Stretches of sound of the given lengths, with a second of digital silence
// before each and at the end; 16-bit stereo. Built byte-wise, since these
// takes are large.
Bytes LongTake(uint32_t rate, const std::vector<uint64_t>& soundFrames) {
  Bytes data;
  std::mt19937 random(11);
  for (uint64_t frames : soundFrames) {
    data.insert(data.end(), static_cast<size_t>(rate) * 4, 0);
    for (uint64_t f = 0; f < frames * 2; ++f) {
      const uint32_t v = 9000 + static_cast<uint32_t>(random() % 20000);
      const uint32_t value = random() % 2 ? v : 65536 - v;
      data.push_back(static_cast<unsigned char>(value & 0xFF));
      data.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    }
  }
  data.insert(data.end(), static_cast<size_t>(rate) * 4, 0);
  return RiffWaveFile(WaveOf(1, 16, 2, rate), data);
}

// Names of the files in `directory`.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ".STEM-001.wav.<unique>.tmp", as a piece's temporary file is named.
bool IsTemporaryOf(const std::string& name, const std::string& stem) {
  const std::string head = "." + stem + "-";
  if (name.rfind(head, 0) != 0 || name.size() < head.size() + 3 + 5 + 4) return false;
  for (size_t i = head.size(); i < head.size() + 3; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name.compare(head.size() + 3, 5, ".wav.") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// Files in `directory` that are not temporary files.
size_t CountPieces(const std::string& directory) {
  size_t count = 0;
  for (const std::string& name : Names(directory)) count += name[0] != '.';
  return count;
}

// True once `child` has ended. It is not reaped: its status stays for the
// case to read, and its pid is not given to another process that a signal
// meant for it could then reach.
bool Ended(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child;
}

// Waits until `wanted` pieces are in `out`, or the run of `child` is over.
void WaitForPieces(const std::string& out, size_t wanted, pid_t child) {
  while (CountPieces(out) < wanted && !Ended(child)) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// `directory` emptied (or made), for the next round's pieces.
std::string FreshDirectory(const std::string& directory) {
  fs::remove_all(directory);
  fs::create_directory(directory);
  return directory;
}

// A new empty file at `path` for the tool's standard error; -1 on failure.
int CreateForMessages(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }

// Starts `split -o out take.wav` in `work` on an empty out/, its standard
// error going to `errPath`.
pid_t StartSplitIntoFreshOut(const std::string& work, const std::string& errPath) {
  FreshDirectory(work + "/out");
  const int err = CreateForMessages(errPath);
  const pid_t child = StartTool(work, {"split", "-o", "out", "take.wav"}, -1, err);
  close(err);
  return child;
}

// Waits for a moment to interrupt the run of `child`, which writes `pieces`
// pieces into `out` in about `span` microseconds: on an even `round` a random
// moment of that span, on an odd one until a random number of pieces, up to
// half of them, is there (or the run is over).
void WaitForAMoment(int round, std::mt19937& random, long span, pid_t child, const std::string& out, size_t pieces) {
  if (round % 2 == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(random() % static_cast<uint32_t>(span))));
  } else {
    WaitForPieces(out, 1 + random() % (pieces / 2), child);
  }
}

// The names under a piece's name in `directory` are `reference`'s first
// pieces, in order and byte for byte; no temporary file is left. Returns
// how many there are.
size_t ExpectCompletePrefix(const std::string& directory, const std::string& referenceDirectory,
                            const std::vector<std::string>& reference, const std::string& what) {
  size_t complete = 0;
  for (const std::string& name : Names(directory)) {
    EXPECT_FALSE(IsTemporaryOf(name, "take")) << what << ": " << name << " is left";
    if (name[0] == '.') continue;
    EXPECT_LT(complete, reference.size()) << what << ": " << name;
    if (complete >= reference.size()) break;
    EXPECT_EQ(name, reference[complete]) << what;
    EXPECT_EQ(ReadBytes(directory + "/" + name), ReadBytes(referenceDirectory + "/" + reference[complete]))
        << what << ": " << name;
    ++complete;
  }
  return complete;
}

TEST_F(HushkitEndToEnd, SplitAnExistingPieceStopsTheInputUntilForced) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 2), 3000, {{0, 600}, {1200, 2000}, {2500, 3000}}, 2).File());
  const Bytes old = {'o', 'l', 'd'};
  Put("take-002.wav", old);
  const auto before = Snapshot(work);
  const RunResult r = Kit({"split", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Lines("hushkit: take.wav: nothing written, since a piece exists (--force replaces them): "
                         "take-002.wav\n"));
  EXPECT_EQ(Snapshot(work), before);

  const RunResult forced = Kit({"split", "--force", "take.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(ReadBytes(work + "/take-002.wav"), old);
  EXPECT_EQ(Names(work), (std::vector<std::string>{"take-001.wav", "take-002.wav", "take.wav"}));
}

TEST_F(HushkitEndToEnd, SplitAKillAtAnyMomentLeavesNoShortPiece) {
  SKIP_ON_WINDOWS("the kill is a POSIX signal to the Linux process");
  // 24 pieces of 0.75 s at 44.1 kHz: 13 MB to write.
  Put("take.wav", LongTake(44100, std::vector<uint64_t>(24, 33075)));
  MakeDirectory("whole");
  const auto started = std::chrono::steady_clock::now();
  const RunResult reference = Kit({"split", "-o", "whole", "take.wav"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<std::string> pieceNames = Names(work + "/whole");
  ASSERT_EQ(pieceNames.size(), 24u);

  std::mt19937 random(3);
  const long span = std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  int cutShort = 0, midway = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string out = FreshDirectory(work + "/out");
    const pid_t child = StartTool(work, {"split", "-o", "out", "take.wav"});
    ASSERT_GT(child, 0);
    // Even rounds kill at a random moment of the run; odd ones once a random
    // number of pieces has appeared, so that many kills land among the writes.
    WaitForAMoment(round, random, span, child, out, pieceNames.size());
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    // Whatever is there under a piece's name is complete, and the pieces
    // there are the first ones: names are given in order.
    size_t complete = 0;
    for (const std::string& name : Names(out)) {
      if (IsTemporaryOf(name, "take")) continue;
      ASSERT_LT(complete, pieceNames.size()) << "round " << round << ": " << name;
      ASSERT_EQ(name, pieceNames[complete]) << "round " << round;
      ASSERT_EQ(ReadBytes(out + "/" + name), ReadBytes(work + "/whole/" + name)) << "round " << round << ": " << name;
      ++complete;
    }
    if (complete < pieceNames.size()) ++cutShort;
    if (complete > 0 && complete < pieceNames.size()) ++midway;
  }
  std::printf("%d of 40 kills cut the run short, %d while pieces were written\n", cutShort, midway);
  EXPECT_GT(midway, 0) << "no kill landed among the writes";

}

TEST_F(HushkitEndToEnd, SplitOnAFullDiskKeepsFinishedPiecesAndLeavesNoShortOne) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk(work + "/small");
  if (!disk.mounted()) GTEST_SKIP() << "this system does not let root mount a tmpfs here";
  // Three pieces of about 700 KB: the first fits in 1 MiB, the second does not.
  Put("take.wav", LongTake(8000, {170000, 170000, 170000}));
  Put("next.wav", PlantSilences(TableWaveOf(1, 16, 2), 3000, {{0, 600}, {1200, 2000}, {2500, 3000}}, 2).File());
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);

  const RunResult r = Kit({"split", "--format", "json", "-o", "small", "take.wav", "next.wav"});
  EXPECT_EQ(r.status, 1);
  // Pieces are written side by side, so the first may lose the race for the
  // space too; whatever stays is the first pieces, complete.
  std::vector<std::string> taken;
  for (const std::string& name : Names(work + "/small")) {
    if (name.rfind("take-", 0) == 0) taken.push_back(name);
  }
  ASSERT_LE(taken.size(), 1u);
  for (const std::string& name : taken) {
    EXPECT_EQ(name, "take-001.wav");
    EXPECT_EQ(ReadBytes(work + "/small/" + name), ReadBytes(work + "/whole/" + name));
  }
  const std::string failed = "take-00" + std::to_string(taken.size() + 1) + ".wav";
  EXPECT_NE(r.err.find("hushkit: take.wav: cannot write " + Native("small/" + failed) + ": "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.rfind("{\"input\":\"take.wav\",\"error\":\"cannot write " +
                            std::string(Tool().windows ? "small\\\\" : "small/") + failed,
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("{\"input\":\"next.wav\",\"pieces\":["), std::string::npos) << "the next input is still handled";
  std::vector<std::string> expected = taken;
  expected.insert(expected.begin(), {"next-001.wav", "next-002.wav"});
  EXPECT_EQ(Names(work + "/small"), expected) << "no temporary file is left";
}

// Whether SIGXFSZ is ignored or, as `ulimit -f` in a shell leaves it, would
// end the run (with 153, leaving the temporary file, unless split ignores it),
// a limit between the sizes of pieces 1 and 2 stops piece 2 only.
TEST_F(HushkitEndToEnd, SplitPastAFileSizeLimitFailsThatPieceOnly) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  Put("take.wav", LongTake(8000, {20000, 30000, 30000}));
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const uintmax_t first = fs::file_size(work + "/whole/take-001.wav");
  const uintmax_t second = fs::file_size(work + "/whole/take-002.wav");
  ASSERT_LT(first, second);
  const struct {
    const char* directory;  ///< the output folder, one per case
    bool signalWouldKill;
    const char* reason;  ///< what follows the piece's name in the message; "" for any
  } cases[] = {
      {"ignored", false, ""},
      {"kills", true, "cannot write: File too large"},
  };
  for (const auto& c : cases) {
    MakeDirectory(c.directory);
    RunOptions options;
    options.workingDirectory = work;
    options.fileSizeLimit = (first + second) / 2;
    options.fileSizeSignal = c.signalWouldKill;
    const std::string expectedStart =
        "hushkit: take.wav: cannot write " + std::string(c.directory) + "/take-002.wav: " + c.reason;
    const RunResult r = RunProgram({Tool().binary, "split", "-o", c.directory, "take.wav"}, options);
    EXPECT_EQ(r.status, 1) << c.directory;
    EXPECT_EQ(r.err.rfind(expectedStart, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(1 earlier piece stays)"), std::string::npos) << r.err;
    EXPECT_EQ(Names(work + "/" + c.directory), std::vector<std::string>{"take-001.wav"}) << c.directory;
    EXPECT_EQ(ReadBytes(work + "/" + c.directory + "/take-001.wav"), ReadBytes(work + "/whole/take-001.wav")) << c.directory;
  }
}

TEST_F(HushkitEndToEnd, SplitInterruptedAtAnyMomentRemovesItsTemporaryFiles) {
  SKIP_ON_WINDOWS("the signals are POSIX signals to the Linux process");
  Put("take.wav", LongTake(44100, std::vector<uint64_t>(24, 33075)));
  MakeDirectory("whole");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::vector<std::string> pieceNames = Names(work + "/whole");
  ASSERT_EQ(pieceNames.size(), 24u);

  std::mt19937 random(5);
  const long span = std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int midway = 0;
  for (int round = 0; round < 48; ++round) {
    const int signal = signals[round % 3];
    // The last rounds run under a file-size limit that every piece fits.
    const uint64_t limit = round >= 36 ? 4u << 20 : 0;
    const std::string what = "round " + std::to_string(round) + ", signal " + std::to_string(signal);
    const std::string out = FreshDirectory(work + "/out");
    const pid_t child = StartTool(work, {"split", "-o", "out", "take.wav"}, -1, -1, limit);
    ASSERT_GT(child, 0);
    // Even rounds at a random moment, odd ones once some pieces exist, so
    // that many signals land among the writes.
    WaitForAMoment(round, random, span, child, out, pieceNames.size());
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const size_t complete = ExpectCompletePrefix(out, work + "/whole", pieceNames, what);
    if (WIFEXITED(status)) {
      // The signal came after the end.
      EXPECT_EQ(WEXITSTATUS(status), 0) << what;
      EXPECT_EQ(complete, pieceNames.size()) << what;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << what;
      EXPECT_EQ(WTERMSIG(status), signal) << what << ": the usual status, 128 + the signal, in a shell";
      if (complete > 0 && complete < pieceNames.size()) ++midway;
    }
  }
  std::printf("%d of 48 signals landed while pieces were written\n", midway);
  EXPECT_GT(midway, 0) << "no signal landed among the writes";
}

TEST_F(HushkitEndToEnd, SplitCopiesFromTheFileItParsedWhenTheNameIsSavedAnew) {
  SKIP_ON_WINDOWS("the rename runs beside the Linux process");
  // An editor saves atomically: a new file renamed over the input while split
  // runs. Every piece is then the old file's, or (renamed before it was
  // opened) the new one's; never a mix.
  const Bytes original = LongTake(44100, std::vector<uint64_t>(24, 33075));
  const Bytes saved = LongTake(44100, std::vector<uint64_t>(24, 22050));
  Put("take.wav", original);
  MakeDirectory("old");
  MakeDirectory("new");
  ASSERT_EQ(Kit({"split", "-o", "old", "take.wav"}).status, 0);
  Put("take.wav", saved);
  ASSERT_EQ(Kit({"split", "-o", "new", "take.wav"}).status, 0);
  const std::vector<std::string> oldNames = Names(work + "/old"), newNames = Names(work + "/new");
  ASSERT_EQ(oldNames.size(), 24u);
  ASSERT_NE(ReadBytes(work + "/old/take-001.wav"), ReadBytes(work + "/new/take-001.wav"));

  std::mt19937 random(9);
  int duringWrites = 0;
  for (int round = 0; round < 30; ++round) {
    const std::string what = "round " + std::to_string(round);
    Put("take.wav", original);
    Put("saved.wav", saved);
    const std::string out = work + "/out", errPath = work + "/err.txt";
    const pid_t child = StartSplitIntoFreshOut(work, errPath);
    ASSERT_GT(child, 0);
    WaitForPieces(out, random() % 12, child);
    const size_t before = CountPieces(out);
    ASSERT_EQ(std::rename((work + "/saved.wav").c_str(), (work + "/take.wav").c_str()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const Bytes message = ReadBytes(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << what << ": " << std::string(message.begin(), message.end());
    const bool fromNew = FileExists(out + "/take-001.wav") &&
                         ReadBytes(out + "/take-001.wav") == ReadBytes(work + "/new/take-001.wav");
    const size_t complete = fromNew ? ExpectCompletePrefix(out, work + "/new", newNames, what)
                                    : ExpectCompletePrefix(out, work + "/old", oldNames, what);
    EXPECT_EQ(complete, fromNew ? newNames.size() : oldNames.size()) << what;
    if (!fromNew && before > 0 && before < oldNames.size()) ++duringWrites;
  }
  std::printf("%d of 30 renames landed while pieces were written\n", duringWrites);
  EXPECT_GT(duringWrites, 0) << "no rename landed among the writes";
}

TEST_F(HushkitEndToEnd, SplitFailsAnInputWhoseSizeChangesUnderIt) {
  SKIP_ON_WINDOWS("the file is cut beside the Linux process");
  const Bytes original = LongTake(44100, std::vector<uint64_t>(24, 33075));
  Put("take.wav", original);
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const std::vector<std::string> pieceNames = Names(work + "/whole");
  int failed = 0;
  for (int round = 0; round < 10; ++round) {
    const std::string what = "round " + std::to_string(round);
    Put("take.wav", original);
    const std::string out = work + "/out", errPath = work + "/err.txt";
    const pid_t child = StartSplitIntoFreshOut(work, errPath);
    ASSERT_GT(child, 0);
    WaitForPieces(out, 2 + static_cast<size_t>(round), child);
    // Grown by a byte in place: the same file, another size.
    const int fd = open((work + "/take.wav").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    const size_t complete = ExpectCompletePrefix(out, work + "/whole", pieceNames, what);
    const Bytes message = ReadBytes(errPath);
    const std::string text(message.begin(), message.end());
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(complete, pieceNames.size()) << what << ": finished before the change";
      continue;
    }
    ++failed;
    EXPECT_EQ(WEXITSTATUS(status), 1) << what;
    EXPECT_NE(text.find("hushkit: take.wav: cannot write out/" + pieceNames[complete] +
                        ": the input changed size during the run (" + std::to_string(original.size()) +
                        " bytes when parsed, " + std::to_string(original.size() + 1) + " now)"),
              std::string::npos)
        << what << ": " << text;
  }
  EXPECT_GT(failed, 0) << "no change landed among the writes";
}

TEST_F(HushkitEndToEnd, SplitWritesEveryPieceWhenTheReaderOfItsListingGoesAway) {
  // `split ... | true`: the listing cannot be written from its first line on.
  // (hushkit.exe has no SIGPIPE; its write fails all the same.)
  Put("take.wav", LongTake(8000, std::vector<uint64_t>(40, 2000)));
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const std::vector<std::string> pieceNames = Names(work + "/whole");
  ASSERT_EQ(pieceNames.size(), 40u);
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const std::string out = FreshDirectory(work + "/out");
    int listing[2];
    ASSERT_EQ(pipe(listing), 0);
    close(listing[0]);  // the reader is gone before the first line
    const std::string errPath = work + "/err.txt";
    const int err = CreateForMessages(errPath);
    const pid_t child = StartTool(work, {"split", "--format", format, "-o", "out", "take.wav"}, listing[1], err);
    close(listing[1]);
    close(err);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Bytes message = ReadBytes(errPath);
    EXPECT_EQ(std::string(message.begin(), message.end()),
              Lines("hushkit: standard output: broken pipe; all 40 pieces written\n"));
    EXPECT_EQ(ExpectCompletePrefix(out, work + "/whole", pieceNames, format), 40u);
  }
}

TEST_F(HushkitEndToEnd, SplitNeverReplacesAPieceTheSameRunWrote) {
  MakeDirectory("a");
  MakeDirectory("b");
  Put("a/take.wav", PlantSilences(TableWaveOf(1, 16, 2), 3000, {{0, 600}, {1200, 2000}, {2500, 3000}}, 2).File());
  Put("b/take.wav", PlantSilences(TableWaveOf(1, 16, 2), 3000, {{0, 300}, {1500, 2200}}, 4).File());
  MakeDirectory("alone");
  ASSERT_EQ(Kit({"split", "-o", "alone", Native("a/take.wav")}).status, 0);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    fs::remove_all(work + "/out");
    std::vector<std::string> args = {"split", "-o", "out", Native("a/take.wav"), Native("b/take.wav")};
    if (force) args.insert(args.begin() + 1, "--force");
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines("hushkit: " + Native("b/take.wav") + ": nothing written, since " +
                           Native("out/take-001.wav") +
                           " was written by this run for an earlier input, and no piece replaces another\n"));
    EXPECT_EQ(Names(work + "/out"), Names(work + "/alone"));
    for (const std::string& name : Names(work + "/alone")) {
      EXPECT_EQ(ReadBytes(work + "/out/" + name), ReadBytes(work + "/alone/" + name)) << name;
    }
  }
}

#ifdef HUSHKIT_CLOSE_FAULT
TEST_F(HushkitEndToEnd, SplitFailsAPieceWhoseCloseFails) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  Put("take.wav", LongTake(8000, {20000, 30000, 30000}));
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  // Each piece's close in turn fails, as on NFS or over a quota: that piece
  // fails, the ones before stay, and nothing else is left.
  for (int failing = 1; failing <= 3; ++failing) {
    const std::string piece = "take-00" + std::to_string(failing) + ".wav";
    SCOPED_TRACE(piece);
    fs::remove_all(work + "/out");
    RunOptions options;
    options.environment = {{"LD_PRELOAD", HUSHKIT_CLOSE_FAULT}, {"HUSH_FAIL_CLOSE", "/." + piece + "."}};
    const RunResult r = KitWith(options, {"split", "-o", "out", "take.wav"});
    EXPECT_EQ(r.status, 1);
    const int earlier = failing - 1;
    EXPECT_EQ(r.err, "hushkit: take.wav: cannot write out/" + piece + ": cannot write: Input/output error" +
                         (earlier == 0 ? std::string()
                                       : " (" + std::to_string(earlier) +
                                             (earlier == 1 ? " earlier piece stays)" : " earlier pieces stay)")) +
                         "\n");
    std::vector<std::string> expected;
    for (int i = 1; i < failing; ++i) expected.push_back("take-00" + std::to_string(i) + ".wav");
    EXPECT_EQ(Names(work + "/out"), expected);
    for (const std::string& name : expected) {
      EXPECT_EQ(ReadBytes(work + "/out/" + name), ReadBytes(work + "/whole/" + name)) << name;
    }
  }
}
#endif

#ifdef HUSHKIT_MEMORY_FAULT
// The preloaded faults of memory_fault.cpp, for a run that must end: one
// that hangs is killed, and fails the case.
RunOptions WithMemoryFault(const std::vector<std::pair<std::string, std::string>>& fault) {
  RunOptions options;
  options.environment = {{"LD_PRELOAD", HUSHKIT_MEMORY_FAULT}};
  options.environment.insert(options.environment.end(), fault.begin(), fault.end());
  options.killAfterMicroseconds = 120u * 1000 * 1000;
  return options;
}

TEST_F(HushkitEndToEnd, SplitAWriterThatThrowsFailsItsPieceAndTheRunEnds) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  Put("take.wav", LongTake(8000, std::vector<uint64_t>(12, 4000)));
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const std::vector<std::string> pieceNames = Names(work + "/whole");
  ASSERT_EQ(pieceNames.size(), 12u);
  // The writer of the third piece throws in the midst of its copy, as an
  // allocation, a system call's wrapper or a vector's growth can; the
  // writers of the pieces after it wait for its turn.
  const struct {
    const char* kind;
    const char* reason;
  } cases[] = {
      {"bad_alloc", "out of memory"},
      {"system_error", "Resource temporarily unavailable"},
      {"length_error", "vector::reserve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    FreshDirectory(work + "/out");
    const RunResult r = KitWith(WithMemoryFault({{"HUSH_FAIL_COPY", "/.take-003.wav."}, {"HUSH_FAIL_COPY_WITH", c.kind}}),
                                {"split", "-o", "out", "take.wav"});
    EXPECT_EQ(r.signal, 0) << "the run hung";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hushkit: take.wav: cannot write out/take-003.wav: " + std::string(c.reason) +
                         " (2 earlier pieces stay)\n");
    EXPECT_EQ(ExpectCompletePrefix(work + "/out", work + "/whole", pieceNames, c.kind), 2u);
  }
}

TEST_F(HushkitEndToEnd, SplitInterruptedAfterAWriterThrewEndsWithTheSignal) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one writer: no piece is written past a slow one";
  Put("take.wav", LongTake(8000, std::vector<uint64_t>(12, 4000)));
  MakeDirectory("whole");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  const std::vector<std::string> pieceNames = Names(work + "/whole");
  MakeDirectory("marks");
  const std::string marks = work + "/marks";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    FreshDirectory(work + "/out");
    fs::remove(marks + "/failed");
    fs::remove(marks + "/stalled");
    // The second piece is slow to copy; meanwhile another writer throws on
    // the fourth. The signal comes once both are so and the first piece
    // has its name (under load its commit can come after both marks).
    RunOptions options = WithMemoryFault({{"HUSH_STALL_COPY", "/.take-002.wav."},
                                          {"HUSH_FAIL_COPY", "/.take-004.wav."},
                                          {"HUSH_FAULT_MARKS", marks}});
    const std::string first = work + "/out/" + pieceNames.at(0);
    options.signalWhen = [marks, first] {
      return fs::exists(marks + "/failed") && fs::exists(marks + "/stalled") && fs::exists(first);
    };
    options.signal = signal;
    const RunResult r = KitWith(options, {"split", "-o", "out", "take.wav"});
    EXPECT_EQ(r.signal, signal) << "status " << r.status << ": " << r.err;
    EXPECT_EQ(ExpectCompletePrefix(work + "/out", work + "/whole", pieceNames, "after the signal"), 1u);
  }
}
#endif

}  // namespace

}  // namespace hush
