// Bytes of a stream as they come, for a reader that must act on each block
// at once: standard input, or a FIFO (a named pipe on Windows) by name. A
// read returns as soon as any bytes have come, and gives up once an
// interrupt is pending (see DeferInterrupts), so that a stream that stays
// quiet cannot keep the run from stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hush {

class LiveInput {
 public:
  // Standard input, until Open names another.
  LiveInput() = default;
  ~LiveInput();
  LiveInput(const LiveInput&) = delete;
  LiveInput& operator=(const LiveInput&) = delete;

  // Opens `path` for reading, waiting for a FIFO's writer; false, with
  // `reason` in words for a message, when it cannot.
  bool Open(const std::string& path, std::string& reason);
  // Up to `want` bytes, as soon as some have come; 0 at the end, on a read
  // error (Failure() says which) or once an interrupt is pending.
  size_t ReadSome(unsigned char* into, size_t want);
  // The system's words for a read that failed; empty when none did.
  const std::string& Failure() const { return failure_; }

 private:
  intptr_t handle_ = -1;  ///< the opened file's platform handle; -1 for standard input
  std::string failure_;   ///< why the last read failed; empty when none did
};

}  // namespace hush
