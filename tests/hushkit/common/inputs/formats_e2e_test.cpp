// Inputs in other formats, end to end: FLAC, Ogg, AIFF, CAF and W64 made
// by sox and ffmpeg, against ffmpeg's silencedetect and against the WAV
// file they were made from; FLAC pieces from split; a damaged FLAC file;
// directories and --formats; and what the WAV-only build says.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_chunks.h"
#include "support/silencedetect_log.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// `seconds` of stereo 16-bit at `rate`: a tone at -12 dBFS with digital
// silence in [0.8, 1.6) s and [2.5, 3.3) s.
Bytes Take(uint32_t rate, double seconds) {
  std::vector<int> samples;
  const uint64_t frames = static_cast<uint64_t>(seconds * rate);
  for (uint64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const bool quiet = (t >= 0.8 && t < 1.6) || (t >= 2.5 && t < 3.3);
    const int v = quiet ? 0 : ((f / 10) % 2 == 0 ? 8000 : -8000);
    samples.push_back(v);
    samples.push_back(-v);
  }
  return WaveFile(WaveFormat{16, rate, 2}, samples);
}

class FormatsEndToEnd : public HushkitEndToEnd {
 protected:
  bool Decodes() const { return !Tool().wavOnly && !Kit({"--version"}).out.empty() && Kit({"--version"}).out.find("flac") != std::string::npos; }
  // libsndfile reads MP3 only where it was built with mpg123.
  bool DecodesMp3() const { return Decodes() && Kit({"--version"}).out.find("mp3") != std::string::npos; }
  RunResult Make(const std::vector<std::string>& words) const {
    RunOptions here;
    here.workingDirectory = work;
    return RunProgram(words, here);
  }
};

TEST_F(FormatsEndToEnd, VersionListsTheFormatsCompiledIn) {
  const RunResult r = Kit({"--version"});
  EXPECT_EQ(r.status, 0);
  if (Tool().wavOnly) {
    EXPECT_NE(r.out.find("formats: wav (this build reads WAV only)"), std::string::npos) << r.out;
  } else {
    for (const char* format : {"wav", "flac", "ogg", "aiff", "caf", "w64"}) {
      EXPECT_NE(r.out.find(format), std::string::npos) << r.out;
    }
  }
}

