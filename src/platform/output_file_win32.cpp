#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/output_file.h"
#include "platform/system_error.h"

namespace hush {

namespace {

// Longest part of the final name kept in the temporary name.
constexpr size_t kNameKept = 200;
// Bytes per copy step, and the unit of progress reports.
constexpr size_t kBufferBytes = 1u << 20;
constexpr uint64_t kReportStep = 8u << 20;

std::string SystemReason(DWORD code) { return SystemErrorText(code); }

std::string UniqueSuffix(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, "%lu-%u-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
                counter++ + attempt, static_cast<unsigned long>(GetTickCount() & 0xFFFFFFu));
  return text;
}

bool WriteAll(HANDLE file, const unsigned char* bytes, size_t length) {
  while (length > 0) {
    const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD put = 0;
    if (!WriteFile(file, bytes, ask, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += put;
    length -= put;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& directory, const std::string& finalName, std::string& error) {
  Discard();
  const std::string prefix = (directory.empty() ? std::string() : directory + "\\") + "." +
                             finalName.substr(0, kNameKept) + ".";
  DWORD code = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + UniqueSuffix(attempt) + ".tmp";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(file);
      temporaryPath_ = path;
      return true;
    }
    code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  error = "cannot create a temporary file in " + (directory.empty() ? std::string(".") : directory) + ": " +
          SystemReason(code);
  return false;
}

bool OutputFile::Write(const unsigned char* bytes, size_t length, std::string& error) {
  if (handle_ == -1) {
    error = "no file is open";
    return false;
  }
  if (WriteAll(reinterpret_cast<HANDLE>(handle_), bytes, length)) return true;
  error = "cannot write: " + SystemReason(GetLastError());
  return false;
}

bool OutputFile::AppendRange(const std::string& sourcePath, uint64_t offset, uint64_t length,
                             const Progress& progress, std::string& error) {
  if (handle_ == -1) {
    error = "no file is open";
    return false;
  }
  HANDLE from = CreateFileA(sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (from == INVALID_HANDLE_VALUE) {
    error = "cannot open " + sourcePath + ": " + SystemReason(GetLastError());
    return false;
  }
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = offset <= static_cast<uint64_t>(INT64_MAX) && SetFilePointerEx(from, at, nullptr, FILE_BEGIN) != 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferBytes]);
  uint64_t done = 0, sinceReport = 0;
  bool shortSource = false;
  while (ok && done < length) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kBufferBytes, length - done));
    DWORD got = 0;
    if (!ReadFile(from, buffer.get(), want, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) {
      shortSource = true;
      ok = false;
      break;
    }
    if (!WriteAll(reinterpret_cast<HANDLE>(handle_), buffer.get(), got)) {
      ok = false;
      break;
    }
    done += got;
    sinceReport += got;
    if (progress && (sinceReport >= kReportStep || done == length)) {
      progress(done);
      sinceReport = 0;
    }
  }
  const DWORD code = GetLastError();
  CloseHandle(from);
  if (ok) return true;
  error = shortSource ? sourcePath + " ended before the bytes it was parsed with" : "cannot write: " + SystemReason(code);
  return false;
}

bool OutputFile::Commit(const std::string& finalPath, bool replace, std::string& error) {
  if (handle_ == -1) {
    error = "no file is open";
    return false;
  }
  const BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!closed) {
    error = "cannot write: " + SystemReason(GetLastError());
    Discard();
    return false;
  }
  if (!MoveFileExA(temporaryPath_.c_str(), finalPath.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD code = GetLastError();
    error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                ? finalPath + " already exists"
                : "cannot rename to " + finalPath + ": " + SystemReason(code);
    Discard();
    return false;
  }
  temporaryPath_.clear();
  return true;
}

void OutputFile::Discard() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!temporaryPath_.empty()) DeleteFileA(temporaryPath_.c_str());
  temporaryPath_.clear();
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool CreateDirectories(const std::string& path, std::string& error) {
  // Skip a drive ("C:\") or share ("\\host\share\") prefix: those are not created.
  size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') from = 2;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    from = path.find_first_of("\\/", 2);
    from = from == std::string::npos ? path.size() : path.find_first_of("\\/", from + 1);
    if (from == std::string::npos) from = path.size();
  }
  for (size_t cut = path.find_first_of("\\/", from + 1);; cut = path.find_first_of("\\/", cut + 1)) {
    const std::string part = path.substr(0, cut);
    if (part.size() > from && !CreateDirectoryA(part.c_str(), nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_ALREADY_EXISTS) {
        error = "cannot create the directory " + part + ": " + SystemReason(code);
        return false;
      }
    }
    if (cut == std::string::npos) break;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace hush
