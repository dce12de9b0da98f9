#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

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

bool CurrentWorkingDirectory(std::string& path) {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return false;
  std::string buffer(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, &buffer[0]);
  if (length == 0 || length >= size) return false;
  buffer.resize(length);
  path = buffer;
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

namespace {

// The reason in the C library's words, as the POSIX build gives it, where
// there is one.
std::string SystemReason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    default:
      break;
  }
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length != 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}

FileKind KindOfAttributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegularFile;
}

// The entries FindFirstFileA gives for `searchPattern`, a directory and a wildcard.
bool FindEntries(const std::string& searchPattern, std::vector<DirectoryEntry>& entries, std::string& error) {
  const std::string directory = DirectoryOf(searchPattern);
  entries.clear();
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(searchPattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    error = SystemReason(GetLastError());
    return false;
  }
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    const FileKind kind = link ? FileKind::kSymbolicLink : KindOfAttributes(data.dwFileAttributes);
    entries.push_back(DirectoryEntry{name, kind, link ? KindOfPath(JoinPath(directory, name)) : kind});
  } while (FindNextFileA(search, &data) != 0);
  const DWORD failure = GetLastError();
  FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    error = SystemReason(failure);
    return false;
  }
  return true;
}

}  // namespace

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error) {
  return FindEntries(directory + (!directory.empty() && IsPathSeparator(directory.back()) ? "*" : "\\*"), entries,
                     error);
}

FileKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD failure = GetLastError();
    return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? FileKind::kMissing : FileKind::kUnknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return KindOfAttributes(attributes);
  // A link: what it leads to, asked through a handle that follows it.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? FileKind::kMissing : FileKind::kUnknown;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const FileKind kind = GetFileInformationByHandle(file, &info) ? KindOfAttributes(info.dwFileAttributes)
                                                                : FileKind::kUnknown;
  CloseHandle(file);
  return kind;
}

bool ListMatches(const std::string& searchSpec, std::vector<DirectoryEntry>& matches) {
  // The system matches the wildcard itself, by its own rules. An error
  // part-way keeps what was found before it, as the search always did.
  std::string ignored;
  FindEntries(searchSpec, matches, ignored);
  return !matches.empty();
}

void (*gBetweenCutAndWrite)() = nullptr;

namespace {

// The byte that the advisory lock covers: far past the end of any gap list,
// since a lock on Windows also stops other handles from reading what it
// covers, and readers of the list need no turn.
OVERLAPPED LockedByte() {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000u;
  return at;
}

}  // namespace

InPlaceOutputFile::~InPlaceOutputFile() { Close(); }

bool InPlaceOutputFile::Open(const char* path) {
  Close();
  // The sharing of the C library's fopen; OPEN_ALWAYS keeps an existing
  // file's bytes, identity and security.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // fopen's CREATE_ALWAYS refuses an existing hidden or system file, and the
  // tool has always skipped such a gap list; Windows refuses a read-only one
  // to everybody, which wine running as root may not. Asked by path: wine
  // tells a name's hidden mark only there.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY)) != 0) {
      CloseHandle(file);
      return false;
    }
  }
  // Held until Close: a second run waits here, then sees what the first
  // one left. A file that cannot be locked (a device) is written unlocked.
  OVERLAPPED at = LockedByte();
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
  LARGE_INTEGER size;
  size.QuadPart = 0;
  if (GetFileType(file) == FILE_TYPE_DISK && !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  oldLength_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool WriteAll(intptr_t handle, const unsigned char* bytes, size_t length) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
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

bool InPlaceOutputFile::WriteFromStart(const unsigned char* bytes, size_t length) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (GetFileType(file) == FILE_TYPE_DISK) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0) return false;
  }
  return WriteAll(handle_, bytes, length);
}

