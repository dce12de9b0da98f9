#include "platform/removal_slots.h"

#include <atomic>
#include <cstring>

namespace hush {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
char slotPaths[kSlots][kPathBytes];
std::atomic<bool> slotTaken[kSlots];  ///< the slot is being filled or held
std::atomic<bool> slotHeld[kSlots];   ///< its path is complete and to be removed
std::atomic<int> filesBeingMade{0};   ///< files made whose slot is not taken yet
constexpr int kMostPauses = 2000;     ///< how long a removal waits for them, in pauses

}  // namespace

int TakeRemovalSlot(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slotTaken[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    slotHeld[i].store(true);
    return i;
  }
  return -1;
}

void ReleaseRemovalSlot(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slotHeld[slot].store(false);
  slotTaken[slot].store(false);
}

void BeginMakingHeldFile() { filesBeingMade.fetch_add(1); }

void EndMakingHeldFile() { filesBeingMade.fetch_sub(1); }

void RemoveHeldPaths(void (*remove)(const char* path), void (*pause)()) {
  for (int i = 0; i < kMostPauses && filesBeingMade.load() > 0; ++i) pause();
  for (int i = 0; i < kSlots; ++i) {
    if (slotHeld[i].load()) remove(slotPaths[i]);
  }
}

}  // namespace hush
