// hushfind's gap lists on disk: reading the records, and finding the
// recording a gap list was written for.
#pragma once

#include <string>
#include <vector>

#include "engine/legacy/gap_record.h"

namespace hush {

// The largest gap list hushfind writes: kMaxGaps records of 8 bytes.
constexpr size_t kMaxGapListBytes = 8 * static_cast<size_t>(kMaxGaps);

// Reads every 8-byte record. False, with `error` set, when the file cannot
// be read, is larger than hushfind ever writes (nothing is read then), its
// size is not a multiple of 8, or a record starts after its end or before
// the previous record's end. An empty list adds a warning.
bool ReadGapListFile(const std::string& path, std::vector<GapRecord>& records, std::string& error,
                     std::vector<std::string>& warnings);

// The checks of ReadGapListFile on bytes already read.
bool DecodeGapList(const unsigned char* bytes, size_t length, std::vector<GapRecord>& records, std::string& error);

// The .wav file (any case) in the gap list's directory whose hushfind gap
// list name is the gap list's name. False, with `error` naming the
// candidates, when there is none or more than one.
bool FindRecordingFor(const std::string& gapListPath, std::string& wavPath, std::string& error);

}  // namespace hush
