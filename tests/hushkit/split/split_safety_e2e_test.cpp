// split never leaves a short file under a piece's name and never replaces
// one unasked: existing pieces, kills at random moments, a full disk, a
// file size limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"
#include "hushkit/split/split_e2e_support.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

RiffWave Stereo16(uint32_t rate) {
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = rate;
  return wave;
}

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
  return RiffWaveFile(Stereo16(rate), data);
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

TEST_F(HushkitEndToEnd, SplitAnExistingPieceStopsTheInputUntilForced) {
  Put("take.wav", PlantSilences(Stereo16(1000), 3000, {{0, 600}, {1200, 2000}, {2500, 3000}}, 2).File());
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
    const std::string out = work + "/out";
    fs::remove_all(out);
    fs::create_directory(out);
    const pid_t child = fork();
    if (child == 0) {
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      dup2(devNull, 2);
      if (chdir(work.c_str()) != 0) _exit(125);
      execl(Tool().binary.c_str(), Tool().binary.c_str(), "split", "-o", "out", "take.wav", static_cast<char*>(nullptr));
      _exit(125);
    }
    ASSERT_GT(child, 0);
    // Even rounds kill at a random moment of the run; odd ones once a random
    // number of pieces has appeared, so that many kills land among the writes.
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(random() % static_cast<uint32_t>(span))));
    } else {
      const size_t wanted = 1 + random() % (pieceNames.size() / 2);
      while (CountPieces(out) < wanted && waitpid(child, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    }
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

// A tmpfs of 1 MiB, mounted for the case; only root may.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    fs::create_directory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(HushkitEndToEnd, SplitOnAFullDiskKeepsFinishedPiecesAndLeavesNoShortOne) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk(work + "/small");
  if (!disk.mounted()) GTEST_SKIP() << "this system does not let root mount a tmpfs here";
  // Three pieces of about 700 KB: the first fits in 1 MiB, the second does not.
  Put("take.wav", LongTake(8000, {170000, 170000, 170000}));
  Put("next.wav", PlantSilences(Stereo16(1000), 3000, {{0, 600}, {1200, 2000}, {2500, 3000}}, 2).File());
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

TEST_F(HushkitEndToEnd, SplitPastAFileSizeLimitFailsThatPieceOnly) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  Put("take.wav", LongTake(8000, {20000, 30000, 30000}));
  MakeDirectory("whole");
  MakeDirectory("out");
  ASSERT_EQ(Kit({"split", "-o", "whole", "take.wav"}).status, 0);
  // A limit between the sizes of pieces 1 and 2 stops piece 2.
  const uintmax_t first = fs::file_size(work + "/whole/take-001.wav");
  const uintmax_t second = fs::file_size(work + "/whole/take-002.wav");
  ASSERT_LT(first, second);
  RunOptions options;
  options.workingDirectory = work;
  options.fileSizeLimit = (first + second) / 2;
  const RunResult r = RunProgram({Tool().binary, "split", "-o", "out", "take.wav"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hushkit: take.wav: cannot write out/take-002.wav: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(1 earlier piece stays)"), std::string::npos) << r.err;
  EXPECT_EQ(Names(work + "/out"), std::vector<std::string>{"take-001.wav"});
  EXPECT_EQ(ReadBytes(work + "/out/take-001.wav"), ReadBytes(work + "/whole/take-001.wav"));
}

}  // namespace

}  // namespace hush
