#include "platform/live_input.h"

#include <windows.h>

#include "platform/platform.h"
#include "platform/system_error.h"

namespace hush {

LiveInput::~LiveInput() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool LiveInput::Open(const std::string& path, std::string& reason) {
  // A named pipe (\\.\pipe\NAME) opens as a client of its server.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = SystemErrorText(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

size_t LiveInput::ReadSome(unsigned char* into, size_t want) {
  // The console's handler runs on a thread of its own and cannot wake a
  // read that waits: a pending interrupt is seen when the next bytes come.
  if (PendingInterrupt() != 0) return 0;
  HANDLE input = handle_ == -1 ? GetStdHandle(STD_INPUT_HANDLE) : reinterpret_cast<HANDLE>(handle_);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return 0;
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD got = 0;
  if (!ReadFile(input, into, ask, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone: the end.
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) failure_ = SystemErrorText(error);
    return 0;
  }
  return got;
}

}  // namespace hush
