/*
 * Writes what was found in each recording as text, JSON, CSV, Audacity labels or a cue sheet.
 * Begin puts out the header, then Write takes one report at a time: it turns a report that a cue
 * sheet cannot hold into an error, sends messages to stderr, and passes the text from Render to
 * StandardOutput. Render picks the format's own method and changes nothing, since the writer's
 * format and settings are fixed when it is built.
 */
#include "hushkit/common/reports/gap_report.h"

#include <cstdio>

#include "hushkit/common/reports/csv_field.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/json_output.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/terminal_text.h"
#include "platform/path_text.h"
#include "hushkit/common/outputs/standard_output.h"

namespace hush {

namespace {

const char* FormatName(const WavLayout& layout) { return SampleFormatName(layout); }

// The length goes through ClockTime: 2880000 frames at 48000 Hz show as 0:01:00.000.
std::string TextSummary(const WavLayout& layout, size_t gaps) {
  return std::string(FormatName(layout)) + " " + std::to_string(ReportedBits(layout)) + "-bit, " +
         std::to_string(layout.channels) + " ch, " + std::to_string(layout.sampleRate) + " Hz, " +
         ClockTime(layout.frames, layout.sampleRate) + ", " + std::to_string(gaps) + (gaps == 1 ? " gap" : " gaps");
}

bool WriteOut(const std::string& text) { return StandardOutput::Write(text); }

}  // namespace


// The settings are copied, so the caller's object need not outlive the writer. With a null pointer
// the defaults fill settings_, and haveSettings_ keeps them out of the output.
ReportWriter::ReportWriter(OutputFormat format, const ScanSettings* settings)
    : format_(format), haveSettings_(settings != nullptr), settings_(settings ? *settings : ScanSettings{}) {}

std::string ReportWriter::Header() const {
  return format_ == OutputFormat::kCsv ? "path,start_frame,end_frame,start,end\n" : "";
}

// Flushed at once, so that a standard output that cannot be written shows here, before the first
// report.
bool ReportWriter::Begin() { return WriteOut(Header()) && StandardOutput::Flush(); }

// Walks the gaps by the same rules as RenderCue, which checks none of these limits itself. A
// change to which gaps start a track, or to the times written, has to be made in both.
std::string CueSheetProblem(const FileReport& report) {
  const std::string name = BaseName(report.path);
  if (name.find('"') != std::string::npos)
    return "a cue sheet cannot name this file: its name holds a double quote, which ends the FILE line's name";
  for (const char c : name) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 name from 0x80 up would be
    // negative and pass for control characters.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r')
      return "a cue sheet cannot name this file: its name holds a line break, which would end the FILE line";
    if (byte < 0x20 || byte == 0x7F)
      return "a cue sheet cannot name this file: its name holds a control character";
  }
  const uint32_t rate = report.layout.sampleRate;
  unsigned track = 1;
  for (const FrameRun& gap : report.gaps) {
    // Track 01 is there without a gap, so each gap that counts adds one to it: 98 such gaps give
    // 99 tracks and still fit, 99 give 100 and do not.
    if (gap.start == 0 || gap.end >= report.layout.frames) continue;
    ++track;
    // mm:ss:ff ends at 99:59:74: 6000 s is the first time it cannot show.
    if (rate != 0 && gap.end / rate >= 6000)
      return "a cue sheet's times end at 99:59:74, and track " + std::to_string(track) + " would start at " +
             CueTime(gap.end, rate);
  }
  // Looked at after the loop, so the message can give the full number of tracks.
  if (track > 99)
    return "a cue sheet holds at most 99 tracks, and these silences give " + std::to_string(track);
  return "";
}

// The report is copied only when a cue sheet problem has to be added as its error. One that
// already has an error skips the check and keeps its first reason.
bool ReportWriter::Write(const FileReport& given) {
  const std::string cueProblem =
      format_ == OutputFormat::kCue && given.error.empty() ? CueSheetProblem(given) : std::string();
  FileReport checked;
  if (!cueProblem.empty()) {
    checked = given;
    checked.error = cueProblem;
  }
  const FileReport& report = cueProblem.empty() ? given : checked;
  // stdout stays buffered (one write per report would cost more than the
  // scan of a small file); it is flushed only so that a message on stderr
  // never overtakes the results before it.
  const bool messages = !report.warnings.empty() || !report.listWarnings.empty() || !report.error.empty();
  // Pushes out the results of earlier reports; this report's own messages then come before its
  // results.
  if (messages) StandardOutput::Flush();
  for (const std::string& warning : report.listWarnings) ReportWarning(report.gapList, warning);
  for (const std::string& warning : report.warnings) ReportWarning(report.path, warning);
  if (!report.error.empty()) ReportError(report.errorPath.empty() ? report.path : report.errorPath, report.error);
  // Called for a failed report too: JSON writes an object with the error, while text and cue
  // render it as nothing.
  WriteOut(Render(report));
  return report.error.empty();
}

// The switch has no default, so a compiler can warn when a new format is given no case.
std::string ReportWriter::Render(const FileReport& report) const {
  switch (format_) {
    case OutputFormat::kText: return RenderText(report);
    case OutputFormat::kJson: return RenderJson(report);
    case OutputFormat::kCsv: return RenderCsv(report);
    case OutputFormat::kAudacity: return RenderAudacity(report);
    case OutputFormat::kCue: return RenderCue(report);
  }
  return "";
}