TEST_F(FormatsEndToEnd, TheWavOnlyBuildNamesTheFormatItRefuses) {
  if (!Tool().wavOnly) GTEST_SKIP() << "this build decodes through libsndfile; a build without it reads WAV only";
  const Bytes flac = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3};
  Put("take.flac", flac);
  Put("take.wav", Take(8000, 4));
  const RunResult r = Kit({"gaps", "take.flac", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("take.flac: a FLAC file, and this build reads WAV only"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("take.wav: pcm 16-bit"), std::string::npos) << r.out;
  Put("take.mp3", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
  const RunResult mp3 = Kit({"gaps", "take.mp3"});
  EXPECT_EQ(mp3.status, 1);
  EXPECT_NE(mp3.err.find("take.mp3: an MP3 file, and this build reads WAV only"), std::string::npos) << mp3.err;
  const RunResult formats = Kit({"gaps", "--formats", "flac", "."});
  EXPECT_EQ(formats.status, 2);
  EXPECT_NE(formats.err.find("this build reads WAV only"), std::string::npos) << formats.err;
  // A directory gives .wav files only, and its note says so.
  MakeDirectory("none");
  Put("none/take.flac", flac);
  const RunResult none = Kit({"gaps", "none"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, Lines("hushkit: none: no .wav files in the directory\n"));
}

// Guards a help, man page and completion that said WAV only on a build that
// reads more: the help names the formats the build reads and every
// extension a directory gives (the completion reads that line).
TEST_F(FormatsEndToEnd, TheHelpNamesTheFormatsThisBuildReads) {
  const RunResult top = Kit({"--help"});
  const RunResult gaps = Kit({"gaps", "--help"});
  EXPECT_EQ(top.status, 0);
  if (Tool().wavOnly) {
    EXPECT_EQ(top.out.rfind(Lines("hushkit: finds the pauses in WAV recordings, in decibels and seconds, and shows\n"
                                  "hushfind's gap lists in true time.\n\n"
                                  "Formats read: WAV only\n\n"
                                  "Extensions: .wav\n"),
                            0),
              0u)
        << top.out;
    EXPECT_NE(gaps.out.find("Find the silences in WAV files and report them"), std::string::npos) << gaps.out;
    EXPECT_NE(gaps.out.find("--formats LIST              Formats a directory gives: wav (this build reads WAV only)"),
              std::string::npos)
        << gaps.out;
    return;
  }
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  EXPECT_EQ(top.out.rfind(Lines(std::string("hushkit: finds the pauses in recordings, in decibels and seconds, and shows\n"
                                            "hushfind's gap lists in true time.\n\n") +
                                "Formats read: WAV, FLAC, Ogg, Opus, AIFF, CAF, W64" +
                                (DecodesMp3() ? ", AU and MP3" : " and AU") +
                                "\n\nExtensions: .wav .flac .ogg .oga .opus .aiff .aif .aifc .caf .w64 .au .snd" +
                                (DecodesMp3() ? " .mp3" : "") + "\nUsage: hushkit"),
                          0),
            0u)
      << top.out;
  EXPECT_NE(gaps.out.find("Find the silences in recordings and report them"), std::string::npos) << gaps.out;
  EXPECT_NE(gaps.out.find("PATH ...                    Recordings, or directories of them"), std::string::npos)
      << gaps.out;
  EXPECT_NE(gaps.out.find(std::string("--formats LIST              Formats a directory gives, of wav, flac, ogg, "
                                      "opus, aiff, caf, w64, au") +
                          (DecodesMp3() ? ", mp3" : "") + ", e.g. wav or wav,flac (default: all)"),
            std::string::npos)
      << gaps.out;
  EXPECT_NE(Kit({"split", "--help"}).out.find("Piece names before .wav (.flac for FLAC)"), std::string::npos);
  EXPECT_NE(Kit({"review", "--help"}).out.find("tune the silences of a recording"), std::string::npos);
}

TEST_F(FormatsEndToEnd, OtherFormatsAgreeWithSilencedetect) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  for (const char* program : {"sox", "ffmpeg"}) {
    if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
  }
  Put("take.wav", Take(16000, 4));
  const struct {
    const char* file;
    std::vector<std::string> make;
    double tolerance;  ///< seconds; lossy codecs blur the edges
  } cases[] = {
      {"take.flac", {"sox", "take.wav", "take.flac"}, 0.003},
      {"take.aiff", {"sox", "take.wav", "take.aiff"}, 0.003},
      {"take.w64", {"sox", "take.wav", "take.w64"}, 0.003},
      {"take.caf", {"ffmpeg", "-v", "error", "-i", "take.wav", "take.caf"}, 0.003},
      {"take.ogg", {"sox", "take.wav", "take.ogg"}, 0.02},
      {"take-float.w64", {"sox", "take.wav", "-e", "floating-point", "-b", "32", "take-float.w64"}, 0.003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult made = Make(c.make);
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<Silence> expected;
    std::string log;
    ASSERT_TRUE(PeerSilences(work, c.file, -50, 0.5, expected, log)) << log;
    const RunResult r = Kit({"gaps", "--threshold", "-50", "--min-silence", "0.5", "--format", "json", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json gaps = Json::parse(r.out)["gaps"];
    ASSERT_EQ(gaps.size(), expected.size()) << r.out << log;
    ASSERT_EQ(gaps.size(), 2u);
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_NEAR(gaps[i]["start"].get<double>(), expected[i].start, c.tolerance) << i;
      EXPECT_NEAR(gaps[i]["end"].get<double>(), expected[i].end, c.tolerance) << i;
    }
  }
}

TEST_F(FormatsEndToEnd, FlacEqualsItsWavFrameForFrameOnAnyNumberOfThreads) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("flac")) GTEST_SKIP() << "flac is not installed";
  // 60 s of 44.1 kHz stereo: 10 MB decoded, cut into segments.
  Put("long.wav", Take(44100, 60));
  ASSERT_EQ(Make({"flac", "--silent", "-o", "long.flac", "long.wav"}).status, 0);
  const RunResult wav = Kit({"gaps", "--format", "json", "--jobs", "1", "long.wav"});
  ASSERT_EQ(wav.status, 0) << wav.err;
  Json expected = Json::parse(wav.out);
  expected["path"] = "long.flac";
  expected["format"] = "flac";
  for (const char* jobs : {"1", "3", "8"}) {
    const RunResult flac = Kit({"gaps", "--format", "json", "--jobs", jobs, "long.flac"});
    ASSERT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(Json::parse(flac.out), expected) << jobs;
  }
  // By hand: the silences at 0.8-1.6 s and 2.5-3.3 s, in frames.
  ASSERT_EQ(expected["gaps"].size(), 2u);
  EXPECT_EQ(expected["gaps"][0]["start_frame"], 35280);
  EXPECT_EQ(expected["gaps"][1]["end_frame"], 145530);
  // levels too, on every core.
  // (hushfind reads WAV only: the FLAC file gets no hushfind options.)
  const RunResult levelsWav = Kit({"levels", "--format", "json", "long.wav"});
  Json levels = Json::parse(levelsWav.out);
  levels["path"] = "long.flac";
  levels.erase("hushfind_args");
  Json levelsFlac = Json::parse(Kit({"levels", "--format", "json", "long.flac"}).out);
  EXPECT_TRUE(levelsFlac["hushfind_args"].is_null());
  levelsFlac.erase("hushfind_args");
  levelsFlac.erase("hushfind_args_reason");
  EXPECT_EQ(levelsFlac, levels);
}

// `seconds` of stereo 16-bit at `rate`: channel 1 a square of ±8000 with a
// pause of noise ±20 in the second of every four, all raised by 300;
// channel 2 hum of ±1000 (about -30 dBFS) throughout.
Bytes OffsetTake(uint32_t rate, uint32_t seconds) {
  std::vector<int> samples;
  const uint64_t frames = uint64_t{rate} * seconds;
  samples.reserve(static_cast<size_t>(2 * frames));
  for (uint64_t f = 0; f < frames; ++f) {
    const bool pause = (f / rate) % 4 == 1;
    const int v = pause ? static_cast<int>((f * 7919) % 41) - 20 : ((f / 4) % 2 == 0 ? 8000 : -8000);
    samples.push_back(v + 300);
    samples.push_back((f / (rate / 100)) % 2 == 0 ? 1000 : -1000);
  }
  return WaveFile(WaveFormat{16, rate, 2}, samples);
}

// The options that measure the file first (auto, the offsets, per-channel
// levels) read a FLAC file's decoded samples as they read the WAV file's:
// on a short take read whole, and on one whose offsets are measured over
// stretches spread through it (more than 32 MiB of samples) on several
// threads.
TEST_F(FormatsEndToEnd, MeasuringOptionsOnFlacEqualTheWav) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("flac")) GTEST_SKIP() << "flac is not installed";
  Put("short.wav", OffsetTake(8000, 20));
  Put("long.wav", OffsetTake(48000, 200));  // 38.4 MB of samples
  for (const char* name : {"short", "long"})
    ASSERT_EQ(Make({"flac", "--silent", "-o", std::string(name) + ".flac", std::string(name) + ".wav"}).status, 0);
  using Args = std::vector<std::string>;
  const Args cases[] = {
      {"gaps", "--threshold", "auto"},
      {"gaps", "--threshold", "auto", "--channels", "1"},
      {"gaps", "--dc-offset", "remove", "--channels", "1"},
      {"gaps", "--dc-offset", "remove", "--channels", "1", "--jobs", "1"},
      {"gaps", "--threshold", "auto", "--dc-offset", "remove", "--channels", "1", "--jobs", "5"},
      {"levels"},
      {"levels", "--channels", "1"},
      {"levels", "--dc-offset", "remove"},
  };
  for (const char* name : {"short", "long"}) {
    for (const Args& args : cases) {
      std::string shown = name;
      for (const std::string& arg : args) shown += " " + arg;
      SCOPED_TRACE(shown);
      Args onWav = args, onFlac = args;
      for (Args* each : {&onWav, &onFlac}) {
        each->insert(each->begin() + 1, {"--format", "json"});
      }
      onWav.push_back(std::string(name) + ".wav");
      onFlac.push_back(std::string(name) + ".flac");
      const RunResult wav = Kit(onWav), flac = Kit(onFlac);
      ASSERT_EQ(wav.status, 0) << wav.err;
      ASSERT_EQ(flac.status, 0) << flac.err;
      Json expected = Json::parse(wav.out), got = Json::parse(flac.out);
      expected["path"] = got["path"];
      if (expected.contains("format")) expected["format"] = "flac";
      // hushfind reads WAV only: the FLAC file gets no hushfind options.
      for (const char* key : {"hushfind_args", "hushfind_args_reason"}) {
        expected.erase(key);
        got.erase(key);
      }
      EXPECT_EQ(got, expected);
      if (args[0] == "gaps" && args[1] != "--threshold") {
        // The pauses are found, from 1 s of every 4 (noise at -64 dBFS
        // around the offset; the hum leaves channel 1 to itself).
        ASSERT_FALSE(got["gaps"].empty());
        EXPECT_EQ(got["gaps"][0]["start"], 1.0);
        EXPECT_EQ(got["gaps"][0]["end"], 2.0);
      }
    }
  }
}

