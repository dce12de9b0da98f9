// `hushkit gaps` end to end: the stdout bytes of every format, what goes to
// stderr, the exit status, and the output order whatever --jobs is.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

// 3 s at 8 kHz: silence 0.5-1.5 s, a faint 0.25 s at 2.0 s (value 103, just
// under -50 dB: 10^-2.5 × 32768 = 103.6), and silence from 2.5 s to the end.
Bytes Take() { return Mono16(8000, 24000, {{4000, 12000, 0}, {16000, 18000, 103}, {20000, 24000, 0}}); }

// `text` as a JSON string, quotes and escapes included.
std::string JsonText(const std::string& text) { return nlohmann::json(text).dump(); }

// The words after the program's name, and the whole stdout they should give. Line ends are written
// as \n here and go through Lines() before the comparison.
struct FormatCase {
  std::vector<std::string> args;
  const char* out;
};

TEST_F(HushkitEndToEnd, GapsWritesEachFormatExactly) {
  Put("take.wav", Take());
  // The first case runs on the defaults, which the JSON case shows to be -50 dB and 0.5 s. A
  // silence of exactly the least length counts: the last one is 0.5 s long and found at 0.5, and
  // the faint one is 0.25 s long and found at 0.25.
  const FormatCase cases[] = {
      {{"gaps", "take.wav"},
       "take.wav: pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 2 gaps\n"
       "  0:00:00.500  0:00:01.500  0:00:01.000\n"
       "  0:00:02.500  0:00:03.000  0:00:00.500\n"},
      {{"gaps", "--format", "text", "--min-silence", "0.25", "take.wav"},
       "take.wav: pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 3 gaps\n"
       "  0:00:00.500  0:00:01.500  0:00:01.000\n"
       "  0:00:02.000  0:00:02.250  0:00:00.250\n"
       "  0:00:02.500  0:00:03.000  0:00:00.500\n"},
      // 103 is not below -60 dB (32.8), and a silence of 0.25 s is too short.
      {{"gaps", "--threshold=-60dB", "--min-silence=0.25", "take.wav"},
       "take.wav: pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 2 gaps\n"
       "  0:00:00.500  0:00:01.500  0:00:01.000\n"
       "  0:00:02.500  0:00:03.000  0:00:00.500\n"},
      {{"gaps", "--format", "json", "take.wav"},
       "{\"path\":\"take.wav\",\"format\":\"pcm\",\"bits\":16,\"channels\":1,\"sample_rate\":8000,\"frames\":24000,"
       "\"threshold_db\":-50.0,\"min_silence\":0.5,\"gaps\":[{\"start_frame\":4000,\"end_frame\":12000,\"start\":0.5,"
       "\"end\":1.5},{\"start_frame\":20000,\"end_frame\":24000,\"start\":2.5,\"end\":3.0}]}\n"},
      // At 0 dBFS every value is below full scale: one silence, the whole
      // take. "-0" is 0, printed as 0.0.
      {{"gaps", "--format", "json", "--threshold", "-0", "--min-silence", "-0", "take.wav"},
       "{\"path\":\"take.wav\",\"format\":\"pcm\",\"bits\":16,\"channels\":1,\"sample_rate\":8000,\"frames\":24000,"
       "\"threshold_db\":0.0,\"min_silence\":0.0,\"gaps\":[{\"start_frame\":0,\"end_frame\":24000,\"start\":0.0,"
       "\"end\":3.0}]}\n"},
      {{"gaps", "--format", "csv", "--threshold", "-40", "--min-silence", "0.2", "take.wav"},
       "path,start_frame,end_frame,start,end\n"
       "take.wav,4000,12000,0.500000,1.500000\n"
       "take.wav,16000,18000,2.000000,2.250000\n"
       "take.wav,20000,24000,2.500000,3.000000\n"},
      {{"gaps", "--format", "audacity", "take.wav"},
       "0.500000\t1.500000\tgap 1\n"
       "2.500000\t3.000000\tgap 2\n"},
      // 0.5 s is 37.5 cue frames; the silence to the end starts no track.
      {{"gaps", "--format", "cue", "take.wav"},
       "FILE \"take.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n"
       "    INDEX 00 00:00:37\n"
       "    INDEX 01 00:01:37\n"},
  };
  for (const FormatCase& c : cases) {
    const RunResult r = Kit(c.args);
    // args[1] labels a failure, so each case needs at least two words.
    EXPECT_EQ(r.out, Lines(c.out)) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    EXPECT_EQ(r.status, 0) << c.args[1];
  }
}

