// The writer's output against a frame-by-frame reading of the plan: each
// output frame is its segment's frame, or in a segment's first fadeIn
// frames the mix of the frame before the splice and the one after. One
// reader, and several that make stripes of the output side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "hushkit/tighten/crossfade.h"
#include "hushkit/tighten/tighten_writer.h"

namespace hush {

namespace {

constexpr uint64_t kHeader = 44;  // the frames start after a header's worth of bytes

WavLayout Stereo16() {
  WavLayout layout;
  layout.encoding = SampleEncoding::kSigned16;
  layout.channels = 2;
  layout.sampleRate = 44100;
  layout.blockAlign = 4;
  layout.dataOffset = kHeader;
  return layout;
}

// Output frame by output frame, as the plan says.
std::vector<unsigned char> ByFrames(const std::vector<unsigned char>& file, const WavLayout& layout,
                                    const TightenPlan& plan) {
  const size_t frame = layout.blockAlign;
  std::vector<unsigned char> out(static_cast<size_t>(plan.outputFrames) * frame);
  const auto at = [&](uint64_t f) { return file.data() + kHeader + f * frame; };
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const KeptSegment& s = plan.segments[i];
    for (uint64_t k = 0; k < s.source.end - s.source.start; ++k) {
      unsigned char* to = out.data() + (s.destinationStart + k) * frame;
      if (k < s.fadeIn) {
        const uint64_t left = plan.segments[i - 1].source.end - s.fadeIn + k;
        MixFrames(layout.encoding, layout.channels, at(left), at(s.source.start + k), s.fadeIn, k, 1, to);
      } else {
        std::memcpy(to, at(s.source.start + k), frame);
      }
    }
  }
  return out;
}

// Random segments of up to `longest` frames, with gaps between them and
// fades of up to `fadeMost` frames (never longer than either side).
TightenPlan RandomPlan(std::mt19937& random, uint64_t frames, uint64_t longest, uint64_t fadeMost) {
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  TightenPlan plan;
  uint64_t at = below(1000), out = 0;
  while (at < frames) {
    const uint64_t length = std::min<uint64_t>(1 + below(longest), frames - at);
    uint64_t fade = 0;
    if (!plan.segments.empty() && below(3) != 0) {
      const KeptSegment& last = plan.segments.back();
      const uint64_t room = std::min(last.source.end - last.source.start - last.fadeIn, length);
      fade = std::min<uint64_t>(room, below(fadeMost + 1));
    }
    out -= fade;
    plan.segments.push_back({{at, at + length}, out, fade});
    out += length;
    at += length + 1 + below(5000);
  }
  plan.outputFrames = out;
  return plan;
}

std::vector<unsigned char> RandomFile(std::mt19937& random, uint64_t frames) {
  std::vector<unsigned char> file(static_cast<size_t>(kHeader + frames * 4));
  for (unsigned char& b : file) b = static_cast<unsigned char>(random());
  return file;
}

std::vector<unsigned char> Written(ByteSource& source, const WavLayout& layout, const TightenPlan& plan,
                                   const AnotherSource& another, unsigned jobs, bool& ok, std::string& error) {
  std::vector<unsigned char> out;
  const ByteSink sink = [&](const unsigned char* bytes, size_t length, std::string&) {
    out.insert(out.end(), bytes, bytes + length);
    return true;
  };
  ok = WriteTightenedData(source, layout, plan, sink, error, another, jobs);
  return out;
}

TEST(TightenWriterTest, StripesSideBySideGiveThePlansFrames) {
  std::mt19937 random(7);
  const WavLayout layout = Stereo16();
  struct Shape {
    const char* what;
    uint64_t frames, longest, fadeMost;
  };
  // A block holds 262144 frames; several readers take five blocks a stripe.
  const Shape shapes[] = {
      {"long segments, fades across blocks", 6000000, 700000, 400000},
      {"fades across stripes", 9000000, 3000000, 2000000},
      {"many short segments and fades", 4000000, 20000, 3000},
      {"too short for several readers", 300000, 50000, 2000},
  };
  for (const Shape& shape : shapes) {
    const std::vector<unsigned char> file = RandomFile(random, shape.frames);
    const TightenPlan plan = RandomPlan(random, shape.frames, shape.longest, shape.fadeMost);
    const std::vector<unsigned char> expected = ByFrames(file, layout, plan);
    MemorySource source(file);
    int made = 0;
    const AnotherSource another = [&]() -> std::unique_ptr<ByteSource> {
      ++made;
      return source.Another();
    };
    for (unsigned jobs : {1u, 2u, 3u, 8u, 64u}) {
      bool ok = false;
      std::string error;
      const std::vector<unsigned char> out = Written(source, layout, plan, another, jobs, ok, error);
      EXPECT_TRUE(ok) << shape.what << ", jobs " << jobs << ": " << error;
      EXPECT_TRUE(out == expected) << shape.what << ", jobs " << jobs << ": " << out.size() << " bytes, "
                                   << expected.size() << " expected";
    }
    // More than one reader only where the output holds a few stripes.
    EXPECT_EQ(made > 0, shape.frames > 1000000) << shape.what;
  }
}

// A source that ends early, as a file cut while it is read.
class ShortSource : public ByteSource {
 public:
  ShortSource(const std::vector<unsigned char>& bytes, uint64_t readable) : bytes_(bytes), readable_(readable) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override {
    if (offset >= readable_) return 0;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(want, readable_ - offset));
    std::memcpy(into, bytes_.data() + offset, got);
    return got;
  }
  std::unique_ptr<ByteSource> Another() const override { return std::make_unique<ShortSource>(bytes_, readable_); }

 private:
  const std::vector<unsigned char>& bytes_;  ///< the whole file
  uint64_t readable_;                        ///< bytes that can be read, from the start
};

TEST(TightenWriterTest, AFailingReadOrWriteFailsTheRunWithItsReason) {
  std::mt19937 random(8);
  const WavLayout layout = Stereo16();
  const std::vector<unsigned char> file = RandomFile(random, 6000000);
  const TightenPlan plan = RandomPlan(random, 6000000, 300000, 10000);
  for (unsigned jobs : {1u, 8u}) {
    ShortSource cut(file, file.size() / 2);
    const AnotherSource another = [&] { return cut.Another(); };
    bool ok = true;
    std::string error;
    Written(cut, layout, plan, another, jobs, ok, error);
    EXPECT_FALSE(ok) << "jobs " << jobs;
    EXPECT_EQ(error, "the input ended before the bytes it was parsed with") << "jobs " << jobs;

    MemorySource whole(file);
    const AnotherSource more = [&] { return whole.Another(); };
    size_t taken = 0;
    const ByteSink full = [&](const unsigned char*, size_t length, std::string& why) {
      taken += length;
      if (taken < 5000000) return true;
      why = "No space left on device";
      return false;
    };
    error.clear();
    EXPECT_FALSE(WriteTightenedData(whole, layout, plan, full, error, more, jobs)) << "jobs " << jobs;
    EXPECT_EQ(error, "No space left on device") << "jobs " << jobs;
  }
}

}  // namespace

}  // namespace hush