TEST_F(FormatsEndToEnd, SplitOfFlacWritesFlacPiecesOfExactlyTheInputsSamples) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  for (const char* program : {"sox", "flac"}) {
    if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
  }
  Put("take.wav", Take(16000, 4));
  for (const char* bits : {"16", "24", "8"}) {
    SCOPED_TRACE(bits);
    const std::string name = std::string("take") + bits + ".flac";
    ASSERT_EQ(Make({"sox", "-D", "take.wav", "-b", bits, name}).status, 0);
    const RunResult r = Kit({"split", "--format", "json", "--keep", "0.1", "--force", "-o", "out", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json pieces = Json::parse(r.out)["pieces"];
    ASSERT_EQ(pieces.size(), 3u) << r.out;
    // The input's samples as 32-bit raw, and each piece's.
    ASSERT_EQ(Make({"sox", name, "-t", "s32", "whole.raw"}).status, 0);
    const Bytes whole = ReadBytes(work + "/whole.raw");
    for (const Json& piece : pieces) {
      std::string path = piece["path"];
      std::replace(path.begin(), path.end(), '\\', '/');  // as the Windows build writes it
      EXPECT_EQ(path.substr(path.size() - 5), ".flac");
      const RunResult info = Make({"flac", "--silent", "--test", path});
      EXPECT_EQ(info.status, 0) << info.err;
      ASSERT_EQ(Make({"sox", path, "-t", "s32", "piece.raw"}).status, 0);
      const Bytes got = ReadBytes(work + "/piece.raw");
      const uint64_t start = piece["start_frame"], end = piece["end_frame"];
      ASSERT_EQ(got.size(), (end - start) * 8);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + static_cast<std::ptrdiff_t>(start * 8)));
      const RunResult soxi = Make({"soxi", "-b", path});
      EXPECT_EQ(soxi.out, std::string(bits) + "\n");
    }
  }
  // Other formats give WAV pieces of the source's depth.
  ASSERT_EQ(Make({"sox", "-D", "take.wav", "-b", "24", "take.aiff"}).status, 0);
  const RunResult aiff = Kit({"split", "--format", "json", "-o", "aiff", "take.aiff"});
  ASSERT_EQ(aiff.status, 0) << aiff.err;
  std::string first = Json::parse(aiff.out)["pieces"][0]["path"];
  std::replace(first.begin(), first.end(), '\\', '/');
  EXPECT_EQ(first.substr(first.size() - 4), ".wav");
  EXPECT_EQ(Make({"soxi", "-b", first}).out, "24\n");
}

