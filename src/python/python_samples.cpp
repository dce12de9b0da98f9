/*
 * Turns a caller's NumPy array into frames the engine can read, and checks the frame rate that
 * goes with it. HoldFrames joins the steps: it maps the dtype to an encoding, checks the shape
 * against what a live input expects, has ArrayLayout describe the frames, and points a
 * MemorySource at the array's memory, copying only when the order in memory is wrong. Wrong types,
 * shapes and channel counts are refused with a PythonError before any copy is made.
 */
#include "python/python_samples.h"

#include <string>

#include "python/python_options.h"
#include "hushkit/common/options/threshold_option.h"

namespace py = pybind11;

namespace hush {

namespace {

constexpr const char* kDtypes = "int16, int32, float32 or float64";

std::string DtypeName(const py::dtype& dtype) { return py::str(dtype.attr("name")); }

}  // namespace

SampleEncoding EncodingOfDtype(const py::dtype& dtype) {
  // Kind and size leave the byte order out, so a big-endian int16 is accepted here; HoldFrames
  // converts it.
  const char kind = dtype.kind();
  const ssize_t size = dtype.itemsize();
  if (kind == 'i' && size == 2) return SampleEncoding::kSigned16;
  if (kind == 'i' && size == 4) return SampleEncoding::kSigned32;
  if (kind == 'f' && size == 4) return SampleEncoding::kFloat32;
  if (kind == 'f' && size == 8) return SampleEncoding::kFloat64;
  throw TypeError("hushkit reads arrays of " + std::string(kDtypes) + ", not " + DtypeName(dtype));
}

uint32_t SampleRate(const py::handle& rate) {
  const std::string usage = "rate: expected frames per second, a whole number from 1 to 4294967295";
  if (rate.is_none()) throw ValueError("an array needs its rate: give rate=, in frames per second");
  py::object whole = py::reinterpret_borrow<py::object>(rate);
  // 44100.0 is a rate; 44100.5 is not.
  if (PyFloat_Check(rate.ptr()) && py::float_(whole).attr("is_integer")().cast<bool>()) {
    // The int's text is "44100", where the float's would be "44100.0". NaN and infinity fail
    // is_integer, so they stay floats and are refused by the parser below.
    whole = py::int_(whole);
  }
  const std::string text = OptionText("rate", whole);
  uint64_t value = 0;
  if (!ParseWholeNumber(text, 1, 4294967295ULL, value)) {
    throw ValueError(usage + ", not " + text);
  }
  return static_cast<uint32_t>(value);
}

WavLayout ArrayLayout(SampleEncoding encoding, uint64_t channels, uint32_t rate, uint64_t frames) {
  if (channels == 0) throw ValueError("an array of samples needs at least one channel");
  if (channels > 65535) throw ValueError("an array of " + std::to_string(channels) + " channels: at most 65535");
  WavLayout layout;
  layout.encoding = encoding;
  // WAVE format tags: 3 is IEEE float, 1 is integer PCM.
  layout.formatTag = IsFloat(encoding) ? 3 : 1;
  layout.channels = static_cast<uint16_t>(channels);
  layout.sampleRate = rate;
  const unsigned bytes = encoding == SampleEncoding::kSigned16 ? 2 : encoding == SampleEncoding::kFloat64 ? 8 : 4;
  layout.containerBits = static_cast<uint16_t>(8 * bytes);
  layout.validBits = layout.containerBits;
  // At most 65535 × 8 = 524280, so the cast loses nothing.
  layout.blockAlign = static_cast<uint32_t>(channels * bytes);
  layout.dataOffset = 0;
  layout.frames = frames;
  return layout;
}

std::unique_ptr<HeldFrames> HoldFrames(const py::array& samples, uint32_t rate, uint64_t channels,
                                       const py::dtype* dtype) {
  const py::dtype type = samples.dtype();
  const SampleEncoding encoding = EncodingOfDtype(type);
  if (dtype != nullptr && (type.kind() != dtype->kind() || type.itemsize() != dtype->itemsize())) {
    throw TypeError("the detector reads " + DtypeName(*dtype) +
                                                    " blocks; this one is " + DtypeName(type));
  }
  const ssize_t dimensions = samples.ndim();
  if (dimensions != 1 && dimensions != 2) {
    throw ValueError("an array of samples is (frames,) or (frames, channels); this one has " +
                     std::to_string(dimensions) + " dimensions");
  }
  const uint64_t frames = static_cast<uint64_t>(samples.shape(0));
  const uint64_t values = dimensions == 1 ? 1 : static_cast<uint64_t>(samples.shape(1));
  // The next check would refuse this block too, but this message shows the shape that is needed.
  if (channels != 0 && dimensions == 1 && channels != 1) {
    throw ValueError("a block of " + std::to_string(channels) + " channels is an array (frames, " +
                     std::to_string(channels) + ")");
  }
  if (channels != 0 && values != channels) {
    throw ValueError("the detector reads " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                     "; this block has " + std::to_string(values));
  }
  std::unique_ptr<HeldFrames> held(new HeldFrames);
  held->layout = ArrayLayout(encoding, values, rate, frames);
  // The engine reads little-endian values in C order; anything else is
  // copied once into that.
  const char order = type.byteorder();
  // NumPy marks the host's own order '=', so what that means depends on the host.
  const bool littleEndian = py::module_::import("sys").attr("byteorder").cast<std::string>() == "little";
  const bool little = order == '<' || (order == '=' && littleEndian);
  if ((samples.flags() & py::array::c_style) != 0 && little) {
    held->array = samples;
  } else {
    const py::module_ numpy = py::module_::import("numpy");
    held->array = numpy.attr("ascontiguousarray")(samples, type.attr("newbyteorder")("<"));
    held->copied = true;
  }
  const size_t size = static_cast<size_t>(frames * held->layout.blockAlign);
  // The source points into held->array, which must therefore outlive it: bytes is declared after
  // array, so it is destroyed first.
  held->bytes.reset(new MemorySource(static_cast<const unsigned char*>(held->array.data()), size));
  return held;
}

}  // namespace hush
