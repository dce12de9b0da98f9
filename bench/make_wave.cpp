// Writes synthetic recordings: tones separated by pauses.
//   make_wave demo OUT.wav              a short mono take with four clear pauses
//   make_wave demo-pauses               where that take's pauses are, in seconds
//   make_wave take OUT.wav SECONDS      a long 16-bit stereo 44.1 kHz take
//   make_wave small DIR COUNT BYTES     COUNT takes of BYTES each in DIR
//   make_wave channels OUT.wav CHANNELS FRAMES
//                                       a 16-bit 44.1 kHz take of many channels
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

using namespace hush;

namespace {

struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  }
  double Unit() { return Next() / 2147483648.0; }
};

// Streams interleaved 16-bit frames to a file whose header is written first.
class TakeWriter {
 public:
  TakeWriter(const std::string& path, uint16_t channels, uint64_t frames) : channels_(channels) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    const uint64_t bytes = frames * channels * 2;
    const Bytes header = WaveHeaderBytes(WaveFormat{16, 44100, channels},
                                         static_cast<uint32_t>(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes));
    std::fwrite(header.data(), 1, header.size(), file_);
  }
  ~TakeWriter() { std::fclose(file_); }
  void Frame(int value) {
    for (uint16_t c = 0; c < channels_; ++c) {
      buffer_.push_back(static_cast<unsigned char>(value & 0xFF));
      buffer_.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    }
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  // One frame of a value per channel.
  void Frame(const std::vector<int>& values) {
    for (int value : values) {
      buffer_.push_back(static_cast<unsigned char>(value & 0xFF));
      buffer_.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    }
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }

 private:
  std::FILE* file_;
  uint16_t channels_;
  Bytes buffer_;
};

// A tone of two partials at `amplitude`, or a pause of faint noise.
void WriteSegment(TakeWriter& out, Random& random, uint64_t frames, double amplitude, double pitch) {
  const double step = 2 * M_PI * pitch / 44100;
  for (uint64_t i = 0; i < frames; ++i) {
    const double noise = (random.Unit() * 2 - 1) * 60;
    const double tone = amplitude * (0.7 * std::sin(step * static_cast<double>(i)) +
                                     0.3 * std::sin(2.01 * step * static_cast<double>(i)));
    out.Frame(static_cast<int>(tone + noise));
  }
}

// The demo take: seconds of tone and pause, in turn.
const double kDemoPlan[] = {1.5, 1.0, 1.0, 0.5, 2.0, 0.25, 1.0, 1.5, 0.75};

void Demo(const std::string& path) {
  uint64_t frames = 0;
  for (double s : kDemoPlan) frames += static_cast<uint64_t>(s * 44100);
  TakeWriter out(path, 1, frames);
  Random random{1};
  for (size_t i = 0; i < sizeof kDemoPlan / sizeof kDemoPlan[0]; ++i) {
    WriteSegment(out, random, static_cast<uint64_t>(kDemoPlan[i] * 44100), i % 2 == 0 ? 9000 : 0, 330.0 + 110.0 * static_cast<double>(i));
  }
  out.Flush();
}

// Where the demo take's pauses start and end, in seconds.
void DemoPauses() {
  double at = 0;
  for (size_t i = 0; i < sizeof kDemoPlan / sizeof kDemoPlan[0]; ++i) {
    if (i % 2 == 1) std::printf("%.3f %.3f\n", at, at + kDemoPlan[i]);
    at += kDemoPlan[i];
  }
}

void Take(const std::string& path, uint64_t seconds, uint64_t seed) {
  const uint64_t frames = seconds * 44100;
  TakeWriter out(path, 2, frames);
  Random random{seed};
  uint64_t written = 0;
  for (bool tone = true; written < frames; tone = !tone) {
    const double length = tone ? 2 + random.Unit() * 18 : 0.3 + random.Unit() * 2.7;
    uint64_t n = static_cast<uint64_t>(length * 44100);
    if (n > frames - written) n = frames - written;
    WriteSegment(out, random, n, tone ? 2000 + random.Unit() * 10000 : 0, 110 + random.Unit() * 880);
    written += n;
  }
  out.Flush();
}

void Small(const std::string& dir, int count, uint64_t bytes) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/take%05d.wav", i);
    const uint64_t frames = (bytes - 44) / 4;
    TakeWriter out(dir + name, 2, frames);
    Random random{static_cast<uint64_t>(i) + 7};
    const uint64_t half = frames / 2;
    WriteSegment(out, random, half, 6000, 220);
    WriteSegment(out, random, frames / 5, 0, 0);
    WriteSegment(out, random, frames - half - frames / 5, 6000, 330);
    out.Flush();
  }
}

// Each channel a tone of its own loudness and pitch with faint noise, the
// third of them silent in the middle: the levels of every channel differ.
void Channels(const std::string& path, uint16_t channels, uint64_t frames) {
  TakeWriter out(path, channels, frames);
  Random random{5};
  std::vector<int> values(channels);
  for (uint64_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < channels; ++c) {
      const double noise = (random.Unit() * 2 - 1) * 60;
      const bool pause = c % 3 == 0 && i > frames / 3 && i < frames * 2 / 3;
      const double amplitude = pause ? 0 : 1000 + 500 * (c % 17);
      const double step = 2 * M_PI * (110 + 10 * (c % 50)) / 44100;
      values[c] = static_cast<int>(amplitude * std::sin(step * static_cast<double>(i)) + noise);
    }
    out.Frame(values);
  }
  out.Flush();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "demo-pauses" && argc == 2) {
    DemoPauses();
  } else if (mode == "demo" && argc == 3) {
    Demo(argv[2]);
  } else if (mode == "take" && argc == 4) {
    Take(argv[2], std::strtoull(argv[3], nullptr, 10), 42);
  } else if (mode == "small" && argc == 5) {
    Small(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  } else if (mode == "channels" && argc == 5) {
    Channels(argv[2], static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 10)), std::strtoull(argv[4], nullptr, 10));
  } else {
    std::fprintf(stderr,
                 "usage: make_wave demo OUT | demo-pauses | take OUT SECONDS | small DIR COUNT BYTES"
                 " | channels OUT CHANNELS FRAMES\n");
    return 2;
  }
  return 0;
}
