// `-`: one WAV stream on standard input, piped from cat, sox and ffmpeg,
// with the sizes that writers to pipes leave, cut short, and through the
// spool that auto, plot and split need, which must not outlive the run.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// 3 s at 8 kHz: silence 0.5-1.5 s and 2.5-3 s, so two gaps of at least 0.5 s.
Bytes Take() { return Mono16(8000, 24000, {{4000, 12000, 0}, {16000, 18000, 103}, {20000, 24000, 0}}); }

const char kTakeGaps[] =
    ": pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 2 gaps\n"
    "  0:00:00.500  0:00:01.500  0:00:01.000\n"
    "  0:00:02.500  0:00:03.000  0:00:00.500\n";

void PutLe32(Bytes& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Names in `directory` that a spool of standard input would have.
std::vector<std::string> Spools(const std::string& directory) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find("stdin") != std::string::npos && name.rfind("stdin-", 0) != 0) found.push_back(name);
    if (name.rfind("hsk", 0) == 0) found.push_back(name);
  }
  return found;
}

class StandardInputEndToEnd : public HushkitEndToEnd {
 protected:
  // Runs hushkit with standard input piped from `producer` (run in `work`).
  RunResult Piped(const std::vector<std::string>& args, const std::vector<std::string>& producer) const {
    RunOptions options;
    options.stdinFrom = producer;
    return KitWith(args, options);
  }
};

TEST_F(StandardInputEndToEnd, GapsReadsAStreamFromEachWriter) {
  Put("take.wav", Take());
  struct Writer {
    std::vector<std::string> producer;
  };
  const Writer writers[] = {
      {{"cat", "take.wav"}},
      {{"sox", "take.wav", "-t", "wav", "-"}},
      {{"ffmpeg", "-v", "quiet", "-i", "take.wav", "-f", "wav", "-"}},
      // sox with a raw input does not know the length: it writes 0x7FFFF000.
      {{"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", "raw.pcm", "-t", "wav", "-"}},
  };
  const Bytes take = Take();
  Put("raw.pcm", Bytes(take.begin() + 44, take.end()));
  for (const Writer& w : writers) {
    if (!ProgramRuns(w.producer[0])) {
      std::printf("[ skipped  ] %s is not installed\n", w.producer[0].c_str());
      continue;
    }
    const RunResult r = Piped({"gaps", "-"}, w.producer);
    EXPECT_EQ(r.out, Lines(std::string("-") + kTakeGaps)) << w.producer[0];
    EXPECT_EQ(r.err, "") << w.producer[0];
    EXPECT_EQ(r.status, 0) << w.producer[0];
  }
}

TEST_F(StandardInputEndToEnd, SizesOfZeroAndAllOnesMeanToTheEndWithoutWarning) {
  const struct {
    uint32_t riffSize;
    uint32_t dataSize;
  } cases[] = {{0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, {36 + 48000, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    Bytes bytes = Take();
    PutLe32(bytes, 4, c.riffSize);
    PutLe32(bytes, 40, c.dataSize);
    Put("take.wav", bytes);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"gaps", "-"},
                                                std::vector<std::string>{"gaps", "--threshold", "-50", "-"}}) {
      const RunResult r = Piped(args, {"cat", "take.wav"});
      EXPECT_EQ(r.out, Lines(std::string("-") + kTakeGaps)) << c.dataSize;
      EXPECT_EQ(r.err, "") << c.dataSize;
      EXPECT_EQ(r.status, 0) << c.dataSize;
    }
    // The same sizes in a file on disk are a repair, and say so.
    const RunResult file = Kit({"gaps", "take.wav"});
    EXPECT_EQ(file.out, Lines(std::string("take.wav") + kTakeGaps));
    EXPECT_NE(file.err.find("take.wav"), std::string::npos) << c.dataSize;
  }
}