// FLAC pieces carry the source's Vorbis comments, every tag as metaflac
// set it (one it has no name for, one given twice, UTF-8), and its picture
// byte for byte; --strip-metadata leaves them out, as it does INFO.
TEST_F(FormatsEndToEnd, SplitOfFlacCarriesItsVorbisCommentsAndPictures) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  for (const char* program : {"flac", "metaflac"}) {
    if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
  }
  Put("take.wav", Take(16000, 4));
  ASSERT_EQ(Make({"flac", "--silent", "-o", "take.flac", "take.wav"}).status, 0);
  const Bytes picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'n', 'o', 't', ' ', 'r', 'e', 'a', 'l'};
  Put("cover.png", picture);
  const std::string tags = "TITLE=Station log\nARTIST=Zo\xC3\xAB\nSESSION_NOTE=take 3, wind\nGENRE=Speech\nGENRE=Field\n";
  Put("tags.txt", Bytes(tags.begin(), tags.end()));
  ASSERT_EQ(Make({"metaflac", "--import-tags-from=tags.txt", "--import-picture-from=3|image/png|cover|8x8x24|cover.png",
                  "take.flac"}).status, 0);
  const RunResult r = Kit({"split", "--format", "json", "--keep", "0.1", "-o", "out", "take.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json pieces = Json::parse(r.out)["pieces"];
  ASSERT_EQ(pieces.size(), 3u) << r.out;
  for (const Json& piece : pieces) {
    std::string path = piece["path"];
    std::replace(path.begin(), path.end(), '\\', '/');  // as the Windows build writes it
    SCOPED_TRACE(path);
    EXPECT_EQ(Make({"metaflac", "--export-tags-to=-", path}).out, tags);
    ASSERT_EQ(Make({"metaflac", "--export-picture-to=back.png", path}).status, 0);
    EXPECT_EQ(ReadBytes(work + "/back.png"), picture);
    EXPECT_EQ(Make({"flac", "--silent", "--test", path}).status, 0);
  }
  const RunResult stripped = Kit({"split", "--strip-metadata", "--format", "json", "-o", "bare", "take.flac"});
  ASSERT_EQ(stripped.status, 0) << stripped.err;
  std::string first = Json::parse(stripped.out)["pieces"][0]["path"];
  std::replace(first.begin(), first.end(), '\\', '/');
  EXPECT_EQ(Make({"metaflac", "--export-tags-to=-", first}).out, "");
  EXPECT_EQ(Make({"metaflac", "--list", "--block-type=PICTURE", first}).out, "");
}

// 8-bit pieces of a decoded input: WAV's unsigned bytes of the very values
// sox decodes for the same frames, and a piece of an odd number of bytes
// ends with its pad byte, which the RIFF size counts.
TEST_F(FormatsEndToEnd, SplitOfAnEightBitDecodedInputWritesItsSamplesWithThePad) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  for (const char* program : {"sox", "ffmpeg"}) {
    if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
  }
  // An odd rate, so that pieces come out of odd lengths too; the first
  // channel alone (the second is its negative).
  Put("take.wav", Take(16001, 4));
  const struct {
    const char* file;
    std::vector<std::string> make;
  } cases[] = {
      {"take8.aiff", {"sox", "-D", "take.wav", "-b", "8", "take8.aiff", "remix", "1"}},
      {"take8.au", {"sox", "-D", "take.wav", "-e", "signed", "-b", "8", "take8.au", "remix", "1"}},
      {"take8.w64", {"sox", "-D", "take.wav", "-b", "8", "take8.w64", "remix", "1"}},
      {"take8.caf",
       {"ffmpeg", "-v", "error", "-nostdin", "-i", "take.wav", "-af", "pan=mono|c0=c0", "-c:a", "pcm_s8", "take8.caf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Make(c.make).status, 0);
    const RunResult r = Kit({"split", "--format", "json", "--keep", "0.1", "--force", "-o", "out", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json pieces = Json::parse(r.out)["pieces"];
    ASSERT_EQ(pieces.size(), 3u) << r.out;
    ASSERT_EQ(Make({"sox", c.file, "-t", "u8", "whole.raw"}).status, 0);
    const Bytes whole = ReadBytes(work + "/whole.raw");
    bool sawOdd = false;
    for (const Json& piece : pieces) {
      std::string path = piece["path"];
      std::replace(path.begin(), path.end(), '\\', '/');  // as the Windows build writes it
      const uint64_t start = piece["start_frame"], end = piece["end_frame"];
      const Bytes file = ReadBytes(work + "/" + path);
      const std::vector<WalkedChunk> chunks = WalkChunks(file);
      const WalkedChunk* fmt = FindChunk(chunks, "fmt ");
      const WalkedChunk* data = FindChunk(chunks, "data");
      ASSERT_NE(fmt, nullptr) << path;
      ASSERT_NE(data, nullptr) << path;
      EXPECT_EQ(LoadLe(fmt->body, 14, 2), 8u) << path;
      ASSERT_EQ(data->body.size(), end - start) << path;
      EXPECT_TRUE(std::equal(data->body.begin(), data->body.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)))
          << path;
      // RIFF's size counts every byte after it, the pad included.
      EXPECT_EQ(LoadLe(file, 4, 4), file.size() - 8) << path;
      EXPECT_EQ(file.size() % 2, 0u) << path;
      if ((end - start) % 2 == 1) {
        sawOdd = true;
        EXPECT_EQ(file.back(), 0) << path;
      }
    }
    EXPECT_TRUE(sawOdd) << "no piece of an odd length";
  }
}

// --max-piece cuts a long piece where it is quietest, by the decoded
// samples: a FLAC file gets the WAV file's cut points.
TEST_F(FormatsEndToEnd, SplitOfFlacWithMaxPieceCutsWhereTheWavIsCut) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("sox")) GTEST_SKIP() << "sox is not installed";
  // 12 s at 16 kHz, mono: a square of ±8000 without a pause, but for two
  // dips to ±500 at 4.0-4.1 s and 8.0-8.1 s.
  std::vector<int> samples;
  for (int f = 0; f < 12 * 16000; ++f) {
    const bool dip = (f >= 64000 && f < 65600) || (f >= 128000 && f < 129600);
    const int v = dip ? 500 : 8000;
    samples.push_back((f / 8) % 2 == 0 ? v : -v);
  }
  Put("long.wav", WaveFile(WaveFormat{16, 16000, 1}, samples));
  for (const char* bits : {"16", "24"}) {
    SCOPED_TRACE(bits);
    const std::string wavName = std::string("long") + bits + ".wav", flacName = std::string("long") + bits + ".flac";
    ASSERT_EQ(Make({"sox", "-D", "long.wav", "-b", bits, wavName}).status, 0);
    ASSERT_EQ(Make({"sox", "-D", "long.wav", "-b", bits, flacName}).status, 0);
    std::vector<std::vector<uint64_t>> cuts;
    for (const std::string& name : {wavName, flacName}) {
      const RunResult r = Kit({"split", "--format", "json", "--dry-run", "--max-piece", "5", "-o", "out", name});
      ASSERT_EQ(r.status, 0) << r.err;
      const Json listing = Json::parse(r.out);
      std::vector<uint64_t> ends;
      for (const Json& piece : listing["pieces"]) ends.push_back(piece["end_frame"]);
      cuts.push_back(ends);
    }
    EXPECT_EQ(cuts[1], cuts[0]);
    // By hand: inside each dip, and the last piece runs to the end.
    ASSERT_EQ(cuts[1].size(), 3u);
    EXPECT_GE(cuts[1][0], 64000u);
    EXPECT_LE(cuts[1][0], 65600u);
    EXPECT_GE(cuts[1][1], 128000u);
    EXPECT_LE(cuts[1][1], 129600u);
    EXPECT_EQ(cuts[1][2], 192000u);
  }
}

// ffmpeg writing FLAC to a pipe cannot go back to fill in the length: the
// stream info says 0 frames. The file is valid, and reads as its WAV does.
TEST_F(FormatsEndToEnd, AFlacWrittenToAPipeGivesTheGapsOfItsWav) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  Put("take.wav", Take(16000, 4));
  ASSERT_EQ(Make({"sh", "-c", "ffmpeg -v error -nostdin -i take.wav -f flac - > pipe.flac"}).status, 0);
  const RunResult wav = Kit({"gaps", "--format", "json", "take.wav"});
  ASSERT_EQ(wav.status, 0) << wav.err;
  Json expected = Json::parse(wav.out);
  expected["path"] = "pipe.flac";
  expected["format"] = "flac";
  for (const char* jobs : {"1", "4"}) {
    const RunResult flac = Kit({"gaps", "--format", "json", "--jobs", jobs, "pipe.flac"});
    EXPECT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(flac.err, "");
    EXPECT_EQ(Json::parse(flac.out), expected) << jobs << " jobs";
  }
}

