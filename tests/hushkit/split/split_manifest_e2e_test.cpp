// split --manifest in each layout: the bytes worked out by hand for a take
// with silences at known frames (run under wine too), and where Debian's
// Python has soundfile, the layout read back by a reader of its own
// (manifest_reader.py) that resolves every path as the training tools do.
#include <filesystem>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/planted_take.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// At 1000 Hz, mono: sound [600, 1200), a click [2000, 2050) and sound
// [2600, 3000); with --keep 0 the pieces are exactly those frames.
const std::vector<FrameSpan> kWithClick = {{0, 600}, {1200, 2000}, {2050, 2600}};

// Reads the raw bytes, so line endings count in the comparisons below: a manifest line must end in
// a bare line feed on the Windows build too.
std::string FileText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// `text` as a JSON string's body: the Windows build's backslashes doubled.
std::string InJson(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// The reader's lines for `layout` at `path` (relative to `work`), or a skip
// when Debian's Python or its soundfile is missing, or the build is Windows'.
struct Reading {
  // While this is false the other two members keep their defaults, so a status of 0 then says
  // nothing about the manifest. Callers test it first and still pass on the byte comparison alone.
  bool ran = false;  ///< the reader ran
  int status = 0;    ///< 0 when it found no fault
  std::string out;   ///< its lines
};
// Runs with `work` as the current directory, which lets both `path` and the expected lines be
// written relative to it, such as "set/take-001.wav 0 600 take.wav".
Reading ReadBack(const std::string& work, const std::string& layout, const std::string& path) {
  Reading reading;
  if (Tool().windows) return reading;
  RunOptions here;
  here.workingDirectory = work;
  // A trial import separates a machine without Python or soundfile, where the reading is passed
  // over, from a reader that fails on the manifest, which must fail the test.
  if (RunProgram({"/usr/bin/python3", "-c", "import soundfile"}, here).status != 0) return reading;
  const RunResult r = RunProgram({"/usr/bin/python3", HUSHKIT_MANIFEST_READER, layout, path}, here);
  reading.ran = true;
  reading.status = r.status;
  // Error output is joined on so that a failed check prints the reader's complaint. It also means
  // that a stray warning on stderr breaks an exact comparison of `out`.
  reading.out = r.out + r.err;
  return reading;
}

// Gives each test two takes with the same silence plan in different directories, so paths from a
// manifest to its sources differ in shape: take.wav lies in the working directory and b.wav one
// level down.
class SplitManifest : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    // The directory has to exist before in/b.wav is put there. The output directories set, lists
    // and data are deliberately not made here, since several tests check that a refused run leaves
    // them absent.
    MakeDirectory("in");
    Put("take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 12).File());
    Put("in/b.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 13).File());
  }
  // split --keep 0 -o set of both takes, and `args` before them.
  RunResult Split(std::vector<std::string> args) const {
    // With --keep 0 no silence is left around a piece, so its bounds are the planted ones: 600 to
    // 1200, 2000 to 2050 and 2600 to 3000. The 50-frame click has to survive as a piece of its
    // own.
    std::vector<std::string> words = {"split", "--keep", "0", "-o", "set"};
    words.insert(words.end(), args.begin(), args.end());
    // take.wav goes in before b.wav, against alphabetical order. The CSV and JSONL manifests are
    // expected in this input order and the Kaldi tables in sorted order, so the two cannot be
    // confused.
    words.push_back("take.wav");
    words.push_back(Native("in/b.wav"));
    return Kit(words);
  }
};

// The pieces of both takes, as the reader gives them: frames of the piece
// file, then its source.
const char kPiecesRead[] =
    "set/take-001.wav 0 600 take.wav\n"
    "set/take-002.wav 0 50 take.wav\n"
    "set/take-003.wav 0 400 take.wav\n"
    "set/b-001.wav 0 600 in/b.wav\n"
    "set/b-002.wav 0 50 in/b.wav\n"
    "set/b-003.wav 0 400 in/b.wav\n";

TEST_F(SplitManifest, CsvRowsHoldFramesSecondsRateAndChannelsFromItsDirectory) {
  // No layout is named, so this also pins CSV as the default. The directory lists does not exist
  // yet, and the run has to make it.
  const RunResult r = Split({"--manifest", Native("lists/m.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Paths are relative to the manifest's own directory, not to the current one: from lists/ a
  // piece is ../set/take-001.wav and its source ../take.wav.
  const std::string p = Native("../set/"), s = Native("../");
  // Frames and seconds are positions in the source, not in the piece: the click's row has 2000 and
  // 2050, and at 1000 Hz 2.000000 and 2.050000, six decimals each. The duration is their
  // difference, 0.050000.
  EXPECT_EQ(FileText(work + "/lists/m.csv"),
            "path,source,start_frame,end_frame,start,end,duration,rate,channels\n" +
                p + "take-001.wav," + s + "take.wav,600,1200,0.600000,1.200000,0.600000,1000,1\n" +
                p + "take-002.wav," + s + "take.wav,2000,2050,2.000000,2.050000,0.050000,1000,1\n" +
                p + "take-003.wav," + s + "take.wav,2600,3000,2.600000,3.000000,0.400000,1000,1\n" +
                p + "b-001.wav," + Native("../in/b.wav") + ",600,1200,0.600000,1.200000,0.600000,1000,1\n" +
                p + "b-002.wav," + Native("../in/b.wav") + ",2000,2050,2.000000,2.050000,0.050000,1000,1\n" +
                p + "b-003.wav," + Native("../in/b.wav") + ",2600,3000,2.600000,3.000000,0.400000,1000,1\n");
  const Reading read = ReadBack(work, "csv", "lists/m.csv");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    // The reader reports positions within the piece file, so the click that the CSV puts at 2000
    // to 2050 appears here as 0 to 50.
    EXPECT_EQ(read.out, kPiecesRead);
  }
}

// A name with a comma or a quote is quoted as RFC 4180 says, and Python's
// csv reads it back.
TEST_F(SplitManifest, CsvQuotesANameWithACommaOrAQuote) {
  SKIP_ON_WINDOWS("a Windows name holds no double quote");
  Put("a,\"b\".wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 14).File());
  // Without -o the pieces land beside their input, here the manifest's directory too, so both path
  // columns hold bare names. The -001 goes in after the closing quote of the stem, which puts
  // doubled quotes in the middle of a field.
  const RunResult r = Kit({"split", "--keep", "0", "--manifest", "m.csv", "a,\"b\".wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FileText(work + "/m.csv"),
            "path,source,start_frame,end_frame,start,end,duration,rate,channels\n"
            "\"a,\"\"b\"\"-001.wav\",\"a,\"\"b\"\".wav\",600,1200,0.600000,1.200000,0.600000,1000,1\n"
            "\"a,\"\"b\"\"-002.wav\",\"a,\"\"b\"\".wav\",2000,2050,2.000000,2.050000,0.050000,1000,1\n"
            "\"a,\"\"b\"\"-003.wav\",\"a,\"\"b\"\".wav\",2600,3000,2.600000,3.000000,0.400000,1000,1\n");
  const Reading read = ReadBack(work, "csv", "m.csv");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, "a,\"b\"-001.wav 0 600 a,\"b\".wav\na,\"b\"-002.wav 0 50 a,\"b\".wav\n"
                        "a,\"b\"-003.wav 0 400 a,\"b\".wav\n");
  }
}

TEST_F(SplitManifest, JsonlGivesEachPieceAsNemoReadsIt) {
  // Here the offset is 0.0 because audio_filepath names the piece, which is used from its first
  // frame to its last. Numbers are in short form, 0.05 where the CSV has 0.050000, but a whole
  // number keeps one decimal.
  const RunResult r = Split({"--manifest-format", "jsonl", "--manifest", Native("lists/m.jsonl")});
  ASSERT_EQ(r.status, 0) << r.err;
  // On Windows a path is changed twice, first to backslashes by Native and then to doubled ones by
  // InJson. In the other order the doubling would find no backslash to work on.
  const std::string p = InJson(Native("../set/"));
  const std::string take = InJson(Native("../take.wav")), b = InJson(Native("../in/b.wav"));
  EXPECT_EQ(FileText(work + "/lists/m.jsonl"),
            "{\"audio_filepath\":\"" + p + "take-001.wav\",\"duration\":0.6,\"offset\":0.0,\"source\":\"" + take +
                "\"}\n{\"audio_filepath\":\"" + p + "take-002.wav\",\"duration\":0.05,\"offset\":0.0,\"source\":\"" +
                take + "\"}\n{\"audio_filepath\":\"" + p + "take-003.wav\",\"duration\":0.4,\"offset\":0.0,\"source\":\"" +
                take + "\"}\n{\"audio_filepath\":\"" + p + "b-001.wav\",\"duration\":0.6,\"offset\":0.0,\"source\":\"" +
                b + "\"}\n{\"audio_filepath\":\"" + p + "b-002.wav\",\"duration\":0.05,\"offset\":0.0,\"source\":\"" +
                b + "\"}\n{\"audio_filepath\":\"" + p + "b-003.wav\",\"duration\":0.4,\"offset\":0.0,\"source\":\"" +
                b + "\"}\n");
  const Reading read = ReadBack(work, "jsonl", "lists/m.jsonl");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, kPiecesRead);
  }
}

// Standard input leaves no file to name as the source.
TEST_F(SplitManifest, StandardInputHasNoSource) {
  RunOptions options;
  options.stdinFrom = {"cat", "take.wav"};
  // The pieces take the stem "stdin". In the CSV the missing source is an empty field between two
  // commas, so the columns after it keep their places.
  const RunResult csv = KitWith(options, {"split", "--keep", "0", "-o", "set", "--manifest", Native("set/m.csv"), "-"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(FileText(work + "/set/m.csv"),
            "path,source,start_frame,end_frame,start,end,duration,rate,channels\n"
            "stdin-001.wav,,600,1200,0.600000,1.200000,0.600000,1000,1\n"
            "stdin-002.wav,,2000,2050,2.000000,2.050000,0.050000,1000,1\n"
            "stdin-003.wav,,2600,3000,2.600000,3.000000,0.400000,1000,1\n");
  // The run above left stdin-001.wav to stdin-003.wav in set, and this one writes the same names,
  // hence --force. In JSON the missing source is null and not an empty string.
  const RunResult jsonl = KitWith(options, {"split", "--force", "--keep", "0", "-o", "set", "--manifest-format", "jsonl",
                                            "--manifest", Native("set/m.jsonl"), "-"});
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  const std::string lines = FileText(work + "/set/m.jsonl");
  // Compares just the first line, its line feed included. If the file held no line feed, find
  // would give npos, adding 1 would wrap to 0, and the empty substring would fail the comparison.
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "{\"audio_filepath\":\"stdin-001.wav\",\"duration\":0.6,\"offset\":0.0,\"source\":null}\n");
}

TEST_F(SplitManifest, AudiofolderNamesEachPieceFromItsMetadataCsv) {
  // The manifest goes into the directory of the pieces, so file_name is a bare name while the
  // sources climb out with "..". This layout has no frame, rate or channel columns.
  const RunResult r = Split({"--manifest-format", "audiofolder", "--manifest", Native("set/metadata.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string take = Native("../take.wav"), b = Native("../in/b.wav");
  EXPECT_EQ(FileText(work + "/set/metadata.csv"),
            "file_name,source,start,end,duration\n"
            "take-001.wav," + take + ",0.600000,1.200000,0.600000\n"
            "take-002.wav," + take + ",2.000000,2.050000,0.050000\n"
            "take-003.wav," + take + ",2.600000,3.000000,0.400000\n"
            "b-001.wav," + b + ",0.600000,1.200000,0.600000\n"
            "b-002.wav," + b + ",2.000000,2.050000,0.050000\n"
            "b-003.wav," + b + ",2.600000,3.000000,0.400000\n");
  const Reading read = ReadBack(work, "audiofolder", "set/metadata.csv");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, kPiecesRead);
  }
  // A metadata.csv above the pieces names them by their way down.
  const RunResult above = Split({"--force", "--manifest-format", "audiofolder", "--manifest", "metadata.csv"});
  ASSERT_EQ(above.status, 0) << above.err;
  const std::string first = "file_name,source,start,end,duration\n" + Native("set/take-001.wav") + ",take.wav,0.600000,";
  // rfind with position 0 can match at index 0 and nowhere else, so a result of 0 means the text
  // starts with `first`; anything else gives npos.
  EXPECT_EQ(FileText(work + "/metadata.csv").rfind(first, 0), 0u) << FileText(work + "/metadata.csv");
}

// The loader looks for metadata.csv and for the files below it: anything
// else is refused before a piece or a directory is written.
TEST_F(SplitManifest, AudiofolderRefusesAnotherNameOrPiecesOutsideItsDirectory) {
  // The first case has the wrong file name. In the second, set/x lies below the pieces, so they
  // would be above the manifest. The third starts with set as text but leads to lists, so ".." has
  // to be resolved before the directories are compared.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--manifest-format", "audiofolder", "--manifest", Native("set/m.csv")},
       "--manifest-format audiofolder writes metadata.csv, the one name the audiofolder loader reads; --manifest " +
           Native("set/m.csv") + " is named otherwise"},
      {{"--manifest-format", "audiofolder", "--manifest", Native("set/x/metadata.csv")},
       "the audiofolder loader finds only files in its metadata.csv's directory or below, and the pieces of take.wav "
       "would go to set; nothing written"},
      {{"--manifest-format", "audiofolder", "--manifest", Native("set/../lists/metadata.csv")},
       "the audiofolder loader finds only files in its metadata.csv's directory or below, and the pieces of take.wav "
       "would go to set; nothing written"},
  };
  // The cases share one working directory, which works because a refused run must leave nothing
  // behind. Checking both directories after each case keeps one case's leftovers from being blamed
  // on the next.
  for (const auto& c : cases) {
    const RunResult r = Split(c.args);
    ExpectUsageError(r, c.message);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work + "/set"));
    EXPECT_FALSE(fs::exists(work + "/lists"));
  }
  // Beside its input, take.wav's pieces would be above in/metadata.csv.
  const RunResult beside = Kit({"split", "--keep", "0", "--manifest-format", "audiofolder", "--manifest",
                                Native("in/metadata.csv"), "take.wav", Native("in/b.wav")});
  ExpectUsageError(beside, "beside");
  EXPECT_NE(beside.err.find("the pieces of take.wav would go to the current directory"), std::string::npos) << beside.err;
  EXPECT_FALSE(fs::exists(work + "/take-001.wav"));
}

