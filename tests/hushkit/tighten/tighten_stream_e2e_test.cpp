// `hushkit tighten` with standard output as OUT (`-o -`) and the edit list
// in a file of its own (`--edit-list`): the same bytes as a file written
// with -o, and the same safety.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hushkit/hushkit_fixture.h"
#include "support/planted_take.h"
#include "support/riff_fixture.h"
#include "support/start_tool.h"

namespace hush {

namespace {

// 6 s at 1000 Hz; with --max-silence 0.4 two segments are kept (see
// tighten_e2e_test.cpp for the frames).
const std::vector<FrameSpan> kSilences = {{0, 900}, {2000, 3500}, {4000, 4300}, {5200, 6000}};

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `text` with every `from` as `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The names in `directory`, sorted.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Wine keeps a file of its own in TMPDIR.
    if (Tool().windows && name.rfind("wine-", 0) == 0) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HushkitEndToEnd, TightenDashWritesTheFilesBytesToStandardOutput) {
  RiffWave wave = TableWaveOf(1, 16, 2);
  wave.afterData = {{"LIST", Bytes(12, 'x')}};
  Put("take.wav", PlantSilences(wave, 6000, kSilences, 21).File());
  // 24-bit, with a LF byte (0x0A) in its samples, which a text-mode
  // stream would turn into CR LF.
  Put("odd.wav", PlantSilences(TableWaveOf(1, 24, 1), 6001, kSilences, 22).File());
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"cut", {"--max-silence", "0.4"}},
      {"crossfade", {"--max-silence", "0.4", "--crossfade", "0.05"}},
      {"stripped", {"--max-silence", "0.4", "--strip-metadata"}},
      {"json", {"--max-silence", "0.4", "--format", "json"}},
      {"audacity", {"--max-silence", "0.4", "--format", "audacity"}},
      // Nothing is removed: the copy of the whole file, every chunk with it.
      {"copy", {"--max-silence", "2"}},
  };
  for (const char* input : {"take.wav", "odd.wav"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(input) + ", " + c.name);
      std::vector<std::string> args = {"tighten", "--force"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      std::vector<std::string> toFile = args, toStdout = args;
      toFile.insert(toFile.end(), {"-o", "out.wav", input});
      toStdout.insert(toStdout.end(), {"-o", "-", input});
      const RunResult file = Kit(toFile);
      ASSERT_EQ(file.status, 0) << file.err;
      const RunResult stream = Kit(toStdout);
      ASSERT_EQ(stream.status, 0) << stream.err;
      const Bytes written = ReadBytes(work + "/out.wav");
      EXPECT_EQ(stream.out.size(), written.size());
      EXPECT_TRUE(stream.out == Text(written)) << "standard output differs from the file";
      // The edit list is the file run's, on standard error, naming OUT "-".
      EXPECT_EQ(stream.err, Renamed(file.out, "out.wav", "-"));
    }
  }
  // The header's sizes are those of what follows: RIFF's is the rest of the
  // stream, data's the frames kept, 2 × 4000 × 2 bytes.
  const RunResult r = Kit({"tighten", "--max-silence", "0.4", "--strip-metadata", "-o", "-", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes out(r.out.begin(), r.out.end());
  ASSERT_EQ(out.size(), 44u + 16000u);  // 4000 frames of 2 × 2 bytes
  EXPECT_EQ(Text(Bytes(out.begin(), out.begin() + 4)), "RIFF");
  EXPECT_EQ(out[4] | out[5] << 8 | out[6] << 16 | out[7] << 24, static_cast<int>(out.size() - 8));
  EXPECT_EQ(Text(Bytes(out.begin() + 36, out.begin() + 40)), "data");
  EXPECT_EQ(out[40] | out[41] << 8 | out[42] << 16 | out[43] << 24, 16000);
}

TEST_F(HushkitEndToEnd, TightenEditListGoesToItsOwnFile) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 23).File());
  const std::string json =
      "{\"input\":\"take.wav\",\"output\":\"OUT\",\"segments\":[{\"src_start_frame\":500,\"src_end_frame\":2200,"
      "\"dst_start_frame\":0},{\"src_start_frame\":3300,\"src_end_frame\":5600,\"dst_start_frame\":1700}],"
      "\"removed_frames\":2000}\n";
  // With -o - nothing but the audio on stdout and nothing on stderr; with a
  // file OUT nothing at all on either.
  for (const char* out : {"-", "out.wav"}) {
    SCOPED_TRACE(out);
    const RunResult r = Kit({"tighten", "--force", "--max-silence", "0.4", "--format", "json", "--edit-list",
                             "list.json", "-o", out, "take.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (std::string(out) == "-") {
      EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    } else {
      EXPECT_EQ(r.out, "");
    }
    // The file's lines end in LF on every system, as --manifest's do.
    std::string expected = json;
    expected.replace(expected.find("OUT"), 3, out);
    EXPECT_EQ(Text(ReadBytes(work + "/list.json")), expected);
    Put("list.json", Bytes{'o', 'l', 'd'});
  }
  // An existing list is kept without --force, as OUT is, and so is OUT.
  const RunResult kept = Kit({"tighten", "--max-silence", "0.4", "--edit-list", "list.json", "-o", "new.wav", "take.wav"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, Lines("hushkit: take.wav: list.json exists (--force replaces it); nothing written\n"));
  EXPECT_EQ(Text(ReadBytes(work + "/list.json")), "old");
  EXPECT_FALSE(FileExists(work + "/new.wav"));
  // `--edit-list -` is standard output, where it goes anyway with a file OUT.
  const RunResult dash = Kit({"tighten", "--force", "--max-silence", "0.4", "--edit-list", "-", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out.substr(0, 22), "take.wav -> out.wav: 2");
}

TEST_F(HushkitEndToEnd, TightenNeverWritesItsEditListOverAnInputOrOut) {
  const Bytes take = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 24).File();
  Put("take.wav", take);
  const RunResult input = Kit({"tighten", "--force", "--edit-list", "take.wav", "-o", "-", "take.wav"});
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.out, "");
  EXPECT_EQ(input.err, Lines("hushkit: take.wav: take.wav is the input; nothing written\n"));
  EXPECT_EQ(ReadBytes(work + "/take.wav"), take);
  MakeDirectory("sub");
  const RunResult directory = Kit({"tighten", "--force", "--edit-list", "sub", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, Lines("hushkit: take.wav: sub exists and is not a regular file; nothing written\n"));
  EXPECT_FALSE(FileExists(work + "/out.wav"));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string words;
  } usage[] = {
      {"the same file", {"tighten", "--edit-list", "out.wav", "-o", "out.wav", "take.wav"}, "the same file"},
      {"both on stdout", {"tighten", "--edit-list", "-", "-o", "-", "take.wav"}, "--edit-list -"},
  };
  for (const auto& u : usage) {
    const RunResult r = Kit(u.args);
    ExpectUsageError(r, u.name);
    EXPECT_NE(r.err.find(u.words), std::string::npos) << u.name << ": " << r.err;
  }
}

TEST_F(HushkitEndToEnd, TightenDashRefusesAStandardOutputThatIsTheInput) {
  SKIP_ON_WINDOWS("the shell appends to the input");
  const Bytes take = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 25).File();
  Put("take.wav", take);
  RunOptions options;
  options.workingDirectory = work;
  const RunResult r = RunProgram({"sh", "-c", "\"$0\" tighten -o - take.wav >> take.wav", Tool().binary}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hushkit: take.wav: standard output is the input; nothing written\n");
  EXPECT_EQ(ReadBytes(work + "/take.wav"), take);
}

TEST_F(HushkitEndToEnd, TightenDashEndsByTheBrokenPipeAsOtherCommandsDo) {
  SKIP_ON_WINDOWS("hushkit.exe has no SIGPIPE");
  // 2 MB kept: more than a pipe holds, so the write meets the closed end.
  RiffWave wave = TableWaveOf(1, 16, 2);
  wave.sampleRate = 44100;
  Put("take.wav", PlantSilences(wave, 600000, {{100000, 200000}}, 26).File());
  int stream[2];
  ASSERT_EQ(pipe(stream), 0);
  close(stream[0]);  // the reader is gone before the first byte
  EXPECT_EQ(ShellStatusOfTool(work, {"tighten", "-o", "-", "take.wav"}, stream[1], [] {}), 128 + SIGPIPE);
  close(stream[1]);
}

TEST_F(HushkitEndToEnd, TightenDashRefusesATerminal) {
  SKIP_ON_WINDOWS("the pseudo-terminal is made with script(1)");
  if (!ProgramRuns("script")) GTEST_SKIP() << "script(1) is not installed";
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 27).File());
  RunOptions options;
  options.workingDirectory = work;
  // stdout on the terminal script makes, stderr into a file beside it.
  const RunResult r = RunProgram(
      {"script", "-qec", "'" + Tool().binary + "' tighten -o - take.wav 2>err.txt", "/dev/null"}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find("RIFF"), std::string::npos);
  const std::string err = Text(ReadBytes(work + "/err.txt"));
  EXPECT_EQ(err.rfind("hushkit: ", 0), 0u) << err;
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
}

TEST_F(HushkitEndToEnd, TightenReadsStandardInputAsItReadsTheFile) {
  RiffWave wave = TableWaveOf(1, 16, 2);
  wave.afterData = {{"LIST", Bytes(12, 'x')}};
  Put("take.wav", PlantSilences(wave, 6000, kSilences, 31).File());
  const RunResult file = Kit({"tighten", "--max-silence", "0.4", "--format", "json", "-o", "file.wav", "take.wav"});
  ASSERT_EQ(file.status, 0) << file.err;
  const Bytes expected = ReadBytes(work + "/file.wav");
  MakeDirectory("tmp");
  MakeDirectory("out");
  for (const char* out : {"-", "out/piped.wav"}) {
    SCOPED_TRACE(out);
    RunOptions options;
    options.stdinFrom = {"cat", "take.wav"};
    // The spool goes beside OUT, or to TMPDIR for a stream out.
    options.environment = {{"TMPDIR", work + "/tmp"}};
    const RunResult r = KitWith(options, {"tighten", "--max-silence", "0.4", "--format", "json", "-o", out, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool toStdout = std::string(out) == "-";
    EXPECT_TRUE((toStdout ? Bytes(r.out.begin(), r.out.end()) : ReadBytes(work + "/" + out)) == expected);
    EXPECT_EQ(toStdout ? r.err : r.out, Renamed(Renamed(file.out, "file.wav", out), "take.wav", "-")) << r.err;
    EXPECT_TRUE(Names(work + "/tmp").empty()) << "a spool was left in TMPDIR";
    EXPECT_EQ(Names(work + "/out"), toStdout ? std::vector<std::string>{} : std::vector<std::string>{"piped.wav"});
  }
}

TEST_F(HushkitEndToEnd, TightenTakesFfmpegsStreamAndHandsItOnByteForByte) {
  SKIP_ON_WINDOWS("the pipeline runs in sh");
  if (!ProgramRuns("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 2), 6000, kSilences, 32).File());
  RunOptions options;
  options.workingDirectory = work;
  const std::string tool = "'" + Tool().binary + "'";
  const std::string ffmpeg = "ffmpeg -v error -nostdin -fflags +bitexact -i take.wav -f wav -";
  // ffmpeg's stream as a file, and the same stream through both pipes.
  ASSERT_EQ(RunProgram({"sh", "-c", ffmpeg + " > stream.wav"}, options).status, 0);
  const RunResult file = Kit({"tighten", "--max-silence", "0.6", "-o", "file.wav", "stream.wav"});
  ASSERT_EQ(file.status, 0) << file.err;
  const RunResult piped = RunProgram(
      {"sh", "-c", ffmpeg + " | " + tool + " tighten --max-silence 0.6 -o - - 2>list.txt | cat > piped.wav"}, options);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(ReadBytes(work + "/piped.wav") == ReadBytes(work + "/file.wav"));
  EXPECT_EQ(Text(ReadBytes(work + "/list.txt")), Renamed(Renamed(file.out, "file.wav", "-"), "stream.wav", "-"));
  // And on into ffmpeg, as the step to an MP3 would read it: the stream
  // reads whole. 600 frames kept of each silence: 6000 - 300 at the start,
  // - 900 inside, - 200 at the end.
  const RunResult mp3 = RunProgram(
      {"sh", "-c", ffmpeg + " | " + tool + " tighten --max-silence 0.6 -o - - 2>/dev/null | ffmpeg -v error -nostdin -i - -f wav -c:a pcm_s16le decoded.wav"},
      options);
  ASSERT_EQ(mp3.status, 0) << mp3.err;
  const RunResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", "decoded.wav"}, options);
  EXPECT_EQ(probe.out, "4600\n") << probe.err;
}

TEST_F(HushkitEndToEnd, TightenNeverReplacesTheFileOnStandardInput) {
  SKIP_ON_WINDOWS("the shell redirects standard input");
  const Bytes take = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 33).File();
  Put("take.wav", take);
  RunOptions options;
  options.workingDirectory = work;
  for (const char* list : {"", "--edit-list take.wav "}) {
    SCOPED_TRACE(list);
    const std::string out = *list ? "out.wav" : "take.wav";
    const RunResult r = RunProgram(
        {"sh", "-c", "\"$0\" tighten --force " + std::string(list) + "-o " + out + " - < take.wav", Tool().binary},
        options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hushkit: -: take.wav is the input; nothing written\n");
    EXPECT_EQ(ReadBytes(work + "/take.wav"), take);
    EXPECT_FALSE(FileExists(work + "/out.wav"));
  }
}

TEST_F(HushkitEndToEnd, TightenEndedByTheBrokenPipeRemovesItsSpool) {
  SKIP_ON_WINDOWS("hushkit.exe has no SIGPIPE");
  RiffWave wave = TableWaveOf(1, 16, 2);
  wave.sampleRate = 44100;
  Put("take.wav", PlantSilences(wave, 600000, {{100000, 200000}}, 34).File());
  MakeDirectory("tmp");
  int stream[2];
  ASSERT_EQ(pipe(stream), 0);
  close(stream[0]);
  const auto feedTheTake = [&] {
    setenv("TMPDIR", (work + "/tmp").c_str(), 1);
    const int input = open((work + "/take.wav").c_str(), O_RDONLY);
    int feed[2];
    if (input < 0 || pipe(feed) != 0) _exit(125);
    // A pipe, not the file, so that nothing can read it in place.
    if (fork() == 0) {
      close(feed[0]);
      char block[65536];
      for (ssize_t n; (n = read(input, block, sizeof block)) > 0;) {
        if (write(feed[1], block, static_cast<size_t>(n)) != n) _exit(0);
      }
      _exit(0);
    }
    close(feed[1]);
    dup2(feed[0], 0);
  };
  EXPECT_EQ(ShellStatusOfTool(work, {"tighten", "-o", "-", "-"}, stream[1], feedTheTake), 128 + SIGPIPE);
  close(stream[1]);
  EXPECT_TRUE(Names(work + "/tmp").empty()) << "the spool was left behind";
}

// kSilences at 8000 Hz, which MP3 can hold.
std::vector<FrameSpan> Scaled(const std::vector<FrameSpan>& spans, uint64_t by) {
  std::vector<FrameSpan> out;
  for (const FrameSpan& s : spans) out.push_back({s.start * by, s.end * by});
  return out;
}

// The edit list of a JSON run, without the names of its input and output.
std::string SegmentsOf(const RunResult& r) {
  nlohmann::json list = nlohmann::json::parse(r.out);
  list.erase("input");
  list.erase("output");
  return list.dump();
}

TEST_F(HushkitEndToEnd, TightenCutsAFlacAsTheSameTakeInWav) {
  if (Tool().wavOnly) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("flac")) GTEST_SKIP() << "flac is not installed";
  const struct {
    const char* name;
    uint16_t bits;
    uint16_t channels;
    std::vector<std::string> options;
    uint32_t rate = 8000;
    uint64_t frames = 48000;
  } cases[] = {
      {"16-bit stereo", 16, 2, {}},
      {"16-bit crossfade", 16, 1, {"--crossfade", "0.01"}},
      {"24-bit", 24, 1, {}},
      {"24-bit crossfade", 24, 2, {"--crossfade", "0.01"}},
      {"8-bit", 8, 1, {"--compress", "30"}},
      // Long enough that several decoders make the output side by side.
      {"75 s, 16-bit stereo crossfade", 16, 2, {"--crossfade", "0.01"}, 44100, 3300000},
  };
  RunOptions options;
  options.workingDirectory = work;
  uint32_t seed = 41;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pauses of 48000 frames, again in each 48000 after.
    std::vector<FrameSpan> silences;
    for (uint64_t from = 0; from + 48000 <= c.frames; from += 48000) {
      for (const FrameSpan& span : Scaled(kSilences, 8)) silences.push_back({from + span.start, from + span.end});
    }
    Put("take.wav", PlantSilences(WaveOf(1, c.bits, c.channels, c.rate), c.frames, silences, seed++).File());
    ASSERT_EQ(RunProgram({"flac", "-s", "-f", "-o", "take.flac", "take.wav"}, options).status, 0);
    std::vector<std::string> args = {"tighten", "--force", "--max-silence", "0.4", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = [&](const std::string& out, const std::string& in) {
      std::vector<std::string> words = args;
      words.insert(words.end(), {"-o", out, in});
      return Kit(words);
    };
    const RunResult wav = run("from-wav.wav", "take.wav");
    ASSERT_EQ(wav.status, 0) << wav.err;
    const RunResult flacToWav = run("from-flac.wav", "take.flac");
    ASSERT_EQ(flacToWav.status, 0) << flacToWav.err;
    const RunResult flacToFlac = run("from-flac.flac", "take.flac");
    ASSERT_EQ(flacToFlac.status, 0) << flacToFlac.err;
    EXPECT_EQ(SegmentsOf(flacToWav), SegmentsOf(wav));
    EXPECT_EQ(SegmentsOf(flacToFlac), SegmentsOf(wav));
    // A WAV of the FLAC's depth: the very file the WAV input gives.
    EXPECT_TRUE(ReadBytes(work + "/from-flac.wav") == ReadBytes(work + "/from-wav.wav"));
    // The FLAC, decoded by flac itself, holds the same samples.
    ASSERT_EQ(RunProgram({"flac", "-s", "-d", "-f", "-o", "decoded.wav", "from-flac.flac"}, options).status, 0);
    EXPECT_TRUE(DataChunkOf(ReadBytes(work + "/decoded.wav")) == DataChunkOf(ReadBytes(work + "/from-wav.wav")));
  }
}

TEST_F(HushkitEndToEnd, TightenCutsAnMp3AsItsDecodedTakeInWav) {
  if (Tool().wavOnly) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  if (Kit({"--version"}).out.find("mp3") == std::string::npos) GTEST_SKIP() << "this build reads no MP3";
  RunOptions options;
  options.workingDirectory = work;
  // The decoded take, as soundfile (libsndfile through mpg123) reads it.
  if (RunProgram({"/usr/bin/python3", "-c", "import soundfile"}, options).status != 0) {
    GTEST_SKIP() << "python3-soundfile is not installed";
  }
  Put("take.wav", PlantSilences(WaveOf(1, 16, 1, 8000), 48000, Scaled(kSilences, 8), 51).File());
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", "take.wav", "take.mp3"}, options).status, 0);
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                        "import soundfile as f; d, r = f.read('take.mp3', dtype='float32', always_2d=True); "
                        "f.write('decoded.wav', d, r, subtype='FLOAT')"},
                       options)
                .status,
            0);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--crossfade", "0.01"}}) {
    SCOPED_TRACE(testing::PrintToString(extra));
    std::vector<std::string> args = {"tighten", "--force", "--max-silence", "0.4", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> fromMp3 = args, fromWav = args;
    fromMp3.insert(fromMp3.end(), {"-o", "from-mp3.wav", "take.mp3"});
    fromWav.insert(fromWav.end(), {"-o", "from-wav.wav", "decoded.wav"});
    const RunResult mp3 = Kit(fromMp3);
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    const RunResult wav = Kit(fromWav);
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(SegmentsOf(mp3), SegmentsOf(wav));
    // 32-bit float, the decoded values, decoded straight through (a seek
    // would change the last bits after it, by up to 3.6e-4 here). Within
    // a float's last bit of soundfile's values, not equal to them:
    // 1.2e-7 at most measured.
    const Bytes written = DataChunkOf(ReadBytes(work + "/from-mp3.wav"));
    const Bytes expected = DataChunkOf(ReadBytes(work + "/from-wav.wav"));
    ASSERT_EQ(ReadBytes(work + "/from-mp3.wav")[20], 3) << "not float";
    ASSERT_EQ(written.size(), expected.size());
    float worst = 0;
    for (size_t at = 0; at + 4 <= written.size(); at += 4) {
      float a = 0, b = 0;
      std::memcpy(&a, written.data() + at, 4);
      std::memcpy(&b, expected.data() + at, 4);
      worst = std::max(worst, std::fabs(a - b));
    }
    // A float's last bits: the 32-bit Windows decoder rounds a little
    // apart from soundfile's (1.3e-6 seen), a seek's fault is 3.6e-4.
    EXPECT_LT(worst, 1e-5f);
  }
  // FLAC holds no floats: refused before anything is written.
  const RunResult flac = Kit({"tighten", "-o", "out.flac", "take.mp3"});
  EXPECT_EQ(flac.status, 1);
  EXPECT_NE(flac.err.find("out.flac: FLAC is written from"), std::string::npos) << flac.err;
  EXPECT_FALSE(FileExists(work + "/out.flac"));
}

}  // namespace

}  // namespace hush
