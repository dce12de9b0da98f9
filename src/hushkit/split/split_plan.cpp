/*
 * Turns a recording's silences into the half-open frame ranges it is cut into, and builds the file
 * names of the pieces. Ranges pass through SoundStretches, JoinShortStretches and KeepSilence;
 * PlanPieces ends there, while PlanDataSet also drops pieces with too little sound, cuts long ones
 * through CutLongPiece and measures the results with SoundSpan. Each step relies on the time order
 * that the first one sets up. For names, CheckNameTemplate and ExpandPieceName both parse through
 * WalkTemplate, so they accept the same fields.
 */
#include "hushkit/split/split_plan.h"
#include "platform/path_text.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace hush {

std::vector<FrameRun> SoundStretches(const std::vector<FrameRun>& silences, uint64_t frames) {
  std::vector<FrameRun> sorted;
  for (const FrameRun& s : silences) {
    const uint64_t end = std::min(s.end, frames);
    // Clipping to `frames` comes first, so a silence wholly past the end turns empty here and is
    // left out with the other empty ones.
    if (s.start < end) sorted.push_back({s.start, end});
  }
  std::sort(sorted.begin(), sorted.end(), [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });
  std::vector<FrameRun> stretches;
  uint64_t soundFrom = 0;
  for (const FrameRun& s : sorted) {
    if (s.start > soundFrom) stretches.push_back({soundFrom, s.start});
    // The maximum matters when one silence lies inside another: after [0, 100), a silence [10, 20)
    // must not move the sound's start back to 20.
    soundFrom = std::max(soundFrom, s.end);
  }
  if (soundFrom < frames) stretches.push_back({soundFrom, frames});
  return stretches;
}

std::vector<FrameRun> JoinShortStretches(const std::vector<FrameRun>& stretches, uint64_t minFrames) {
  // Every stretch before the one being built is long enough and stays so,
  // so the earliest short stretch is always the one being built.
  std::vector<FrameRun> joined;
  if (stretches.empty()) return joined;
  FrameRun building = stretches.front();
  for (size_t i = 1; i < stretches.size(); ++i) {
    if (building.end - building.start < minFrames) {
      // Taking the next stretch's end also takes in the silence between: with a minimum of 10, [0,
      // 5) and [10, 30) become [0, 30).
      building.end = stretches[i].end;
    } else {
      joined.push_back(building);
      building = stretches[i];
    }
  }
  // A short last stretch has no next one, so it extends the piece before it; when it is the only
  // one it stays, short as it is.
  if (building.end - building.start < minFrames && !joined.empty()) {
    joined.back().end = building.end;
  } else {
    joined.push_back(building);
  }
  return joined;
}

std::vector<FrameRun> KeepSilence(const std::vector<FrameRun>& stretches, uint64_t keepFrames, uint64_t frames) {
  std::vector<FrameRun> pieces = stretches;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Neighbours compute the same middle, so widened pieces may touch but not overlap: for the
    // silence [100, 201), the left piece's `high` and the right one's `low` are both 150. The
    // limits come from `stretches`, not from `pieces`, whose earlier entries are already widened.
    const uint64_t low = i == 0 ? 0 : stretches[i - 1].end + (stretches[i].start - stretches[i - 1].end) / 2;
    const uint64_t high =
        i + 1 == pieces.size() ? frames : stretches[i].end + (stretches[i + 1].start - stretches[i].end) / 2;
    const uint64_t start = stretches[i].start, end = stretches[i].end;
    // Compares distances, because `start - keepFrames` would wrap below zero: a start of 50 with
    // 200 frames to keep gives `low`, not a huge number.
    pieces[i].start = start - low > keepFrames ? start - keepFrames : low;
    pieces[i].end = high - end > keepFrames ? end + keepFrames : high;
  }
  return pieces;
}

std::vector<FrameRun> PlanPieces(const std::vector<FrameRun>& silences, uint64_t frames, uint64_t minPieceFrames,
                                 uint64_t keepFrames) {
  return KeepSilence(JoinShortStretches(SoundStretches(silences, frames), minPieceFrames), keepFrames, frames);
}