// The data directory's tables, each sorted as LC_ALL=C sort sorts them.
std::string KaldiTables(const std::string& directory) {
  std::string text;
  for (const char* name : {"wav.scp", "segments", "utt2spk", "spk2utt", "reco2dur"}) {
    text += std::string("== ") + name + "\n" + FileText(directory + "/" + name);
  }
  return text;
}

// Each piece a recording of its own, its one utterance named after it:
// SPEAKER-N, the speaker the source's stem.
TEST_F(SplitManifest, KaldiDataDirectoryListsEachPieceAsARecording) {
  // Recording and utterance share one id here, and segments run from 0 to the piece's length: the
  // click is 0.000000 to 0.050000, not its place in the source.
  const RunResult r = Split({"--manifest-format", "kaldi", "--manifest", Native("data/train")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string wav;
  // Listed in sorted order, b before take, although take.wav was given first. The paths in wav.scp
  // are absolute, unlike those of the other layouts.
  for (const char* piece : {"b-001", "b-002", "b-003", "take-001", "take-002", "take-003"}) {
    wav += std::string(piece) + " " + Absolute(std::string("set/") + piece + ".wav") + "\n";
  }
  EXPECT_EQ(KaldiTables(work + "/data/train"),
            "== wav.scp\n" + wav +
                "== segments\n"
                "b-001 b-001 0.000000 0.600000\nb-002 b-002 0.000000 0.050000\nb-003 b-003 0.000000 0.400000\n"
                "take-001 take-001 0.000000 0.600000\ntake-002 take-002 0.000000 0.050000\n"
                "take-003 take-003 0.000000 0.400000\n"
                "== utt2spk\n"
                "b-001 b\nb-002 b\nb-003 b\ntake-001 take\ntake-002 take\ntake-003 take\n"
                "== spk2utt\n"
                "b b-001 b-002 b-003\ntake take-001 take-002 take-003\n"
                "== reco2dur\n"
                "b-001 0.600000\nb-002 0.050000\nb-003 0.400000\ntake-001 0.600000\ntake-002 0.050000\n"
                "take-003 0.400000\n");
  const Reading read = ReadBack(work, "kaldi", "data/train");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, "b-001 b set/b-001.wav 0 600\nb-002 b set/b-002.wav 0 50\nb-003 b set/b-003.wav 0 400\n"
                        "take-001 take set/take-001.wav 0 600\ntake-002 take set/take-002.wav 0 50\n"
                        "take-003 take set/take-003.wav 0 400\n");
  }
}

