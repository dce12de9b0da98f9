/*
 * Looks for the reason when a scan of several channels found no silence: each counted channel is
 * scanned alone, and if some have silences, a warning names those that have none. A failed scan
 * ends the search without a warning.
 */
#include "hushkit/common/options/quiet_channels.h"

#include "engine/parallel_tasks.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "hushkit/common/reports/number_format.h"

namespace hush {

void WarnOfChannelsNeverQuiet(Recording& recording, uint64_t minFrames, unsigned jobs,
                              const std::vector<FrameRun>& silences, FileDetection& used) {
  const WavLayout& layout = recording.Layout();
  // Too short a recording or a single channel leaves nothing to explain, and a stream cannot be
  // scanned again.
  if (!silences.empty() || used.channels.size() < 2 || layout.frames < minFrames || !recording.ReadableTwice())
    return;
  std::vector<unsigned> quiet, loud;
  for (unsigned channel : used.channels) {
    Detection alone = used.detection;
    alone.counted.assign(layout.channels, false);
    alone.counted[channel - 1] = true;
    alone.minSoundFrames = 0;  // a quiet run of its own, as long as a silence
    std::vector<FrameRun> runs;
    std::string error;
    // A thread short of memory gives the scan back to be made on one.
    if (!OnOneThreadIfShort(jobs, [&](unsigned threads) {
          // The scan may be run a second time, so runs of a first try are dropped.
          runs.clear();
          return FindSilences(recording, alone, minFrames, threads, runs, error);
        }))
      return;
    (runs.empty() ? loud : quiet).push_back(channel);
  }
  // With no quiet channel there is no list to suggest.
  if (quiet.empty()) return;
  for (unsigned channel : loud) {
    used.warnings.push_back("channel " + std::to_string(channel) + " never falls below " +
                            FixedDecimal(used.detection.thresholdDb, 1) + " dB; --channels " +
                            ChannelListText(quiet) + " would count the others");
  }
}

}  // namespace hush
