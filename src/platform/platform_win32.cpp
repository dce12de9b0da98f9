#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

namespace hush {

const char kPathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFileName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool GetExecutablePath(std::string& path) {
  std::string buffer(260, '\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameA(nullptr, &buffer[0], size);
    if (length == 0) return false;
    // A result that fills the buffer was truncated.
    if (length < size) {
      buffer.resize(length);
      path = buffer;
      return true;
    }
    if (buffer.size() >= 65536) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool ListMatches(const std::string& searchSpec, std::vector<DirectoryEntry>& matches) {
  matches.clear();
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(searchSpec.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    matches.push_back(DirectoryEntry{name});
  } while (FindNextFileA(search, &data) != 0);
  FindClose(search);
  return !matches.empty();
}

InPlaceOutputFile::~InPlaceOutputFile() { Close(); }

bool InPlaceOutputFile::Open(const char* path) {
  Close();
  // The sharing of the C library's fopen; OPEN_ALWAYS keeps an existing
  // file's bytes, identity and security.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // fopen's CREATE_ALWAYS refuses an existing hidden or system file, and the
  // tool has always skipped such a gap list. Asked by path: wine tells a
  // name's hidden mark only there.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      CloseHandle(file);
      return false;
    }
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool InPlaceOutputFile::Write(const unsigned char* bytes, size_t length) {
  if (handle_ == -1) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  size_t done = 0;
  while (done < length) {
    const size_t left = length - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!WriteFile(file, bytes + done, ask, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

bool InPlaceOutputFile::FinishAt(uint64_t length) {
  if (handle_ == -1 || length > static_cast<uint64_t>(INT64_MAX)) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // A device such as CON has no length to cut.
  if (GetFileType(file) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

bool InPlaceOutputFile::Close() {
  if (handle_ == -1) return true;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  return CloseHandle(file) != 0;
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  Close();
  // Without backup semantics a directory cannot be opened at all.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Device names such as CON or NUL open as character devices.
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

size_t InputFile::ReadAt(uint64_t offset, unsigned char* into, size_t want) {
  if (handle_ == -1) return 0;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  size_t done = 0;
  while (done < want) {
    const size_t left = want - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    // On a handle opened for synchronous reads the offset here is where the read starts.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, into + done, ask, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}


void InputFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  size_ = 0;
  position_ = 0;
}

}  // namespace hush