// Two sources of one stem get recordings "take" and "take_2"; with
// --speaker every utterance starts with it, then the recording.
TEST_F(SplitManifest, KaldiIdsStayUniqueAndStartWithTheSpeaker) {
  Put("in/take.wav", PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 15).File());
  // No -o is given, so the pieces stay apart in two directories although both sets are named
  // take-001.wav and so on. The ids have no directory to tell them apart and must differ by
  // themselves.
  const RunResult own = Kit({"split", "--keep", "0", "--manifest-format", "kaldi", "--manifest", "data", "take.wav",
                             Native("in/take.wav")});
  ASSERT_EQ(own.status, 0) << own.err;
  // The speaker is the stem "take" for both sources. Where recording and speaker are the same the
  // name is not repeated, giving take-001; the second source gives take-take_2-001. That sorts
  // after take-003 because '0' is below 't'.
  EXPECT_EQ(FileText(work + "/data/utt2spk"),
            "take-001 take\ntake-002 take\ntake-003 take\n"
            "take-take_2-001 take\ntake-take_2-002 take\ntake-take_2-003 take\n");
  // Pieces and tables from the first run are in the way, hence --force. A given speaker differs
  // from both recordings, so both names now appear in full: ann.l-take-001 and ann.l-take_2-001.
  // '-' sorts below '_', which keeps the first source ahead.
  const RunResult named = Kit({"split", "--force", "--keep", "0", "--manifest-format", "kaldi", "--speaker", "ann.l",
                               "--manifest", "data", "take.wav", Native("in/take.wav")});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(FileText(work + "/data/spk2utt"),
            "ann.l ann.l-take-001 ann.l-take-002 ann.l-take-003 ann.l-take_2-001 ann.l-take_2-002 ann.l-take_2-003\n");
  EXPECT_EQ(FileText(work + "/data/wav.scp").rfind("ann.l-take-001 " + Absolute("take-001.wav") + "\n", 0), 0u);
  const Reading read = ReadBack(work, "kaldi", "data");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
  }
}

