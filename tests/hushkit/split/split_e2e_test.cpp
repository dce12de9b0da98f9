// `hushkit split` end to end: pieces of every format laid back over the
// input byte for byte, the boundary rules through the command line, the
// exact output, real readers on the pieces, and bad inputs.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hushkit/common/inputs/format_cases.h"
#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"
#include "hushkit/split/split_e2e_support.h"
#include "engine/wav_writer.h"
#include "support/peer_readers.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// 3 s at 1000 Hz: silent for [0, 0.6 s), [1.2 s, 2.0 s) and [2.5 s, 3 s),
// the last just the default minimum of 0.5 s. With keep 0.2 s the pieces
// are [0.4 s, 1.4 s) and [1.8 s, 2.7 s): keep ends before the middle of the
// inner silence (1.6 s).
const std::vector<FrameSpan> kSilences = {{0, 600}, {1200, 2000}, {2500, 3000}};
// Each edge is an edge of the sound moved out by 200 frames: 600 - 200, 1200 + 200, 2000 - 200 and
// 2500 + 200.
const std::vector<FrameSpan> kPieces = {{400, 1400}, {1800, 2700}};

// Splits each format and returns, per case, the pieces split reported.
class SplitFormats : public HushkitEndToEnd {
 protected:
  // One format with its planted input and the pieces reported for it, kept so that a test can
  // compare them once every format has been split.
  struct Done {
    FormatCase format;
    Planted input;
    std::vector<PieceLine> pieces;
  };
  // Runs split with its default options on the same silences in each format, so kPieces holds for
  // all of them. The checks are EXPECT, since gtest's ASSERT needs a function that returns void. A
  // format that fails is therefore still added, perhaps with no pieces, and callers must check the
  // count before they index.
  std::vector<Done> SplitEveryFormat() {
    std::vector<Done> done;
    uint32_t seed = 1;
    for (const FormatCase& c : FormatCases()) {
      // Every input is called take.wav and its pieces take-001.wav and so on, so each format needs
      // a directory of its own to keep them apart.
      MakeDirectory(c.name);
      Planted input = PlantSilences(c.wave, 3000, kSilences, seed++);
      Put(std::string(c.name) + "/take.wav", input.File());
      const RunResult r = Kit({"split", "--format", "json", Native(std::string(c.name) + "/take.wav")});
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.name;
      std::vector<PieceLine> pieces;
      std::string error;
      EXPECT_TRUE(ParsePieces(r.out, pieces, error)) << c.name << ": " << error;
      done.push_back({c, input, pieces});
    }
    return done;
  }
};

