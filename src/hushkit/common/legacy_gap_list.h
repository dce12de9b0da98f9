// hushfind's gap lists on disk: reading the records, and finding the
// recording a gap list was written for.
#pragma once

#include <string>
#include <vector>

#include "engine/legacy/gap_record.h"

namespace hush {

// Reads every 8-byte record. False, with `error` set, when the file cannot
// be read, its size is not a multiple of 8, or a record starts after its end
// or before the previous record's end.
bool ReadGapListFile(const std::string& path, std::vector<GapRecord>& records, std::string& error);

// The checks of ReadGapListFile on bytes already read.
bool DecodeGapList(const unsigned char* bytes, size_t length, std::vector<GapRecord>& records, std::string& error);

// The .wav file (any case) in the gap list's directory whose hushfind gap
// list name is the gap list's name. False, with `error` naming the
// candidates, when there is none or more than one.
bool FindRecordingFor(const std::string& gapListPath, std::string& wavPath, std::string& error);

}  // namespace hush
