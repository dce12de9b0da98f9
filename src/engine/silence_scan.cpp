#include "silence_scan.h"

#include <cmath>
#include <limits>

#include "frame_stream.h"

uint64_t MinSilenceFrames(double seconds, uint32_t sampleRate) {
  const double frames = std::ceil(seconds * static_cast<double>(sampleRate));
  if (!(frames >= 1)) return 1;
  if (frames >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(frames);
}

// Frame by frame for now.
bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned, std::vector<FrameRun>& silences, std::string& error) {
  silences.clear();
  const double a = std::pow(10.0, thresholdDb / 20.0);
  FrameStream stream;
  if (!stream.Open(path, layout, 0, layout.frames)) {
    error = "cannot read the samples";
    return false;
  }
  const unsigned valueBytes = BytesPerValue(layout.encoding);
  bool open = false;
  uint64_t runStart = 0, frame = 0;
  size_t count = 0;
  while (const unsigned char* block = stream.Next(&count)) {
    for (size_t f = 0; f < count; ++f, ++frame) {
      bool silent = true;
      for (unsigned c = 0; c < layout.channels && silent; ++c) {
        const double x = DecodeValue(layout.encoding, block + f * layout.blockAlign + c * valueBytes);
        silent = std::fabs(x) < a;
      }
      if (silent && !open) {
        open = true;
        runStart = frame;
      } else if (!silent && open) {
        open = false;
        if (frame - runStart >= minFrames) silences.push_back({runStart, frame});
      }
    }
  }
  if (open && frame - runStart >= minFrames) silences.push_back({runStart, frame});
  return true;
}
