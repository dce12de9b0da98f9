// The live detector: fed a recording in blocks of any size, its events give
// the whole-file scan's silences, each start in the block where the frames
// so far (taken as the whole recording) first hold the silence.
#include "engine/live_silences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include "engine/byte_source.h"
#include "engine/recording.h"
#include "support/random_rounds.h"
#include "support/reference_silences.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

bool IsFloatEncoding(SampleEncoding e) { return e == SampleEncoding::kFloat32 || e == SampleEncoding::kFloat64; }
bool IsG711(SampleEncoding e) { return e == SampleEncoding::kMuLaw8 || e == SampleEncoding::kALaw8; }

uint16_t BitsOf(SampleEncoding e) {
  switch (e) {
    case SampleEncoding::kSigned16: return 16;
    case SampleEncoding::kSigned24: return 24;
    case SampleEncoding::kSigned32:
    case SampleEncoding::kFloat32: return 32;
    case SampleEncoding::kFloat64: return 64;
    default: return 8;
  }
}

struct Take {
  WavLayout layout;
  Bytes data;
};

// Values as fractions of full scale, stored: integers rounded and held in
// range (8-bit offset by 128), floats as they are, µ-law and A-law as the
// code whose value lies nearest.
Take Encode(SampleEncoding encoding, uint16_t channels, const std::vector<double>& fractions) {
  Take r;
  const uint16_t bits = BitsOf(encoding);
  if (IsFloatEncoding(encoding)) {
    r.data = PackFloats(fractions, bits);
  } else if (IsG711(encoding)) {
    for (double f : fractions) {
      unsigned best = 0;
      double distance = std::numeric_limits<double>::infinity();
      for (unsigned code = 0; code < 256; ++code) {
        const unsigned char byte = static_cast<unsigned char>(code);
        const double d = std::fabs(DecodeValue(encoding, &byte) - f);
        if (d < distance) {
          distance = d;
          best = code;
        }
      }
      r.data.push_back(static_cast<unsigned char>(best));
    }
  } else {
    const double full = std::ldexp(1.0, bits - 1);
    std::vector<int64_t> ints;
    for (double f : fractions) {
      double v = std::max(-full, std::min(full - 1, std::round(f * full)));
      ints.push_back(static_cast<int64_t>(encoding == SampleEncoding::kUnsigned8 ? v + 128 : v));
    }
    r.data = PackInts(ints, bits);
  }
  r.layout.encoding = encoding;
  r.layout.channels = channels;
  r.layout.sampleRate = 1000;
  r.layout.containerBits = bits;
  r.layout.blockAlign = static_cast<uint32_t>(channels * bits / 8);
  r.layout.frames = fractions.size() / channels;
  return r;
}

// The whole-file scan of the first `frames` frames, as if the recording ended there.
std::vector<FrameRun> WholeScan(const Take& r, uint64_t frames, const Detection& detection, uint64_t minFrames) {
  WavLayout layout = r.layout;
  layout.frames = frames;
  MemorySource source(r.data.data(), static_cast<size_t>(frames * layout.blockAlign));
  const std::unique_ptr<Recording> recording = OpenRecording(source, layout);
  std::vector<FrameRun> silences;
  std::string error;
  EXPECT_TRUE(FindSilences(*recording, detection, minFrames, 1, silences, error)) << error;
  return silences;
}

// An event and the frames fed when it came out.
struct Seen {
  SilenceEvent event;
  uint64_t blockStart;  ///< first frame of the block whose Feed gave it
  uint64_t fed;         ///< frames fed by then; the total for Finish and Stop
};

template <class NextBlock>
std::vector<Seen> Detect(const Take& r, const Detection& detection, uint64_t minFrames, NextBlock&& next) {
  LiveSilenceDetector detector(r.layout, detection, minFrames);
  std::vector<Seen> seen;
  std::vector<SilenceEvent> events;
  for (uint64_t at = 0; at < r.layout.frames;) {
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(next(), r.layout.frames - at));
    // Each block in its own allocation, so a read outside it is caught.
    const Bytes block(r.data.begin() + static_cast<std::ptrdiff_t>(at * r.layout.blockAlign),
                      r.data.begin() + static_cast<std::ptrdiff_t>((at + frames) * r.layout.blockAlign));
    events.clear();
    detector.Feed(block.data(), frames, events);
    for (const SilenceEvent& e : events) seen.push_back({e, at, at + frames});
    at += frames;
  }
  events.clear();
  detector.Finish(events);
  for (const SilenceEvent& e : events) seen.push_back({e, r.layout.frames, r.layout.frames});
  return seen;
}

