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

// Bracket making a file and taking its slot: an interrupt that comes in
// between would otherwise find no path and leave the new file behind. The
// thread that makes the file keeps interrupts from itself meanwhile (POSIX
// delivers a signal to any thread), so the one that removes is never it.
void BeginMakingHeldFile();
void EndMakingHeldFile();

// Calls `remove` with each path still held, once no file is being made (or
// after about two seconds of `pause`s, which wait a millisecond each).
// Safe in a signal handler when `remove` and `pause` are.
void RemoveHeldPaths(void (*remove)(const char* path), void (*pause)());

}  // namespace hush
