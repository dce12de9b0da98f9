// `hushkit tighten` end to end: the kept bytes in every format, the edit
// list in each format, a crossfade worked by hand, real readers on the
// result, and the safety of the write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "hushkit/common/inputs/format_cases.h"
#include "hushkit/common/outputs/interrupted_output.h"
#include "hushkit/hushkit_fixture.h"
#include "support/planted_take.h"
#include "support/riff_chunks.h"
#include "support/reference_tighten.h"
#include "support/peer_readers.h"
#include "support/riff_fixture.h"
#include "support/small_disk.h"
#include "support/start_tool.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// 6 s at 1000 Hz. With --max-silence 0.4 (and the default minimum of
// 0.5 s): the start keeps [500, 900), the inner silence [2000, 2200) and
// [3300, 3500), the end [5200, 5600); [4000, 4300) is too short to count.
const std::vector<FrameSpan> kSilences = {{0, 900}, {2000, 3500}, {4000, 4300}, {5200, 6000}};
// The kept silence joined to the sound beside it: 1700 + 2300 = 4000 frames, so 2000 of the 6000
// go and the second span lands at 1700. Cases below spell out 2000, 1700, 1650 and 3990 as
// literals, so a change to either table has to be carried into them.
const std::vector<FrameSpan> kKept = {{500, 2200}, {3300, 5600}};

// Cuts the spans out of the input's samples and lays them end to end, which is what an output
// without fades must hold. The frame size comes from the data itself, so one helper serves every
// encoding and channel count here; it needs an input of at least one frame.
Bytes FramesOf(const Planted& input, const std::vector<FrameSpan>& spans) {
  const size_t frameBytes = input.data.size() / input.frames;
  Bytes out;
  for (const FrameSpan& s : spans) {
    out.insert(out.end(), input.data.begin() + static_cast<long>(s.start * frameBytes),
               input.data.begin() + static_cast<long>(s.end * frameBytes));
  }
  return out;
}

// The fmt chunk's body, as our own walk finds it.
Bytes FmtOf(const Bytes& file) {
  const std::vector<WalkedChunk> chunks = WalkChunks(file);
  // A file without the chunk yields empty bytes, so comparing two FmtOf results does not by itself
  // prove that fmt is there. The ChunkIds comparison made just before it does.
  const WalkedChunk* fmt = FindChunk(chunks, "fmt ");
  return fmt ? fmt->body : Bytes();
}

// Runs one planted layout through each stored format, with no crossfade, so no sample is computed
// and the output can be compared byte for byte. Since the layout is fixed, the expected edit list
// is the same for all formats but for the paths.
TEST_F(HushkitEndToEnd, TightenKeepsExactlyTheInputsBytesInEveryFormat) {
  uint32_t seed = 40;
  for (const FormatCase& c : FormatCases()) {
    // A directory for each format means out.wav does not exist yet when the tool runs, so the
    // command needs no --force.
    MakeDirectory(c.name);
    const Planted input = PlantSilences(c.wave, 6000, kSilences, seed++);
    Put(std::string(c.name) + "/take.wav", input.File());
    const std::string out = Native(std::string(c.name) + "/out.wav");
    const RunResult r =
        Kit({"tighten", "--max-silence", "0.4", "--format", "json", "-o", out, Native(std::string(c.name) + "/take.wav")});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    const nlohmann::json edit = nlohmann::json::parse(r.out);
    // Both sides are parsed and dumped again, which evens out spacing and key order while a
    // missing or additional key still shows. The paths pass through the JSON library as well, so
    // that a backslash in a native path is escaped just as in real output.
    EXPECT_EQ(edit.dump(), nlohmann::json::parse("{\"input\":" + nlohmann::json(Native(std::string(c.name) + "/take.wav")).dump() +
                                                 ",\"output\":" + nlohmann::json(out).dump() +
                                                 ",\"segments\":[{\"src_start_frame\":500,\"src_end_frame\":2200,"
                                                 "\"dst_start_frame\":0},{\"src_start_frame\":3300,"
                                                 "\"src_end_frame\":5600,\"dst_start_frame\":1700}],"
                                                 "\"removed_frames\":2000}")
                               .dump())
        << c.name;
    const Bytes written = ReadBytes(work + "/" + c.name + "/out.wav");
    std::string form;
    const std::vector<WalkedChunk> chunks = WalkChunks(written, &form);
    EXPECT_EQ(form, "RIFF") << c.name << ": a small file needs no RF64";
    // A bext stays as it is (see the metadata case); no other chunk does.
    bool hasBext = false;
    // Looks for bext in beforeData alone, so a format case has to place the chunk there for the
    // expected list to include it.
    for (const RiffChunk& chunk : c.wave.beforeData) hasBext = hasBext || chunk.id == "bext";
    EXPECT_EQ(ChunkIds(chunks), hasBext ? "fmt ,bext,data" : "fmt ,data") << c.name;
    EXPECT_EQ(FmtOf(written), FmtOf(input.File())) << c.name;
    EXPECT_EQ(DataChunkOf(written), FramesOf(input, kKept)) << c.name;
  }
}