// The silences the events give; fails on a start without its end.
std::vector<FrameRun> SilencesOf(const std::vector<Seen>& seen) {
  std::vector<FrameRun> silences;
  bool open = false;
  for (const Seen& s : seen) {
    if (s.event.kind == SilenceEvent::Kind::kStart) {
      EXPECT_FALSE(open) << "a start at " << s.event.start << " inside a silence";
      open = true;
      silences.push_back({s.event.start, 0});
    } else {
      EXPECT_TRUE(open && silences.back().start == s.event.start) << "an end of " << s.event.start << " unstarted";
      EXPECT_FALSE(s.event.open);
      open = false;
      if (!silences.empty()) silences.back().end = s.event.end;
    }
  }
  EXPECT_FALSE(open);
  return silences;
}

ReferenceRuns AsPairs(const std::vector<FrameRun>& runs) {
  ReferenceRuns out;
  for (const FrameRun& r : runs) out.emplace_back(r.start, r.end);
  return out;
}

// The frame count F at which the silence starting at `start` first appears
// in the scan of frames [0, F): where its start became certain. By window
// RMS only counts of at least W frames are searched (`from` = W − 1): below
// that the one window is the whole prefix, which later frames can undo.
uint64_t CertainAt(const Take& r, const FrameRun& silence, const Detection& detection, uint64_t minFrames,
                   uint64_t from = 0) {
  const auto holds = [&](uint64_t frames) {
    for (const FrameRun& s : WholeScan(r, frames, detection, minFrames)) {
      if (s.start == silence.start) return true;
    }
    return false;
  };
  uint64_t lo = std::max(silence.start, from), hi = r.layout.frames;  // not at lo, at hi
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (holds(mid) ? hi : lo) = mid;
  }
  return hi;
}

Detection Options(double db, double hysteresis, uint64_t minSound) {
  Detection d;
  d.thresholdDb = db;
  d.hysteresisDb = hysteresis;
  d.minSoundFrames = minSound;
  return d;
}

// The same by the RMS of windows of `width` frames.
Detection ByRms(Detection d, uint64_t width) {
  d.rms = true;
  d.windowFrames = width;
  return d;
}

