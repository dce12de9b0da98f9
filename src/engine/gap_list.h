// Naming and writing of gap list files.
#pragma once

#include <cstdint>
#include <string>

#include "gap_record.h"

// The gap list's file name for an input file name: everything up to and
// including the name's first '.', then "gap"; a name without a dot gets
// ".gap" appended.
std::string GapListName(const std::string& inputName);

// Writes `count` records, 8 little-endian bytes each. A file that cannot be
// written whole is removed again. False when the file was not written.
bool WriteGapList(const char* path, const GapRecord* records, uint16_t count);