TEST_F(HushkitEndToEnd, GapsNamesPathsAsGivenAndQuotesThemInCsv) {
  MakeDirectory("day 1");
  Put("day 1/take, best.wav", Take());
  const RunResult csv = Kit({"gaps", "--format", "csv", "day 1"});
  // The path is the directory as given plus the file's name, in the platform's separators. Its
  // comma makes the quotes necessary, and they are repeated on each row.
  EXPECT_EQ(csv.out, Lines("path,start_frame,end_frame,start,end\n\"" + Native("day 1/take, best.wav") +
                           "\",4000,12000,0.500000,1.500000\n\"" + Native("day 1/take, best.wav") +
                           "\",20000,24000,2.500000,3.000000\n"));
  const RunResult text = Kit({"gaps", Absolute("day 1/take, best.wav")});
  // The search for the colon that ends the path starts at index 3, past the one after a Windows
  // drive letter.
  EXPECT_EQ(text.out.substr(0, text.out.find(':', 3)), Absolute("day 1/take, best.wav"));
  EXPECT_EQ(text.status, 0);
}

TEST_F(HushkitEndToEnd, GapsExpandsDirectoriesInOrder) {
  // Parents come before their children, as each call makes one directory.
  for (const char* dir : {"d", "d/b", "d/a", "d/a/deep"}) MakeDirectory(dir);
  // Neither the order of creation nor that of the names alone is the order expected below, so a
  // listing that is not sorted as it should be shows up.
  for (const char* file : {"d/z.WAV", "d/m.wav", "d/b/x.wav", "d/a/y.wav", "d/a/deep/w.wav", "top.wav"}) {
    Put(file, Take());
  }
  // A complete WAV file under another extension: only its name keeps it out of the directory's
  // list.
  Put("d/notes.txt", Take());
  std::string expected;
  // Arguments keep their order. Within a directory its own files come first, by name, and then
  // each subdirectory in the same way. The extension counts in capitals too, as d/z.WAV shows.
  for (const char* file : {"top.wav", "d/m.wav", "d/z.WAV", "d/a/y.wav", "d/a/deep/w.wav", "d/b/x.wav"}) {
    expected += Native(file) + ",4000,12000,0.500000,1.500000\n" + Native(file) + ",20000,24000,2.500000,3.000000\n";
  }
  const RunResult r = Kit({"gaps", "--format", "csv", "--recursive", "top.wav", "d"});
  EXPECT_EQ(r.out, Lines("path,start_frame,end_frame,start,end\n" + expected));
  EXPECT_EQ(r.status, 0);
  // Without --recursive only the files directly in d.
  const RunResult flat = Kit({"gaps", "--format", "audacity", "d/b"});
  // d/b holds a single recording, which the Audacity format needs; the usage errors below include
  // a directory that has two.
  EXPECT_EQ(flat.out, Lines("0.500000\t1.500000\tgap 1\n2.500000\t3.000000\tgap 2\n"));
}