// Copies each piece's data to its place in a zeroed buffer and marks the frames it covers.
// Afterwards each input frame must either be covered and equal to the original, or be one that was
// planted silent.
TEST_F(SplitFormats, SplitPiecesLayBackOverTheInputByteForByte) {
  for (const Done& d : SplitEveryFormat()) {
    const char* name = d.format.name;
    // The loop below indexes kPieces by piece number, so a wrong count has to end the test here.
    ASSERT_EQ(d.pieces.size(), kPieces.size()) << name;
    // Bytes in one frame over all channels. The product is taken before the division: 2 channels
    // of 24 bits are 48 / 8 = 6 bytes.
    const uint32_t frameBytes = d.format.wave.channels * d.format.wave.containerBits / 8u;
    Bytes laidBack(d.input.data.size(), 0);
    std::vector<bool> covered(d.input.frames, false);
    for (size_t i = 0; i < d.pieces.size(); ++i) {
      const PieceLine& piece = d.pieces[i];
      EXPECT_EQ(piece.path, Native(std::string(name) + "/take-00" + std::to_string(i + 1) + ".wav")) << name;
      EXPECT_EQ(piece.frames.start, kPieces[i].start) << name;
      EXPECT_EQ(piece.frames.end, kPieces[i].end) << name;
      const Bytes file = ReadBytes(work + "/" + name + "/take-00" + std::to_string(i + 1) + ".wav");
      const Bytes data = DataChunkOf(file);
      ASSERT_EQ(data.size(), (piece.frames.end - piece.frames.start) * frameBytes) << name;
      // Frame numbers become byte offsets: with 6-byte frames, the piece that starts at frame 400
      // is copied to byte 2400.
      std::copy(data.begin(), data.end(), laidBack.begin() + static_cast<long>(piece.frames.start * frameBytes));
      for (uint64_t f = piece.frames.start; f < piece.frames.end; ++f) covered[f] = true;
      // The whole file: the input's fmt chunk as stored, its bext with the
      // time reference (bytes 338 to 345, zero in the input) at the piece's
      // start, the data, nothing else.
      RiffWave expected = PieceLayout(d.format.wave);
      // Of the chunks before the data only bext is expected in a piece; PieceLayout has cleared
      // the list, so any other chunk found in the file makes the comparison fail.
      for (const RiffChunk& chunk : d.format.wave.beforeData) {
        if (chunk.id != "bext") continue;
        Bytes bext = chunk.body;
        // The time reference is written low byte first: a start of 1800 is 0x0708, so byte 338
        // gets 0x08, byte 339 gets 0x07 and the other six get 0.
        for (size_t b = 0; b < 8; ++b) bext[338 + b] = static_cast<unsigned char>((piece.frames.start >> (8 * b)) & 0xFF);
        expected.beforeData.push_back({"bext", bext});
      }
      // The expected file is built around the data just read from the piece itself, so this proves
      // the header and chunks only. Whether the samples are right is decided by the frame loop
      // below.
      EXPECT_EQ(file, RiffWaveFile(expected, data)) << name << " piece " << i + 1;
    }
    // Every input frame is visited, not only those in pieces, so sound that split left out is
    // noticed too. With the planted silences the uncovered frames are [0, 400), [1400, 1800) and
    // [2700, 3000).
    for (uint64_t f = 0; f < d.input.frames; ++f) {
      if (covered[f]) {
        ASSERT_TRUE(std::equal(laidBack.begin() + static_cast<long>(f * frameBytes),
                               laidBack.begin() + static_cast<long>((f + 1) * frameBytes),
                               d.input.data.begin() + static_cast<long>(f * frameBytes)))
            << name << " frame " << f;
      } else {
        ASSERT_TRUE(d.input.silent[f]) << name << ": frame " << f << " is loud but in no piece";
      }
    }
  }
}

// Asks other programs for the length, rate, channels and encoding of every piece, which shows that
// the headers make sense outside this project's own code.
TEST_F(SplitFormats, SplitPiecesReadInSoxAndFfprobe) {
  SKIP_ON_WINDOWS("the pieces' bytes are checked under wine by the byte-exact case; the readers run on Linux");
  const PeerReaders readers = InstalledPeerReaders();
  // One installed reader is enough to go on; the case is skipped only when both are absent.
  if (!readers.sox && !readers.ffprobe) GTEST_SKIP() << "neither sox nor ffprobe is installed";
  RunOptions here;
  // The paths split reports are relative to the work directory, so the readers have to start there
  // to find the pieces.
  here.workingDirectory = work;
  for (const Done& d : SplitEveryFormat()) {
    for (const PieceLine& piece : d.pieces) {
      // The frame count expected comes from the span split reported, so a header that disagrees
      // with the JSON fails here.
      ExpectPeersRead(readers, piece.path, here,
                      {piece.frames.end - piece.frames.start, 1000, d.format.wave.channels,
                       d.format.soxEncoding, d.format.ffprobeCodec},
                      std::string(d.format.name) + " " + piece.path);
    }
  }
}

// A piece past 4 GiB is RF64: its header, on a sparse file of the full
// size, reads in ffprobe and in our own reader with the right count. (soxi
// reads such a file to its end, a minute, so it is left out here.)
TEST_F(HushkitEndToEnd, SplitRf64HeaderReadsInRealReaders) {
  SKIP_ON_WINDOWS("the header is the same bytes for every build");
  const RiffWave wave = TableWaveOf(1, 16, 2);
  // A file of one 4-byte frame, built only to borrow its fmt chunk. The body starts at byte 20,
  // after the 12-byte RIFF header and the 8-byte chunk header, and a plain PCM body is 16 bytes
  // long, hence 20 to 36.
  const Bytes sample = RiffWaveFile(wave, Bytes(4, 0));
  const Bytes fmt(sample.begin() + 20, sample.begin() + 36);
  // 4500 MiB is 4718592000 bytes, above the 4294967295 that a 32-bit size field can hold. At 4
  // bytes a frame that makes 1179648000 frames.
  const uint64_t frames = (4500ull << 20) / 4;  // 4.4 GiB of data
  const Bytes header = WavPieceHeader(fmt, frames * 4, frames);
  // Checked first, because the readers below would prove nothing about RF64 if the header were a
  // plain RIFF one.
  ASSERT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
  const std::string path = work + "/big.wav";
  WriteBytes(path, header);
  // Growing the file leaves a hole that reads as zeros, so the gigabytes of data need not be
  // written. The length is exactly header plus data, as the header's sizes claim.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + frames * 4)), 0);
  RunOptions here;
  here.workingDirectory = work;
  // ffprobe is optional, but the check with our own reader further down runs either way. For a WAV
  // stream duration_ts counts in units of one sample period, so it equals the number of frames.
  if (ProgramRuns("ffprobe", "-version")) {
    const RunResult probe =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,duration_ts", "-of",
                    "default=noprint_wrappers=1", "big.wav"},
                   here);
    EXPECT_EQ(probe.out, "codec_name=pcm_s16le\nduration_ts=" + std::to_string(frames) + "\n") << probe.err;
  }
  const RunResult ours = Kit({"gaps", "--format", "json", "big.wav"});
  EXPECT_NE(ours.out.find("\"frames\":" + std::to_string(frames)), std::string::npos) << ours.out << ours.err;
}