TEST_F(SplitManifest, KaldiRefusals) {
  // Status 2 marks a command line that is wrong in itself, status 1 one that fails on what is on
  // the disk: take.wav exists as a file, so it cannot be the data directory. "ann-b" is refused
  // for its '-', the character that joins the parts of an utterance id.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--speaker", "ann", "--manifest", "m.csv"}, 2,
       "--speaker names the speaker of a Kaldi manifest; it needs --manifest-format kaldi"},
      {{"--speaker", "ann"}, 2, "--speaker names the speaker of a Kaldi manifest"},
      {{"--manifest-format", "kaldi", "--speaker", "ann-b", "--manifest", "data"}, 2,
       "--speaker ann-b: a Kaldi id holds only ASCII letters, digits, '.' and '_'"},
      {{"--manifest-format", "kaldi", "--manifest", "take.wav"}, 1,
       "take.wav: is not a directory, and a Kaldi manifest is one; nothing written"},
  };
  for (const auto& c : cases) {
    const RunResult r = Split(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work + "/set"));
    EXPECT_FALSE(fs::exists(work + "/data"));
  }
  // An existing table is replaced only with --force.
  MakeDirectory("data");
  // One of the five tables is enough to stop the run. The check has to come before the cutting, as
  // the missing set directory shows below.
  Put("data/segments", Bytes{'o', 'l', 'd'});
  const RunResult kept = Split({"--manifest-format", "kaldi", "--manifest", "data"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find(Native("data/segments") + ": already exists; --force replaces it; nothing written"),
            std::string::npos)
      << kept.err;
  EXPECT_FALSE(fs::exists(work + "/set"));
  EXPECT_EQ(Split({"--force", "--manifest-format", "kaldi", "--manifest", "data"}).status, 0);
  // The first six characters can no longer be "old", so the table was replaced and not appended
  // to. b-001 leads because the tables are sorted.
  EXPECT_EQ(FileText(work + "/data/segments").substr(0, 6), "b-001 ");
  // A line break would split a table's entry.
  SKIP_ON_WINDOWS("a Windows name holds no line break");
  // The C++ escape puts a real line feed into the name pattern, between the stem and the number.
  // The run is refused before the directory d2 is made.
  const RunResult broken = Kit({"split", "--manifest-format", "kaldi", "--manifest", "d2", "--name", "{stem}\n{n}",
                                "take.wav"});
  ExpectUsageError(broken, "line break");
  EXPECT_NE(broken.err.find("a Kaldi table holds an entry a line"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(work + "/d2"));
}

// --no-pieces: the segments are read from the sources, and nothing but the
// manifest is written, not even -o DIR; an old piece in the way is no
// matter then.
TEST_F(SplitManifest, NoPiecesCutsTheSegmentsFromTheSources) {
  MakeDirectory("set");
  Put("set/take-001.wav", Bytes{'o', 'l', 'd'});
  // No --force is given although set/take-001.wav exists: with no pieces to write, the old file is
  // no conflict.
  const RunResult jsonl = Split({"--no-pieces", "--manifest-format", "jsonl", "--manifest", Native("lists/m.jsonl")});
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  const std::string take = InJson(Native("../take.wav")), b = InJson(Native("../in/b.wav"));
  std::string lines;
  // Without pieces, audio_filepath is the source itself and the offset says where to start in it:
  // frame 2600 at 1000 Hz is 2.6, and the 400 frames up to 3000 are 0.4. Both path fields
  // therefore hold the same string.
  for (const std::string& source : {take, b}) {
    for (const char* span : {"\"duration\":0.6,\"offset\":0.6", "\"duration\":0.05,\"offset\":2.0",
                             "\"duration\":0.4,\"offset\":2.6"}) {
      lines += "{\"audio_filepath\":\"" + source + "\"," + span + ",\"source\":\"" + source + "\"}\n";
    }
  }
  EXPECT_EQ(FileText(work + "/lists/m.jsonl"), lines);
  const Reading read = ReadBack(work, "jsonl", "lists/m.jsonl");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, "take.wav 600 1200 take.wav\ntake.wav 2000 2050 take.wav\ntake.wav 2600 3000 take.wav\n"
                        "in/b.wav 600 1200 in/b.wav\nin/b.wav 2000 2050 in/b.wav\nin/b.wav 2600 3000 in/b.wav\n");
  }

  // The recordings are now the two sources, so wav.scp and reco2dur have two lines each, with the
  // full 3000 frames as 3.000000. The utterance ids stay as they were with pieces, and segments
  // carries the real positions, such as 2.000000 to 2.050000 for the click.
  const RunResult kaldi = Split({"--no-pieces", "--manifest-format", "kaldi", "--manifest", Native("data/train")});
  ASSERT_EQ(kaldi.status, 0) << kaldi.err;
  EXPECT_EQ(KaldiTables(work + "/data/train"),
            "== wav.scp\nb " + Absolute("in/b.wav") + "\ntake " + Absolute("take.wav") +
                "\n== segments\n"
                "b-001 b 0.600000 1.200000\nb-002 b 2.000000 2.050000\nb-003 b 2.600000 3.000000\n"
                "take-001 take 0.600000 1.200000\ntake-002 take 2.000000 2.050000\ntake-003 take 2.600000 3.000000\n"
                "== utt2spk\n"
                "b-001 b\nb-002 b\nb-003 b\ntake-001 take\ntake-002 take\ntake-003 take\n"
                "== spk2utt\n"
                "b b-001 b-002 b-003\ntake take-001 take-002 take-003\n"
                "== reco2dur\nb 3.000000\ntake 3.000000\n");
  const Reading readKaldi = ReadBack(work, "kaldi", "data/train");
  if (readKaldi.ran) {
    EXPECT_EQ(readKaldi.status, 0) << readKaldi.out;
    EXPECT_EQ(readKaldi.out, "b-001 b in/b.wav 600 1200\nb-002 b in/b.wav 2000 2050\nb-003 b in/b.wav 2600 3000\n"
                             "take-001 take take.wav 600 1200\ntake-002 take take.wav 2000 2050\n"
                             "take-003 take take.wav 2600 3000\n");
  }
  // Checks set after both runs. A directory iterator gives no fixed order, which does not matter
  // here because a single name is expected.
  std::vector<std::string> inSet;
  for (const auto& entry : fs::directory_iterator(work + "/set")) inSet.push_back(entry.path().filename().string());
  EXPECT_EQ(inSet, std::vector<std::string>{"take-001.wav"}) << "no piece written";
  // The extra parentheses keep the commas in the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(ReadBytes(work + "/set/take-001.wav"), (Bytes{'o', 'l', 'd'}));
  // Nor is a directory made for pieces.
  fs::remove_all(work + "/set");
  // Split still passes -o set, so this shows that the option alone does not create the directory.
  EXPECT_EQ(Split({"--force", "--no-pieces", "--manifest-format", "kaldi", "--manifest", "data"}).status, 0);
  EXPECT_FALSE(fs::exists(work + "/set"));
}

