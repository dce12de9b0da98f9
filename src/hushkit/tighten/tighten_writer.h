// Writes the data of a tightened recording: the kept frames in order, each
// splice's fade mixed in place. Copied through memory on purpose: the
// kernel's copy is slow when source and target offsets do not share their
// place within a page, and after a cut they almost never do.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"
#include "hushkit/tighten/tighten_plan.h"

namespace hush {

// Where the output's bytes go, in order (a file being written, standard
// output); false, with `error` set, when they cannot be put there.
using ByteSink = std::function<bool(const unsigned char* bytes, size_t length, std::string& error)>;

// Another reader of the frames, for another thread; null when there is none.
using AnotherSource = std::function<std::unique_ptr<ByteSource>()>;

// Appends the data of `plan` (no header, no pad byte) to `out`, frames as
// `layout` says read from `frames` at layout.dataOffset. The input is read
// on a thread of its own, a few blocks ahead of the writes. Given
// `another`, up to `jobs` readers (each with a source of its own) make
// stripes of the output side by side, and the writes take them in order.
// False, with `error` set, on failure.
bool WriteTightenedData(ByteSource& frames, const WavLayout& layout, const TightenPlan& plan, const ByteSink& out,
                        std::string& error, const AnotherSource& another = nullptr, unsigned jobs = 1);

}  // namespace hush
