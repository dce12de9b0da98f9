// Measures how loud a recording is, window by window, in one streaming pass:
// the histogram of window levels, the noise floor, the loud level, and a
// threshold between the two for the silence scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

class Recording;

constexpr size_t kHistogramBins = 40;
constexpr double kHistogramLowestDb = -120;  ///< lower edge of the first bin
constexpr double kHistogramBinDb = 3;        ///< width of each bin
constexpr double kDefaultThresholdDb = -50;  ///< the suggestion when nothing but digital zero was measured

// Frames per window: ⌊rate / 100⌋ (10 ms), at least 1.
uint64_t LevelWindowFrames(uint32_t sampleRate);

// One channel's levels, from its own window peaks.
struct ChannelLevels {
  bool measured = false;        ///< some window has a finite non-zero level
  double noiseFloorDb = 0;      ///< 10th percentile of its window levels (digital zero lowest), dBFS; -inf for digital silence
  double loudDb = 0;            ///< 95th percentile, dBFS
  double peakDb = 0;            ///< its highest window level, dBFS; -inf when all digital zero
  double dcOffset = 0;          ///< the mean of its values, fraction of full scale
  uint64_t digitalSilenceWindows = 0;    ///< windows of nothing but zero
  uint64_t windowsBelowSuggestion = 0;   ///< windows whose peak lies below the suggested threshold
  bool silent = false;          ///< digital silence throughout, or its loud level below the suggestion: a dead channel
  bool noisy = false;           ///< not silent, but its noise floor lies at or above the suggestion: it hides the pauses (hum, a noisy line)
};

struct LevelReport {
  uint64_t windows = 0;                ///< windows measured, the partial last one included
  uint64_t digitalSilenceWindows = 0;  ///< windows whose values are all exactly zero; counted in the lowest bin
  std::array<uint64_t, kHistogramBins> histogram{};  ///< windows per 3 dB bin from −120 dB up; lower levels and digital zero in the first bin, 0 dB and above (and NaN or infinite values) in the last
  bool measured = false;               ///< some window has a finite non-zero level, so the floor and loud level exist
  double noiseFloorDb = 0;             ///< 10th percentile (nearest rank) of the window levels, digital zero lowest, dBFS; -inf when that window is digital zero
  bool floorDigitalSilence = false;    ///< the floor is digital zero
  double loudDb = 0;                   ///< 95th percentile of the same, dBFS (of the non-zero levels when that would be digital zero)
  double suggestedThresholdDb = kDefaultThresholdDb;  ///< see SuggestFromLevels; rounded to 0.1 dB
  double otherValleyDb = std::numeric_limits<double>::quiet_NaN();  ///< the other candidate valley, dB, rounded to 0.1 dB; NaN when there is none
  std::vector<ChannelLevels> channels;  ///< each channel, when measured per channel
  std::vector<bool> counted;            ///< the channels the suggestion was measured over; empty for all
  bool removeDc = false;                ///< the levels were measured around each channel's mean
  std::vector<unsigned> suggestedChannels;  ///< levels: the channels to count (0-based) when not all; empty otherwise
  bool suggestRemoveDc = false;             ///< levels: some counted channel's offset exceeds the threshold's amplitude
  uint64_t rmsWindowFrames = 0;             ///< the window levels are RMS over windows of this many frames; 0: peaks over 10 ms
};

// Builds the report from the peak |x| of each window, as a fraction of full
// scale: 0 for digital zero (the lowest level there is), +inf for a window
// that holds a NaN or an infinity (counted as loud, in the top bin, but
// given no level). When the floor is digital zero the suggestion is the
// default -50 dB, or 12 dB below the loud level if that is lower: any
// threshold finds digital zero, and -50 dB keeps the words' soft ends.
LevelReport SummariseWindowPeaks(const std::vector<double>& windowPeaks);

// The suggested threshold for finite window levels in dBFS (in any order),
// given their floor and loud level. Otsu's split of the levels (the two
// classes with the largest between-class variance) tells the quiet from the
// loud; between the two class means, the valleys of the levels' density
// (windows within 3 dB) are weighed, and the lowest one that lies at least
// 6 dB above the floor is taken (see OtsuValleys in level_scan.cpp). The
// threshold is then kept at least 6 dB above the floor and at least 12 dB
// below the loud level; where those bounds cross, their midpoint. Rounded to
// 0.1 dB. With `otherValleyDb`, the other candidate valley within the same
// bounds, or NaN when there is none (or it rounds to the same).
double SuggestFromLevels(const std::vector<double>& levelsDb, double floorDb, double loudDb,
                         double* otherValleyDb = nullptr);