// Compares the whole output, so a change to a column, a key, the spacing or the number format
// fails here. Both runs cut the same take, once into the work directory and once into a new one.
TEST_F(HushkitEndToEnd, SplitWritesTextAndJsonExactly) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kSilences, 9).File());
  const RunResult text = Kit({"split", "take.wav"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // After the path come the start, the end and the length: 1.400 - 0.400 = 1.000 s for the first
  // piece.
  EXPECT_EQ(text.out, Lines("take-001.wav  0:00:00.400  0:00:01.400  0:00:01.000\n"
                            "take-002.wav  0:00:01.800  0:00:02.700  0:00:00.900\n"));

  // Neither out nor out/deeper exists yet, so split has to create both levels; the file check at
  // the end confirms it.
  const RunResult json = Kit({"split", "--format", "json", "-o", Native("out/deeper"), "take.wav"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  // JSON escapes a backslash as two, and each of those takes two again in a C++ literal, hence
  // four for one separator in a Windows path.
  const std::string dir = Tool().windows ? "out\\\\deeper\\\\" : "out/deeper/";
  EXPECT_EQ(json.out, Lines("{\"input\":\"take.wav\",\"pieces\":[{\"path\":\"" + dir +
                            "take-001.wav\",\"start_frame\":400,\"end_frame\":1400,\"start\":0.4,\"end\":1.4},"
                            "{\"path\":\"" + dir +
                            "take-002.wav\",\"start_frame\":1800,\"end_frame\":2700,\"start\":1.8,\"end\":2.7}]}\n"));
  EXPECT_TRUE(fs::is_regular_file(work + "/out/deeper/take-002.wav"));
}

// Options are given in seconds as on the command line, spans in frames; at 1000 Hz 0.1 s is 100
// frames.
struct BoundaryCase {
  const char* what;
  std::vector<std::string> options;
  std::vector<FrameSpan> pieces;
};

// The rules through the command line, at 1000 Hz so that a millisecond is a
// frame: sound [600, 1200), [2000, 2300), [2900, 3000) between the silences
// [0, 600), [1200, 2000), [2300, 2900).
TEST_F(HushkitEndToEnd, SplitBoundariesFollowTheOptions) {
  SKIP_ON_WINDOWS("the same code on every build; a wine start per case makes this table slow");
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, {{0, 600}, {1200, 2000}, {2300, 2900}}, 5).File());
  // With --keep 5 each inner silence is shared at its middle: (1200 + 2000) / 2 = 1600 and (2300 +
  // 2900) / 2 = 2600, while the leading silence is kept back to frame 0. Under --min-piece 0.4 the
  // middle stretch of 300 frames is short and joins the next, giving [2000, 3000). Under 0.7 the
  // first, 600 frames, joins the next into [600, 2300), and the last 100 frames then join that.
  // The longest silence is 800 frames, so --min-silence 0.9 finds none.
  const BoundaryCase cases[] = {
      {"keep 0 cuts at the silences", {"--keep", "0"}, {{600, 1200}, {2000, 2300}, {2900, 3000}}},
      {"keep larger than half of each silence stops at the middles", {"--keep", "5"},
       {{0, 1600}, {1600, 2600}, {2600, 3000}}},
      {"min-piece joins the short last stretch to the one before",
       {"--keep", "0", "--min-piece", "0.2"}, {{600, 1200}, {2000, 3000}}},
      {"min-piece joins the short middle stretch to the next",
       {"--keep", "0", "--min-piece", "0.4"}, {{600, 1200}, {2000, 3000}}},
      {"min-piece joins the first to the next, then the last to it",
       {"--keep", "0", "--min-piece", "0.7"}, {{600, 3000}}},
      {"keep applies after joining", {"--keep", "0.1", "--min-piece", "0.2"}, {{500, 1300}, {1900, 3000}}},
      {"min-silence longer than every silence leaves the whole file", {"--min-silence", "0.9"}, {{0, 3000}}},
      {"a threshold with its unit", {"--threshold", "-30dB", "--keep", "0.1"},
       {{500, 1300}, {1900, 2400}, {2800, 3000}}},
  };
  for (const BoundaryCase& c : cases) {
    // The cases share one directory and write the same piece names, so each run has to be allowed
    // to replace the files of the one before.
    std::vector<std::string> args = {"split", "--force", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("take.wav");
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    std::vector<PieceLine> pieces;
    std::string error;
    ASSERT_TRUE(ParsePieces(r.out, pieces, error)) << c.what << ": " << error;
    // The spans are compared by index below, so the counts must agree first; the raw output is
    // printed because it shows which pieces came instead.
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.what << ": " << r.out;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].frames.start, c.pieces[i].start) << c.what << " piece " << i + 1;
      EXPECT_EQ(pieces[i].frames.end, c.pieces[i].end) << c.what << " piece " << i + 1;
    }
  }
}