uint64_t CutWindow(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

std::vector<FrameRun> CutLongPiece(const FrameRun& piece, uint64_t maxFrames, uint64_t window, const WindowPeak& peak) {
  std::vector<FrameRun> pieces;
  uint64_t p = piece.start;
  // When the window is 0 or the limit is under four windows, nothing is cut and the piece comes
  // back whole, even if it is over the limit.
  while (piece.end - p > maxFrames && window > 0 && maxFrames >= 4 * window) {
    // The first window at or after p + ⌈M/2⌉, and the last that ends by p + M.
    const uint64_t half = maxFrames - maxFrames / 2;
    // With M = 1000 and W = 100, k runs from 5 to 9, so the windows start 500 to 900 frames after
    // p and the cut falls 550 to 950 after it. Each cut thus advances by at least half the limit,
    // which ends the outer loop, and stays short of p + M, so a remainder is left, possibly a very
    // short one.
    uint64_t k = (half + window - 1) / window;
    const uint64_t lastK = (maxFrames - window) / window;
    uint64_t best = p + k * window;
    double bestPeak = peak(best);
    for (++k; k <= lastK; ++k) {
      const uint64_t w = p + k * window;
      const double level = peak(w);
      if (level <= bestPeak) {  // a tie goes to the later window
        best = w;
        bestPeak = level;
      }
    }
    const uint64_t cut = best + window / 2;
    pieces.push_back({p, cut});
    p = cut;
  }
  pieces.push_back({p, piece.end});
  return pieces;
}

// Silence between the first and last sound counts too: for sound [0, 10) and [50, 60), the piece
// [5, 55) gives 50, not 10. The binary searches need `sound` sorted and free of overlaps, as
// SoundStretches returns it.
uint64_t SoundSpan(const std::vector<FrameRun>& sound, const FrameRun& piece) {
  // The first stretch that ends after the piece starts, and the first that
  // starts at or after its end.
  const auto first = std::upper_bound(sound.begin(), sound.end(), piece.start,
                                      [](uint64_t at, const FrameRun& s) { return at < s.end; });
  const auto after = std::lower_bound(sound.begin(), sound.end(), piece.end,
                                      [](const FrameRun& s, uint64_t at) { return s.start < at; });
  if (first >= after) return 0;
  return std::min(piece.end, std::prev(after)->end) - std::max(piece.start, first->start);
}

DataSetPlan PlanDataSet(const std::vector<FrameRun>& silences, uint64_t frames, uint64_t minPieceFrames,
                        uint64_t keepFrames, uint64_t dropShorterFrames, uint64_t maxPieceFrames, uint64_t window,
                        const WindowPeak& peak) {
  const std::vector<FrameRun> sound = SoundStretches(silences, frames);
  const std::vector<FrameRun> stretches = JoinShortStretches(sound, minPieceFrames);
  const std::vector<FrameRun> kept = KeepSilence(stretches, keepFrames, frames);
  DataSetPlan plan;
  std::vector<FrameRun> candidates;
  for (size_t i = 0; i < kept.size(); ++i) {
    // `kept` and `stretches` share their indices. The test uses the unwidened stretch, so kept
    // silence cannot save a piece that has too little sound.
    if (stretches[i].end - stretches[i].start < dropShorterFrames) {
      plan.dropped.push_back(kept[i]);
    } else if (maxPieceFrames == 0 || kept[i].end - kept[i].start <= maxPieceFrames) {
      candidates.push_back(kept[i]);
    } else {
      for (const FrameRun& cut : CutLongPiece(kept[i], maxPieceFrames, window, peak)) candidates.push_back(cut);
    }
  }
  // A cut can leave a piece of padding or inner silence alone: it goes to
  // the piece it meets, before or after, if that stays within the limit.
  const auto fits = [&](uint64_t start, uint64_t end) { return maxPieceFrames == 0 || end - start <= maxPieceFrames; };
  bool carried = false;
  uint64_t carriedStart = 0;  // a silent piece's start, taken on by the next
  for (size_t i = 0; i < candidates.size(); ++i) {
    FrameRun piece = candidates[i];
    if (carried) piece.start = carriedStart;
    carried = false;
    // Measured against the stretches before joining, since a cut may fall in a silence that
    // joining took in.
    const uint64_t heard = SoundSpan(sound, piece);
    if (heard == 0) {
      // Equal ends show that the two pieces meet; if the piece before was dropped, the ends differ
      // and the silence is offered to the next one instead.
      if (!plan.pieces.empty() && plan.pieces.back().end == piece.start && fits(plan.pieces.back().start, piece.end)) {
        plan.pieces.back().end = piece.end;
      } else if (i + 1 < candidates.size() && candidates[i + 1].start == piece.end &&
                 fits(piece.start, candidates[i + 1].end)) {
        // Nothing is stored yet: the next round starts its piece at `carriedStart`, and the check
        // above has made sure that the longer piece fits the limit.
        carried = true;
        carriedStart = piece.start;
      } else {
        plan.dropped.push_back(piece);
      }
    } else if (heard < dropShorterFrames) {
      plan.dropped.push_back(piece);
    } else {
      plan.pieces.push_back(piece);
    }
  }
  // The first loop drops whole pieces before the second drops cut ones, so the list is out of time
  // order until sorted.
  std::sort(plan.dropped.begin(), plan.dropped.end(),
            [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });
  return plan;
}

std::string PieceStem(const std::string& fileName) { return WithoutExtension(BaseName(fileName)); }

std::string PieceName(const std::string& stem, size_t index, size_t count, const std::string& extension) {
  // With 12 pieces number 7 becomes "007", with 1200 it becomes "0007", so names of one input sort
  // in time order.
  const size_t width = std::max<size_t>(3, std::to_string(count).size());
  std::string digits = std::to_string(index);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return stem + "-" + digits + extension;
}

const char kDefaultNameTemplate[] = "{stem}-{n}";

namespace {

// Calls `field` for each {name} and `text` for the text between; false at
// an unknown field or an unclosed brace, with `error` set.
bool WalkTemplate(const std::string& nameTemplate, const std::function<void(const std::string&)>& text,
                  const std::function<void(const std::string&)>& field, std::string& error) {
  // ExpandPieceName treats whatever is not one of the first three as {end_ms}, so a field added
  // here needs its own branch there.
  static const char* const kFields[] = {"stem", "n", "start_ms", "end_ms"};
  size_t at = 0;
  while (at < nameTemplate.size()) {
    const size_t open = nameTemplate.find('{', at);
    const size_t close = nameTemplate.find('}', at);
    // npos is the largest value: a '}' with no '{' after `at` compares lower and fails, while text
    // with neither brace compares equal and passes on.
    if (close < open) {
      error = "--name: '}' without '{' in \"" + nameTemplate + "\"";
      return false;
    }
    if (open == std::string::npos) {
      text(nameTemplate.substr(at));
      break;
    }
    text(nameTemplate.substr(at, open - at));
    if (close == std::string::npos) {
      error = "--name: '{' without '}' in \"" + nameTemplate + "\"";
      return false;
    }
    const std::string name = nameTemplate.substr(open + 1, close - open - 1);
    if (std::find(std::begin(kFields), std::end(kFields), name) == std::end(kFields)) {
      error = "--name: unknown field {" + name + "}; the fields are {stem}, {n}, {start_ms} and {end_ms}";
      return false;
    }
    field(name);
    at = close + 1;
  }
  return true;
}

bool HasSeparator(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '/' || IsPathSeparator(c); });
}

}  // namespace