// What the level pass measures over.
struct LevelOptions {
  std::vector<bool> counted;  ///< per channel, whether it counts; empty for all
  bool removeDc = false;      ///< window peaks around each channel's mean instead of 0
  bool suggest = false;       ///< levels: also pick the channels to count and whether to remove the offsets
  bool suggestDc = true;      ///< with suggest: weigh removing the offsets too (auto, which keeps the options given, does not)
};

// Each window's extremes per channel and each channel's mean, in one pass.
struct ChannelWindows {
  unsigned channels = 0;              ///< values per frame
  std::vector<double> lows, highs;    ///< window-major: [window × channels + channel], fractions of full scale
  std::vector<char> nonFinite;        ///< the same way: a NaN or an infinity was seen
  std::vector<double> means;          ///< each channel's mean value, fraction of full scale
  uint64_t rmsWindowFrames = 0;       ///< with window RMS: frames per window; 0 for peaks alone
  std::vector<double> squares, sums;  ///< with window RMS, window-major as lows: the values' sum of squares and sum, fractions of full scale
  std::vector<uint64_t> frames;       ///< with window RMS: frames in each window (the last may be short)

  size_t Windows() const { return channels == 0 ? 0 : lows.size() / channels; }
  // The level of each window over the counted channels, around `centres`
  // (empty for 0): its peak, or with window RMS the root mean square of
  // those channels' values pooled; 0 when they are all exactly zero, +inf
  // for NaN.
  std::vector<double> Peaks(const std::vector<bool>& counted, const std::vector<double>& centres) const;
};

// Data up to this size is measured whole for the offsets; beyond it, a
// sample of kMeanStretches stretches spread evenly over the file that
// together hold a sixteenth of it.
constexpr uint64_t kMeanWholeBytes = 32u << 20;
constexpr uint64_t kMeanStretches = 32;

// The frames the offsets are measured over: the whole data, or the sample.
std::vector<FrameRun> MeanStretches(const WavLayout& layout);

// The report with per-channel levels, its suggestion measured over the
// counted channels (around their means with removeDc). With `suggest`, for
// levels: without counted channels given, the suggestion is measured over the
// channels whose floor lies below the threshold that suits the quietest
// channel alone (hum or a noisy line on another would hide every pause), and
// the channels neither silent nor noisy are suggested when they are not all;
// without removeDc, an offset above the
// amplitude of the suggestion measured around the means suggests removing
// the offsets, and that suggestion is given. On at most `jobs` threads (0:
// as many as help).
LevelReport SummariseChannels(const ChannelWindows& windows, const LevelOptions& options, unsigned jobs = 0);

// The passes over a recording. A file is read on up to `jobs` threads; a
// stream on one, and its length in the layout is then settled by what it
// held (see SettleStreamLength). False, with `error` set, when the samples
// cannot be read.

// The peak of each window of frames [0, layout.frames).
bool MeasureWindowPeaks(Recording& recording, unsigned jobs, std::vector<double>& windowPeaks, std::string& error);
// MeasureWindowPeaks and SummariseWindowPeaks in one.
bool MeasureLevels(Recording& recording, unsigned jobs, LevelReport& report, std::string& error);
// Each window's extremes per channel and each channel's mean, in one pass.
// With `rmsWindowFrames` > 0 the windows are that long, and each also
// holds its sums for the window RMS. Without `measureMeans` the means are
// all 0, for a caller that has its own or needs none (a sixteenth of the
// pass's time).
bool MeasureChannelWindows(Recording& recording, unsigned jobs, ChannelWindows& out, std::string& error,
                           uint64_t rmsWindowFrames = 0, bool measureMeans = true);
// Each channel's mean value (NaN and infinities left out) over
// MeanStretches, as a fraction of full scale: the DC offsets, in a sixteenth
// of the time a whole pass takes on a long file. A constant offset comes
// out the same; speech and music average out to well under one step. The
// stretches are read out of order, which a stream refuses.
bool MeasureChannelMeans(Recording& recording, unsigned jobs, std::vector<double>& means, std::string& error);
// MeasureChannelWindows and SummariseChannels in one.
bool MeasureLevels(Recording& recording, unsigned jobs, const LevelOptions& options, LevelReport& report,
                   std::string& error);
// The suggested threshold of the recording, for `--threshold auto`.
bool SuggestThreshold(Recording& recording, unsigned jobs, double& thresholdDb, std::string& error);

}  // namespace hush