std::string ReportWriter::RenderText(const FileReport& report) const {
  if (!report.error.empty()) return "";
  const WavLayout& layout = report.layout;
  // With a gap list, its name leads and the recording follows in brackets. Both are escaped, as a
  // file name may hold control characters.
  std::string text = ForTerminal(report.gapList.empty() ? report.path : report.gapList + " (" + report.path + ")");
  text += ": " + TextSummary(layout, report.gaps.size());
  if (report.thresholdChosen) text += ", threshold " + FixedDecimal(report.thresholdDb, 1) + " dB (auto)";
  if (haveSettings_) text += DetectionText(settings_.detection, report.detection, kGapsCommand);
  text += "\n";
  // A gap from frame 48000 to 72000 at 48000 Hz gives 0:00:01.000, 0:00:01.500 and the length
  // 0:00:00.500.
  for (const FrameRun& gap : report.gaps) {
    text += "  " + ClockTime(gap.start, layout.sampleRate) + "  " + ClockTime(gap.end, layout.sampleRate) + "  " +
            ClockTime(gap.end - gap.start, layout.sampleRate) + "\n";
  }
  return text;
}

// Json keeps keys in the order they are set, so the order of these statements is the order in the
// output.
std::string ReportWriter::RenderJson(const FileReport& report) const {
  Json object;
  if (!report.gapList.empty()) SetPath(object, "gap_list", report.gapList);
  // `path` is used without a gap list and `wav` with one; `wav` is left out when no recording is
  // named.
  if (report.gapList.empty()) {
    SetPath(object, "path", report.path);
  } else if (!report.path.empty()) {
    SetPath(object, "wav", report.path);
  }
  // Returns before the layout is read, since that is filled in only for an input that was handled.
  if (!report.error.empty()) {
    object["error"] = report.error;
    SetWarnings(object, report.warnings);
    return JsonLine(object);
  }
  const WavLayout& layout = report.layout;
  object["format"] = FormatName(layout);
  object["bits"] = ReportedBits(layout);
  object["channels"] = layout.channels;
  object["sample_rate"] = layout.sampleRate;
  object["frames"] = layout.frames;
  if (haveSettings_) {
    // A level chosen for this file goes before the one set for the whole run.
    object["threshold_db"] = report.thresholdChosen ? report.thresholdDb : settings_.thresholdDb;
    object["min_silence"] = settings_.minSilence;
    AddDetectionJson(object, settings_.detection, report.detection, kGapsCommand);
  }
  // Made an array from the start, so a recording without gaps gets [] and not null.
  Json gaps = Json::array();
  for (size_t i = 0; i < report.gaps.size(); ++i) {
    const FrameRun& gap = report.gaps[i];
    Json entry;
    entry["start_frame"] = gap.start;
    entry["end_frame"] = gap.end;
    entry["start"] = static_cast<double>(gap.start) / layout.sampleRate;
    entry["end"] = static_cast<double>(gap.end) / layout.sampleRate;
    // Records match gaps by index, and the two numbers become a JSON array, start first. Reports
    // without records get no such key.
    if (i < report.legacy.size()) entry["legacy_ms"] = {report.legacy[i].startMs, report.legacy[i].endMs};
    gaps.push_back(entry);
  }
  object["gaps"] = gaps;
  SetWarnings(object, report.warnings);
  return JsonLine(object);
}

// The path is quoted once for all rows. It is not escaped as for a terminal, so scripts get its
// own bytes; a report without gaps adds no row.
std::string ReportWriter::RenderCsv(const FileReport& report) const {
  std::string text;
  const std::string path = CsvField(report.path);
  const uint32_t rate = report.layout.sampleRate;
  for (const FrameRun& gap : report.gaps) {
    text += path + "," + std::to_string(gap.start) + "," + std::to_string(gap.end) + "," +
            FixedSeconds(gap.start, rate, 6) + "," + FixedSeconds(gap.end, rate, 6) + "\n";
  }
  return text;
}

// One label a line: start, end and name with tabs between, the times in seconds and the names
// counted from 1.
std::string ReportWriter::RenderAudacity(const FileReport& report) const {
  std::string text;
  const uint32_t rate = report.layout.sampleRate;
  for (size_t i = 0; i < report.gaps.size(); ++i) {
    const FrameRun& gap = report.gaps[i];
    text += FixedSeconds(gap.start, rate, 6) + "\t" + FixedSeconds(gap.end, rate, 6) + "\tgap " +
            std::to_string(i + 1) + "\n";
  }
  return text;
}

// A new track's INDEX 00 is where the silence starts and its INDEX 01 where the sound returns. In
// a 30 s recording, a silence from 10 s to 12 s gives track 02 with 00:10:00 and 00:12:00.
std::string ReportWriter::RenderCue(const FileReport& report) const {
  if (!report.error.empty()) return "";
  const uint32_t rate = report.layout.sampleRate;
  std::string text = "FILE \"" + BaseName(report.path) + "\" WAVE\n";
  text += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  unsigned track = 1;
  for (const FrameRun& gap : report.gaps) {
    // Silence before the first sound belongs to track 01; silence to the end
    // starts nothing.
    if (gap.start == 0 || gap.end >= report.layout.frames) continue;
    ++track;
    // Holds any 32-bit track number: ten digits and the end mark.
    char number[16];
    std::snprintf(number, sizeof number, "%02u", track);
    text += std::string("  TRACK ") + number + " AUDIO\n";
    text += "    INDEX 00 " + CueTime(gap.start, rate) + "\n";
    text += "    INDEX 01 " + CueTime(gap.end, rate) + "\n";
  }
  return text;
}

}  // namespace hush