TEST_F(SplitManifest, NoPiecesNeedsAKaldiOrJsonlManifestOfFiles) {
  const char layouts[] =
      "--no-pieces writes only a manifest that cuts its segments from the sources: it needs --manifest FILE with "
      "--manifest-format kaldi or jsonl";
  // The first three cases share one message: no manifest at all, the default CSV, and audiofolder.
  // The last has a layout that --no-pieces accepts, so --dry-run is what gets it refused.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--no-pieces"}, layouts},
      {{"--no-pieces", "--manifest", "m.csv"}, layouts},
      {{"--no-pieces", "--manifest-format", "audiofolder", "--manifest", "metadata.csv"}, layouts},
      {{"--no-pieces", "--dry-run", "--manifest-format", "jsonl", "--manifest", "m.jsonl"},
       "--dry-run writes nothing, so no --manifest"},
  };
  for (const auto& c : cases) {
    const RunResult r = Split(c.args);
    ExpectUsageError(r, c.message);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work + "/set"));
  }
  RunOptions options;
  options.stdinFrom = {"cat", "take.wav"};
  // The layout is accepted here as well, which leaves the input as the reason for the refusal: a
  // segment in standard input has no file that the manifest could point to.
  const RunResult piped = KitWith(options, {"split", "--no-pieces", "--manifest-format", "jsonl", "--manifest", "m.jsonl",
                                            "-o", "set", "-"});
  ExpectUsageError(piped, "standard input");
  EXPECT_NE(piped.err.find("--no-pieces leaves the segments in their sources, and standard input leaves no file"),
            std::string::npos)
      << piped.err;
  EXPECT_FALSE(fs::exists(work + "/m.jsonl"));
}

