// Writes the data of a tightened recording: the kept frames in order, each
// splice's fade mixed in place. Copied through memory on purpose: the
// kernel's copy is slow when source and target offsets do not share their
// place within a page, and after a cut they almost never do.
#pragma once

#include <string>

#include "engine/wav_reader.h"
#include "hushkit/tighten/tighten_plan.h"
#include "platform/output_file.h"

namespace hush {

class InputFile;

// Appends the data of `plan` (no header, no pad byte) to `out`. The input
// is read on a thread of its own, a few blocks ahead of the writes. False,
// with `error` set, on failure.
bool WriteTightenedData(InputFile& input, const WavLayout& layout, const TightenPlan& plan, OutputFile& out,
                        std::string& error);

}  // namespace hush
