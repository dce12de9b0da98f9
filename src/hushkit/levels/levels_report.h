// What `levels` prints for one recording: the measurements, the histogram
// as bars, and the hushfind options that give the same thresholds.
#pragma once

#include <string>
#include <vector>

#include "engine/level_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/options/detection_options.h"

namespace hush {

// hushfind's `-tN` and `-sM` for a threshold in dBFS and a minimum silence
// in seconds. hushfind reads only 8- and 16-bit PCM: for anything else the
// result is empty. For 16-bit data -t is ⌈a × 32768⌉ (a value is quiet when
// |v| < t, as |v| / 32768 < a), for 8-bit ⌈a × 128⌉ × 128 (hushfind's band
// is t >> 7). -s is 2 × ⌈seconds × rate⌉ × channels − 1, since hushfind
// counts every channel's values and records a gap when twice its length
// exceeds -s. Both saturate at the largest 32-bit value hushfind takes.
std::vector<std::string> HushfindArgs(const WavLayout& layout, double thresholdDb, double minSilence);

// Why hushfind would not really scan the file, or "" when it would. hushfind
// takes the rate and the bits from the fixed offsets of a plain 44-byte
// header and reads every byte from 44 on as samples, so its options mean
// the same only for 8- or 16-bit PCM in a RIFF file whose fmt chunk is at
// byte 12 and whose data chunk is at byte 36. `head` holds the file's first
// `length` bytes (44 are enough), `layout` its real parse.
std::string HushfindScanProblem(const WavLayout& layout, const unsigned char* head, size_t length);

struct LevelsResult {
  std::string path;    ///< the recording, as given
  std::string error;   ///< why it could not be measured; empty when it was
  WavLayout layout;    ///< valid without an error
  LevelReport report;  ///< valid without an error
  std::vector<std::string> hushfindArgs;  ///< empty when hushfind would not really scan the file
  std::string hushfindProblem;            ///< why hushfindArgs is empty, when it is
  std::vector<std::string> warnings;      ///< reader repairs, also reported on stderr
  DetectionOptions detection;             ///< the options it was measured with, for its record
  FileDetection used;                     ///< its channels: those counted; nothing else of it is used
};

// Fills hushfindArgs when hushfindProblem (from HushfindScanProblem) is
// empty and the suggestion needs neither --channels nor --dc-offset, which
// hushfind lacks; else says so in hushfindProblem.
void SuggestHushfind(LevelsResult& result, double minSilence);

// One line per channel flagged silent, for stderr: "channel 2 is silent
// (digital silence throughout)".
std::vector<std::string> SilentChannelWarnings(const LevelReport& report);

// The text block: a summary line, the measurements, the suggestion with its
// hushfind command, and the histogram drawn as bars. Empty for an error.
std::string LevelsText(const LevelsResult& result);

// One JSON line: path (and path_bytes for a name that is not UTF-8),
// noise_floor_db, loud_db (null without levels), suggested_threshold_db,
// hushfind_args (null when hushfind would not really scan the file, with
// hushfind_args_reason saying why), digital_silence_windows and all
// histogram bins; for an error, path and error. Warnings, when any, last.
std::string LevelsJson(const LevelsResult& result);

}  // namespace hush