// Names that are no ids: '+' and ' ' become '_', the second "a_b" is
// recording a_b_2, and the utterances still sort with their speakers
// ("a-" below "a_b-"), as LC_ALL=C sort and Kaldi's checks want.
TEST_F(SplitManifest, KaldiIdsOfNamesWithOtherBytesSortWithTheirSpeakers) {
  // The last two names both turn into a_b, so they share a speaker as well as needing separate
  // recordings.
  for (const char* name : {"a.wav", "a+b.wav", "a b.wav"}) {
    Put(name, PlantSilences(TableWaveOf(1, 16, 1), 3000, kWithClick, 16).File());
  }
  const RunResult r = Kit({"split", "--keep", "0", "--no-pieces", "--manifest-format", "kaldi", "--manifest", "data",
                           "a.wav", "a+b.wav", "a b.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the ids are changed; the paths keep the '+' and the space of the real file names.
  EXPECT_EQ(FileText(work + "/data/wav.scp"), "a " + Absolute("a.wav") + "\na_b " + Absolute("a+b.wav") +
                                                  "\na_b_2 " + Absolute("a b.wav") + "\n");
  // The source whose recording is a_b gives a_b-001, and the one with a_b_2 gives a_b-a_b_2-001.
  // Both start with their speaker, and '0' below 'a' puts the first source's utterances ahead.
  EXPECT_EQ(FileText(work + "/data/spk2utt"),
            "a a-001 a-002 a-003\n"
            "a_b a_b-001 a_b-002 a_b-003 a_b-a_b_2-001 a_b-a_b_2-002 a_b-a_b_2-003\n");
  // Checks the start of the table, where the speakers a and a_b meet: '-' is below '_', so a-003
  // comes before a_b-001.
  EXPECT_EQ(FileText(work + "/data/segments")
                .rfind("a-001 a 0.600000 1.200000\na-002 a 2.000000 2.050000\na-003 a 2.600000 3.000000\n"
                       "a_b-001 a_b 0.600000 1.200000\n", 0),
            0u);
  const Reading read = ReadBack(work, "kaldi", "data");
  if (read.ran) {
    EXPECT_EQ(read.status, 0) << read.out;
    // The hardest entry for a reader: its path holds a space, the same character that separates
    // the id from the path in wav.scp.
    EXPECT_NE(read.out.find("a_b-a_b_2-003 a_b a b.wav 2600 3000\n"), std::string::npos) << read.out;
  }
}

}  // namespace

}  // namespace hush