TEST_F(StandardInputEndToEnd, AStreamCutShortIsAWarning) {
  // 2.75 s of the 3 s the header claims: the last silence is 0.25 s.
  const Bytes take = Take();
  Put("short.wav", Bytes(take.begin(), take.begin() + 44 + 22000 * 2));
  const RunResult r = Piped({"gaps", "-"}, {"cat", "short.wav"});
  EXPECT_EQ(r.out, Lines("-: pcm 16-bit, 1 ch, 8000 Hz, 0:00:02.750, 1 gap\n"
                         "  0:00:00.500  0:00:01.500  0:00:01.000\n"));
  EXPECT_NE(r.err.find("-: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("22000 of the 24000 frames"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);

  const RunResult levels = Piped({"levels", "-"}, {"cat", "short.wav"});
  EXPECT_EQ(levels.out.rfind(Lines("-: pcm 16-bit, 1 ch, 8000 Hz, 0:00:02.750\n"), 0), 0u) << levels.out;
  EXPECT_NE(levels.err.find("22000 of the 24000 frames"), std::string::npos) << levels.err;
}

TEST_F(StandardInputEndToEnd, WhatIsNotAWavStreamFailsThatInput) {
  Put("text.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  const RunResult r = Piped({"gaps", "-"}, {"cat", "text.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-: not a RIFF/WAVE file"), std::string::npos) << r.err;
  const RunResult empty = Piped({"gaps", "-"}, {"true"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("empty"), std::string::npos) << empty.err;
}

TEST_F(StandardInputEndToEnd, LevelsAndAutoOverAPipeEqualTheFile) {
  Put("take.wav", Take());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"levels"}, std::vector<std::string>{"levels", "--format", "json"},
        std::vector<std::string>{"gaps", "--threshold", "auto"},
        std::vector<std::string>{"gaps", "--threshold", "auto", "--format", "json"}}) {
    std::vector<std::string> onFile = args, onPipe = args;
    onFile.push_back("take.wav");
    onPipe.push_back("-");
    const RunResult file = Kit(onFile);
    const RunResult pipe = Piped(onPipe, {"cat", "take.wav"});
    std::string expected = file.out;
    // The path is the only difference.
    for (size_t at = expected.find("take.wav"); at != std::string::npos; at = expected.find("take.wav", at)) {
      expected.replace(at, 8, "-");
    }
    EXPECT_EQ(pipe.out, expected) << args[0];
    EXPECT_EQ(pipe.status, 0) << pipe.err;
  }
}

// 3 s stereo at 8 kHz for the detection options: channel 1 a square of
// ±8000 with pauses at 0.5-1.5 s and 2.0-2.6 s of noise ±20, a one-sample
// click in the first, all raised by 300; channel 2 hum of ±1000 throughout.
Bytes DetectionTake() {
  std::vector<int> samples;
  for (int i = 0; i < 24000; ++i) {
    int v = (i / 4) % 2 == 0 ? 8000 : -8000;
    if ((i >= 4000 && i < 12000) || (i >= 16000 && i < 20800)) v = i % 2 == 0 ? 20 : -20;
    if (i == 8000) v = 8000;
    samples.push_back(v + 300);
    samples.push_back((i / 80) % 2 == 0 ? 1000 : -1000);
  }
  return WaveFile(WaveFormat{16, 8000, 2}, samples);
}

// Every detection option over a pipe gives what it gives on the file: those
// that need a pass of their own (auto, the offsets) through a spool in
// TMPDIR that is gone afterwards, the others on the stream as it comes.
TEST_F(StandardInputEndToEnd, DetectionOptionsOverAPipeEqualTheFile) {
  Put("take.wav", DetectionTake());
  const std::string tmp = work + "/tmp";
  fs::create_directories(tmp);
  using Args = std::vector<std::string>;
  const Args cases[] = {
      {"gaps"},
      {"gaps", "--channels", "1", "--threshold", "-35"},
      {"gaps", "--channels", "1", "--threshold", "-35", "--min-sound", "0.01", "--format", "json"},
      {"gaps", "--channels", "1", "--threshold", "-35", "--hysteresis", "6", "--min-sound", "0.01"},
      {"gaps", "--channels", "1", "--dc-offset", "remove", "--format", "json"},
      {"gaps", "--channels", "1", "--dc-offset", "remove", "--min-sound", "0.01"},
      {"gaps", "--threshold", "auto", "--channels", "1", "--format", "json"},
      {"gaps", "--threshold", "auto", "--dc-offset", "remove", "--hysteresis", "3", "--format", "json"},
      {"gaps", "--channels", "3"},
      {"levels", "--channels", "1"},
      {"levels", "--dc-offset", "remove", "--format", "json"},
      {"levels", "--channels", "1", "--dc-offset", "remove"},
  };
  bool someGaps = false;
  for (const Args& args : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += " " + arg;
    SCOPED_TRACE(shown);
    Args onFile = args, onPipe = args;
    onFile.push_back("take.wav");
    onPipe.push_back("-");
    const RunResult file = Kit(onFile);
    RunOptions options;
    options.stdinFrom = {"cat", "take.wav"};
    options.environment = {{"TMPDIR", tmp}};
    const RunResult pipe = KitWith(onPipe, options);
    // The path is the only difference.
    auto asPipe = [](std::string text) {
      for (size_t at = text.find("take.wav"); at != std::string::npos; at = text.find("take.wav", at))
        text.replace(at, 8, "-");
      return text;
    };
    EXPECT_EQ(pipe.out, asPipe(file.out));
    EXPECT_EQ(pipe.err, asPipe(file.err));
    EXPECT_EQ(pipe.status, file.status);
    EXPECT_TRUE(Spools(tmp).empty());
    someGaps = someGaps || file.out.find("2 gaps") != std::string::npos;
  }
  EXPECT_TRUE(someGaps);  // the take is not silent to every option
}

TEST_F(StandardInputEndToEnd, SplitOfAPipeNamesItsPiecesAfterStdinAndLeavesNoSpool) {
  Put("take.wav", Take());
  const RunResult r = Piped({"split", "-o", "out", "-"}, {"cat", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Cut 0.2 s into each silence of at least 0.5 s (the defaults).
  EXPECT_EQ(r.out, Lines(Native("out/stdin-001.wav") + "  0:00:00.000  0:00:00.700  0:00:00.700\n" +
                         Native("out/stdin-002.wav") + "  0:00:01.300  0:00:02.700  0:00:01.400\n"));
  const std::map<std::string, Bytes> files = Snapshot(work + "/out");
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.count("stdin-001.wav") && files.count("stdin-002.wav"));
  const Bytes take = Take();
  ASSERT_TRUE(files.count("stdin-002.wav"));
  // Piece 2 holds frames 10400 to 21600 exactly.
  EXPECT_TRUE(std::equal(take.begin() + 44 + 10400 * 2, take.begin() + 44 + 21600 * 2,
                         files.at("stdin-002.wav").begin() + 44));

  const RunResult noDir = Piped({"split", "-"}, {"cat", "take.wav"});
  EXPECT_EQ(noDir.status, 2);
  EXPECT_NE(noDir.err.find("-o DIR"), std::string::npos) << noDir.err;
}

// Guards a dry run that made the pieces' directory and spooled the stream
// into it: it lists the pieces and leaves nothing, there or in TMPDIR.
TEST_F(StandardInputEndToEnd, ADryRunOfAPipeWritesNothingInThePiecesDirectory) {
  Put("take.wav", Take());
  MakeDirectory("tmp");
  MakeDirectory("existing");
  setenv("TMPDIR", (work + "/tmp").c_str(), 1);
  for (const std::string directory : {"new", "existing"}) {
    SCOPED_TRACE(directory);
    const RunResult r = Piped({"split", "--dry-run", "-o", directory, "-"}, {"cat", "take.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Lines(Native(directory + "/stdin-001.wav") + "  0:00:00.000  0:00:00.700  0:00:00.700\n" +
                           Native(directory + "/stdin-002.wav") + "  0:00:01.300  0:00:02.700  0:00:01.400\n"));
  }
  unsetenv("TMPDIR");
  EXPECT_FALSE(FileExists(work + "/new"));
  EXPECT_TRUE(Snapshot(work + "/existing").empty());
  EXPECT_TRUE(Spools(work + "/tmp").empty());
}

TEST_F(StandardInputEndToEnd, PlotOfAPipeDrawsStdinSvg) {
  Put("take.wav", Take());
  const RunResult r = Piped({"plot", "-"}, {"cat", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines("stdin.svg\n"));
  const Bytes svg = ReadBytes(work + "/stdin.svg");
  const std::string text(svg.begin(), svg.end());
  EXPECT_NE(text.find("2 silences"), std::string::npos);
}

TEST_F(StandardInputEndToEnd, StandardInputMayAppearOnce) {
  Put("take.wav", Take());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"gaps", "-", "take.wav", "-"}, std::vector<std::string>{"levels", "-", "-"},
        std::vector<std::string>{"split", "-o", "out", "-", "-"}}) {
    const RunResult r = Piped(args, {"cat", "take.wav"});
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("'-'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("only once"), std::string::npos) << r.err;
  }
  // Beside files, in order.
  const RunResult mixed = Piped({"gaps", "take.wav", "-"}, {"cat", "take.wav"});
  EXPECT_EQ(mixed.out, Lines(std::string("take.wav") + kTakeGaps + "-" + kTakeGaps));
}

TEST_F(StandardInputEndToEnd, TheSpoolGoesOnSigintAndSigterm) {
  SKIP_ON_WINDOWS("signals are POSIX; wine delivers no SIGINT to the program as Windows would");
  // Half a take, then the writer waits: the run is stopped while spooling.
  const Bytes take = Take();
  Put("half.wav", Bytes(take.begin(), take.begin() + 20000));
  MakeDirectory("tmp");
  MakeDirectory("out");
  const std::string tmp = work + "/tmp", out = work + "/out";
  const struct {
    std::vector<std::string> args;
    std::string spoolDirectory;
    int signal;
  } cases[] = {
      {{"split", "-o", "out", "-"}, out, SIGINT},
      {{"split", "-o", "out", "-"}, out, SIGTERM},
      {{"gaps", "--threshold", "auto", "-"}, tmp, SIGINT},
      {{"plot", "-o", "p.svg", "-"}, tmp, SIGTERM},
  };
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const auto& c : cases) {
    RunOptions options;
    options.stdinFrom = {"sh", "-c", "cat half.wav; exec sleep 60"};
    const std::string where = c.spoolDirectory;
    options.signalWhen = [where] { return !Spools(where).empty(); };
    options.signal = c.signal;
    const RunResult r = KitWith(c.args, options);
    EXPECT_EQ(r.signal, c.signal) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(Spools(where).empty()) << c.args[0];
  }
  // And when the run ends normally, or on an error.
  Put("take.wav", take);
  EXPECT_EQ(Piped({"gaps", "--threshold", "auto", "-"}, {"cat", "take.wav"}).status, 0);
  Put("text.txt", Bytes(100, 'x'));
  EXPECT_EQ(Piped({"plot", "-o", "p.svg", "-"}, {"cat", "text.txt"}).status, 1);
  EXPECT_EQ(Piped({"split", "-o", "out", "-"}, {"cat", "text.txt"}).status, 1);
  unsetenv("TMPDIR");
  EXPECT_TRUE(Spools(tmp).empty());
  EXPECT_TRUE(Spools(out).empty());
}

}  // namespace

}  // namespace hush