// A partial download or a recorder that stopped: each format cut at 95 %
// gives a warning naming the file, and the gaps ffmpeg finds in what is there.
TEST_F(FormatsEndToEnd, AFileCutShortWarnsAndGivesTheGapsOfWhatDecodes) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  Put("take.wav", Take(16000, 4));
  const bool mp3 = Kit({"--version"}).out.find("mp3") != std::string::npos;
  const struct {
    const char* ext;
    const char* codec;  ///< ffmpeg's encoder
    double tolerance;   ///< seconds; lossy codecs blur the edges
  } cases[] = {
      {"flac", "flac", 0.003},     {"ogg", "libvorbis", 0.02},  {"opus", "libopus", 0.02}, {"mp3", "libmp3lame", 0.03},
      {"aiff", "pcm_s16be", 0.003}, {"au", "pcm_s16be", 0.003}, {"w64", "pcm_s16le", 0.003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    if (std::string(c.ext) == "mp3" && !mp3) continue;
    const std::string whole = std::string("whole.") + c.ext, cut = std::string("cut.") + c.ext;
    ASSERT_EQ(Make({"ffmpeg", "-v", "error", "-nostdin", "-i", "take.wav", "-c:a", c.codec, whole}).status, 0);
    const Bytes bytes = ReadBytes(work + "/" + whole);
    Put(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 95 / 100)));
    std::vector<Silence> expected;
    std::string log;
    ASSERT_TRUE(PeerSilences(work, cut, -50, 0.5, expected, log)) << log;
    const RunResult r = Kit({"gaps", "--threshold", "-50", "--min-silence", "0.5", "--format", "json", cut});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("hushkit: " + cut + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" frames present"), std::string::npos) << r.err;
    // Only hushkit's own words reach standard error, with the path: no
    // decoder prints notes of its own (mpg123 did, for a cut MP3).
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("hushkit: " + cut + ": ", 0), 0u) << line;
    }
    const Json report = Json::parse(r.out);
    EXPECT_EQ(report["warnings"].size(), 1u) << r.out;
    const Json gaps = report["gaps"];
    ASSERT_EQ(gaps.size(), expected.size()) << r.out << log;
    ASSERT_FALSE(gaps.empty());
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_NEAR(gaps[i]["start"].get<double>(), expected[i].start, c.tolerance) << i;
      EXPECT_NEAR(gaps[i]["end"].get<double>(), expected[i].end, c.tolerance) << i;
    }
  }
}