bool InPlaceOutputFile::CutAt(uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // A device such as CON has no length to cut.
  if (GetFileType(file) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

bool InPlaceOutputFile::Replace(const unsigned char* bytes, size_t length) {
  if (handle_ == -1) return false;
  if (length < oldLength_) {
    if (!CutAt(length)) return false;
    if (gBetweenCutAndWrite != nullptr) gBetweenCutAndWrite();
    return WriteFromStart(bytes, length);
  }
  return WriteFromStart(bytes, length) && CutAt(length);
}

bool InPlaceOutputFile::Close() {
  if (handle_ == -1) return true;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  oldLength_ = 0;
  // Released before the close, which may leave a lock in place for a while.
  OVERLAPPED at = LockedByte();
  UnlockFileEx(file, 0, 1, 0, &at);
  return CloseHandle(file) != 0;
}

const char* const kNoSuchFile = "no such file or directory";

std::string SystemErrorText(uint32_t code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
  return words;
}

namespace {

std::string OpenFailure(const std::string& path, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kNoSuchFile;
    case ERROR_ACCESS_DENIED: {
      // What a directory gives without backup semantics.
      const DWORD attributes = GetFileAttributesA(path.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? "is a directory"
                 : "permission denied";
    }
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return "name too long";
    case ERROR_CANT_RESOLVE_FILENAME: return "a loop of symbolic links";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_INVALID_NAME: return "not a valid file name";
    default: break;
  }
  std::string words = SystemErrorText(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  std::string reason;
  return Open(path, reason);
}

bool InputFile::Open(const std::string& path, std::string& reason) {
  Close();
  // Without backup semantics a directory cannot be opened at all.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = OpenFailure(path, GetLastError());
    return false;
  }
  // Device names such as CON or NUL open as character devices.
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    reason = "not a regular file";
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

namespace {
std::atomic<uint64_t> bytesReadFromInputs{0};  ///< bytes all InputFiles have read
}  // namespace

uint64_t BytesReadFromInputs() { return bytesReadFromInputs.load(std::memory_order_relaxed); }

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
  bytesReadFromInputs.fetch_add(done, std::memory_order_relaxed);
  return done;
}


bool InputFile::CurrentSize(uint64_t& bytes) const {
  LARGE_INTEGER size;
  if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return false;
  bytes = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool InputFile::Identity(FileIdentity& identity) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) return false;
  identity = FileIdentity{info.dwVolumeSerialNumber,
                          static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return true;
}

void InputFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  size_ = 0;
  position_ = 0;
}

// Standard handles that are missing stay missing: writes to them fail and
// are reported.
void GuardStandardStreams() {}

// The handle stays open; Windows reports write failures on the write.
bool CloseStandardOutput() { return true; }

void BinaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool WriteFoundBrokenPipe(int error) {
  const unsigned long code = static_cast<unsigned long>(_doserrno);
  return error == EPIPE || (error == EINVAL && (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
                                                code == ERROR_PIPE_NOT_CONNECTED));
}

// Windows has no file-size signal and no SIGPIPE: such writes fail anyway.
void IgnoreFileSizeSignal() {}
void IgnoreBrokenPipe() {}
void EndByBrokenPipe() {}

namespace {

// The status of a console program ended by Ctrl-C.
constexpr UINT kControlCExit = 0xC000013Au;

volatile LONG deferring = 0;  ///< interrupts only mark the run
volatile LONG pending = 0;    ///< the first interrupt that came while deferred (2: Ctrl-C, 15: others)
volatile LONG late = 0;       ///< the output is in place: interrupts are dropped

constexpr int kCleanups = 4;
std::atomic<InterruptCleanup> cleanups[kCleanups];  ///< what to remove before the process ends

void RunCleanups() {
  for (std::atomic<InterruptCleanup>& slot : cleanups) {
    if (const InterruptCleanup cleanup = slot.load()) cleanup();
  }
}

std::atomic<bool> installed{false};  ///< OnConsoleEvent is the console's handler

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (InterlockedCompareExchange(&late, 0, 0) != 0) return TRUE;  // handled: the run ends as it would have
  if (InterlockedCompareExchange(&deferring, 0, 0) == 0) {
    RunCleanups();
    return FALSE;  // the default: end at once
  }
  InterlockedCompareExchange(&pending, event == CTRL_C_EVENT ? 2 : 15, 0);
  return TRUE;
}

void InstallHandler() {
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace

void DeferInterrupts(bool on) {
  if (on) InstallHandler();
  InterlockedExchange(&deferring, on ? 1 : 0);
}

int PendingInterrupt() { return static_cast<int>(InterlockedCompareExchange(&pending, 0, 0)); }

void AddInterruptCleanup(InterruptCleanup cleanup) {
  InstallHandler();
  for (std::atomic<InterruptCleanup>& slot : cleanups) {
    InterruptCleanup none = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(none, cleanup)) return;
  }
}

void DropLateInterrupts() {
  InstallHandler();
  InterlockedExchange(&late, 1);
  InterlockedExchange(&pending, 0);
}

void EndIfInterrupted() {
  if (PendingInterrupt() == 0) return;
  RunCleanups();
  ExitProcess(kControlCExit);
}

}  // namespace hush
