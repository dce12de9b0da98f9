/*
 * Reads a list of 8-byte start and end times into records, accepting it only as a whole, and finds
 * the .wav file it belongs to. The reader bounds the size before it loads the bytes into a fixed
 * buffer, then leaves all checks of the content to the decoder, which can also be called alone.
 * The search for the recording works on names only and opens no file.
 */
#include "hushkit/common/legacy/legacy_gap_list.h"

#include <algorithm>

#include "engine/legacy/gap_list.h"
#include "engine/little_endian.h"
#include "hushkit/common/inputs/input_paths.h"
#include "platform/platform.h"

namespace hush {

bool DecodeGapList(const unsigned char* bytes, size_t length, std::vector<GapRecord>& records, std::string& error) {
  records.clear();
  if (length % 8 != 0) {
    error = "not a gap list: its size, " + std::to_string(length) + " bytes, is not a multiple of 8";
    return false;
  }
  for (size_t at = 0; at < length; at += 8) {
    const GapRecord record{Le32(bytes + at), Le32(bytes + at + 4)};
    const size_t number = at / 8 + 1;
    if (record.startMs > record.endMs) {
      error = "not a gap list: record " + std::to_string(number) + " starts at " + std::to_string(record.startMs) +
              " ms, after its end at " + std::to_string(record.endMs) + " ms";
      return false;
    }
    // Equal times pass, so gaps may touch: 0–500 then 500–900 is accepted, while a second start of
    // 499 is refused. Accepted records are therefore in time order and do not overlap. On a
    // refusal the earlier records stay in `records`, so only the return value tells a whole list.
    if (!records.empty() && record.startMs < records.back().endMs) {
      error = "not a gap list: record " + std::to_string(number) + " starts at " + std::to_string(record.startMs) +
              " ms, before the previous record's end at " + std::to_string(records.back().endMs) + " ms";
      return false;
    }
    records.push_back(record);
  }
  return true;
}

bool ReadGapListFile(const std::string& path, std::vector<GapRecord>& records, std::string& error,
                     std::vector<std::string>& warnings) {
  records.clear();
  InputFile file;
  std::string reason;
  if (!file.Open(path, reason)) {
    error = reason == kNoSuchFile ? "no such file" : "cannot open the gap list: " + reason;
    return false;
  }
  // hushfind writes at most kMaxGaps records: anything longer is something
  // else, and is not read at all.
  if (file.Size() > kMaxGapListBytes) {
    error = "not a gap list: " + std::to_string(file.Size()) + " bytes, more than the " +
            std::to_string(kMaxGapListBytes) + " bytes (" + std::to_string(kMaxGaps) +
            " records) that hushfind writes";
    return false;
  }
  // One read more than the limit, in case the file grew since it was opened.
  unsigned char bytes[kMaxGapListBytes + 1];
  const size_t got = file.ReadAt(0, bytes, sizeof bytes);
  if (got > kMaxGapListBytes) {
    error = "not a gap list: more than the " + std::to_string(kMaxGapListBytes) + " bytes (" +
            std::to_string(kMaxGaps) + " records) that hushfind writes";
    return false;
  }
  // What counts is the number of bytes read, not the size asked for earlier, so a file cut to 12
  // bytes in between fails the multiple-of-8 check. Zero bytes decode as a valid list without
  // records, which earns the warning.
  if (!DecodeGapList(bytes, got, records, error)) return false;
  if (records.empty()) warnings.push_back("empty gap list");
  return true;
}

bool FindRecordingFor(const std::string& gapListPath, std::string& wavPath, std::string& error) {
  // Walks back to just after the last separator. A bare name leaves the prefix empty: "." is then
  // listed, but the path returned gets no "./" in front.
  size_t nameStart = gapListPath.size();
  while (nameStart > 0 && !IsPathSeparator(gapListPath[nameStart - 1])) --nameStart;
  const std::string prefix = gapListPath.substr(0, nameStart);  // with its separator
  const std::string gapName = gapListPath.substr(nameStart);
  const std::string directory = prefix.empty() ? "." : prefix;

  std::vector<DirectoryEntry> listed;
  std::string problem;
  if (!ListDirectory(directory, listed, problem)) {
    error = "cannot list its directory to find the recording: " + problem;
    return false;
  }
  std::vector<std::string> candidates;
  for (const DirectoryEntry& entry : listed) {
    const std::string& name = entry.name;
    // The gap list may itself end in .wav, so it must not be taken for its own recording. A link
    // to a regular file counts.
    if (!HasWavExtension(name) || entry.leadsTo != FileKind::kRegularFile || SameFileName(name, gapName)) continue;
    // The naming rule is run forwards, from recording to gap list, so no name has to be undone and
    // every recording that would give this name is found.
    if (SameFileName(GapListName(name), gapName)) candidates.push_back(name);
  }
  // Sorting keeps the names in the error text independent of the order of the listing.
  std::sort(candidates.begin(), candidates.end());
  if (candidates.size() == 1) {
    wavPath = prefix + candidates[0];
    return true;
  }
  if (candidates.empty()) {
    error = "no recording found: no .wav file in " + directory + " has the gap list name " + gapName +
            "; name it with --wav";
  } else {
    std::string names;
    for (const std::string& name : candidates) names += (names.empty() ? "" : ", ") + name;
    error = "more than one recording has the gap list name " + gapName + ": " + names + "; name one with --wav";
  }
  return false;
}

}  // namespace hush
