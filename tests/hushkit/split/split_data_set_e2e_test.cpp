// split for speech data sets, end to end: --max-piece at the quietest
// window, --drop-shorter, --name, --dry-run and the csv and audacity
// formats, and real speech cut into a manifest.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hushkit/hushkit_fixture.h"
#include "hushkit/split/split_e2e_support.h"
#include "support/riff_chunks.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// A file's bytes as text.
std::string FileText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Sound [600, 1200), a click [2000, 2050) and sound [2600, 3000).
const std::vector<FrameSpan> kWithClick = {{0, 600}, {1200, 2000}, {2050, 2600}};

TEST_F(HushkitEndToEnd, SplitMaxPieceCutsAtTheQuietestWindow) {
  // Five seconds of sound at 1000 Hz with a softer 10 ms (still far above
  // -50 dB) at [2300, 2310): a window, since windows start at 0 and are 10
  // frames. --max-piece 3 allows windows from 1500 to 2990: cut at 2305.
  Put("take.wav", Mono16(1000, 5000, {{2300, 2310, 500}}));
  const RunResult r = Kit({"split", "--max-piece", "3", "--format", "json", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<PieceLine> pieces;
  std::string error;
  ASSERT_TRUE(ParsePieces(r.out, pieces, error)) << error;
  ASSERT_EQ(pieces.size(), 2u) << r.out;
  EXPECT_EQ(pieces[0].frames.start, 0u);
  EXPECT_EQ(pieces[0].frames.end, 2305u);
  EXPECT_EQ(pieces[1].frames.start, 2305u);
  EXPECT_EQ(pieces[1].frames.end, 5000u);
  // No frame lost at the cut: the pieces laid end to end are the input.
  Bytes joined = DataChunkOf(ReadBytes(work + "/take-001.wav"));
  const Bytes second = DataChunkOf(ReadBytes(work + "/take-002.wav"));
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(joined, DataChunkOf(ReadBytes(work + "/take.wav")));
}

// The same on 4,000 channels (40 MB): the cut is found reading a few MiB at
// a time, not the whole file at once.
TEST_F(HushkitEndToEnd, SplitMaxPieceOnManyChannelsReadsAFewMiBAtATime) {
  const uint64_t channels = 4000, frames = 5000;
  Bytes data;
  data.reserve(channels * frames * 2);
  for (uint64_t f = 0; f < frames; ++f) {
    const int magnitude = f >= 2300 && f < 2310 ? 500 : 9000;
    const uint16_t value = static_cast<uint16_t>(f % 2 ? magnitude : -magnitude);
    for (uint64_t c = 0; c < channels; ++c) {
      data.push_back(static_cast<unsigned char>(value & 0xFF));
      data.push_back(static_cast<unsigned char>(value >> 8));
    }
  }
  Put("wide.wav", RiffWaveFile(WaveOf(1, 16, static_cast<uint16_t>(channels), 1000), data));
  data = Bytes();
  const RunResult r = Kit({"split", "--max-piece", "3", "--format", "json", "wide.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<PieceLine> pieces;
  std::string error;
  ASSERT_TRUE(ParsePieces(r.out, pieces, error)) << error;
  ASSERT_EQ(pieces.size(), 2u) << r.out;
  EXPECT_EQ(pieces[0].frames.end, 2305u);
  EXPECT_EQ(pieces[1].frames.start, 2305u);
  EXPECT_EQ(pieces[1].frames.end, frames);
  SKIP_ON_WINDOWS("peak memory is measured for the Linux process");
  if (!Tool().sanitized) {
    EXPECT_LT(r.peakKib, 24 * 1024);
  }
}

TEST_F(HushkitEndToEnd, SplitDropShorterListsWhatItLeavesOut) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  const RunResult text = Kit({"split", "--keep", "0", "--drop-shorter", "0.1", "take.wav"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, Lines("take-001.wav  0:00:00.600  0:00:01.200  0:00:00.600\n"
                            "take-002.wav  0:00:02.600  0:00:03.000  0:00:00.400\n"
                            "(dropped)  0:00:02.000  0:00:02.050  0:00:00.050\n"));
  EXPECT_FALSE(fs::exists(work + "/take-003.wav"));

  const RunResult json = Kit({"split", "--force", "--keep", "0.01", "--drop-shorter", "0.1", "--format", "json", "take.wav"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, Lines("{\"input\":\"take.wav\",\"pieces\":[{\"path\":\"take-001.wav\",\"start_frame\":590,"
                            "\"end_frame\":1210,\"start\":0.59,\"end\":1.21},{\"path\":\"take-002.wav\","
                            "\"start_frame\":2590,\"end_frame\":3000,\"start\":2.59,\"end\":3.0}],\"dropped\":"
                            "[{\"start_frame\":1990,\"end_frame\":2060,\"start\":1.99,\"end\":2.06}]}\n"));
  // 50 ms is not shorter than 0.05 s: kept.
  const RunResult kept = Kit({"split", "--force", "--keep", "0", "--drop-shorter", "0.05", "--format", "json", "take.wav"});
  EXPECT_NE(kept.out.find("\"dropped\":[]"), std::string::npos) << kept.out;
  EXPECT_NE(kept.out.find("take-003.wav"), std::string::npos) << kept.out;
}

// 7.85 s of sound from the first frame, then silence, at 1000 Hz: the
// padded piece [0, 8050) is 50 ms over --max-piece 8, and its cut at the
// last silent window (7990 + 5) leaves 55 ms of padding alone.
TEST_F(HushkitEndToEnd, SplitMaxPieceWritesNoPieceWithoutSound) {
  Put("take.wav", Mono16(1000, 9000, {{7850, 9000, 0}}));
  const RunResult text = Kit({"split", "--max-piece", "8", "take.wav"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, Lines("take-001.wav  0:00:00.000  0:00:07.995  0:00:07.995\n"
                            "(dropped)  0:00:07.995  0:00:08.050  0:00:00.055\n"));
  EXPECT_TRUE(fs::exists(work + "/take-001.wav"));
  EXPECT_FALSE(fs::exists(work + "/take-002.wav"));

  // JSON lists it as dropped although --drop-shorter was not given.
  const RunResult json = Kit({"split", "--dry-run", "--max-piece", "8", "--format", "json", "take.wav"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, Lines("{\"input\":\"take.wav\",\"pieces\":[{\"path\":\"take-001.wav\",\"start_frame\":0,"
                            "\"end_frame\":7995,\"start\":0.0,\"end\":7.995}],\"dropped\":[{\"start_frame\":7995,"
                            "\"end_frame\":8050,\"start\":7.995,\"end\":8.05}]}\n"));

  // 8.03 s of sound: the cut's last piece, [7995, 8230), holds 35 ms of
  // sound, which --drop-shorter 0.1 measures, not its 235 ms.
  Put("long.wav", Mono16(1000, 9000, {{8030, 9000, 0}}));
  const RunResult dropped = Kit({"split", "--dry-run", "--max-piece", "8", "--drop-shorter", "0.1", "long.wav"});
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(dropped.out, Lines("long-001.wav  0:00:00.000  0:00:07.995  0:00:07.995\n"
                               "(dropped)  0:00:07.995  0:00:08.230  0:00:00.235\n"));
}

TEST_F(HushkitEndToEnd, SplitNamesFromATemplateAndWritesCsvAndLabels) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  const RunResult csv = Kit({"split", "--keep", "0", "--name", "{stem}_{start_ms}-{end_ms}", "--format", "csv",
                             "-o", "set", "take.wav"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string dir = Native("set/");
  EXPECT_EQ(csv.out, Lines("path,start_frame,end_frame,start,end,duration\n" + dir +
                           "take_600-1200.wav,600,1200,0.600000,1.200000,0.600000\n" + dir +
                           "take_2000-2050.wav,2000,2050,2.000000,2.050000,0.050000\n" + dir +
                           "take_2600-3000.wav,2600,3000,2.600000,3.000000,0.400000\n"));
  EXPECT_TRUE(fs::is_regular_file(work + "/set/take_2000-2050.wav"));

  const RunResult labels = Kit({"split", "--keep", "0", "--name", "clip{n}", "--format", "audacity", "-o", "set", "take.wav"});
  EXPECT_EQ(labels.status, 0) << labels.err;
  EXPECT_EQ(labels.out, Lines("0.600000\t1.200000\tclip001\n2.000000\t2.050000\tclip002\n2.600000\t3.000000\tclip003\n"));
  EXPECT_TRUE(fs::is_regular_file(work + "/set/clip003.wav"));
}

// A label's name ends at a tab and its line at a line break, so a piece
// whose name holds one cannot be labelled: that input fails, and nothing
// is written, as a cue sheet refuses a name with a quote.
TEST_F(HushkitEndToEnd, SplitAudacityLabelsRefuseATabOrALineBreakInAName) {
  const struct {
    const char* input;
    const char* nameTemplate;
    const char* why;
  } cases[] = {
      {"take\tone.wav", "{stem}-{n}", "a tab, which would end the label"},
      {"take\none.wav", "{stem}-{n}", "a line break, which would end the label's line"},
      {"take\rone.wav", "{stem}-{n}", "a line break, which would end the label's line"},
      {"take.wav", "{stem}\t{n}", "a tab, which would end the label"},
      {"take.wav", "{n}\n{stem}", "a line break, which would end the label's line"},
  };
  for (const auto& c : cases) {
    const std::string input = c.input;
    SCOPED_TRACE(input + " " + c.nameTemplate);
    if (Tool().windows && input != "take.wav") continue;  // Windows names hold no tab or line break
    fs::remove_all(work + "/set");
    Put(input, PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
    for (const bool dryRun : {true, false}) {
      std::vector<std::string> args = {"split", "--keep", "0", "--name", c.nameTemplate, "--format", "audacity",
                                       "-o", "set", input};
      if (dryRun) args.insert(args.begin() + 1, "--dry-run");
      const RunResult r = Kit(args);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("an Audacity label cannot hold the piece's name: it holds " + std::string(c.why) +
                           "; nothing written"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(work + "/set")) << "no piece, not even the directory";
    }
    // The same pieces in other formats are written as always, where a
    // file name can hold a tab or a line break.
    if (Tool().windows) continue;
    const RunResult text = Kit({"split", "--keep", "0", "--name", c.nameTemplate, "-o", "set", input});
    EXPECT_EQ(text.status, 0) << text.err;
  }
}

// --manifest writes the csv manifest itself, into a directory it creates,
// under a temporary name first; the listing on standard output stays.
// Its paths start from the manifest's own directory, worked out by hand.
TEST_F(HushkitEndToEnd, SplitManifestWritesTheCsvIntoADirectoryItCreates) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  const std::string dir = Native("set/");
  const std::string header = "path,source,start_frame,end_frame,start,end,duration,rate,channels\n";
  const RunResult r = Kit({"split", "--keep", "0", "--drop-shorter", "0.1", "--manifest", Native("lists/a/manifest.csv"),
                           "-o", "set", "take.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines(dir + "take-001.wav  0:00:00.600  0:00:01.200  0:00:00.600\n" + dir +
                         "take-002.wav  0:00:02.600  0:00:03.000  0:00:00.400\n"
                         "(dropped)  0:00:02.000  0:00:02.050  0:00:00.050\n"));
  // A file's lines end in LF on every system, standard output's in CR LF on Windows.
  const std::string up = Native("../../");
  EXPECT_EQ(FileText(work + "/lists/a/manifest.csv"),
            header + up + dir + "take-001.wav," + up + "take.wav,600,1200,0.600000,1.200000,0.600000,1000,1\n" + up +
                dir + "take-002.wav," + up + "take.wav,2600,3000,2.600000,3.000000,0.400000,1000,1\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work + "/lists/a")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"manifest.csv"}) << "no temporary file is left";

  // --format csv on standard output keeps its own columns, paths as reported.
  const RunResult csv = Kit({"split", "--force", "--keep", "0", "--drop-shorter", "0.1", "--format", "csv", "-o", "set",
                             "take.wav"});
  EXPECT_EQ(csv.out, Lines("path,start_frame,end_frame,start,end,duration\n" + dir +
                           "take-001.wav,600,1200,0.600000,1.200000,0.600000\n" + dir +
                           "take-002.wav,2600,3000,2.600000,3.000000,0.400000\n"));
  // Beside the pieces, and named absolutely: the same rows from set/.
  const RunResult json = Kit({"split", "--force", "--keep", "0", "--drop-shorter", "0.1", "--format", "json",
                              "--manifest", Absolute("set/manifest.csv"), "--manifest-format", "csv", "-o", "set",
                              "take.wav"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.substr(0, 10), "{\"input\":\"");
  const std::string source = Native("../take.wav");
  EXPECT_EQ(FileText(work + "/set/manifest.csv"),
            header + "take-001.wav," + source + ",600,1200,0.600000,1.200000,0.600000,1000,1\ntake-002.wav," + source +
                ",2600,3000,2.600000,3.000000,0.400000,1000,1\n");
}

TEST_F(HushkitEndToEnd, SplitManifestIsRefusedBeforeAnyPieceIsWritten) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  Put("manifest.csv", Bytes{'o', 'l', 'd'});
  const RunResult exists = Kit({"split", "--manifest", "manifest.csv", "-o", "set", "take.wav"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_EQ(exists.out, "");
  EXPECT_NE(exists.err.find("manifest.csv: already exists; --force replaces it; nothing written"), std::string::npos)
      << exists.err;
  EXPECT_FALSE(fs::exists(work + "/set"));
  EXPECT_EQ(ReadBytes(work + "/manifest.csv"), (Bytes{'o', 'l', 'd'}));

  const RunResult input = Kit({"split", "--force", "--manifest", "take.wav", "-o", "set", "take.wav"});
  EXPECT_EQ(input.status, 1);
  EXPECT_FALSE(fs::exists(work + "/set"));

  const RunResult forced = Kit({"split", "--force", "--manifest", "manifest.csv", "-o", "set", "take.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(FileText(work + "/manifest.csv").substr(0, 12), "path,source,");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"split", "--dry-run", "--manifest", "m.csv", "take.wav"},
        std::vector<std::string>{"split", "--manifest", "-", "take.wav"},
        std::vector<std::string>{"split", "--manifest-format", "csv", "take.wav"}}) {
    const RunResult usage = Kit(args);
    EXPECT_EQ(usage.status, 2) << args[1];
    EXPECT_FALSE(fs::exists(work + "/m.csv"));
  }

  // A file where its directory should be: the pieces are written, the
  // manifest is not, and the run says so.
  Put("blocked", Bytes{'x'});
  const RunResult blocked =
      Kit({"split", "--force", "--manifest", Native("blocked/manifest.csv"), "-o", "set", "take.wav"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("cannot write the manifest"), std::string::npos) << blocked.err;
  EXPECT_TRUE(fs::exists(work + "/set/take-001.wav"));

  // A usage error at the second input ends the run; the first input's
  // pieces are on disk, and in the manifest.
  Put("b.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 13).File());
  const RunResult clash = Kit({"split", "--keep", "0", "--name", "clip{n}", "--manifest", "clash.csv", "-o", "clips",
                               "take.wav", "b.wav"});
  EXPECT_EQ(clash.status, 2) << clash.err;
  const std::string dir = Native("clips/");
  EXPECT_EQ(FileText(work + "/clash.csv"),
            "path,source,start_frame,end_frame,start,end,duration,rate,channels\n" + dir +
                "clip001.wav,take.wav,600,1200,0.600000,1.200000,0.600000,1000,1\n" + dir +
                "clip002.wav,take.wav,2000,2050,2.000000,2.050000,0.050000,1000,1\n" + dir +
                "clip003.wav,take.wav,2600,3000,2.600000,3.000000,0.400000,1000,1\n");
}

TEST_F(HushkitEndToEnd, SplitNameThatGivesTwoInputsOneNameIsAUsageError) {
  Put("a.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  Put("b.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 13).File());
  const RunResult clash = Kit({"split", "--dry-run", "--name", "clip{n}", "-o", "set", "a.wav", "b.wav"});
  EXPECT_EQ(clash.status, 2);
  EXPECT_EQ(clash.err, Lines("hushkit: b.wav: --name \"clip{n}\" gives " + Native("set/clip001.wav") +
                             " to a piece of an earlier input too (use {stem})\n"));
  // With the stem in it, or into directories of their own, the names differ.
  EXPECT_EQ(Kit({"split", "--dry-run", "--name", "{stem}{n}", "-o", "set", "a.wav", "b.wav"}).status, 0);
  MakeDirectory("x");
  MakeDirectory("y");
  Put("x/take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 14).File());
  Put("y/take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 15).File());
  EXPECT_EQ(Kit({"split", "--name", "clip{n}", Native("x/take.wav"), Native("y/take.wav")}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(work + "/y/clip003.wav"));
}

TEST_F(HushkitEndToEnd, SplitDryRunPrintsThePlanAndWritesNothing) {
  Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
  Put("take-001.wav", Bytes{'o', 'l', 'd'});
  const auto before = Snapshot(work);
  const RunResult dry = Kit({"split", "--dry-run", "--drop-shorter", "0.1", "-o", Native("new/dir"), "take.wav"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Snapshot(work), before) << "no piece, no directory";
  const RunResult labels = Kit({"split", "--dry-run", "--keep", "0", "--format", "audacity", "take.wav"});
  EXPECT_EQ(labels.out, Lines("0.600000\t1.200000\ttake-001\n2.000000\t2.050000\ttake-002\n2.600000\t3.000000\ttake-003\n"));
  EXPECT_EQ(Snapshot(work), before);

  // The real run prints what the dry run did.
  const RunResult real = Kit({"split", "--drop-shorter", "0.1", "-o", Native("new/dir"), "take.wav"});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.out, dry.out);
  EXPECT_TRUE(fs::is_regular_file(work + "/new/dir/take-002.wav"));
}

// The data-set recipe of the manual on real speech: every piece at most 2 s, none
// with less than 0.3 s of sound, each row of the manifest a file that sox
// reads with the frames the row gives.
TEST_F(HushkitEndToEnd, SplitMakesASpeechDataSetManifestFromRealSpeech) {
  SKIP_ON_WINDOWS("espeak-ng and sox run on Linux; the options are the same code under wine");
  if (!ProgramRuns("espeak-ng", "--version") || !ProgramRuns("sox", "--version")) GTEST_SKIP() << "needs espeak-ng and sox";
  RunOptions here;
  here.workingDirectory = work;
  ASSERT_EQ(RunProgram({"espeak-ng", "-w", "a.wav",
                        "The weather station on the hill records wind, rain and temperature every ten minutes, "
                        "and nobody has climbed up to check it since the storm in March."},
                       here).status, 0);
  ASSERT_EQ(RunProgram({"espeak-ng", "-v", "en-gb", "-w", "b.wav", "Yes."}, here).status, 0);
  ASSERT_EQ(RunProgram({"sox", "a.wav", "b.wav", "a.wav", "take.wav", "pad", "0.8", "1"}, here).status, 0);
  const RunResult r = Kit({"split", "--threshold", "-45", "--min-silence", "0.3", "--max-piece", "2", "--drop-shorter",
                           "0.3", "--format", "csv", "-o", "set", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream rows(r.out);
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row, "path,start_frame,end_frame,start,end,duration");
  size_t count = 0;
  uint64_t lastEnd = 0;
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    std::stringstream split(row);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 6u) << row;
    const uint64_t start = std::stoull(fields[1]), end = std::stoull(fields[2]);
    EXPECT_LE(end - start, 2u * 22050) << row << ": espeak-ng speaks at 22050 Hz";
    EXPECT_GE(start, lastEnd) << row;
    lastEnd = end;
    EXPECT_EQ(RunProgram({"soxi", "-s", fields[0]}, here).out, std::to_string(end - start) + "\n") << row;
    ++count;
  }
  // The long sentence is over 2 s, so each is cut at least once.
  EXPECT_GE(count, 4u) << r.out;
}

}  // namespace

}  // namespace hush