bool CheckNameTemplate(const std::string& nameTemplate, std::string& error) {
  bool separator = false;
  // Only the literal text can be judged before the fields have values; ExpandPieceName repeats the
  // test on the filled-in name, where a stem could bring in a separator.
  if (!WalkTemplate(
          nameTemplate, [&](const std::string& text) { separator = separator || HasSeparator(text); },
          [](const std::string&) {}, error)) {
    return false;
  }
  if (separator) {
    error = "--name \"" + nameTemplate + "\" would leave the output directory: a piece's name has no separator";
    return false;
  }
  return true;
}

uint64_t FrameMilliseconds(uint64_t frame, uint32_t rate) {
  if (rate == 0) return 0;
  // Whole seconds and the remainder are scaled apart: frame 66150 at 44100 Hz gives 1000 + 22050 *
  // 1000 / 44100 = 1500. The remainder is below 2^32, so its product fits in 64 bits.
  return frame / rate * 1000 + frame % rate * 1000 / rate;
}

bool ExpandPieceName(const std::string& nameTemplate, const PieceFields& fields, const std::string& extension,
                     std::string& name, std::string& error) {
  std::string expanded;
  const auto field = [&](const std::string& f) {
    if (f == "stem") {
      expanded += fields.stem;
    } else if (f == "n") {
      const size_t width = std::max<size_t>(3, std::to_string(fields.count).size());
      std::string digits = std::to_string(fields.index);
      if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
      expanded += digits;
    } else if (f == "start_ms") {
      expanded += std::to_string(fields.startMs);
    } else {
      expanded += std::to_string(fields.endMs);
    }
  };
  if (!WalkTemplate(nameTemplate, [&](const std::string& text) { expanded += text; }, field, error)) return false;
  // A drive ("C:") makes a Windows name absolute.
  const bool drive = kPathSeparator == '\\' && expanded.find(':') != std::string::npos;
  // Tested before the extension is added, as "." or an empty name would no longer be recognised
  // after it. `name` is set only on success.
  if (expanded.empty() || expanded == "." || expanded == ".." || HasSeparator(expanded) || drive) {
    error = "--name \"" + nameTemplate + "\" gives \"" + expanded + extension + "\", which would leave the output directory";
    return false;
  }
  name = expanded + extension;
  return true;
}

}  // namespace hush