// Milliseconds as seconds for the command line: 250 gives "0.250".
std::string Seconds(uint64_t ms) {
  // The remainder has one to three digits, so the padding count stays between 0 and 2. Without the
  // zeros 40 ms would come out as "0.40", ten times too long; with them it is "0.040".
  std::string fraction = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// Random layouts, formats and options against the frame-by-frame reference:
// the edit list, and every output byte outside the fades (whose values the
// crossfade cases check).
TEST_F(HushkitEndToEnd, TightenMatchesTheReferenceOverRandomLayouts) {
  const RiffWave formats[] = {TableWaveOf(1, 16, 1), TableWaveOf(1, 24, 2), TableWaveOf(3, 32, 2), TableWaveOf(1, 8, 1)};
  // A fixed seed, and plain remainders instead of the library's distributions, give the same
  // rounds with every standard library. Adding, dropping or moving a draw changes all the layouts
  // and options that come after it.
  std::mt19937 random(1818);
  for (int round = 0; round < 16; ++round) {
    const RiffWave& wave = formats[round % 4];
    const uint64_t frames = 2000 + random() % 4000;
    // Silences of 50 to 900 frames, apart; with --min-silence 0.2 those of
    // 200 frames or more count.
    std::vector<FrameSpan> planted;
    // About half the rounds open with silence at frame 0; the others start it at a random frame
    // below 300, so leading silence is covered both ways.
    for (uint64_t at = random() % 2 ? 0 : random() % 300; at < frames;) {
      // Clipping at the end of the take lets a silence run right up to the last frame, which
      // exercises the trailing end as well. A clipped one may be shorter than 50 frames.
      const uint64_t end = std::min(frames, at + 50 + random() % 850);
      planted.push_back({at, end});
      // The added 1 leaves at least one loud frame between two silences. Without it neighbours
      // could touch and form one longer run, which the list given to the reference would still
      // show as two.
      at = end + 1 + random() % 700;
    }
    std::vector<ReferenceRun> silences;
    for (const FrameSpan& s : planted) {
      // The limit is inclusive: 200 frames count and 199 do not. The shorter ones stay planted in
      // the audio but are withheld from the reference, so the tool has to pass over them by
      // itself.
      if (s.end - s.start >= 200) silences.push_back({s.start, s.end});
    }
    const Planted input = PlantSilences(wave, frames, planted, 500 + static_cast<uint32_t>(round));
    Put("take.wav", input.File());
    // These numbers serve as milliseconds on the command line and as frames for the reference,
    // which agrees because the takes run at 1000 Hz. The inner limit is 0, 100, 200 or 300; the
    // ends take the same value in about a third of the rounds and otherwise 0 to 149.
    const uint64_t maxSilence = (random() % 4) * 100, ends = random() % 3 == 0 ? maxSilence : random() % 150;
    const bool onlyEnds = random() % 5 == 0;
    // Roughly two rounds in three splice without a fade; the others fade over 10 to 49 frames.
    const uint64_t crossfade = random() % 3 == 0 ? 10 + random() % 40 : 0;
    // --force is needed from the second round on, because each successful round leaves its out.wav
    // in the same directory.
    std::vector<std::string> args = {"tighten", "--force", "--format", "json", "--min-silence", "0.2", "--max-silence",
                                     Seconds(maxSilence), "--ends", Seconds(ends),
                                     "--crossfade", Seconds(crossfade)};
    if (onlyEnds) args.push_back("--only-ends");
    args.insert(args.end(), {"-o", "out.wav", "take.wav"});
    const RunResult r = Kit(args);
    const ReferenceTighten expected = TightenByFrames(silences, frames, maxSilence, ends, onlyEnds, crossfade);
    // Carries the full argument list into each failure message, so a failing round can be tied to
    // its options without working through the random draws.
    const std::string what = "round " + std::to_string(round) + ": " + testing::PrintToString(args);
    // When the reference finds nothing to keep, exit status 1 is the whole expectation: there is
    // no edit list to parse, and out.wav may still be that of an earlier round.
    if (expected.allSilence) {
      EXPECT_EQ(r.status, 1) << what;
      continue;
    }
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    const nlohmann::json edit = nlohmann::json::parse(r.out);
    // Asserted and not merely expected, because the loop below indexes the tool's segments by the
    // reference's count.
    ASSERT_EQ(edit["segments"].size(), expected.segments.size()) << what << "\n" << r.out;
    for (size_t i = 0; i < expected.segments.size(); ++i) {
      const ReferenceSegment& e = expected.segments[i];
      EXPECT_EQ(edit["segments"][i]["src_start_frame"].get<uint64_t>(), e.start) << what << " segment " << i;
      EXPECT_EQ(edit["segments"][i]["src_end_frame"].get<uint64_t>(), e.end) << what << " segment " << i;
      EXPECT_EQ(edit["segments"][i]["dst_start_frame"].get<uint64_t>(), e.destination) << what << " segment " << i;
    }
    // Frames lost to a fade count as removed too, since each splice lays K frames of one segment
    // over K of the next and so shortens the output by K.
    EXPECT_EQ(edit["removed_frames"].get<uint64_t>(), frames - expected.outputFrames) << what;
    std::printf("round %d: %zu segments, %llu of %llu frames kept\n", round, expected.segments.size(),
                static_cast<unsigned long long>(expected.outputFrames), static_cast<unsigned long long>(frames));
    const Bytes data = DataChunkOf(ReadBytes(work + "/out.wav"));
    const size_t frameBytes = input.data.size() / frames;
    // The std::equal below is given no end for the output, so this size check has to stop the test
    // first; a shorter output would be read past its end.
    ASSERT_EQ(data.size(), expected.outputFrames * frameBytes) << what;
    for (size_t i = 0; i < expected.segments.size(); ++i) {
      const ReferenceSegment& e = expected.segments[i];
      // A fade belongs to the segment after the splice but also uses up the tail of the one
      // before. The last segment has no successor and loses nothing at its end.
      const uint64_t fadeOut = i + 1 < expected.segments.size() ? expected.segments[i + 1].fade : 0;
      // Leaves out the mixed frames on both sides. With kKept and a fade of 10, the first segment
      // compares [500, 2190), and the second, landing at 1690, compares [3310, 5600) with the
      // output from 1700 on.
      const uint64_t from = e.start + e.fade, to = e.end - fadeOut;
      ASSERT_TRUE(std::equal(input.data.begin() + static_cast<long>(from * frameBytes),
                             input.data.begin() + static_cast<long>(to * frameBytes),
                             data.begin() + static_cast<long>((e.destination + e.fade) * frameBytes)))
          << what << " segment " << i;
    }
  }
}

// Lets independent readers judge the header: frame count, rate, channels and encoding have to come
// out as planted for each format. One installed reader is enough for the case to run, as the set
// found is passed on to the check.
TEST_F(HushkitEndToEnd, TightenOutputReadsInSoxiAndFfprobe) {
  SKIP_ON_WINDOWS("the bytes are checked under wine by the byte-exact case; the readers run on Linux");
  const PeerReaders readers = InstalledPeerReaders();
  if (!readers.sox && !readers.ffprobe) GTEST_SKIP() << "neither sox nor ffprobe is installed";
  RunOptions here;
  // The readers are given the bare name out.wav, so they have to run in the directory where the
  // tool wrote it.
  here.workingDirectory = work;
  uint32_t seed = 60;
  for (const FormatCase& c : FormatCases()) {
    Put("take.wav", PlantSilences(c.wave, 6000, kSilences, seed++).File());
    const RunResult r = Kit({"tighten", "--force", "--max-silence", "0.4", "--crossfade", "0.01", "-o", "out.wav", "take.wav"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // 4000 frames kept, 10 fewer for the one splice's fade.
    ExpectPeersRead(readers, "out.wav", here, {3990, 1000, c.wave.channels, c.soxEncoding, c.ffprobeCodec}, c.name);
  }
}

// Compares the printed list as a whole, so wording, column spacing and key order are part of what
// is checked here, unlike the byte-exact case, which parses the JSON first.
TEST_F(HushkitEndToEnd, TightenWritesTheEditListInEachFormat) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 7).File());
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // A splice without a fade is a point label, both times at 1.7 s; with 50 frames of fade the
  // label runs from 1.65 s, where the second segment now lands, to 1.7 s. The overlap also raises
  // the removed count from 2000 to 2050, because 6000 - 3950 frames are written. With only the
  // ends trimmed, 5200 - 900 = 4300 frames stay.
  const Case cases[] = {
      {{},
       "take.wav -> out.wav: 2 segments, 0:00:06.000 -> 0:00:04.000, 0:00:02.000 removed\n"
       "  0:00:00.500  0:00:02.200  ->  0:00:00.000\n"
       "  0:00:03.300  0:00:05.600  ->  0:00:01.700\n"},
      {{"--format", "audacity"}, "1.700000\t1.700000\tsplice 1\n"},
      // A fade of 50 frames: the second segment lands 50 frames earlier.
      {{"--format", "audacity", "--crossfade", "0.05"}, "1.650000\t1.700000\tsplice 1\n"},
      {{"--format", "json", "--crossfade", "0.05"},
       "{\"input\":\"take.wav\",\"output\":\"out.wav\",\"segments\":[{\"src_start_frame\":500,\"src_end_frame\":2200,"
       "\"dst_start_frame\":0},{\"src_start_frame\":3300,\"src_end_frame\":5600,\"dst_start_frame\":1650}],"
       "\"removed_frames\":2050}\n"},
      // --ends 0 trims both ends away; --only-ends leaves the inner silence.
      {{"--ends", "0", "--only-ends"},
       "take.wav -> out.wav: 1 segment, 0:00:06.000 -> 0:00:04.300, 0:00:01.700 removed\n"
       "  0:00:00.900  0:00:05.200  ->  0:00:00.000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tighten", "--force", "--max-silence", "0.4"};
    // The case's options follow the shared ones and precede -o, so a case adds to --max-silence
    // 0.4 and does not replace it.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "out.wav", "take.wav"});
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Lines(c.out)) << testing::PrintToString(c.options);
  }
}

