// `hushkit review`: one self-contained HTML page to see, hear and tune the
// silences of a recording.
#pragma once

#include <cstdint>
#include <string>

#include "hushkit/common/options/detection_options.h"

namespace hush {

struct ReviewOptions {
  DetectionOptions detection;  ///< the exact silences the page opens with
  unsigned jobs = 0;           ///< threads; 0 for the number of cores
  std::string output;          ///< the page; empty for STEM.html beside the input
  bool force = false;          ///< an existing page may be replaced
  bool embedAudio = false;     ///< put the WAV into the page instead of pointing at it
  std::string file;            ///< the recording
};

// The largest recording --embed-audio takes, bytes (50 MB).
constexpr uint64_t kMaxEmbeddedBytes = 50000000;

// The default page for a recording: its name without the last extension,
// then ".html", in the same directory.
std::string DefaultReviewPath(const std::string& input);

// The recording as the page at `output` reaches it: a relative URL from the
// page's directory ('/'-separated, percent-encoded), or a file: URL when no
// relative path joins them (other drives). `currentDirectory` makes a
// relative path absolute when only one of the two is.
std::string RelativeAudioUrl(const std::string& output, const std::string& input,
                             const std::string& currentDirectory);

// Exit status: 0 the page was written, 1 it was not, 2 usage error.
int RunReview(const ReviewOptions& options);

}  // namespace hush
