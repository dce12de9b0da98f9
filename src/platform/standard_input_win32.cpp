#include "platform/standard_input.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/removal_slots.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace hush {

namespace {

std::atomic<bool> handlerInstalled{false};

void RemoveFile(const char* path) { DeleteFileA(path); }

void PauseAMillisecond() { Sleep(1); }

// Run by the platform's interrupt handling (Ctrl+C, Ctrl+Break or closing
// the console, on a thread of its own), which then lets the process stop as
// it would have.
void RemoveSpools() { RemoveHeldPaths(RemoveFile, PauseAMillisecond); }

}  // namespace

// ReadFile on the handle never translates line ends: nothing to switch.
void StandardInput::Prepare() {}

size_t StandardInput::Read(unsigned char* into, size_t want) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return 0;
  size_t done = 0;
  while (done < want) {
    const size_t left = want - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    // A pipe whose writer has gone reports ERROR_BROKEN_PIPE: the end.
    if (!ReadFile(input, into + done, ask, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool StandardInput::IsDirectory() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || GetFileType(input) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(input, &info)) {
    return false;
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TemporaryFile::~TemporaryFile() { Remove(); }

bool TemporaryFile::Create(const std::string& directory, std::string& error) {
  Remove();
  char base[MAX_PATH + 1];
  if (directory.empty()) {
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > sizeof base) {
      error = "cannot find the temporary directory";
      return false;
    }
  } else {
    if (directory.size() >= sizeof base) {
      error = "the directory name is too long";
      return false;
    }
    std::memcpy(base, directory.c_str(), directory.size() + 1);
  }
  if (!handlerInstalled.exchange(true)) AddInterruptCleanup(RemoveSpools);
  char name[MAX_PATH + 1];
  // The console's handler, on its own thread, waits while the file is made
  // and its name not yet held, which it would otherwise leave behind.
  BeginMakingHeldFile();
  // Creates the file, with a name not yet taken.
  if (GetTempFileNameA(base, "hsk", 0, name) == 0) {
    EndMakingHeldFile();
    error = std::string("cannot create a temporary file in ") + base;
    return false;
  }
  slot_ = TakeRemovalSlot(name);
  EndMakingHeldFile();
  HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(name);
    ReleaseRemovalSlot(slot_);
    slot_ = -1;
    error = std::string("cannot open the temporary file ") + name;
    return false;
  }
  path_ = name;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool TemporaryFile::Write(const unsigned char* bytes, size_t length) {
  if (handle_ == -1) return false;
  if (WriteAll(handle_, bytes, length)) return true;
  failure_ = SystemErrorText(GetLastError());
  return false;
}

bool TemporaryFile::FinishWriting() {
  if (handle_ == -1) return true;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  if (CloseHandle(file) != 0) return true;
  failure_ = SystemErrorText(GetLastError());
  return false;
}

void TemporaryFile::Remove() {
  FinishWriting();
  if (path_.empty()) return;
  DeleteFileA(path_.c_str());
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
  path_.clear();
}

}  // namespace hush
