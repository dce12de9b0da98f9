// Arbitrary bytes as a WAV file: the first four choose two thresholds, a
// minimum length and a job count, the rest is the file. Parsing must never
// fail in a way the sanitizers see; a layout it accepts must fit the file;
// and the silences found in it must equal the frame-by-frame reference,
// with the plain rule and with the other detection options (hysteresis,
// minimum sound, counted channels, band centres), which a hash of the whole
// input chooses, so that the seeds and kept inputs keep their meaning.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/recording.h"
#include "fuzz_checks.h"
#include "support/reference_silences.h"
#include "engine/silence_scan.h"
#include "support/wav_fixture.h"
#include "engine/wav_reader.h"

using namespace hush;

namespace {

// Thresholds at the edges that matter: exactly one step of 8, 16, 24 and
// 32-bit data (2^-7, 2^-15, 2^-23, 2^-31) and its neighbours, full scale, far
// below and far above; otherwise 0 down to about -100 dB in half steps.
double ThresholdDb(uint8_t pick) {
  static const int kSteps[] = {6, 7, 8, 14, 15, 16, 22, 23, 24, 31};
  constexpr unsigned kStepCount = sizeof kSteps / sizeof kSteps[0];
  static const double kFixed[] = {-1000.0, -200.0, -60.0, -50.0, -40.0, 0.0, 1e-9, 6.0206, 1000.0};
  constexpr unsigned kFixedCount = sizeof kFixed / sizeof kFixed[0];
  if (pick < kStepCount) return 20.0 * std::log10(std::ldexp(1.0, -kSteps[pick]));
  if (pick < kStepCount + kFixedCount) return kFixed[pick - kStepCount];
  return -0.5 * (pick - kStepCount - kFixedCount);
}

void CheckLayout(const WavLayout& l, uint64_t fileSize) {
  Check(l.channels >= 1, "at least one channel");
  Check(l.sampleRate >= 1, "a sample rate of at least 1");
  Check(l.formatTag == 1 || l.formatTag == 3 || l.formatTag == 6 || l.formatTag == 7 || l.formatTag == 0xFFFE,
        "a format tag the reader decodes");
  Check(l.formatTag != 7 || l.encoding == SampleEncoding::kMuLaw8, "tag 7 is mu-law");
  Check(l.formatTag != 6 || l.encoding == SampleEncoding::kALaw8, "tag 6 is A-law");
  Check(l.containerBits == 8 * BytesPerValue(l.encoding), "the container fits the encoding");
  Check(l.validBits >= 1 && l.validBits <= l.containerBits, "valid bits within the container");
  Check(l.formatTag != 3 || IsFloat(l.encoding), "tag 3 is float");
  Check(l.formatTag != 1 || !IsFloat(l.encoding), "tag 1 is integer");
  Check(l.blockAlign == static_cast<uint64_t>(l.channels) * BytesPerValue(l.encoding), "block align is a frame");
  Check(l.fmtChunk.size() >= 16 && l.fmtChunk.size() <= 4096, "the fmt body is kept, within its cap");
  Check(l.dataOffset >= 20 && l.dataOffset <= fileSize, "the data starts inside the file");
  Check(l.frames <= (fileSize - l.dataOffset) / l.blockAlign, "the frames fit in the file");
  for (const ChunkPlace& place : l.metadata) {
    Check(place.id == "bext" || place.id == "LIST", "only bext and LIST places are kept");
    Check(place.offset >= 20 && place.offset <= fileSize && place.size <= fileSize - place.offset,
          "a metadata chunk lies inside the file");
  }
}

// The same bytes as a stream on standard input, in pieces of `piece` bytes:
// what the stream accepts, the file accepts too, with the same frames and
// silences once the stream has been read. (A file may hold what a stream
// cannot give, such as an fmt chunk after the samples.)
void CheckStream(const Bytes& file, const WavParse& fromMemory, size_t piece, double db, uint64_t shortest) {
  size_t at = 0;
  StreamSource stream([&](unsigned char* into, size_t want) {
    const size_t take = std::min({want, piece, file.size() - at});
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + take),
              into);
    at += take;
    return take;
  });
  std::string error;
  const std::unique_ptr<Recording> streamed = OpenRecording(stream, error);
  if (streamed == nullptr) {
    Check(!error.empty(), "a refusal of a stream says why");
    return;
  }
  Check(fromMemory.ok, "a file holding what a stream accepts is accepted");
  std::vector<FrameRun> fromStream, expected;
  Detection detection;
  detection.thresholdDb = db;
  Check(FindSilences(*streamed, detection, shortest, 1, fromStream, error), "a stream is read to its end");
  Check(!streamed->Layout().toEndOfStream, "the stream's length is settled");
  Check(streamed->Layout().frames == fromMemory.layout.frames, "the stream gives the file's frames");
  MemorySource source(file);
  const std::unique_ptr<Recording> whole = OpenRecording(source, error);
  Check(whole != nullptr && whole->Layout().frames == fromMemory.layout.frames, "the file parses as it did");
  Check(FindSilences(*whole, detection, shortest, 1, expected, error), "the file is read");
  Check(fromStream.size() == expected.size() &&
            std::equal(fromStream.begin(), fromStream.end(), expected.begin(),
                       [](const FrameRun& a, const FrameRun& b) { return a.start == b.start && a.end == b.end; }),
        "the stream's silences are the file's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const double thresholds[] = {ThresholdDb(data[0]), ThresholdDb(data[1])};
  const uint64_t minFrames[] = {1, 1 + static_cast<uint64_t>(data[2]) % 64};
  const unsigned jobs[] = {1, 1 + data[3] % 8u};
  const Bytes file(data + 4, data + size);
  MemorySource source(file);

  WavParse parse = ParseWav(source);
  CheckStream(file, parse, 1 + data[3] / 8u, thresholds[0], minFrames[1]);
  if (!parse.ok) {
    Check(!parse.error.empty(), "a refusal says why");
    return 0;
  }
  WavLayout& layout = parse.layout;
  CheckLayout(layout, file.size());
  std::string opening;
  const std::unique_ptr<Recording> recording = OpenRecording(source, opening);
  Check(recording != nullptr && recording->Layout().frames == layout.frames, "the file parses as it did");

  ReferenceLayout reference;
  reference.isFloat = IsFloat(layout.encoding);
  reference.companding = layout.encoding == SampleEncoding::kMuLaw8 ? 'u' : layout.encoding == SampleEncoding::kALaw8 ? 'a' : 0;
  reference.containerBits = layout.containerBits;
  reference.channels = layout.channels;
  reference.dataOffset = layout.dataOffset;
  reference.frames = layout.frames;

  for (double db : thresholds) {
    for (uint64_t shortest : minFrames) {
      const ReferenceRuns expected = ReferenceSilences(file, reference, db, shortest);
      for (unsigned threads : jobs) {
        std::vector<FrameRun> silences;
        std::string error;
        Detection plain;
        plain.thresholdDb = db;
        Check(FindSilences(*recording, plain, shortest, threads, silences, error), "the scan reads the file");
        ReferenceRuns got;
        for (const FrameRun& run : silences) got.emplace_back(run.start, run.end);
        Check(got == expected, "the scan equals the reference");
      }
    }
  }

  uint64_t hash = 1469598103934665603u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
  auto take = [&hash](uint64_t n) {
    const uint64_t v = hash % n;
    hash /= n;
    return v;
  };
  static const double kHysteresis[] = {0, 0.5, 3, 6.0206, 20, 200};
  Detection detection;
  detection.thresholdDb = thresholds[take(2)];
  detection.hysteresisDb = kHysteresis[take(6)];
  detection.minSoundFrames = take(3) == 0 ? 0 : take(40);
  const unsigned channels = layout.channels;
  if (take(2) == 0) {
    detection.counted.resize(channels);
    for (unsigned c = 0; c < channels; ++c) detection.counted[c] = take(3) != 0 || c == 0;
  }
  if (take(2) == 0) {
    const double step = IsFloat(layout.encoding) ? 1.0 / 64 : std::ldexp(1.0, 1 - static_cast<int>(layout.containerBits));
    for (unsigned c = 0; c < channels && c < 64; ++c)
      detection.centres.push_back(step * (static_cast<double>(take(41)) - 20) * (take(2) ? 1 : 0.37));
  }
  const ReferenceRuns expected = ReferenceDetect(file, reference, ReferenceOptionsOf(detection), minFrames[1]);
  for (unsigned threads : jobs) {
    std::vector<FrameRun> silences;
    std::string error;
    Check(FindSilences(*recording, detection, minFrames[1], threads, silences, error),
          "the scan with every option reads the file");
    ReferenceRuns got;
    for (const FrameRun& run : silences) got.emplace_back(run.start, run.end);
    Check(got == expected, "the scan with every option equals the reference");
  }
  return 0;
}