TEST_F(HushkitEndToEnd, GapsReportsBadInputsAndGoesOn) {
  Put("take.wav", Take());
  Put("notes.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  const RunResult r = Kit({"gaps", "notes.wav", "missing.wav", "take.wav"});
  // One failed input is enough for status 1, even though the run went on to the good one.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Lines("take.wav: pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 2 gaps\n"
                         "  0:00:00.500  0:00:01.500  0:00:01.000\n"
                         "  0:00:02.500  0:00:03.000  0:00:00.500\n"));
  const std::string notesPrefix = "hushkit: notes.wav: ";
  // rfind with position 0 tests for a prefix. The reason after it is left open for notes.wav, as
  // only its being there matters.
  ASSERT_EQ(r.err.rfind(notesPrefix, 0), 0u) << r.err;
  const size_t firstEnd = r.err.find(LineEnd());
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_GT(firstEnd, notesPrefix.size()) << "a reason follows the path";
  // After the first message only the one for missing.wav may follow, so the messages are in the
  // order of the inputs.
  EXPECT_EQ(r.err.substr(firstEnd + LineEnd().size()), Lines("hushkit: missing.wav: no such file or directory\n"));

  // JSON gives an error object in the input's place.
  const RunResult json = Kit({"gaps", "--format", "json", "missing.wav", "take.wav"});
  EXPECT_EQ(json.status, 1);
  // In JSON the failure is also on stdout, as the first line, because missing.wav was the first
  // input.
  ASSERT_EQ(json.out.rfind(Lines("{\"path\":\"missing.wav\",\"error\":\"no such file or directory\"}\n"), 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("{\"path\":\"take.wav\",\"format\":\"pcm\""), std::string::npos);
}

TEST_F(HushkitEndToEnd, GapsWarnsAboutRepairsAndStillSucceeds) {
  RiffWave wave;
  wave.sampleRate = 8000;
  wave.dataSizeOverride = 0x7FFFFFF0;  // far more than the file holds
  // 16000 frames at 8 kHz are 2 s, and that is the length to be reported, whatever the header
  // says.
  std::vector<int64_t> values(16000, 0);
  // 5000 is about -16 dB, well above the threshold, so the silence starts at frame 4000, which is
  // 0.5 s.
  for (size_t i = 0; i < 4000; ++i) values[i] = 5000;
  Put("cut.wav", RiffWaveFile(wave, PackInts(values, 16)));
  const RunResult r = Kit({"gaps", "cut.wav"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Lines("cut.wav: pcm 16-bit, 1 ch, 8000 Hz, 0:00:02.000, 1 gap\n"
                         "  0:00:00.500  0:00:02.000  0:00:01.500\n"));
  // A repair is a warning: it is named on stderr, but the status stays 0. Only the prefix is
  // compared, not the wording.
  EXPECT_EQ(r.err.rfind("hushkit: cut.wav: ", 0), 0u) << r.err;
}

TEST_F(HushkitEndToEnd, GapsWarnsAboutADirectoryWithoutWavFiles) {
  MakeDirectory("empty");
  Put("take.wav", Take());
  const RunResult r = Kit({"gaps", "--format", "csv", "empty", "take.wav"});
  EXPECT_EQ(r.status, 0);
  // A build without libsndfile reads WAV only; one with it every extension it reads.
  const bool mp3 = Kit({"--version"}).out.find("mp3") != std::string::npos;
  EXPECT_EQ(r.err, Lines(Tool().wavOnly ? "hushkit: empty: no .wav files in the directory\n"
                         : mp3 ? "hushkit: empty: no .wav, .flac, .ogg, .oga, .opus, .aiff, .aif, .aifc, .caf, .w64, "
                                 ".au, .snd or .mp3 files in the directory\n"
                               : "hushkit: empty: no .wav, .flac, .ogg, .oga, .opus, .aiff, .aif, .aifc, .caf, .w64, "
                                 ".au or .snd files in the directory\n"));
  // The empty directory does not stop the inputs after it.
  EXPECT_NE(r.out.find("take.wav,4000"), std::string::npos);
}

TEST_F(HushkitEndToEnd, UsageErrorsExitWithTwoAndAMessage) {
  Put("take.wav", Take());
  Put("other.wav", Take());
  MakeDirectory("empty");
  // The Audacity cases fail on the number of recordings: "empty" has none and "." has two. No
  // a.gap or b.gap is made, so the show cases must be refused for their arguments before any gap
  // list is looked for.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"gaps"},
      {"gaps", "--threshold", "loud", "take.wav"},
      {"gaps", "--threshold", "nan", "take.wav"},
      {"gaps", "--min-silence", "-1", "take.wav"},
      {"gaps", "--format", "xml", "take.wav"},
      {"gaps", "--jobs", "0", "take.wav"},
      {"gaps", "--jobs", "many", "take.wav"},
      {"gaps", "--no-such-option", "take.wav"},
      {"gaps", "--format", "cue", "take.wav", "other.wav"},
      {"gaps", "--format", "audacity", "empty"},
      {"gaps", "--format", "audacity", "."},
      {"show"},
      {"show", "--wav", "take.wav", "a.gap", "b.gap"},
      {"show", "--format", "cue", "a.gap", "b.gap"},
  };
  for (const auto& args : cases) {
    const RunResult r = Kit(args);
    // back() on an empty vector is undefined, and the first case has no words.
    const std::string what = args.empty() ? "(none)" : args.back();
    ExpectUsageError(r, what);
    // The first line end must also be the last thing in the text, which holds for a message of one
    // line only.
    EXPECT_EQ(r.err.find(LineEnd()), r.err.size() - LineEnd().size()) << what << ": one line: " << r.err;
  }
}