// Hand-worked, fed a frame at a time: where each event comes out. At -20 dB,
// 16-bit Q is quiet, M between it and 6 dB more, L loud. By RMS at -20 dB
// (a = 3276.8 in raw units) a window of W frames is quiet when its squares
// sum below W × 3276.8²: 2.1e7 for W = 2 and 4.3e7 for W = 4, against
// L² = 8.1e7 and M² = 2.5e7.
TEST(LiveSilenceDetectorTest, HandWorkedEventsComeWhenCertain) {
  const double Q = 0, M = 5000.0 / 32768, L = 9000.0 / 32768;
  struct Case {
    const char* what;
    std::vector<double> values;
    Detection detection;
    uint64_t minFrames;
    std::vector<std::tuple<char, uint64_t, uint64_t, uint64_t>> expected;  ///< kind, start, end, frames fed
  } cases[] = {
      {"a start once the minimum is reached, the end at the loud frame",
       {L, Q, Q, Q, Q, L, L}, Options(-20, 0, 0), 3, {{'s', 1, 0, 4}, {'e', 1, 5, 6}}},
      {"too short: nothing", {L, Q, Q, L, Q, Q}, Options(-20, 0, 0), 3, {}},
      {"a silence running at the end ends there", {L, Q, Q, Q}, Options(-20, 0, 0), 2, {{'s', 1, 0, 3}, {'e', 1, 4, 4}}},
      {"min sound 3: a raw silence counts only at 3 frames", {L, Q, Q, Q, L}, Options(-20, 0, 3), 1,
       {{'s', 1, 0, 4}, {'e', 1, 4, 5}}},
      {"min sound 3: the end waits for 3 frames of sound", {Q, Q, Q, L, L, L, Q}, Options(-20, 0, 3), 2,
       {{'s', 0, 0, 3}, {'e', 0, 3, 6}}},
      {"min sound 3: a click joins, so the end waits", {Q, Q, Q, L, L, Q, Q, Q, L, L, L}, Options(-20, 0, 3), 2,
       {{'s', 0, 0, 3}, {'e', 0, 8, 11}}},
      {"min sound 3: a short quiet spell after the end delays it", {Q, Q, Q, L, L, Q, Q, L, L, L, L},
       Options(-20, 0, 3), 2, {{'s', 0, 0, 3}, {'e', 0, 3, 8}}},
      {"hysteresis: between frames neither start nor end", {L, M, Q, M, Q, Q, L}, Options(-20, 6.0206, 0), 4,
       {{'s', 2, 0, 6}, {'e', 2, 6, 7}}},
      // Windows 1 to 3 ([Q, Q]) are quiet: frames 1 to 4. The start is known
      // once window 2 covers frame 3. Frame 5 is loud once it is read: L
      // alone sums more than a window may, so window 5 is loud whatever
      // follows.
      {"rms, W = 2: the end as soon as the loud frame is read", {L, Q, Q, Q, Q, L, L, L},
       ByRms(Options(-20, 0, 0), 2), 3, {{'s', 1, 0, 4}, {'e', 1, 5, 6}}},
      // M sums 2.5e7 in every window of four that holds it: quiet, so the
      // silence is frames 1 to 6 whole (by peak M would split it). The start
      // is known once window 1 has been read, the end with frame 7.
      {"rms, W = 4: a click averaged away", {L, Q, Q, M, Q, Q, Q, L, L, L, L, L}, ByRms(Options(-20, 0, 0), 4), 3,
       {{'s', 1, 0, 5}, {'e', 1, 7, 8}}},
      // Window 2 ([Q, Q, Q, M]) is quiet, window 3 ([Q, Q, M, M], 5e7) loud:
      // the silence is frames 1 to 5. Window 6 holds frame 6 and sums only
      // 2.5e7 of it until frame 7 is read: the end waits for that frame.
      {"rms, W = 4: the end waits until every window is loud whatever follows", {L, Q, Q, Q, Q, M, M, L, L, L},
       ByRms(Options(-20, 0, 0), 4), 2, {{'s', 1, 0, 5}, {'e', 1, 6, 8}}},
      {"rms: shorter than the window, one window known at the end", {Q, Q, Q}, ByRms(Options(-20, 0, 0), 5), 2,
       {{'s', 0, 0, 3}, {'e', 0, 3, 3}}},
  };
  for (const Case& c : cases) {
    const Take r = Encode(SampleEncoding::kSigned16, 1, c.values);
    std::vector<std::tuple<char, uint64_t, uint64_t, uint64_t>> got;
    for (const Seen& s : Detect(r, c.detection, c.minFrames, [] { return 1; })) {
      got.emplace_back(s.event.kind == SilenceEvent::Kind::kStart ? 's' : 'e', s.event.start, s.event.end, s.fed);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(LiveSilenceDetectorTest, StopEndsARunningSilenceAsOpen) {
  const double Q = 0, L = 0.5;
  struct Case {
    const char* what;
    std::vector<double> values;
    uint64_t minSound;
    std::vector<std::tuple<char, uint64_t, uint64_t, bool>> expected;  ///< kind, start, end, open
    uint64_t width = 0;  ///< frames per window by RMS; 0 by peak
  } cases[] = {
      {"inside a silence: it ends at the frames read", {L, Q, Q, Q, Q}, 0, {{'s', 1, 0, false}, {'e', 1, 5, true}}},
      {"in sound that could still join: ends where it was", {Q, Q, Q, L}, 3,
       {{'s', 0, 0, false}, {'e', 0, 3, true}}},
      {"in sound after the end was sent: nothing more", {Q, Q, Q, L, L}, 0,
       {{'s', 0, 0, false}, {'e', 0, 3, false}}},
      {"before the minimum: nothing", {L, Q, Q}, 0, {}},
      // Windows of two: frames 1 to 4 are quiet, by windows 1 to 3.
      {"rms: inside a silence, it ends at the frames read", {L, Q, Q, Q, Q}, 0,
       {{'s', 1, 0, false}, {'e', 1, 5, true}}, 2},
      // Frame 4 is loud once read (every window that holds it is), so the
      // end came with the block.
      {"rms: after an end known at its loud frame, nothing more", {Q, Q, Q, Q, L}, 0,
       {{'s', 0, 0, false}, {'e', 0, 4, false}}, 2},
  };
  for (const Case& c : cases) {
    const Take r = Encode(SampleEncoding::kSigned16, 1, c.values);
    const Detection detection = c.width == 0 ? Options(-20, 0, c.minSound) : ByRms(Options(-20, 0, c.minSound), c.width);
    LiveSilenceDetector detector(r.layout, detection, 3);
    std::vector<SilenceEvent> events;
    detector.Feed(r.data.data(), r.layout.frames, events);
    detector.Stop(events);
    std::vector<SilenceEvent> after;
    detector.Finish(after);
    EXPECT_TRUE(after.empty()) << c.what;
    std::vector<std::tuple<char, uint64_t, uint64_t, bool>> got;
    for (const SilenceEvent& e : events) {
      got.emplace_back(e.kind == SilenceEvent::Kind::kStart ? 's' : 'e', e.start, e.end, e.open);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Random values of `frames` frames in stretches around both band edges of
// each channel (centred on its offset), with loud bursts on one channel,
// noise, and NaN in floats.
std::vector<double> RandomValues(std::mt19937& random, SampleEncoding encoding, uint16_t channels,
                                 const Detection& detection, uint64_t minFrames, uint64_t frames) {
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  const double a = std::pow(10.0, detection.thresholdDb / 20.0);
  const double b = std::pow(10.0, (detection.thresholdDb + detection.hysteresisDb) / 20.0);
  auto centre = [&](uint16_t c) { return c < detection.centres.size() ? detection.centres[c] : 0.0; };
  std::vector<double> values;
  while (values.size() < frames * channels) {
    const uint64_t length = 1 + below(below(3) == 0 ? 3 * minFrames : minFrames + 3);
    const int kind = static_cast<int>(below(5));
    const uint16_t burst = static_cast<uint16_t>(below(channels));
    for (uint64_t f = 0; f < length; ++f) {
      for (uint16_t c = 0; c < channels; ++c) {
        const double sign = below(2) ? 1 : -1;
        const double nudge = 1 + (static_cast<double>(below(3)) - 1) * 1e-3;
        double v;
        switch (kind) {
          case 0: v = centre(c) + sign * a * 0.2; break;
          case 1: v = centre(c) + sign * a * nudge; break;
          case 2: v = centre(c) + sign * b * nudge; break;
          case 3: v = c == burst ? 0.9 * sign : centre(c); break;
          default:
            v = IsFloatEncoding(encoding) && below(20) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                    : static_cast<double>(below(1000)) / 1000.0 * sign;
        }
        values.push_back(v);
      }
    }
  }
  values.resize(frames * channels);
  return values;
}

// One random round of the live detector: a recording drawn by
// RandomValues, options, and what the detector fed random blocks saw next
// to the whole-file scan. By window RMS, random windows (some longer than
// the recording) and up to 6 channels; else up to 4. A third of the rounds
// keep the plain rule, which takes the value search.
struct LiveRound {
  Take take;                        ///< the recording
  Detection detection;              ///< its options
  uint64_t minFrames = 1;           ///< shortest silence, frames
  uint64_t frames = 0;              ///< the recording's frames
  std::vector<Seen> seen;           ///< the detector's events, with the blocks that gave them
  std::vector<FrameRun> expected;   ///< the whole-file scan's silences
  std::string what;                 ///< the round, for failure messages
};

LiveRound DrawLiveRound(std::mt19937& random, int round, bool rms) {
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  LiveRound l;
  const SampleEncoding encoding = kEveryEncoding[round % 8];
  const uint16_t channels = static_cast<uint16_t>(1 + below(rms ? 6 : 4));
  Detection& detection = l.detection;
  if (rms) {
    detection.rms = true;
    const uint64_t windows[] = {1, 2, 1 + below(8), 1 + below(40), 1 + below(300)};
    detection.windowFrames = windows[below(5)];
  }
  const double dbs[] = {-40, -30, -20, -6};
  detection.thresholdDb = dbs[below(4)];
  if (round % 3 != 0) {
    const double hysteresis[] = {0, 3, 6.0206, 12};
    detection.hysteresisDb = hysteresis[below(4)];
    detection.minSoundFrames = below(2) == 0 ? 0 : 1 + below(30);
    DrawChannelRule(random, channels, 2, rms ? 3 : 2, detection);
  }
  l.minFrames = 1 + below(round % 4 == 0 ? 3 : 60);
  l.frames = below(900);
  const std::vector<double> values = RandomValues(random, encoding, channels, detection, l.minFrames, l.frames);
  l.take = Encode(encoding, channels, values);
  const uint64_t largest = 1 + below(round % 2 ? 8 : 400);
  l.seen = Detect(l.take, detection, l.minFrames, [&] { return 1 + below(largest); });
  l.expected = WholeScan(l.take, l.frames, detection, l.minFrames);
  l.what = "round " + std::to_string(round) + " encoding " + std::to_string(static_cast<int>(encoding)) +
           " channels " + std::to_string(channels) + (rms ? " window " + std::to_string(detection.windowFrames) : "") +
           " frames " + std::to_string(l.frames) + " db " + std::to_string(detection.thresholdDb) + " hysteresis " +
           std::to_string(detection.hysteresisDb) + " min sound " + std::to_string(detection.minSoundFrames) +
           " min " + std::to_string(l.minFrames);
  return l;
}

// Random recordings of every encoding, around both band edges of each
// channel (centred on random offsets), with loud bursts on one channel and
// NaN in floats; random options and block sizes that change from block to
// block. The silences must be the whole-file scan's; each start must come
// in the block where it became certain, and each end no earlier than the
// loud frame (and the minimum sound after it) that ends it, and no later
// than twice the minimum sound after it.
TEST(LiveSilenceDetectorTest, AnyBlocksGiveTheWholeFileScanWithEveryOption) {
  std::mt19937 random(25);
  for (int round = 0; round < 800; ++round) {
    const LiveRound l = DrawLiveRound(random, round, false);
    const Take& r = l.take;
    const Detection& detection = l.detection;
    const uint64_t minFrames = l.minFrames, frames = l.frames;
    const std::vector<Seen>& seen = l.seen;
    const std::vector<FrameRun>& expected = l.expected;
    const std::string& what = l.what;
    ASSERT_EQ(AsPairs(SilencesOf(seen)), AsPairs(expected)) << what;
    for (const Seen& s : seen) {
      if (s.event.kind == SilenceEvent::Kind::kStart) {
        const uint64_t certain = CertainAt(r, {s.event.start, 0}, detection, minFrames);
        EXPECT_TRUE(s.blockStart < certain && certain <= s.fed)
            << what << ": start " << s.event.start << " certain at " << certain << ", given in block ["
            << s.blockStart << ", " << s.fed << ")";
      } else if (s.event.end < frames) {
        EXPECT_GE(s.fed, std::min(frames, s.event.end + std::max<uint64_t>(1, detection.minSoundFrames)))
            << what << ": end of " << s.event.start << " at " << s.event.end;
        // Over by then: a quiet stretch that starts within the minimum sound
        // after it either joins it or closes, shorter than the minimum sound.
        EXPECT_LE(s.blockStart, s.event.end + 2 * detection.minSoundFrames)
            << what << ": end of " << s.event.start << " given late";
      }
    }
  }
}

// Frames [0, F) of the recording, then `tail` frames with every channel at
// its centre: as quiet as frames to come can be (exactly, where the
// encoding stores the centre itself).
Take WithQuietTail(const Take& r, uint64_t frames, uint64_t tail, const Detection& detection) {
  std::vector<double> centres;
  for (uint64_t f = 0; f < tail; ++f) {
    for (unsigned c = 0; c < r.layout.channels; ++c) {
      centres.push_back(c < detection.centres.size() ? detection.centres[c] : 0.0);
    }
  }
  Take out = Encode(r.layout.encoding, static_cast<uint16_t>(r.layout.channels), centres);
  out.data.insert(out.data.begin(), r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(frames * r.layout.blockAlign));
  out.layout.frames = frames + tail;
  return out;
}

// Whether the silence [start, end) is over for certain once F frames have
// come: the scan of them as the whole recording and the scan with a quiet
// tail after them (long enough to join it, or to be a silence of its own)
// both end it there. Any frames to come give silences between the two.
bool EndCertainAt(const Take& r, const FrameRun& silence, const Detection& detection, uint64_t minFrames,
                  uint64_t frames) {
  const auto ends = [&](const std::vector<FrameRun>& silences) {
    return std::any_of(silences.begin(), silences.end(),
                       [&](const FrameRun& s) { return s.start == silence.start && s.end == silence.end; });
  };
  const uint64_t tail = detection.windowFrames + detection.minSoundFrames + minFrames + 1;
  const Take quiet = WithQuietTail(r, frames, tail, detection);
  return ends(WholeScan(r, frames, detection, minFrames)) &&
         ends(WholeScan(quiet, frames + tail, detection, minFrames));
}

// The same by window RMS: random windows (some longer than the recording),
// every encoding, 1 to 6 channels, the options and random blocks, against
// the whole-file scan. A start must come in the block where the frames so
// far first hold it (the recording ending there or not: by then every
// later frame can only add quiet windows); a frame's state waits for the
// windows after it, so an end may come up to W − 1 frames later than by
// peak. A recording shorter than W is one window, known only at its end.
TEST(LiveSilenceDetectorTest, AnyBlocksGiveTheWholeFileRmsScan) {
  std::mt19937 random(24);
  for (int round = 0; round < 600; ++round) {
    const LiveRound l = DrawLiveRound(random, round, true);
    const Take& r = l.take;
    const Detection& detection = l.detection;
    const SampleEncoding encoding = r.layout.encoding;
    const uint64_t minFrames = l.minFrames, frames = l.frames, width = detection.windowFrames;
    const std::vector<Seen>& seen = l.seen;
    const std::vector<FrameRun>& expected = l.expected;
    const std::string& what = l.what;
    ASSERT_EQ(AsPairs(SilencesOf(seen)), AsPairs(expected)) << what;
    for (const Seen& s : seen) {
      if (s.event.kind == SilenceEvent::Kind::kStart) {
        if (s.blockStart == frames) {
          EXPECT_LT(frames, width) << what << ": start " << s.event.start << " given only at the end";
          continue;
        }
        const uint64_t certain = CertainAt(r, {s.event.start, 0}, detection, minFrames, width - 1);
        EXPECT_TRUE(s.blockStart < certain && certain <= s.fed)
            << what << ": start " << s.event.start << " certain at " << certain << ", given in block ["
            << s.blockStart << ", " << s.fed << ")";
      } else if (s.event.end < frames) {
        EXPECT_GE(s.fed, std::min(frames, s.event.end + std::max<uint64_t>(1, detection.minSoundFrames)))
            << what << ": end of " << s.event.start << " at " << s.event.end;
        EXPECT_LE(s.blockStart, s.event.end + 2 * detection.minSoundFrames + width - 1)
            << what << ": end of " << s.event.start << " given late";
        // The frame count at which it became certain: in the block that
        // gave it. Where the centre is not a stored value, the tail is not
        // quite as quiet as can be, and the end may come later.
        const FrameRun silence{s.event.start, s.event.end};
        const bool exactTail = detection.centres.empty() && encoding != SampleEncoding::kALaw8;
        if (!EndCertainAt(r, silence, detection, minFrames, frames)) {
          EXPECT_EQ(s.blockStart, frames) << what << ": end of " << s.event.start << " not certain before the end";
          continue;
        }
        uint64_t lo = s.event.end, hi = frames;  // not at lo, at hi
        while (hi - lo > 1) {
          const uint64_t mid = lo + (hi - lo) / 2;
          (EndCertainAt(r, silence, detection, minFrames, mid) ? hi : lo) = mid;
        }
        EXPECT_LE(hi, s.fed) << what << ": end of " << s.event.start << " at " << s.event.end
                             << " given before it was certain, at " << hi;
        if (exactTail) {
          EXPECT_LT(s.blockStart, hi) << what << ": end of " << s.event.start << " at " << s.event.end
                                      << " certain at " << hi << ", given in block [" << s.blockStart << ", "
                                      << s.fed << ")";
        }
      }
    }
  }
}

}  // namespace

}  // namespace hush
