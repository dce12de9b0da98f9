// Damaged, odd and hostile inputs, end to end. Every case ends with status 1,
// handles the files after the bad one, writes nothing outside the input's
// directory and leaves stderr empty.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>

#include "support/e2e_fixture.h"
#include "support/reference_scan.h"

namespace hush {

namespace {

// A file after every bad one, to show the run went on.
const char kLastName[] = "zz-last.wav";
const Bytes kLastGaps = GapListBytes({{1, 1002}});

class HostileInput : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    Put(kLastName, OneGapTake());
    elsewhere = Snapshot(workDir);
  }
  // The checks every case shares.
  void ExpectCleanRun(const RunResult& r) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Snapshot(workDir), elsewhere);
    EXPECT_EQ(ReadBytes(toolDir + "/zz-last.gap"), kLastGaps);
  }
  std::map<std::string, Bytes> elsewhere;
};

TEST_F(HostileInput, FilesShorterThanAHeaderHaveNoGaps) {
  const Bytes header = WaveHeaderBytes(WaveFormat{8, 1000, 1}, 0);
  for (size_t size = 0; size <= 44; ++size) {
    char name[32];
    std::snprintf(name, sizeof name, "short%02zu.wav", size);
    Put(name, Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size)));
  }
  const RunResult r = Run({"-s-1", "*.wav"});
  EXPECT_EQ(r.out, Line("zz-last.gap", 1));
  ExpectCleanRun(r);
}

// One gap from sample 1 to 1002 (16-bit data, or 8-bit where marked).
TEST_F(HostileInput, OddHeaderFieldsGiveTheDescribedTimes) {
  const std::vector<int> samples16 = Join({{9000}, Repeat(0, 1001), {9000}});
  const struct {
    const char* name;
    const char* gapName;
    WaveFormat format;
    GapList expected;
  } cases[] = {
      {"rate0.wav", "rate0.gap", {16, 0, 1}, {}},
      {"rate1.wav", "rate1.gap", {16, 1, 1}, {{1000, 1002000}}},
      {"rate999.wav", "rate999.gap", {16, 999, 1}, {{1, 1003}}},
      {"ratemax.wav", "ratemax.gap", {16, 4294967295u, 1}, {{0, 0}}},
      {"bits0.wav", "bits0.gap", {0, 1000, 1}, {{1, 1002}}},
      {"bits24.wav", "bits24.gap", {24, 1000, 1}, {{1, 1002}}},
      {"bits65535.wav", "bits65535.gap", {65535, 1000, 1}, {{1, 1002}}},
  };
  std::string expectedOut;
  for (const auto& c : cases) {
    Put(c.name, WaveFile(c.format, samples16));
  }
  // Byte-wise name order.
  for (const char* name : {"bits0.gap", "bits24.gap", "bits65535.gap", "rate1.gap", "rate999.gap", "ratemax.gap"}) {
    expectedOut += Line(name, 1);
  }
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, expectedOut + Line("zz-last.gap", 1));
  for (const auto& c : cases) {
    const std::string gap = toolDir + "/" + c.gapName;
    if (c.expected.empty()) {
      EXPECT_FALSE(FileExists(gap)) << c.name;
      continue;
    }
    Bytes bytes;
    for (const auto& g : c.expected) {
      const Bytes one = GapListBytes({g});
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    EXPECT_EQ(ReadBytes(gap), bytes) << c.name;
  }
  ExpectCleanRun(r);
}

TEST_F(HostileInput, ExtremeThresholds) {
  Put("take1.wav", ThreeGapTake());
  const struct {
    std::vector<std::string> args;
    bool takeHasGaps;  // take1.wav: all three gaps, or none
    bool lastHasGap;   // zz-last.wav: its one gap, or none
  } cases[] = {
      {{"-t-2147483648", "*.wav"}, false, false},
      {{"-t2147483647", "*.wav"}, false, false},
      {{"-s-2147483648", "*.wav"}, true, true},
      {{"-s2147483647", "*.wav"}, false, false},
      {{"-t-2147483648", "-s-2147483648", "*.wav"}, false, false},
  };
  for (const auto& c : cases) {
    unlink((toolDir + "/take1.gap").c_str());
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out, (c.takeHasGaps ? Line("take1.gap", 3) : "") + (c.lastHasGap ? Line("zz-last.gap", 1) : ""))
        << c.args[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FileExists(toolDir + "/take1.gap"), c.takeHasGaps) << c.args[0];
  }
  ExpectCleanRun(Run({"*.wav"}));
}

TEST_F(HostileInput, NamesWithSpacesAndNonAsciiBytes) {
  Put("my take 1.wav", ThreeGapTake());
  std::string expected = Line("my take 1.gap", 3);
  if (!Tool().windows) {  // under wine such names pass through the ANSI code page
    Put("t\xc3\xa4ke \xff.wav", OneGapTake());
    expected += Line("t\xc3\xa4ke \xff.gap", 1);
  }
  const RunResult r = Run({"*.wav"});
  EXPECT_EQ(r.out, expected + Line("zz-last.gap", 1));
  EXPECT_EQ(ReadBytes(toolDir + "/my take 1.gap"), GapListBytes({{10, 110}, {120, 161}, {171, 239}}));
  ExpectCleanRun(r);
}

TEST_F(HostileInput, APatternThatMatchesNothing) {
  const auto before = Files();
  const RunResult r = Run({"nothing*.wav"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Files(), before);
}

TEST_F(HostileInput, NonAudioBytesAndBogusHeaders) {
  Bytes garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<unsigned char>((i * 7919) >> 3));
  Put("garbage.wav", garbage);
  // A header that claims 4 GiB of data, with 10 samples behind it.
  Bytes liar = WaveHeaderBytes(WaveFormat{16, 44100, 1}, 0xFFFFFFFFu);
  liar.resize(64, 0);
  Put("liar.wav", liar);
  const RunResult r = Run({"*.wav"});
  ExpectCleanRun(r);
  EXPECT_THAT(r.out, testing::EndsWith(Line("zz-last.gap", 1)));
  EXPECT_FALSE(FileExists(toolDir + "/liar.gap"));
}

TEST_F(HostileInput, TenThousandFilesInOneDirectory) {
  std::string expected;
  const Bytes take = OneGapTake();
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "t%05d.", i);
    Put(std::string(name) + "wav", take);
    expected += Line(std::string(name) + "gap", 1);
  }
  const RunResult r = Run({"t*.wav"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(toolDir + "/t09999.gap"), kLastGaps);
  EXPECT_EQ(Files().size(), 20001u);  // inputs, their gap lists, zz-last.wav
}

// Guards a torn gap list when the disk fills in the middle of a write.
TEST_F(HostileInput, ADiskThatFillsPartWay) {
  const std::string disk = toolDir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  Put("disk/a.wav", ShortGapsTake(1100));  // its gap list needs two pages
  Put("disk/b.wav", OneGapTake());
  // Fill the disk, then free exactly one page.
  const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(filler, 0);
  const std::vector<char> page(4096, 'x');
  off_t filled = 0;
  while (write(filler, page.data(), page.size()) == static_cast<ssize_t>(page.size())) filled += 4096;
  ASSERT_EQ(ftruncate(filler, filled - 4096), 0);
  close(filler);

  const RunResult r = Run({"-s-1", "disk/*.wav"});
  EXPECT_EQ(r.out, Line("disk/b.gap", 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileExists(disk + "/a.gap"));
  EXPECT_EQ(ReadBytes(disk + "/b.gap"), kLastGaps);
  EXPECT_EQ(Snapshot(workDir), elsewhere);
}

}  // namespace

}  // namespace hush