// An input of nothing but silence is a warning, not a failure: the status stays 0. Text output
// puts the message on stderr and leaves stdout empty, while JSON still prints a line for the
// input, with an empty list and the message under warnings.
TEST_F(HushkitEndToEnd, SplitAllSilenceWritesNothingAndSaysSo) {
  Put("quiet.wav", PlantSilences(TableWaveOf(1, 16, 2), 3000, {{0, 3000}}, 3).File());
  const RunResult text = Kit({"split", "quiet.wav"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, Lines("hushkit: quiet.wav: all silence: no pieces written\n"));
  const RunResult json = Kit({"split", "--format", "json", "quiet.wav"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, Lines("{\"input\":\"quiet.wav\",\"pieces\":[],\"warnings\":[\"all silence: no pieces written\"]}\n"));
  // The one file is the input itself, so neither run left a piece behind.
  EXPECT_EQ(Snapshot(work).size(), 1u);
}

// With no silence to cut at, the single piece spans the whole input and is still written as a new
// numbered file. Its bytes must be the input's data under the bare piece layout.
TEST_F(HushkitEndToEnd, SplitWithoutSilenceGivesTheWholeFile) {
  const Planted loud = PlantSilences(TableWaveOf(3, 32, 2), 2000, {}, 4);
  Put("loud.wav", loud.File());
  const RunResult r = Kit({"split", "loud.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines("loud-001.wav  0:00:00.000  0:00:02.000  0:00:02.000\n"));
  EXPECT_EQ(ReadBytes(work + "/loud-001.wav"), RiffWaveFile(PieceLayout(loud.wave), loud.data));
}

// Puts three kinds of bad input, a file of text, a missing file and a directory, ahead of a good
// one. Each must fail by itself: the run goes on, and the status of 1 remembers the failures
// although the last input succeeds.
TEST_F(HushkitEndToEnd, SplitANonWavFailsCleanlyAndTheNextIsSplit) {
  Put("notes.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kSilences, 9).File());
  MakeDirectory("folder.wav");
  const RunResult r = Kit({"split", "--format", "json", "notes.wav", "missing.wav", "folder.wav", "take.wav"});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // One JSON line per input, in the order of the arguments; the lines are indexed up to got[3]
  // below, so the count is settled first.
  ASSERT_EQ(got.size(), 4u) << r.out;
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = i == 0 ? "notes.wav" : i == 1 ? "missing.wav" : "folder.wav";
    // rfind with position 0 can match only at the start, so this is a prefix test. It fixes the
    // input's name and the error key but leaves the wording of the message open.
    EXPECT_EQ(got[i].rfind("{\"input\":\"" + name + "\",\"error\":\"", 0), 0u) << got[i];
    // In JSON mode the failure is told on stderr as well, not only in the line on stdout.
    EXPECT_NE(r.err.find("hushkit: " + name + ": "), std::string::npos) << r.err;
  }
  std::vector<PieceLine> pieces;
  std::string error;
  EXPECT_TRUE(ParsePieces(got[3], pieces, error)) << error;
  EXPECT_EQ(pieces.size(), 2u);
  EXPECT_FALSE(fs::exists(work + "/notes-001.wav"));
  EXPECT_TRUE(fs::is_regular_file(work + "/take-002.wav"));
}

// Guards a --max-piece too short for one input's rate stopping the whole
// batch as a usage error: it fails that input (status 1), and the run goes
// on. A damaged header may say 1 Hz, where 2 s is 2 frames and a window 1.
TEST_F(HushkitEndToEnd, SplitFailsAnInputTooSlowForTheMaxPieceAndGoesOn) {
  Put("low.wav", Mono16(1, 20, {{5, 10, 0}}));
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kSilences, 9).File());
  const RunResult r = Kit({"split", "--max-piece", "2", "low.wav", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            Lines("hushkit: low.wav: --max-piece 2.000 s is 2 frames at 1 Hz, fewer than 4 windows of 1 frames\n"));
  // At 1000 Hz the same 2 s are 2000 frames, well over 4 windows of 10, so take.wav is accepted.
  // Its pieces of 1000 and 900 frames are below that limit and stay uncut.
  EXPECT_EQ(r.out, Lines("take-001.wav  0:00:00.400  0:00:01.400  0:00:01.000\n"
                         "take-002.wav  0:00:01.800  0:00:02.700  0:00:00.900\n"));
  EXPECT_EQ(Snapshot(work).size(), 4u) << "the inputs and take's two pieces";
  // 39 frames at 1000 Hz, fewer than 4 windows of 10.
  const RunResult shorter = Kit({"split", "--max-piece", "0.039", "--format", "json", "--force", "take.wav"});
  // The limit is 4 * 10 = 40 frames, so 39 is the largest count that is still refused.
  EXPECT_EQ(shorter.status, 1);
  EXPECT_EQ(shorter.err,
            Lines("hushkit: take.wav: --max-piece 0.039 s is 39 frames at 1000 Hz, fewer than 4 windows of 10 "
                  "frames\n"));
  // The error field carries the same words as stderr, without the program and file name in front.
  EXPECT_EQ(shorter.out, Lines("{\"input\":\"take.wav\",\"error\":\"--max-piece 0.039 s is 39 frames at 1000 Hz, "
                               "fewer than 4 windows of 10 frames\"}\n"));
}

// A command line that cannot be carried out is told apart from an input that fails: it must be
// refused as a usage error, and no row may leave a file behind.
TEST_F(HushkitEndToEnd, SplitUsageErrorsExitWithTwo) {
  SKIP_ON_WINDOWS("the same command line code on every build; a wine start per case makes this table slow");
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kSilences, 9).File());
  Put("other.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kSilences, 8).File());
  // Both WAV files exist, so the rows naming two inputs fail for the combination and not for a
  // missing file. take.gap is never created: a missing gap list alone would end with status 1, so
  // the --gaps rows also show that the options are refused before the list is read.
  const std::vector<std::vector<std::string>> cases = {
      {"split"},
      {"split", "--keep", "-0.1", "take.wav"},
      {"split", "--keep", "soon", "take.wav"},
      {"split", "--min-piece", "inf", "take.wav"},
      {"split", "--min-silence", "-1", "take.wav"},
      {"split", "--threshold", "quiet", "take.wav"},
      {"split", "--format", "cue", "take.wav"},
      {"split", "--format", "audacity", "take.wav", "other.wav"},
      {"split", "--name", "../{n}", "take.wav"},
      {"split", "--name", "{stem}/{n}", "take.wav"},
      {"split", "--name", "{count}", "take.wav"},
      // Two pieces, one name.
      {"split", "--name", "{stem}", "take.wav"},
      {"split", "--drop-shorter", "-1", "take.wav"},
      {"split", "--gaps", "take.gap", "take.wav", "other.wav"},
      {"split", "--gaps", "take.gap", "--threshold", "-40", "take.wav"},
      {"split", "--gaps", "take.gap", "--min-silence", "1", "take.wav"},
  };
  for (const auto& args : cases) {
    std::string what;
    // Joins the arguments into a label, so that a failure names the command line it belongs to.
    for (const std::string& a : args) what += a + " ";
    ExpectUsageError(Kit(args), what);
  }
  // Counted once after all rows: the two inputs are the only files, so a piece written by any of
  // the runs would show up here.
  EXPECT_EQ(Snapshot(work).size(), 2u) << "nothing written";
}

}  // namespace

}  // namespace hush
