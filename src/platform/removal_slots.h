// Paths to remove when a signal or a console event ends the run, kept in
// fixed buffers so that the handler needs nothing unsafe there (no
// allocation, no lock).
#pragma once

#include <string>

namespace hush {

// A slot holding `path`, or -1 when every slot is taken or the path is too
// long to keep; the file is then not removed on an interrupt.
int TakeRemovalSlot(const std::string& path);

// The slot's file needs no removal any more. -1 is ignored.
void ReleaseRemovalSlot(int slot);

// Calls `remove` with each path still held. Safe in a signal handler when
// `remove` is.
void RemoveHeldPaths(void (*remove)(const char* path));

}  // namespace hush