// A pinned sample search that cannot be had stops every command before it
// reads anything; "auto" is the automatic choice.
TEST_F(HushkitEndToEnd, ASampleSearchThatCannotBeHadIsAUsageError) {
  // The silence is 4000 frames, exactly the default 0.5 s, so the run with "auto" has a gap to
  // report.
  Put("quiet.wav", Mono16(8000, 8000, {{2000, 6000, 0}}));
  const auto kit = [this](const std::string& value, const std::vector<std::string>& args) {
    // The launcher's words come first, as the binary is an argument to them.
    std::vector<std::string> words = Tool().launcher;
    words.push_back(Tool().binary);
    words.insert(words.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = work;
    options.sampleSearch = value;
    return RunProgram(words, options);
  };
  // Names must match to the letter: capitals and a trailing space make them unknown.
  for (const char* value : {"avx512", "AVX2", "scalar "}) {
    // Even --version, which reads no recording, has to refuse the value.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"gaps", "quiet.wav"}, {"levels", "quiet.wav"}, {"--version"}}) {
      const RunResult r = kit(value, args);
      EXPECT_EQ(r.status, 2) << value << " " << args[0];
      EXPECT_EQ(r.out, "") << value << " " << args[0];
      // The value is repeated as given, with the trailing space of "scalar " still in front of the
      // colon.
      EXPECT_EQ(r.err, Lines("hushkit: HUSH_SAMPLE_SEARCH=" + std::string(value) +
                             ": no such sample search; the choices are scalar, sse2, avx2 and auto\n"))
          << value << " " << args[0];
    }
  }
  const RunResult automatic = kit("auto", {"gaps", "quiet.wav"});
  EXPECT_EQ(automatic.status, 0) << automatic.err;
  EXPECT_EQ(automatic.err, "");
  // The automatic choice must give the same bytes as a run through Kit() that does not ask for it.
  EXPECT_EQ(automatic.out, Kit({"gaps", "quiet.wav"}).out);
}

