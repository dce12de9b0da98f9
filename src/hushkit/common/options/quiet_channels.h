// Names a counted channel that never goes quiet: hum or a noisy line on one
// channel keeps every frame loud, and the scan finds nothing without a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame_run.h"
#include "engine/wav_reader.h"
#include "hushkit/common/options/detection_options.h"

namespace hush {

// Adds to `used.warnings` "channel 2 never falls below -57.4 dB; --channels 1
// would count the others" for each counted channel that is never below the
// threshold for `minFrames` while another counted channel is. A silence
// needs every counted channel quiet, so such a channel leaves none: the
// channels are looked at only when the scan found no silence, one scan each
// with that channel alone counted, and a scan that finds silences pays
// nothing. Nothing is said when the recording cannot be read again (a
// stream, or a read that fails).
void WarnOfChannelsNeverQuiet(Recording& recording, uint64_t minFrames, unsigned jobs,
                              const std::vector<FrameRun>& silences, FileDetection& used);

}  // namespace hush
