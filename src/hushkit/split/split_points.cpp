#include "hushkit/split/split_points.h"

#include <memory>

#include "engine/silence_scan.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/split/cut_point_peaks.h"

namespace hush {

bool PlanRecordingPieces(Recording& recording, const std::vector<FrameRun>& silences, const PieceOptions& options,
                         DataSetPlan& plan, std::string& error, bool& tooShort) {
  tooShort = false;
  const WavLayout& layout = recording.Layout();
  const uint64_t window = CutWindow(layout.sampleRate);
  const uint64_t maxPiece = CeilFrames(options.maxPiece, layout.sampleRate);
  // The limit depends on this input's rate: it fails this input, not the run.
  if (options.maxPiece > 0 && maxPiece < 4 * window) {
    error = FixedDecimal(options.maxPiece, 3) + " s is " + std::to_string(maxPiece) +
            " frames at " + std::to_string(layout.sampleRate) + " Hz, fewer than 4 windows of " +
            std::to_string(window) + " frames";
    tooShort = true;
    return false;
  }
  // Only --max-piece looks at the frames here, so only it opens a decoded
  // file's decoder; a WAV's frames are its bytes.
  std::unique_ptr<ByteSource> decoded;
  ByteSource* samples = &recording.Bytes();
  if (options.maxPiece > 0) {
    samples = recording.Frames(decoded, error);
    if (samples == nullptr) return false;
  }
  WindowPeaks peaks(*samples, layout, window);
  plan = PlanDataSet(silences, layout.frames, CeilFrames(options.minPiece, layout.sampleRate),
                     CeilFrames(options.keep, layout.sampleRate), CeilFrames(options.dropShorter, layout.sampleRate),
                     maxPiece, window, [&](uint64_t w) { return peaks(w); });
  if (!peaks.ok()) {
    error = "the file ended before the bytes it was parsed with";
    return false;
  }
  return true;
}

}  // namespace hush