TEST_F(HushkitEndToEnd, HelpAndVersionGoToStdout) {
  const RunResult help = Kit({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("gaps"), std::string::npos);
  EXPECT_NE(help.out.find("show"), std::string::npos);
  const RunResult gapsHelp = Kit({"gaps", "--help"});
  EXPECT_EQ(gapsHelp.status, 0);
  EXPECT_NE(gapsHelp.out.find("--min-silence"), std::string::npos);
  const RunResult version = Kit({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("hushkit ", 0), 0u) << version.out;
  // All three texts joined must be empty, so none of the runs may write to stderr.
  EXPECT_EQ(help.err + gapsHelp.err + version.err, "");
}

// Files of different lengths, so that they finish out of order on several
// threads; one long file first, split into segments.
TEST_F(HushkitEndToEnd, GapsKeepsInputOrderForEveryJobs) {
  MakeDirectory("many");
  Put("many/000-long.wav", Mono16(8000, 8000 * 400, {{8000, 8000 * 399, 0}}));
  for (int i = 1; i <= 12; ++i) {
    // The lengths go 3, 5, 2, 4 and 1 s and then repeat, so neighbours take different times to
    // scan.
    const uint64_t frames = 8000u * static_cast<uint64_t>(1 + (i * 7) % 5);
    char name[32];
    std::snprintf(name, sizeof name, "many/%03d.wav", i);
    // The opening silence grows with i and from i = 10 is long enough to count (400 × 10 = 4000
    // frames, 0.5 s). The last half second has the value 1, about -90 dB, and counts as silence as
    // well. The reports thus differ in more than the path, and a swap would show.
    Put(name, Mono16(8000, frames, {{0, static_cast<uint64_t>(400 * i), 0}, {frames - 4000, frames, 1}}));
  }
  // Replaces the seventh recording from the loop with two bytes that are no WAV file.
  Put("many/007.wav", Bytes{'n', 'o'});  // a failure in the middle keeps its place too
  const RunResult one = Kit({"gaps", "--format", "json", "--jobs", "1", "many"});
  EXPECT_EQ(one.status, 1);
  // One line for each input: the long file and twelve others, with the failed one among them.
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 13);
  // The path goes through JsonText because a Windows separator is escaped in JSON.
  EXPECT_EQ(one.out.rfind("{\"path\":" + JsonText(Native("many/000-long.wav")) + ",", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("{\"path\":" + JsonText(Native("many/007.wav")) + ",\"error\":"), std::string::npos);
  for (const char* jobs : {"2", "5", "16"}) {
    const RunResult r = Kit({"gaps", "--format", "json", "--jobs", jobs, "many"});
    // The run on one thread is the reference. The messages on stderr are held to the same order as
    // the output.
    EXPECT_EQ(r.out, one.out) << jobs;
    EXPECT_EQ(r.err, one.err) << jobs;
    EXPECT_EQ(r.status, 1);
  }
  const RunResult byDefault = Kit({"gaps", "--format", "json", "many"});
  // Without --jobs the number of threads is up to the program, and the output must not depend on
  // it.
  EXPECT_EQ(byDefault.out, one.out);
}

// `ulimit -v`: 1024 threads (8 MiB of stack and an allocator arena each)
// cannot all start in 200 MiB. Those that do share the work, and the output
// is that of one thread.
TEST_F(HushkitEndToEnd, GapsWithThreadsThatCannotStartGivesTheSameOutput) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  MakeDirectory("many");
  // One file of 16 MiB (four segments), then 200 small ones.
  Put("many/000-long.wav", Mono16(8000, 8000 * 1050, {{8000, 8000 * 1000, 0}}));
  for (int i = 1; i <= 200; ++i) {
    const uint64_t frames = 8000u * static_cast<uint64_t>(1 + i % 3);
    char name[32];
    // The opening silence is at most 40 × 200 = 8000 frames, the length of the shortest file, so
    // the range stays inside each of them. From i = 100 on it is long enough to count.
    std::snprintf(name, sizeof name, "many/%03d.wav", i);
    Put(name, Mono16(8000, frames, {{0, static_cast<uint64_t>(40 * i), 0}, {frames - 4000, frames, 1}}));
  }
  const RunResult one = Kit({"gaps", "--format", "json", "--jobs", "1", "many"});
  // The reference run has no limit and no bad input. If it failed, the comparisons below would
  // mean nothing.
  ASSERT_EQ(one.status, 0) << one.err;
  RunOptions limited;
  // 200 MiB in bytes. The stacks of 1024 threads alone would take 8 GiB.
  limited.addressSpaceLimit = 200u << 20;
  // The first run spreads many files over the threads, the second the segments of a single one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"gaps", "--format", "json", "--jobs", "1024", "many"},
        std::vector<std::string>{"gaps", "--format", "json", "--jobs", "1024", Native("many/000-long.wav")}}) {
    SCOPED_TRACE(args.back());
    const RunResult r = KitWith(limited, args);
    // The limit must still let the program itself start; otherwise the test would say nothing
    // about its threads.
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The long file sorts first in the directory, so its report alone is the first line of the
    // reference, with its line feed.
    EXPECT_EQ(r.out, args.back() == "many" ? one.out : one.out.substr(0, one.out.find('\n') + 1));
  }
}

}  // namespace

}  // namespace hush
