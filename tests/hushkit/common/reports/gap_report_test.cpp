// Each output format for hand-made reports, against text written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hushkit/common/reports/gap_report.h"

namespace hush {

namespace {

// 90 s of 16-bit stereo at 44.1 kHz; a silence at the start, one in the
// middle and one to the end.
FileReport Take(const std::string& path) {
  FileReport report;
  report.path = path;
  report.layout.encoding = SampleEncoding::kSigned16;
  report.layout.containerBits = 16;
  report.layout.channels = 2;
  report.layout.sampleRate = 44100;
  // 3969000 is 90 × 44100, so the take lasts exactly 0:01:30.000.
  report.layout.frames = 3969000;
  // Each pair is a first frame and the frame after the last one. 14700 frames are a third of a
  // second, which no decimal format can hold exactly. 66151 is one frame past 1.5 s, so the
  // formats differ in how they round it. The last gap ends at layout.frames, which makes it a
  // silence to the end of the take.
  report.gaps = {{0, 14700}, {44100, 66151}, {3924900, 3969000}};
  return report;
}

// Without settings the writer gets a null pointer, and its JSON then leaves out threshold_db and
// min_silence. The tests for show's output call it that way.
std::string Render(OutputFormat format, const FileReport& report, bool withSettings = true) {
  const ScanSettings settings{-40, 0.5, {}};
  return ReportWriter(format, withSettings ? &settings : nullptr).Render(report);
}

TEST(GapReport, Text) {
  // Both times and lengths are cut to the millisecond: the second gap is 22051 frames, 500.02 ms,
  // and shows as 0.500.
  EXPECT_EQ(Render(OutputFormat::kText, Take("take.wav")),
            "take.wav: pcm 16-bit, 2 ch, 44100 Hz, 0:01:30.000, 3 gaps\n"
            "  0:00:00.000  0:00:00.333  0:00:00.333\n"
            "  0:00:01.000  0:00:01.500  0:00:00.500\n"
            "  0:01:29.000  0:01:30.000  0:00:01.000\n");
  FileReport one = Take("f.wav");
  one.layout.encoding = SampleEncoding::kFloat32;
  one.layout.containerBits = 32;
  one.layout.channels = 1;
  // One gap must read "1 gap", while none below reads "0 gaps".
  one.gaps.resize(1);
  EXPECT_EQ(Render(OutputFormat::kText, one),
            "f.wav: float 32-bit, 1 ch, 44100 Hz, 0:01:30.000, 1 gap\n"
            "  0:00:00.000  0:00:00.333  0:00:00.333\n");
  one.gaps.clear();
  EXPECT_EQ(Render(OutputFormat::kText, one), "f.wav: float 32-bit, 1 ch, 44100 Hz, 0:01:30.000, 0 gaps\n");
}

TEST(GapReport, Json) {
  FileReport report = Take("take.wav");
  report.gaps.resize(2);
  // 66150 / 44100 is exactly 1.5. With the 66151 of Take() the quotient would be a long decimal,
  // as the third of a second in the first gap already is.
  report.gaps[1].end = 66150;
  EXPECT_EQ(Render(OutputFormat::kJson, report),
            "{\"path\":\"take.wav\",\"format\":\"pcm\",\"bits\":16,\"channels\":2,\"sample_rate\":44100,"
            "\"frames\":3969000,\"threshold_db\":-40.0,\"min_silence\":0.5,\"gaps\":["
            "{\"start_frame\":0,\"end_frame\":14700,\"start\":0.0,\"end\":0.3333333333333333},"
            "{\"start_frame\":44100,\"end_frame\":66150,\"start\":1.0,\"end\":1.5}]}\n");
  report.gaps.clear();
  // A take without silences still has the gaps key, with an empty array.
  EXPECT_NE(Render(OutputFormat::kJson, report).find(",\"gaps\":[]}\n"), std::string::npos);
}

TEST(GapReport, JsonForAFailedInputAndForBytesThatAreNotUtf8) {
  FileReport failed;
  // With an error set, only the path and the error are written, none of the layout fields. The
  // quotes in the name come out escaped.
  failed.path = "a \"b\".wav";
  failed.error = "not a WAV file";
  EXPECT_EQ(Render(OutputFormat::kJson, failed), "{\"path\":\"a \\\"b\\\".wav\",\"error\":\"not a WAV file\"}\n");
  // The byte 0xff cannot occur in UTF-8. The path shows U+FFFD (ef bf bd) in its place, and
  // path_bytes gives all five bytes of the name in hex so that it can still be recovered.
  failed.path = "\xff.wav";
  EXPECT_EQ(Render(OutputFormat::kJson, failed),
            "{\"path\":\"\xef\xbf\xbd.wav\",\"path_bytes\":\"ff2e776176\",\"error\":\"not a WAV file\"}\n");
}

TEST(GapReport, JsonOfShowCarriesTheGapListAndTheLegacyTimes) {
  FileReport report = Take("d/take.wav");
  report.gapList = "d/take.gap";
  report.gaps = {{0, 14700}};
  // One legacy entry for the one gap. legacy_ms repeats these numbers as they are: 14700 frames
  // would be 333 ms, not 667.
  report.legacy = {{0, 667}};
  // A report with a gap list opens with gap_list and names the recording under "wav" instead of
  // "path".
  EXPECT_EQ(Render(OutputFormat::kJson, report, false),
            "{\"gap_list\":\"d/take.gap\",\"wav\":\"d/take.wav\",\"format\":\"pcm\",\"bits\":16,\"channels\":2,"
            "\"sample_rate\":44100,\"frames\":3969000,\"gaps\":["
            "{\"start_frame\":0,\"end_frame\":14700,\"start\":0.0,\"end\":0.3333333333333333,\"legacy_ms\":[0,667]}]}\n");
  // No path is set here, as no recording was found, and the object must then have no "wav" key at
  // all.
  FileReport failed;
  failed.gapList = "x.gap";
  failed.error = "no recording found";
  EXPECT_EQ(Render(OutputFormat::kJson, failed, false), "{\"gap_list\":\"x.gap\",\"error\":\"no recording found\"}\n");
  // The error has a place only in the JSON; as text a failed report renders to nothing.
  EXPECT_EQ(Render(OutputFormat::kText, failed, false), "");
}

TEST(GapReport, TextOfShowNamesTheGapList) {
  FileReport report = Take("take.wav");
  report.gapList = "take.gap";
  report.gaps.resize(1);
  // The heading leads with the gap list and puts the recording in brackets. The lines below it are
  // the same as without a gap list.
  EXPECT_EQ(Render(OutputFormat::kText, report, false),
            "take.gap (take.wav): pcm 16-bit, 2 ch, 44100 Hz, 0:01:30.000, 1 gap\n"
            "  0:00:00.000  0:00:00.333  0:00:00.333\n");
}

TEST(GapReport, Csv) {
  // The header comes from Header() and not from Render(), so that a run over several files can
  // write it once and then only rows.
  const ReportWriter writer(OutputFormat::kCsv, nullptr);
  EXPECT_EQ(writer.Header(), "path,start_frame,end_frame,start,end\n");
  // Frames are exact and seconds are rounded to the nearest millionth: 66151 / 44100 = 1.5000227
  // gives 1.500023.
  EXPECT_EQ(writer.Render(Take("take.wav")),
            "take.wav,0,14700,0.000000,0.333333\n"
            "take.wav,44100,66151,1.000000,1.500023\n"
            "take.wav,3924900,3969000,89.000000,90.000000\n");
  FileReport failed;
  failed.path = "bad.wav";
  failed.error = "not a WAV file";
  // A failed input adds no row, not even an empty one.
  EXPECT_EQ(writer.Render(failed), "");
}

TEST(GapReport, Audacity) {
  // Labels are numbered from 1, with tabs between the fields. The lines carry no file name, so
  // labels of two recordings could not be told apart.
  EXPECT_EQ(Render(OutputFormat::kAudacity, Take("take.wav")),
            "0.000000\t0.333333\tgap 1\n"
            "1.000000\t1.500023\tgap 2\n"
            "89.000000\t90.000000\tgap 3\n");
}

TEST(GapReport, CueStartsATrackWhereEachInnerGapEnds) {
  // 66151 frames: 1 s and 22051 samples, 37.5 cue frames, rounded down.
  EXPECT_EQ(Render(OutputFormat::kCue, Take("/rec/day 1/take.wav")),
            "FILE \"take.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n"
            "    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n"
            "    INDEX 00 00:01:00\n"
            "    INDEX 01 00:01:37\n");
}

TEST(GapReport, CueNumbersTracksWithTwoDigitsAndMore) {
  FileReport report = Take("t.wav");
  report.layout.sampleRate = 75;
  // 1000 s leaves room after the last gap at 10 minutes, so that all ten gaps are inner ones.
  report.layout.frames = 75 * 1000;
  report.gaps.clear();
  // At 75 Hz a frame is a cue frame, so gap i runs from i:00:00 to i:00:05. Track 1 starts at zero
  // and ten gaps add ten more, which makes the last one track 11.
  for (uint64_t i = 1; i <= 10; ++i) report.gaps.push_back({i * 75 * 60, i * 75 * 60 + 5});
  const std::string cue = Render(OutputFormat::kCue, report);
  EXPECT_NE(cue.find("  TRACK 11 AUDIO\n    INDEX 00 10:00:00\n    INDEX 01 10:00:05\n"), std::string::npos) << cue;
  EXPECT_NE(cue.find("  TRACK 02 AUDIO\n    INDEX 00 01:00:00\n"), std::string::npos) << cue;
  report.gaps.clear();
  // With no gaps the sheet still has track 1, from the start.
  EXPECT_EQ(Render(OutputFormat::kCue, report), "FILE \"t.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
}

TEST(GapReport, CueSheetProblemsNameWhatTheSheetCannotHold) {
  // 75 Hz, so one frame is one cue frame; 100 minutes are 450000 frames.
  const auto Report = [](const std::string& path, uint64_t frames, std::vector<FrameRun> gaps) {
    FileReport report;
    report.path = path;
    report.layout.sampleRate = 75;
    report.layout.frames = frames;
    report.gaps = std::move(gaps);
    return report;
  };
  std::vector<FrameRun> gaps98, gaps99;
  for (uint64_t i = 1; i <= 99; ++i) (i <= 98 ? gaps98 : gaps99).push_back({i * 100, i * 100 + 10});
  // The loop put only the 99th gap in gaps99. The first 98 go in front of it, so that the list
  // holds all 99 in order of time.
  gaps99.insert(gaps99.begin(), gaps98.begin(), gaps98.end());
  // An empty problem means that a sheet can hold the report. The two late gaps sit on either side
  // of the limit: 449999 = 5999 × 75 + 74, which is 99:59:74, and one frame more is 100:00:00. It
  // is the end of the gap that matters, as that is where the track starts.
  const struct {
    const char* what;
    FileReport report;
    std::string problem;
  } cases[] = {
      {"98 inner gaps: 99 tracks", Report("t.wav", 20000, gaps98), ""},
      {"99 inner gaps: 100 tracks", Report("t.wav", 20000, gaps99),
       "a cue sheet holds at most 99 tracks, and these silences give 100"},
      {"gaps at the ends start no track", Report("t.wav", 20000, [&] {
         // 100 gaps in all, but the one at frame 0 and the one that ends at frame 20000 start no
         // track, so the count stays at 99 tracks.
         std::vector<FrameRun> g = gaps98;
         g.insert(g.begin(), FrameRun{0, 50});
         g.push_back({19990, 20000});
         return g;
       }()),
       ""},
      {"the last time a sheet can show", Report("t.wav", 500000, {{100, 449999}}), ""},
      {"100 minutes", Report("t.wav", 500000, {{100, 450000}}),
       "a cue sheet's times end at 99:59:74, and track 2 would start at 100:00:00"},
      {"a gap that ends the take starts nothing, however late", Report("t.wav", 500000, {{400000, 500000}}), ""},
      {"a quote", Report("/rec/my \"best\".wav", 1000, {}),
       "a cue sheet cannot name this file: its name holds a double quote, which ends the FILE line's name"},
      {"a line feed", Report("two\nlines.wav", 1000, {}),
       "a cue sheet cannot name this file: its name holds a line break, which would end the FILE line"},
      {"a return", Report("cr\r.wav", 1000, {}),
       "a cue sheet cannot name this file: its name holds a line break, which would end the FILE line"},
      {"an escape", Report("a\x1b[2J.wav", 1000, {}),
       "a cue sheet cannot name this file: its name holds a control character"},
      {"only the file name counts", Report("dir\"x/take.wav", 1000, {}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CueSheetProblem(c.report), c.problem) << c.what;
}

}  // namespace

}  // namespace hush
