#include "engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sample_encoding.h"
#include "engine/wav_writer.h"

#ifdef HUSH_HAVE_SOXR
#include <soxr.h>
#endif

namespace hush {

namespace {

// Source frames read at a time.
constexpr size_t kBlockFrames = 32768;

// 16-, 24- or 32-bit integers, or floats: what "the source's depth" keeps.
SampleEncoding SourceDepth(const WavLayout& source) {
  if (IsCompanded(source.encoding)) return SampleEncoding::kSigned16;
  if (!source.container.empty()) {
    // A decoded file: its stored integers, or float for float and lossy sources.
    switch (source.sourceBits) {
      case 8: return SampleEncoding::kUnsigned8;
      case 16: return SampleEncoding::kSigned16;
      case 24: return SampleEncoding::kSigned24;
      case 32: return SampleEncoding::kSigned32;
      default: return SampleEncoding::kFloat32;
    }
  }
  return source.encoding;
}

SampleEncoding OutputEncoding(const WavLayout& source, PieceDepth depth) {
  switch (depth) {
    case PieceDepth::kSource: return SourceDepth(source);
    case PieceDepth::kPcm16: return SampleEncoding::kSigned16;
    case PieceDepth::kPcm24: return SampleEncoding::kSigned24;
    case PieceDepth::kFloat32: return SampleEncoding::kFloat32;
  }
  return SampleEncoding::kSigned16;
}

// Bits of precision an encoding holds, for whether narrowing to it needs dither.
int PrecisionBits(SampleEncoding e, const WavLayout& source) {
  if (IsFloat(e)) return 64;
  if (!source.container.empty() && source.sourceBits == 0) return 64;  // float or lossy decoded
  return WithEncoding(e, [](auto traits) { return decltype(traits)::kBits; });
}

// A value in (-1, 1) with a triangular density, fixed by the sample's index
// alone, so that every run (and every piece of it) gets the same noise.
double Tpdf(uint64_t index) {
  uint64_t z = index * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const double a = static_cast<double>(z >> 40) / static_cast<double>(1ull << 24);
  const double b = static_cast<double>((z >> 16) & 0xFFFFFF) / static_cast<double>(1ull << 24);
  return a - b;
}

}  // namespace

#ifdef HUSH_HAVE_SOXR
struct ConvertedFrames::Resampler {
  soxr_t soxr = nullptr;  ///< libsoxr's stream
  ~Resampler() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};
bool Resamples() { return true; }
#else
struct ConvertedFrames::Resampler {};
bool Resamples() { return false; }
#endif

uint64_t MapFrame(uint64_t frame, uint32_t from, uint32_t to) {
  if (from == 0 || to == 0 || from == to) return frame;
  // Split so that no product passes 64 bits: r × to < 2^64.
  return frame / from * to + frame % from * to / from;
}

uint64_t ConvertedLength(uint64_t frames, uint32_t from, uint32_t to) {
  if (from == 0 || to == 0 || from == to) return frames;
  const uint64_t whole = MapFrame(frames, from, to);
  // The fraction left over, frames × to mod from, against half of from.
  const uint64_t left = (frames % from) * to % from;
  return 2 * left >= from ? whole + 1 : whole;
}

uint64_t MapCut(uint64_t frame, uint64_t frames, uint32_t from, uint32_t to) {
  return frame >= frames ? ConvertedLength(frames, from, to) : MapFrame(frame, from, to);
}

WavLayout ConvertedLayout(const WavLayout& source, const PieceConversion& conversion) {
  WavLayout out;
  out.encoding = OutputEncoding(source, conversion.depth);
  out.channels = conversion.mono ? 1 : source.channels;
  out.sampleRate = conversion.rate != 0 ? conversion.rate : source.sampleRate;
  const unsigned valueBytes = BytesPerValue(out.encoding);
  out.containerBits = static_cast<uint16_t>(valueBytes * 8);
  out.validBits = out.containerBits;
  out.blockAlign = out.channels * valueBytes;
  out.formatTag = IsFloat(out.encoding) ? 3 : 1;
  out.frames = ConvertedLength(source.frames, source.sampleRate, out.sampleRate);
  out.fmtChunk = PlainFmtChunk(out, out.containerBits);
  return out;
}

ConvertedFrames::ConvertedFrames(ByteSource& frames, const WavLayout& source, const PieceConversion& conversion)
    : frames_(frames), source_(source), conversion_(conversion), out_(ConvertedLayout(source, conversion)) {
  channels_ = out_.channels;
  const bool resampled = out_.sampleRate != source_.sampleRate;
  dither_ = !IsFloat(out_.encoding) &&
            (resampled || PrecisionBits(SourceDepth(source_), source_) > PrecisionBits(out_.encoding, source_));
}

ConvertedFrames::~ConvertedFrames() = default;

bool ConvertedFrames::Begin(std::string& error) {
  if (out_.sampleRate == source_.sampleRate) return true;
#ifdef HUSH_HAVE_SOXR
  resampler_.reset(new Resampler);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t failure = nullptr;
  resampler_->soxr =
      soxr_create(source_.sampleRate, out_.sampleRate, channels_, &failure, &io, &quality, nullptr);
  if (failure != nullptr || resampler_->soxr == nullptr) {
    error = std::string("cannot resample: ") + (failure != nullptr ? failure : "libsoxr refused the rates");
    return false;
  }
  return true;
#else
  error = "this build does not resample (it has no libsoxr)";
  return false;
#endif
}

// Reads the next block of source frames and mixes it into mixed_; false at
// the end (mixed_ empty) or on error (`error` set).
bool ConvertedFrames::Refill(std::string& error) {
  mixed_.clear();
  const uint64_t left = source_.frames - nextSource_;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, left));
  if (count == 0) return true;
  raw_.resize(count * source_.blockAlign);
  if (frames_.ReadAt(source_.dataOffset + nextSource_ * source_.blockAlign, raw_.data(), raw_.size()) !=
      raw_.size()) {
    error = "cannot read the samples";
    return false;
  }
  nextSource_ += count;
  mixed_.resize(count * channels_);
  const unsigned in = source_.channels;
  WithEncoding(source_.encoding, [&](auto traits) {
    using T = decltype(traits);
    const unsigned char* p = raw_.data();
    for (size_t f = 0; f < count; ++f) {
      if (conversion_.mono) {
        double sum = 0;
        for (unsigned c = 0; c < in; ++c, p += T::kBytes) sum += T::Scale(static_cast<double>(T::Load(p)));
        mixed_[f] = sum / in;
      } else {
        for (unsigned c = 0; c < in; ++c, p += T::kBytes) mixed_[f * in + c] = T::Scale(static_cast<double>(T::Load(p)));
      }
    }
  });
  return true;
}

