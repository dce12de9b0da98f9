// hushfind's fixed behaviour: the gap list's name (up to the input's first
// dot, then "gap") and its bytes (8-byte records, no header), written in
// place over an existing file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/legacy/gap_record.h"

namespace hush {

// The gap list's file name for an input file name: everything up to and
// including the name's first '.', then "gap"; a name without a dot gets
// ".gap" appended.
std::string GapListName(const std::string& inputName);

// Writes `count` records, 8 little-endian bytes each, as the whole content
// of the file, in place, under a lock (see InPlaceOutputFile). A file that
// cannot be written and cut whole is removed; one that is refused (read-only
// for everyone, a link) is left alone. False when the file was not written.
bool WriteGapList(const char* path, const GapRecord* records, uint16_t count);

}  // namespace hush