// A 2^36 - 1 frame claim in the stream info of a small FLAC: gaps, levels
// and review read what it holds within 512 MiB of address space (sizing
// their tables from the claim took gigabytes).
TEST_F(FormatsEndToEnd, AFlacClaimingFarMoreThanItHoldsRunsInLittleMemory) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("flac")) GTEST_SKIP() << "flac is not installed";
  Put("take.wav", Take(16000, 4));
  ASSERT_EQ(Make({"flac", "--silent", "-o", "take.flac", "take.wav"}).status, 0);
  const RunResult truth = Kit({"gaps", "--format", "json", "take.flac"});
  ASSERT_EQ(truth.status, 0) << truth.err;
  Bytes flac = ReadBytes(work + "/take.flac");
  // fLaC, the block header, 10 bytes of sizes; the 36-bit count ends the next 8.
  flac[21] |= 0x0F;
  for (size_t i = 22; i < 26; ++i) flac[i] = 0xFF;
  Put("claims.flac", flac);
  RunOptions limited;
  limited.addressSpaceLimit = 512u << 20;
  const std::string warning =
      "hushkit: claims.flac: the header claims 68719476735 frames, but the file holds 64000; using the 64000 frames present";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"gaps", "--format", "json", "--jobs", "2", "claims.flac"},
        std::vector<std::string>{"levels", "claims.flac"},
        std::vector<std::string>{"review", "--jobs", "2", "-o", "claims.html", "claims.flac"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = KitWith(limited, args);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    if (args[0] == "gaps") {
      Json expected = Json::parse(truth.out);
      expected["path"] = "claims.flac";
      expected["warnings"] = Json::array({warning.substr(warning.find("the header"))});
      EXPECT_EQ(Json::parse(r.out), expected);
    }
  }
}