void ConvertedFrames::Store(const double* values, size_t frames, uint64_t firstFrame, unsigned char* into) const {
  const size_t count = frames * channels_;
  WithEncoding(out_.encoding, [&](auto traits) {
    using T = decltype(traits);
    if constexpr (T::kKind == encoding::Kind::kFloat) {
      for (size_t v = 0; v < count; ++v) T::Store(into + v * T::kBytes, static_cast<typename T::Raw>(values[v]));
    } else {
      const double low = static_cast<double>(T::kLinearMin);
      const double high = static_cast<double>(T::kLinearMax);
      const uint64_t first = firstFrame * channels_;
      for (size_t v = 0; v < count; ++v) {
        double x = values[v] * T::kFullScale;
        // Rounding alone would leave the error tied to the signal.
        x = dither_ ? std::floor(x + Tpdf(first + v) + 0.5) : std::round(x);
        T::Store(into + v * T::kBytes, static_cast<int64_t>(std::min(high, std::max(low, x))));
      }
    }
  });
}

bool ConvertedFrames::Read(unsigned char* into, size_t frames, std::string& error) {
  size_t done = 0;
  while (done < frames) {
    const size_t available = ready_.size() / channels_ - readyAt_;
    if (available > 0) {
      const size_t take = std::min(available, frames - done);
      Store(ready_.data() + readyAt_ * channels_, take, nextOut_, into + done * out_.blockAlign);
      readyAt_ += take;
      nextOut_ += take;
      done += take;
      continue;
    }
    ready_.clear();
    readyAt_ = 0;
    if (!Refill(error)) return false;
    if (resampler_ == nullptr) {
      if (mixed_.empty()) break;
      ready_.swap(mixed_);
      continue;
    }
#ifdef HUSH_HAVE_SOXR
    const size_t inFrames = mixed_.size() / channels_;
    if (inFrames == 0 && flushed_) break;
    size_t consumed = 0;
    do {
      // Room for this share of output and what the filter held back.
      const size_t room =
          static_cast<size_t>(MapFrame(inFrames - consumed, source_.sampleRate, out_.sampleRate)) + 4096;
      const size_t base = ready_.size();
      ready_.resize(base + room * channels_);
      size_t used = 0;
      size_t made = 0;
      // No input left: the call drains what the filter still holds.
      const soxr_error_t failure =
          soxr_process(resampler_->soxr, inFrames > 0 ? mixed_.data() + consumed * channels_ : nullptr,
                       inFrames - consumed, &used, ready_.data() + base, room, &made);
      if (failure != nullptr) {
        error = std::string("cannot resample: ") + failure;
        return false;
      }
      ready_.resize(base + made * channels_);
      consumed += used;
      if (inFrames == 0) {
        flushed_ = made == 0;
        break;
      }
    } while (consumed < inFrames);
#endif
  }
  // The filter gives a frame or so less at the very end: the whole is
  // exactly ConvertedLength() long, as sox makes it.
  if (done < frames) {
    std::vector<double> zeros((frames - done) * channels_, 0.0);
    Store(zeros.data(), frames - done, nextOut_, into + done * out_.blockAlign);
    nextOut_ += frames - done;
  }
  return true;
}

}  // namespace hush