// The quiet value changes at frame 1200, exactly where the first kept half of the pause ends. The
// frames before the splice are therefore all 40 and those after it all -40, which makes the mix
// easy to work out.
TEST_F(HushkitEndToEnd, TightenCrossfadeMixesTheSpliceAsWorkedByHand) {
  // Loud, then a second of silence (40 for 200 frames, then -40), then loud.
  Put("take.wav", Mono16(1000, 3000, {{1000, 1200, 40}, {1200, 2000, -40}}));
  // 0.004 s at 1000 Hz is a fade of 4 frames.
  const RunResult r = Kit({"tighten", "--max-silence", "0.4", "--crossfade", "0.004", "-o", "out.wav", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Kept: [0, 1200) and [1800, 3000). The last 4 frames before the splice
  // (40) and the first 4 after it (-40) become 40, (3·40 - 40)/4 = 20, 0, -20.
  const Bytes input = DataChunkOf(ReadBytes(work + "/take.wav"));
  // The first segment without its 4 faded frames: 1200 - 4 = 1196 frames of 2 bytes.
  Bytes expected(input.begin(), input.begin() + 1196 * 2);
  const Bytes mixed = PackInts({40, 20, 0, -20}, 16);
  expected.insert(expected.end(), mixed.begin(), mixed.end());
  // The second segment resumes after its own 4 faded frames, at 1800 + 4. That leaves 1196 + 4 +
  // 1196 = 2396 frames, 4 fewer than the 2400 kept.
  expected.insert(expected.end(), input.begin() + 1804 * 2, input.end());
  EXPECT_EQ(DataChunkOf(ReadBytes(work + "/out.wav")), expected);
}

// One byte a frame at 1000 Hz: `loud` and `loudNegative` alternating,
// but `left` in [1000, 1200) and `right` in [1200, 2000).
Bytes CompandedTake(const RiffWave& wave, unsigned char loud, unsigned char loudNegative, unsigned char left,
                    unsigned char right) {
  // The loud pattern fills the take first and the quiet stretch is then written over it, so the
  // order of the loops matters. The change from left to right at 1200 falls on the splice, as in
  // the 16-bit case.
  Bytes data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 == 0 ? loud : loudNegative;
  for (size_t i = 1000; i < 1200; ++i) data[i] = left;
  for (size_t i = 1200; i < 2000; ++i) data[i] = right;
  return RiffWaveFile(wave, data);
}

TEST_F(HushkitEndToEnd, TightenCrossfadeMixesMuLawAndALawAsTheirValues) {
  // As the 16-bit case above: kept [0, 1200) and [1800, 3000), and the
  // last 4 frames before the splice mixed with the first 4 after it. The
  // values are decoded, mixed as 16-bit values, and encoded again.
  const struct {
    const char* name;
    // WAVE format tag 7 is µ-law and 6 is A-law, both stored as one byte a sample.
    RiffWave wave;
    unsigned char loud, loudNegative;  ///< ±full scale, as stored
    unsigned char left, right;         ///< the quiet values either side, as stored
    std::vector<int64_t> mixed;        ///< the 4 mixed values, worked by hand
    Bytes expected;                    ///< their codes, worked by hand
    const char* soxEncoding;           ///< sox's name of the encoding
  } cases[] = {
      // 0xFE is 8 and 0x60 is -372: 8, -87, -182, -277; in µ-law's steps of
      // 8 and 16 they are 8, -88 (0x74), -180 (0x6C) and -276 (0x66).
      {"mu-law", WaveOf(7, 8, 1, 1000), 0x80, 0x00, 0xFE, 0x60, {8, -87, -182, -277}, {0xFE, 0x74, 0x6C, 0x66},
       "u-law"},
      // 0xD5 is 8 and 0x42 is -376: 8, -88 (0x50), -184 (0x5E), -280 (0x44).
      {"A-law", WaveOf(6, 8, 1, 1000), 0xAA, 0x2A, 0xD5, 0x42, {8, -88, -184, -280}, {0xD5, 0x50, 0x5E, 0x44},
       "a-law"},
  };
  // Without sox the worked codes are still checked against the tool's output; sox adds a second
  // opinion on the codes themselves.
  const bool sox = ProgramRuns("sox", "--version");
  RunOptions here;
  here.workingDirectory = work;
  for (const auto& c : cases) {
    Put("take.wav", CompandedTake(c.wave, c.loud, c.loudNegative, c.left, c.right));
    // The quiet values reach -372 and -376 here, against 40 in the 16-bit case, so the threshold
    // is given outright. If they counted as sound, the pause would be only 200 frames long and no
    // splice would be made.
    const RunResult r = Kit({"tighten", "--force", "--threshold", "-30", "--max-silence", "0.4", "--crossfade", "0.004",
                             "--format", "audacity", "-o", "out.wav", "take.wav"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, Lines("1.196000\t1.200000\tsplice 1\n")) << c.name << ": the label spans the 4 mixed frames";
    const Bytes input = DataChunkOf(ReadBytes(work + "/take.wav"));
    // One byte is one frame here, so the frame numbers 1196 and 1804 index the data directly,
    // without the factor 2 of the 16-bit case.
    Bytes expected(input.begin(), input.begin() + 1196);
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), input.begin() + 1804, input.end());
    EXPECT_EQ(DataChunkOf(ReadBytes(work + "/out.wav")), expected) << c.name;
    if (!sox) continue;
    // sox encodes the worked values to the same codes.
    WriteBytes(work + "/mixed.raw", PackInts(c.mixed, 16));
    // -D turns off sox's dither, whose added noise could move a value to a neighbouring code. Raw
    // files carry no header, so type, width, channels and rate have to be spelled out.
    const RunResult encoded = RunProgram({"sox", "-D", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", "1000",
                                          "mixed.raw", "-t", "raw", "-e", c.soxEncoding, "-b", "8", "coded.raw"},
                                         here);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(ReadBytes(work + "/coded.raw"), c.expected) << c.name;
  }
}

// RIFF chunks are aligned to two bytes: an odd body is followed by a pad byte that the chunk's own
// size leaves out but the enclosing RIFF size includes. The case runs with and without a fade,
// since the mix changes how many bytes are written.
TEST_F(HushkitEndToEnd, TightenPadsAnOddDataChunk) {
  // 8-bit mono: kept [0, 1200) and [1800, 3001), 2401 bytes of data.
  std::vector<int64_t> values(3001);
  // Unsigned 8-bit audio has its zero at 128, so 228 and 28 swing 100 to either side of it and a
  // run of 128 is silence.
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 2 == 0 ? 228 : 28;
  for (size_t i = 1000; i < 2000; ++i) values[i] = 128;
  const Bytes take = RiffWaveFile(WaveOf(1, 8, 1, 1000), PackInts(values, 8));
  Put("take.wav", take);
  const struct {
    const char* fade;  ///< --crossfade
    // 1200 + 1201 = 2401 frames are kept at one byte each. The pad byte is not counted here and is
    // added where the file size is checked.
    uint32_t samples;  ///< bytes of data written
  } cases[] = {{"0", 2401}, {"0.004", 2397}};  // a fade of 4 frames: 4 fewer, still odd
  for (const auto& c : cases) {
    const char* fade = c.fade;
    const uint32_t samples = c.samples;
    const RunResult r =
        Kit({"tighten", "--force", "--max-silence", "0.4", "--crossfade", fade, "-o", "out.wav", "take.wav"});
    ASSERT_EQ(r.status, 0) << fade << ": " << r.err;
    // By hand: "RIFF", its size, "WAVE", "fmt " of 16 bytes, "data" and its
    // size at 40, the samples from 44, then the pad byte.
    const Bytes out = ReadBytes(work + "/out.wav");
    // Asserted because the reads below use fixed offsets up to 44 + 1196 and would run past the
    // end of a shorter file.
    ASSERT_EQ(out.size(), 44u + samples + 1) << fade << ": the pad byte follows the odd data";
    const auto le32 = [&](size_t at) {
      // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved
      // up by 24 does not fit a signed int.
      return static_cast<uint32_t>(out[at] | out[at + 1] << 8 | out[at + 2] << 16 | static_cast<uint32_t>(out[at + 3]) << 24);
    };
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF") << fade;
    // The RIFF size is the file size less its first 8 bytes: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data header make 36. With 2401 samples that gives 36 + 2401 + 1 = 2438, from a
    // file of 2446 bytes.
    EXPECT_EQ(le32(4), 36u + samples + 1) << fade << ": the RIFF size counts the pad byte";
    EXPECT_EQ(std::string(out.begin() + 36, out.begin() + 40), "data") << fade;
    EXPECT_EQ(le32(40), samples) << fade << ": the data size does not";
    EXPECT_EQ(out.back(), 0) << fade << ": the pad byte is zero";
    // Stops at 1196 frames, before the earliest frame a fade of 4 can touch, so the same
    // comparison holds for both cases.
    EXPECT_EQ(Bytes(out.begin() + 44, out.begin() + 44 + 1196), Bytes(take.begin() + 44, take.begin() + 44 + 1196)) << fade;
    if (Tool().windows) continue;  // the readers run on Linux
    const PeerReaders readers = InstalledPeerReaders();
    RunOptions here;
    here.workingDirectory = work;
    ExpectPeersRead(readers, "out.wav", here, {samples, 1000, 1, "Unsigned Integer PCM", "pcm_u8"}, fade);
  }
}

// Covers the two ends of the scale: a take where nothing moves is copied whole with success, and
// one with no sound at all is an error that leaves the directory as it was.
TEST_F(HushkitEndToEnd, TightenWithoutLongSilenceCopiesTheFileAndAllSilenceWritesNothing) {
  RiffWave wave = TableWaveOf(1, 16, 2);
  // cue and LIST are planted because an actual edit would drop them, as the metadata case shows.
  // Their survival tells a true copy from a rewrite that happens to keep the same samples.
  wave.beforeData = {{"cue ", Bytes(28, 1)}};
  wave.afterData = {{"LIST", Bytes(12, 'x')}};
  // The only silence, 300 frames, is shorter than --max-silence 0.5.
  const Bytes none = PlantSilences(wave, 3000, {{1000, 1300}}, 3).File();
  Put("take.wav", none);
  // --min-silence 0.2 makes the 300-frame pause count as silence. It is then left alone for being
  // under the length to keep, which is a different path from not being noticed at all.
  const RunResult r = Kit({"tighten", "--min-silence", "0.2", "-o", "same.wav", "take.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(work + "/same.wav"), none) << "nothing moves, so every chunk stays";
  EXPECT_EQ(r.out, Lines("take.wav -> same.wav: 1 segment, 0:00:03.000 -> 0:00:03.000, 0:00:00.000 removed\n"
                         "  0:00:00.000  0:00:03.000  ->  0:00:00.000\n"));

  // No frames at all: no silence either, so a copy too.
  const Bytes empty = RiffWaveFile(wave, Bytes());
  Put("empty.wav", empty);
  const RunResult nothing = Kit({"tighten", "-o", "empty-out.wav", "empty.wav"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_EQ(ReadBytes(work + "/empty-out.wav"), empty);

  Put("quiet.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, {{0, 3000}}, 4).File());
  // Compares the whole directory before and after, which catches a leftover temporary file as well
  // as an unwanted out.wav.
  const auto before = Snapshot(work);
  const RunResult silent = Kit({"tighten", "-o", "out.wav", "quiet.wav"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, Lines("hushkit: quiet.wav: all silence: nothing to keep; nothing written\n"));
  EXPECT_EQ(Snapshot(work), before);
}

// Two separate guards are checked: --force lifts the refusal to replace an existing file, but it
// does not lift the refusal to write onto the input or over a directory. Each refusal is followed
// by a look at what must have survived.
TEST_F(HushkitEndToEnd, TightenNeverWritesOverAnInputNorAnExistingFileUnasked) {
  const Bytes take = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 5).File();
  Put("take.wav", take);
  const Bytes old = {'o', 'l', 'd'};
  Put("out.wav", old);
  const RunResult exists = Kit({"tighten", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_EQ(exists.out, "");
  EXPECT_EQ(exists.err, Lines("hushkit: take.wav: out.wav exists (--force replaces it); nothing written\n"));
  EXPECT_EQ(ReadBytes(work + "/out.wav"), old);

  // With --format json the refusal arrives on stdout as an object holding the input and the error,
  // so a program reading the output gets JSON from a failed run too. The exit status is still 1.
  const RunResult json = Kit({"tighten", "--format", "json", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, Lines("{\"input\":\"take.wav\",\"error\":\"out.wav exists (--force replaces it); nothing written\"}\n"));

  const RunResult forced = Kit({"tighten", "--force", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(ReadBytes(work + "/out.wav"), old);

  // The directory has to exist for sub/../take.wav to resolve; further down it also serves as an
  // output path that is not a regular file.
  MakeDirectory("sub");
  // Three spellings of one path. The last two differ from the input as text, so comparing the
  // arguments as strings would miss them and --force would let the recording be overwritten.
  for (const std::string& self : {std::string("take.wav"), Native("./take.wav"), Native("sub/../take.wav")}) {
    const RunResult r = Kit({"tighten", "--force", "-o", self, "take.wav"});
    EXPECT_EQ(r.status, 1) << self;
    EXPECT_EQ(r.err, Lines("hushkit: take.wav: " + self + " is the input; nothing written\n")) << self;
    EXPECT_EQ(ReadBytes(work + "/take.wav"), take) << self;
  }
  const RunResult directory = Kit({"tighten", "--force", "-o", "sub", "take.wav"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, Lines("hushkit: take.wav: sub exists and is not a regular file; nothing written\n"));
  EXPECT_TRUE(fs::is_directory(work + "/sub"));
}

// Goes beyond spellings to names the file system provides. A hard link is the input itself and is
// refused; a symbolic link is an entry of its own and may be replaced; a FIFO is not a regular
// file and stays even with --force.
TEST_F(HushkitEndToEnd, TightenKnowsTheInputUnderAnotherNameAndLeavesSpecialFiles) {
  SKIP_ON_WINDOWS("hard links, symbolic links and FIFOs are made with POSIX calls");
  const Bytes take = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 5).File();
  Put("take.wav", take);
  // A hard link shares the input's inode under an unrelated name, so no tidying of the path could
  // show that the two are one file.
  ASSERT_EQ(link((work + "/take.wav").c_str(), (work + "/hard.wav").c_str()), 0);
  // The target is relative and is resolved from the link's own directory, so it leads to
  // work/take.wav wherever work happens to be.
  ASSERT_EQ(symlink("take.wav", (work + "/soft.wav").c_str()), 0);
  const RunResult hard = Kit({"tighten", "--force", "-o", "hard.wav", "take.wav"});
  EXPECT_EQ(hard.status, 1);
  EXPECT_EQ(hard.err, "hushkit: take.wav: hard.wav is the input; nothing written\n");
  EXPECT_EQ(ReadBytes(work + "/take.wav"), take);
  // A symbolic link is replaced as a link, as every command does: the
  // recording it led to is left as it was.
  const RunResult soft = Kit({"tighten", "--force", "-o", "soft.wav", "take.wav"});
  EXPECT_EQ(soft.status, 0) << soft.err;
  EXPECT_EQ(ReadBytes(work + "/take.wav"), take);
  struct stat replaced {};
  // lstat looks at the link itself. stat would follow a link that was still there and report the
  // recording behind it as a regular file, so the check would prove nothing.
  ASSERT_EQ(lstat((work + "/soft.wav").c_str(), &replaced), 0);
  EXPECT_TRUE(S_ISREG(replaced.st_mode));
  // Opening a FIFO for writing normally waits for a reader, and none exists here, so a tool that
  // opened the path before checking its type could hang instead of failing.
  ASSERT_EQ(mkfifo((work + "/pipe").c_str(), 0644), 0);
  const RunResult fifo = Kit({"tighten", "--force", "-o", "pipe", "take.wav"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "hushkit: take.wav: pipe exists and is not a regular file; nothing written\n");
  struct stat info {};
  ASSERT_EQ(lstat((work + "/pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Sound with long pauses, byte-wise: 16-bit stereo.
Bytes LongTake(uint32_t rate, size_t stretches) {
  Bytes data;
  std::mt19937 random(11);
  for (size_t s = 0; s < stretches; ++s) {
    // 2 channels of 2 bytes make 4 bytes a frame, so rate * 8 bytes are 2 s.
    data.insert(data.end(), static_cast<size_t>(rate) * 8, 0);  // 2 s of silence
    // Counts samples and not frames: rate * 2 samples over two channels are 1 s of sound. A
    // stretch is thus 3 s long and takes rate * 12 bytes.
    for (uint64_t f = 0; f < static_cast<uint64_t>(rate) * 2; ++f) {
      const uint32_t v = 9000 + static_cast<uint32_t>(random() % 20000);
      // 65536 - v is the 16-bit two's complement pattern of -v: 9000 becomes 56536, which reads
      // back as -9000. Magnitudes run from 9000 to 28999, so no sample of the noise comes near
      // silence.
      const uint32_t value = random() % 2 ? v : 65536 - v;
      data.push_back(static_cast<unsigned char>(value & 0xFF));
      data.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    }
  }
  // Sets only the channels and the rate; the remaining fields keep RiffWave's defaults, which have
  // to describe 16-bit samples for the bytes above to be read as intended.
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = rate;
  return RiffWaveFile(wave, data);
}

// Makes the write fail part of the way through, once output has been started, and expects the run
// to clean up after itself. It needs a file system small enough to fill, hence the two skips.
TEST_F(HushkitEndToEnd, TightenOnAFullDiskLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk(work + "/small");
  if (!disk.mounted()) GTEST_SKIP() << "this system does not let root mount a tmpfs here";
  // 3 MB of sound stays after tightening: more than the disk holds.
  Put("take.wav", LongTake(44100, 8));
  const RunResult r = Kit({"tighten", "-o", Native("small/out.wav"), "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match only at the start, so this is a prefix test. The system's own
  // reason follows the last colon and is left open, as its wording varies.
  EXPECT_EQ(r.err.rfind("hushkit: take.wav: cannot write " + Native("small/out.wav") + ": ", 0), 0u) << r.err;
  EXPECT_TRUE(fs::is_empty(work + "/small")) << "no temporary file is left";
}

// Sends SIGINT after a random delay and checks that out.wav is either the old file or the finished
// new one, with nothing in between. That rests on the tool writing the same bytes each time, since
// one undisturbed run supplies the complete file to compare with.
TEST_F(HushkitEndToEnd, TightenInterruptedLeavesTheOldFileOrTheWholeNewOne) {
  SKIP_ON_WINDOWS("the interrupt is a POSIX signal to the Linux process");
  Put("take.wav", LongTake(44100, 24));
  ASSERT_EQ(Kit({"tighten", "-o", "whole.wav", "take.wav"}).status, 0);
  const Bytes whole = ReadBytes(work + "/whole.wav");
  const Bytes old = {'o', 'l', 'd'};
  std::mt19937 random(5);
  int interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    // Put back before each round: a run that outpaced its signal leaves the new file there, and
    // the next round could then not tell an untouched output from a replaced one.
    Put("out.wav", old);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = StartTool(work, {"tighten", "--force", "-o", "out.wav", "take.wav"});
    ASSERT_GT(child, 0);
    // Waits from 0 up to just under 40 ms, so signals may land at startup, during the work or
    // after the end.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGINT);
    int status = 0;
    // Waiting for the child comes before reading out.wav, so nothing is still writing to it. Until
    // this call the finished child's process id stays reserved, so the kill above cannot reach
    // some other process.
    waitpid(child, &status, 0);
    // Counts death by the signal as well as a nonzero exit, because a tool may catch SIGINT, tidy
    // up and exit by itself. A run that finished with status 0 before the signal does not count.
    interrupted += WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    const Bytes now = ReadBytes(work + "/out.wav");
    ASSERT_TRUE(now == old || now == whole) << "round " << round << ": " << now.size() << " bytes after "
                                            << std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count()
                                            << " us";
  }
  std::printf("%d of 30 interrupts stopped the run\n", interrupted);
  // If every run had finished first, the checks in the loop would pass without having tested an
  // interruption, so at least one has to land.
  EXPECT_GT(interrupted, 0) << "no interrupt landed during the run";
}

// Takes a closer look than the case before: the tally tells at which stage a signal arrived, and
// one must have hit while the output was being written, the moment at which a half-finished file
// could be left.
TEST_F(HushkitEndToEnd, TightenStoppedBySignalsAtAnyMomentKeepsTheOldFile) {
  SKIP_ON_WINDOWS("the signals are POSIX signals to the Linux process");
  // 17 MB in, about 10 MB out.
  Put("take.wav", LongTake(44100, 24));
  const InterruptTally tally =
      InterruptAtRandomMoments(work, {"tighten", "--force", "-o", "out.wav", "take.wav"}, "out.wav", 60, 27);
  EXPECT_GT(tally.duringWrite, 0) << "no signal landed while OUT was written";
}

// The output starts at the first kept frame, 500, so bext's TimeReference
// moves by 500 as a split piece's does; the rest of bext stays.
TEST_F(HushkitEndToEnd, TightenMovesBextsTimeReferenceKeepsTheInfoTagsAndDropsPositions) {
  // The high word of the time is set as well as the low one, so code that handled the value as 32
  // bits would lose the upper half and fail.
  const Bytes bext = BextBody("Interview at the mill", 0x0000000100000005ull, "A=PCM,F=1000\r\n");
  const Bytes info = InfoListBody({{"INAM", "Mill interview"}, {"IART", "Field team"}});
  RiffWave wave = TableWaveOf(1, 16, 1);
  wave.beforeFmt = {{"bext", bext}};
  // cue points and the fact chunk describe the old timeline: 0x70, 0x17 is 0x1770, or 6000 frames,
  // which is no longer true of a 4000-frame output.
  wave.beforeData = {{"cue ", Bytes(28, 2)}, {"fact", {0x70, 0x17, 0, 0}}};
  // The two LIST chunks differ only in the type at the start of their bodies: adtl holds labels
  // for cue points and goes, INFO holds tags and stays. A rule based on the chunk id alone would
  // treat them alike.
  wave.afterData = {{"LIST", {'a', 'd', 't', 'l'}}, {"smpl", Bytes(36, 0)}, {"LIST", info}};
  const Planted input = PlantSilences(wave, 6000, kSilences, 31);
  Put("take.wav", input.File());
  ASSERT_EQ(Kit({"tighten", "--max-silence", "0.4", "-o", "out.wav", "take.wav"}).status, 0);
  const Bytes written = ReadBytes(work + "/out.wav");
  const std::vector<WalkedChunk> chunks = WalkChunks(written);
  // The order is the output's own: bext stood before fmt in the input and INFO after the data, yet
  // both now lie between fmt and data.
  EXPECT_EQ(ChunkIds(chunks), "fmt ,bext,LIST,data");
  ASSERT_NE(FindChunk(chunks, "bext"), nullptr);
  EXPECT_EQ(FindChunk(chunks, "bext")->body, BextBody("Interview at the mill", 0x0000000100000005ull + 500,
                                                      "A=PCM,F=1000\r\n"));
  const Bytes& moved = FindChunk(chunks, "bext")->body;
  // The fields before TimeReference take 256 + 32 + 32 + 10 + 8 = 338 bytes. Reading the raw bytes
  // checks the layout without relying on BextBody, which built both the input and the expected
  // chunk.
  EXPECT_EQ(Bytes(moved.begin() + 338, moved.begin() + 346), (Bytes{0xF9, 0x01, 0, 0, 0x01, 0, 0, 0}))
      << "5 + 500 = 0x1F9, low word first";
  ASSERT_NE(FindChunk(chunks, "LIST"), nullptr);
  // Comparing the body settles which of the two LIST chunks was kept, since the id in the list
  // above does not tell.
  EXPECT_EQ(FindChunk(chunks, "LIST")->body, info);
  EXPECT_EQ(DataChunkOf(written), FramesOf(input, kKept));

  ASSERT_EQ(Kit({"tighten", "--force", "--strip-metadata", "--max-silence", "0.4", "-o", "out.wav", "take.wav"}).status, 0);
  EXPECT_EQ(ChunkIds(WalkChunks(ReadBytes(work + "/out.wav"))), "fmt ,data");
  // Nothing to shorten: with --strip-metadata the copy is no longer whole.
  ASSERT_EQ(Kit({"tighten", "--force", "--strip-metadata", "--max-silence", "5", "--ends", "5", "-o", "out.wav", "take.wav"}).status, 0);
  EXPECT_EQ(ChunkIds(WalkChunks(ReadBytes(work + "/out.wav"))), "fmt ,data");
  EXPECT_EQ(DataChunkOf(ReadBytes(work + "/out.wav")), input.data);
}

// ffprobe, reading bext itself, sees the moved time: 10:00:00 at 1000 Hz is
// frame 36,000,000, and the output starts 500 frames later.
TEST_F(HushkitEndToEnd, TightenedBextTimeReadsInFfprobe) {
  SKIP_ON_WINDOWS("ffprobe runs on Linux; the bytes are the same under wine");
  if (!ProgramRuns("ffprobe", "-version")) GTEST_SKIP() << "ffprobe is not installed";
  RiffWave wave = TableWaveOf(1, 16, 1);
  wave.beforeFmt = {{"bext", BextBody("Mill", 36000000, "")}};
  Put("take.wav", PlantSilences(wave, 6000, kSilences, 32).File());
  ASSERT_EQ(Kit({"tighten", "--max-silence", "0.4", "-o", "out.wav", "take.wav"}).status, 0);
  RunOptions here;
  here.workingDirectory = work;
  // csv=p=0 drops the section name from ffprobe's output and leaves the bare number, so stdout can
  // be compared directly with 36000000 + 500.
  const RunResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags=time_reference", "-of", "csv=p=0", "out.wav"}, here);
  EXPECT_EQ(probe.out, "36000500\n") << probe.err;
}

// kept and destinations run in parallel and need the same length, as the test walks both with one
// index. Each destination is the sum of the lengths kept before it: in the first case 1975, then
// 1975 + 950 = 2925.
struct CompressCase {
  std::vector<std::string> options;  ///< before -o
  std::vector<FrameSpan> kept;       ///< the source frames kept, worked out by hand
  std::vector<uint64_t> destinations;  ///< where each lands in the output
};

// --compress on kSilences, 1000 Hz mono 16-bit. The inner silence [2000,
// 3500) is 1500 frames; [4000, 4300), 300 frames, counts from --min-silence
// 0.2 on. The ends keep E frames next to the sound, as without --compress.
TEST_F(HushkitEndToEnd, TightenCompressShortensEachPauseToItsShare) {
  const Planted input = PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 26);
  Put("take.wav", input.File());
  const CompressCase cases[] = {
      // 50 %: 750 of the 1500 kept (375 + 375), 150 of the 300 (75 + 75); no
      // --max-silence, so the ends keep its default 0.5 s, 500 frames.
      {{"--compress", "50", "--min-silence", "0.2"},
       {{400, 2375}, {3125, 4075}, {4225, 5700}},
       {0, 1975, 2925}},
      // 12.5 % of 1500 is 187.5, rounded up to 188 (94 + 94), below L = 400.
      {{"--compress", "12.5%", "--max-silence", "0.4", "--ends", "0.1"}, {{800, 2094}, {3406, 5300}}, {0, 1294}},
      // 50 % would keep 750; L = 100 is shorter (50 + 50). The ends keep
      // --max-silence's 100 frames.
      {{"--compress", "50", "--max-silence", "0.1"}, {{800, 2050}, {3450, 5300}}, {0, 1250}},
  };
  for (const CompressCase& c : cases) {
    std::vector<std::string> args = {"tighten", "--force", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "out.wav", "take.wav"});
    const RunResult r = Kit(args);
    const std::string what = testing::PrintToString(c.options);
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    // Has to start as an array: push_back then appends the list of key and value pairs as one
    // object for each segment.
    nlohmann::json segments = nlohmann::json::array();
    uint64_t keptFrames = 0;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      segments.push_back({{"src_start_frame", c.kept[i].start},
                          {"src_end_frame", c.kept[i].end},
                          {"dst_start_frame", c.destinations[i]}});
      keptFrames += c.kept[i].end - c.kept[i].start;
    }
    const nlohmann::json edit = nlohmann::json::parse(r.out);
    EXPECT_EQ(edit["segments"].dump(), segments.dump()) << what;
    EXPECT_EQ(edit["removed_frames"], 6000 - keptFrames) << what;
    const Bytes written = ReadBytes(work + "/out.wav");
    // Mono 16-bit is 2 bytes a frame. The size is compared before the contents so that a wrong
    // length shows as two plain numbers.
    EXPECT_EQ(DataChunkOf(written).size(), keptFrames * 2) << what;
    EXPECT_EQ(DataChunkOf(written), FramesOf(input, c.kept)) << what;
  }
  // The text list of the first case, and sox's own count of the output.
  const RunResult text = Kit({"tighten", "--force", "--compress", "50", "--min-silence", "0.2", "-o", "out.wav", "take.wav"});
  EXPECT_EQ(text.out, Lines("take.wav -> out.wav: 3 segments, 0:00:06.000 -> 0:00:04.400, 0:00:01.600 removed\n"
                            "  0:00:00.400  0:00:02.375  ->  0:00:00.000\n"
                            "  0:00:03.125  0:00:04.075  ->  0:00:01.975\n"
                            "  0:00:04.225  0:00:05.700  ->  0:00:02.925\n"));
  RunOptions here;
  here.workingDirectory = work;
  // soxi -s prints the number of samples per channel, here 1975 + 950 + 1475 = 4400. Where soxi
  // cannot be run this last check is passed over, as the bytes have been compared already.
  const RunResult soxi = RunProgram({"soxi", "-s", "out.wav"}, here);
  if (soxi.started && soxi.status == 0) {
    EXPECT_EQ(soxi.out, "4400\n");
  }
}

// --compress is refused as the other options are: status 2, a reason, and
// nothing written.
TEST_F(HushkitEndToEnd, TightenRefusesACompressOutsideZeroToAHundred) {
  // The input is a valid take, so the refusals below can come from the options and not from the
  // file.
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 5).File());
  // Texts that are not a share get one common message quoting the value. A share too small to be
  // represented, an empty value and the clash with --only-ends have their own, so a change in the
  // order of the checks would show here.
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--compress", "0"}, "hushkit: --compress: invalid percentage '0': expected the share of each pause kept, "
                            "more than 0 and at most 100 (50 or 50%)"},
      {{"--compress", "100.5"}, "hushkit: --compress: invalid percentage '100.5': expected the share of each pause "
                                "kept, more than 0 and at most 100 (50 or 50%)"},
      {{"--compress", "-10"}, "hushkit: --compress: invalid percentage '-10': expected the share of each pause kept, "
                              "more than 0 and at most 100 (50 or 50%)"},
      {{"--compress", "half"}, "hushkit: --compress: invalid percentage 'half': expected the share of each pause "
                               "kept, more than 0 and at most 100 (50 or 50%)"},
      {{"--compress", "0.00001"}, "hushkit: --compress: invalid percentage '0.00001': the smallest share taken is 0.0001"},
      {{"--compress", ""}, "hushkit: --compress needs a value; it was given an empty one"},
      {{"--compress", "50", "--only-ends"},
       "hushkit: --compress shortens the inner pauses, which --only-ends leaves as they are; give one of them"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tighten"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "out.wav", "take.wav"});
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.options);
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.options);
    // Compares just the first line of stderr and leaves any text after it open. If there is no
    // line end, find returns npos and the whole text is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find(LineEnd())), c.message) << r.err;
  }
  // One look after the loop covers all the cases, because no run removes the file again if an
  // earlier one wrote it.
  EXPECT_FALSE(fs::exists(work + "/out.wav"));
}

TEST_F(HushkitEndToEnd, TightenUsageErrorsExitWithTwo) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 6000, kSilences, 5).File());
  // In turn: no -o, an unknown format, a negative length, a length that is no number, and a second
  // input. The wording is left open; what counts is status 2, an empty stdout and some reason on
  // stderr.
  const std::vector<std::vector<std::string>> cases = {
      {"tighten", "take.wav"},
      {"tighten", "--format", "csv", "-o", "out.wav", "take.wav"},
      {"tighten", "--max-silence", "-1", "-o", "out.wav", "take.wav"},
      {"tighten", "--crossfade", "x", "-o", "out.wav", "take.wav"},
      {"tighten", "-o", "out.wav", "take.wav", "take.wav"},
  };
  for (const auto& args : cases) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_FALSE(r.err.empty()) << testing::PrintToString(args);
  }
  EXPECT_FALSE(fs::exists(work + "/out.wav"));
}

}  // namespace

}  // namespace hush