TEST_F(FormatsEndToEnd, ADamagedFlacFailsThatInputAndTheRunGoesOn) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("flac")) GTEST_SKIP() << "flac is not installed";
  Put("good.wav", Take(8000, 4));
  ASSERT_EQ(Make({"flac", "--silent", "-o", "good.flac", "good.wav"}).status, 0);
  const Bytes good = ReadBytes(work + "/good.flac");
  Bytes header(good.begin(), good.begin() + 20);  // stream info cut off
  Put("cut.flac", header);
  Bytes scrambled = good;
  for (size_t i = 8; i < 42 && i < scrambled.size(); ++i) scrambled[i] = 0xFF;  // stream info scrambled
  Put("scrambled.flac", scrambled);
  const RunResult r = Kit({"gaps", "cut.flac", "good.flac", "scrambled.flac"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.flac: a damaged or unsupported flac file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("scrambled.flac: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("good.flac: flac 16-bit, 2 ch, 8000 Hz, 0:00:04.000, 2 gaps"), std::string::npos) << r.out;
}

// tighten writes FLAC from a decoded recording of integers only: a WAV
// input (whose own bytes it copies) and a lossy one (whose frames are
// floats) are refused before anything is read or written.
TEST_F(FormatsEndToEnd, TightenWritesFlacOnlyFromADecodedIntegerRecording) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  Put("take.wav", Take(8000, 4));
  const RunResult r = Kit({"tighten", "--max-silence", "0.2", "-o", "tight.flac", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("take.wav: tight.flac: FLAC is written from a decoded recording of 8, 16 or 24 bits, not "
                       "from a WAV file; give OUT a .wav name; nothing written"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(work + "/tight.flac"));
  if (!DecodesMp3() || !ProgramRuns("ffmpeg")) return;
  ASSERT_EQ(Make({"ffmpeg", "-v", "error", "-i", "take.wav", "take.mp3"}).status, 0);
  const RunResult mp3 = Kit({"tighten", "--max-silence", "0.2", "-o", "tight.FLAC", "take.mp3"});
  EXPECT_EQ(mp3.status, 1);
  EXPECT_NE(mp3.err.find("take.mp3: tight.FLAC: FLAC is written from a decoded recording of 8, 16 or 24 bits, not "
                         "from a lossy or float recording"),
            std::string::npos)
      << mp3.err;
  EXPECT_FALSE(FileExists(work + "/tight.FLAC"));
}

TEST_F(FormatsEndToEnd, DirectoriesGiveEveryFormatReadAndFormatsLimitsThem) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  if (!ProgramRuns("sox")) GTEST_SKIP() << "sox is not installed";
  MakeDirectory("in");
  Put("in/a.wav", Take(8000, 4));
  ASSERT_EQ(Make({"sox", "in/a.wav", "in/b.FLAC"}).status, 0);
  ASSERT_EQ(Make({"sox", "in/a.wav", "in/c.Aiff"}).status, 0);
  Put("in/d.txt", Bytes{'x'});
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> found;
  } cases[] = {
      {{}, {"a.wav", "b.FLAC", "c.Aiff"}},
      {{"--formats", "wav"}, {"a.wav"}},
      {{"--formats", "flac,aiff"}, {"b.FLAC", "c.Aiff"}},
      {{"--formats", "aif"}, {"c.Aiff"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"gaps", "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in");
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& name : {std::string("a.wav"), std::string("b.FLAC"), std::string("c.Aiff")}) {
      const bool listed = std::find(c.found.begin(), c.found.end(), name) != c.found.end();
      EXPECT_EQ(r.out.find(name) != std::string::npos, listed) << name << "\n" << r.out;
    }
  }
}

// Guards "--formats mp3" on a directory warning "no .wav files": the note
// names the extensions that were looked for.
TEST_F(FormatsEndToEnd, ADirectoryWithoutTheFormatsNamesTheExtensionsLookedFor) {
  if (!Decodes()) GTEST_SKIP() << "this build reads WAV only";
  MakeDirectory("none");
  Put("none/notes.txt", Bytes{'x'});
  const std::string every = std::string(".wav, .flac, .ogg, .oga, .opus, .aiff, .aif, .aifc, .caf, .w64, .au") +
                            (DecodesMp3() ? ", .snd or .mp3" : " or .snd");
  const struct {
    std::vector<std::string> options;
    std::string note;
  } cases[] = {
      {{}, "no " + every + " files in the directory"},
      {{"--recursive"}, "no " + every + " files in the directory or below it"},
      {{"--formats", "wav"}, "no .wav files in the directory"},
      {{"--formats", "flac,wav"}, "no .flac or .wav files in the directory"},
      {{"--formats", "aiff,ogg,oga"}, "no .aiff, .aif, .aifc, .ogg or .oga files in the directory"},
      {{"--formats", "mp3"}, "no .mp3 files in the directory"},
  };
  for (const auto& c : cases) {
    if (c.note.find("mp3") != std::string::npos && !DecodesMp3()) continue;
    std::vector<std::string> args = {"gaps"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("none");
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, Lines("hushkit: none: " + c.note + "\n")) << args.back();
  }
}

}  // namespace

}  // namespace hush
