#include "engine/legacy/gap_list.h"

#include <cstdio>

#include "platform/platform.h"

namespace hush {

namespace {

void PutLe32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

std::string GapListName(const std::string& inputName) {
  const size_t dot = inputName.find('.');
  if (dot == std::string::npos) return inputName + ".gap";
  return inputName.substr(0, dot + 1) + "gap";
}

bool WriteGapList(const char* path, const GapRecord* records, uint16_t count) {
  unsigned char bytes[8 * kMaxGaps];
  const size_t recordsToWrite = count < kMaxGaps ? count : kMaxGaps;
  for (size_t i = 0; i < recordsToWrite; ++i) {
    PutLe32(bytes + 8 * i, records[i].startMs);
    PutLe32(bytes + 8 * i + 4, records[i].endMs);
  }
  // Written over the old bytes in place: an existing gap list keeps its
  // inode and mode, and nothing forces a flush on close. The lock taken by
  // Open makes concurrent runs take turns from the write to the cut.
  InPlaceOutputFile file;
  if (!file.Open(path)) return false;
  const bool complete = file.Replace(bytes, 8 * recordsToWrite);
  const bool closed = file.Close();
  if (complete && closed) return true;
  std::remove(path);
  return false;
}

}  // namespace hush
