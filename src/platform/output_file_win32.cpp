/*
 * Writes output files under temporary names that are then moved into place, and keeps a results
 * file that grows by whole appends, through Win32 handles. An OutputFile goes through Create, then
 * Write or AppendRange, then Commit, with Discard closing and deleting whatever handle_ and
 * temporaryPath_ still hold. Handles must be closed before a move or delete, because the temporary
 * file is opened without delete sharing. AppendedFile holds a byte-range lock from Open to Close
 * and uses length_ as the size to return to after a failed Append. Error codes are read before
 * clean-up calls can overwrite them.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/output_file.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace hush {

namespace {

// Longest part of the final name kept in the temporary name.
constexpr size_t kNameKept = 200;
// Bytes per copy step, and the unit of progress reports.
constexpr size_t kBufferBytes = 1u << 20;
constexpr uint64_t kReportStep = 8u << 20;
// The error of a copy whose source ends early.
const char* const kShortSource = "the input ended before the bytes it was parsed with";

// Pairs the volume's serial number with the 64-bit file index: a high half of 1 and a low half of
// 2 give 0x100000002. The cast comes before the shift because a DWORD has only 32 bits. A failed
// query gives a default identity.
FileIdentity IdentityOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return FileIdentity{};
  return FileIdentity{info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

std::string SystemReason(DWORD code) { return SystemErrorText(code); }

// Process id, count and the low 24 bits of the tick count, which moves in coarse steps; the count
// keeps two quick calls apart. CREATE_NEW in Create settles any clash that remains.
std::string UniqueSuffix(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, "%lu-%u-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
                counter++ + attempt, static_cast<unsigned long>(GetTickCount() & 0xFFFFFFu));
  return text;
}


}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& directory, const std::string& finalName, std::string& error) {
  Discard();
  const std::string prefix = (directory.empty() ? std::string() : directory + "\\") + "." +
                             finalName.substr(0, kNameKept) + ".";
  DWORD code = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + UniqueSuffix(attempt) + ".tmp";
    // CREATE_NEW fails on a taken name instead of opening it. Others may read the file while it is
    // written, but not write, rename or delete it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(file);
      temporaryPath_ = std::move(path);  // cannot fail, so the file is always removed
      identity_ = IdentityOfHandle(file);
      return true;
    }
    // Only a taken name is worth another suffix. The code is kept in a variable because the
    // message is built after the loop, where `path` and its clean-up are already behind.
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
  // In steps, so that an interrupt stops a long write within one.
  size_t done = 0;
  // Runs at least once, so an empty write still reports a pending interrupt. The step keeps each
  // WriteAll to 1 MiB at most, which bounds how long an interrupt waits for a check.
  do {
    if (PendingInterrupt() != 0) {
      error = "interrupted";
      return false;
    }
    const size_t step = std::min(kBufferBytes, length - done);
    if (step > 0 && !WriteAll(handle_, bytes + done, step)) {
      error = "cannot write: " + SystemReason(GetLastError());
      return false;
    }
    done += step;
  } while (done < length);
  return true;
}

bool OutputFile::AppendRange(const std::string& sourcePath, uint64_t offset, uint64_t length,
                             const Progress& progress, std::string& error) {
  InputFile source;
  if (!source.Open(sourcePath)) {
    // GetLastError is read straight after the failed Open, while the code is still that of the
    // call that failed.
    error = "cannot open " + sourcePath + ": " + SystemReason(GetLastError());
    return false;
  }
  if (!AppendRange(source, offset, length, progress, error)) {
    // The inner overload knows only a handle, so its fixed text is recognised here by content and
    // replaced by one with the path.
    if (error == kShortSource) error = sourcePath + " ended before the bytes it was parsed with";
    return false;
  }
  return true;
}

bool OutputFile::AppendRange(const InputFile& source, uint64_t offset, uint64_t length, const Progress& progress,
                             std::string& error) {
  if (handle_ == -1 || source.handle_ == -1) {
    error = "no file is open";
    return false;
  }
  HANDLE from = reinterpret_cast<HANDLE>(source.handle_);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferBytes]);
  uint64_t done = 0, sinceReport = 0;
  bool ok = offset <= static_cast<uint64_t>(INT64_MAX), shortSource = false, interrupted = false;
  DWORD code = 0;
  // Each way out of the loop sets `ok` to false and records its cause, and the message is chosen
  // once, at the end. `code` is taken right after the failing call.
  while (ok && done < length) {
    if (PendingInterrupt() != 0) {
      interrupted = true;
      ok = false;
      break;
    }
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kBufferBytes, length - done));
    // Positional, so that other readers of the same handle do not move it.
    OVERLAPPED at{};
    // The 64-bit position is split into two halves: at 5 GiB, which is 0x140000000, Offset is
    // 0x40000000 and OffsetHigh is 1.
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(from, buffer.get(), want, &got, &at)) {
      code = GetLastError();
      // With a position given, a read that starts at or past the end fails with ERROR_HANDLE_EOF,
      // so this means a short source rather than a system failure.
      shortSource = code == ERROR_HANDLE_EOF;
      ok = false;
      break;
    }
    if (got == 0) {
      shortSource = true;
      ok = false;
      break;
    }
    if (!WriteAll(handle_, buffer.get(), got)) {
      code = GetLastError();
      ok = false;
      break;
    }
    done += got;
    sinceReport += got;
    // With full reads, a copy of 20 MiB reports at 8, 16 and 20 MiB: every eighth buffer, and the
    // last one whatever its size.
    if (progress && (sinceReport >= kReportStep || done == length)) {
      progress(done);
      sinceReport = 0;
    }
  }
  if (ok) return true;
  error = shortSource ? kShortSource : interrupted ? "interrupted" : "cannot write: " + SystemReason(code);
  return false;
}

bool OutputFile::Commit(const std::string& finalPath, bool replace, std::string& error,
                        const std::vector<FileIdentity>& kept) {
  if (handle_ == -1) {
    error = "no file is open";
    return false;
  }
  // The file has to be closed before the move, which an open handle without delete sharing would
  // block.
  const BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!closed) {
    // The code is turned into text before Discard, whose DeleteFileA may set another one.
    error = "cannot write: " + SystemReason(GetLastError());
    Discard();
    return false;
  }
  std::string refusal;
  // Asked only when replacing: without the flag, MoveFileExA itself refuses a name that is taken.
  if (replace && CheckOutputName(finalPath, true, kept, refusal) != NameRefusal::kNone) {
    error = finalPath + " " + refusal;
    Discard();
    return false;
  }
  // The move is what replaces the old file: an interrupt that came while
  // this one was written keeps the old one.
  if (PendingInterrupt() != 0) {
    error = "interrupted";
    Discard();
    return false;
  }
  // No flag allows a copy, so a move to another volume fails rather than leaving a partly written
  // file under the final name. That is why the temporary file belongs in the target directory.
  if (!MoveFileExA(temporaryPath_.c_str(), finalPath.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD code = GetLastError();
    error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                ? finalPath + " already exists"
                : "cannot rename to " + finalPath + ": " + SystemReason(code);
    Discard();
    return false;
  }
  // Marks the file as committed: Discard and the destructor find no path left to delete.
  temporaryPath_.clear();
  return true;
}

// Closes first, since DeleteFileA would fail while this handle is open. Both members end in the
// closed state, so a second call does nothing.
void OutputFile::Discard() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!temporaryPath_.empty()) DeleteFileA(temporaryPath_.c_str());
  temporaryPath_.clear();
}

NameRefusal CheckOutputName(const std::string& path, bool replace, const std::vector<FileIdentity>& kept,
                            std::string& reason) {
  // The name itself: a reparse point (a link) is looked at, not followed.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A name that cannot be opened may still exist, so its attributes decide: none means free, a
  // directory is refused, and anything else goes on to the `replace` test.
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return NameRefusal::kNone;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      reason = "is a directory, not a regular file; --force replaces only regular files";
      return NameRefusal::kNotRegular;
    }
  } else {
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a disk file whose information could be read has an identity to compare. `info` starts
    // as zeros, so the attribute tests below read no stray bits when the query was not made.
    const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info);
    const FileIdentity identity = known ? IdentityOfHandle(file) : FileIdentity{};
    CloseHandle(file);
    if (known) {
      for (const FileIdentity& input : kept) {
        if (input == identity) {
          reason = "is an input of this run; an output never replaces an input, even with --force";
          return NameRefusal::kKept;
        }
      }
    }
    // A link to a directory carries both attributes. It counts as a link, so it is not refused as
    // a directory.
    const bool link = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (type != FILE_TYPE_DISK || (!link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
      reason = std::string(type != FILE_TYPE_DISK ? "is a device" : "is a directory") +
               ", not a regular file; --force replaces only regular files";
      return NameRefusal::kNotRegular;
    }
  }
  if (!replace) {
    reason = "already exists; --force replaces it";
    return NameRefusal::kExists;
  }
  return NameRefusal::kNone;
}

AppendedFile::~AppendedFile() { Close(); }

bool AppendedFile::Open(const std::string& path, std::string& reason) {
  Close();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "is a directory";
    return false;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = SystemReason(GetLastError());
    return false;
  }
  // Names such as NUL open without trouble, so the handle's type is what shows a device.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    reason = "is not a regular file";
    return false;
  }
  // A byte far past any end, so that the lock bars no read or write.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  // Fails at once instead of waiting; a second run gets ERROR_LOCK_VIOLATION here. It reaches this
  // point only because the file is opened with write sharing, which CutTo's second handle needs as
  // well.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    reason = code == ERROR_LOCK_VIOLATION ? "another run is appending to it" : SystemReason(code);
    return false;
  }
  LARGE_INTEGER size{};
  // Measured with the lock held, so another run that takes the same lock cannot be adding bytes
  // meanwhile.
  if (!GetFileSizeEx(file, &size)) {
    reason = SystemReason(GetLastError());
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  length_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool AppendedFile::ReadChunks(const std::function<bool(const char* bytes, size_t length)>& take,
                              std::string& reason) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  // These reads move the handle's own position, so each call goes back to the start first. Append
  // does not depend on where they leave it, since its writes go to the end.
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    reason = SystemReason(GetLastError());
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.get(), 1 << 16, &got, nullptr)) {
      reason = SystemReason(GetLastError());
      return false;
    }
    // Stopping on request is a success, just as reaching the end is. A chunk holds up to 64 KiB
    // and may end in the middle of a line.
    if (got == 0 || !take(buffer.get(), got)) return true;
  }
}

bool AppendedFile::CutTo(uint64_t length, std::string& reason) {
  // A handle that only appends cannot cut: a second one, shared, can.
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  char name[MAX_PATH + 1];
  // The name is asked of the handle, so a file renamed since Open is still the one that gets cut.
  // The result is the length without the final null, or the size needed when the buffer is too
  // small, hence the test against MAX_PATH.
  const DWORD size = GetFinalPathNameByHandleA(file, name, sizeof name, FILE_NAME_NORMALIZED);
  if (size == 0 || size > MAX_PATH) {
    reason = SystemReason(GetLastError());
    return false;
  }
  HANDLE writer = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    reason = SystemReason(GetLastError());
    return false;
  }
  const bool cut = SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end) != 0;
  // Read before CloseHandle, which may change it. It is used only when the cut failed, and length_
  // then keeps its old value.
  const DWORD code = GetLastError();
  CloseHandle(writer);
  if (cut) length_ = length;
  if (!cut) reason = SystemReason(code);
  return cut;
}

bool AppendedFile::Append(const unsigned char* bytes, size_t length) {
  if (handle_ == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (WriteAll(handle_, bytes, length)) {
    length_ += length;
    return true;
  }
  const DWORD code = GetLastError();
  // The C runtime's word for it, as a failed write to stdout would give.
  errno = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
  std::string ignored;
  // With 1000 bytes in the file and 30 of 80 new ones written, this goes back to 1000. Its calls
  // may set their own last error, so the write's code is restored afterwards.
  CutTo(length_, ignored);
  SetLastError(code);
  return false;
}

// Closing the handle also gives up the lock. The member is cleared first, so the destructor does
// not close it again even after a failure.
bool AppendedFile::Close() {
  if (handle_ == -1) return true;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  return CloseHandle(file) != 0;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  // Access 0 asks for information only, and backup semantics let directories open too. Without the
  // reparse flag that CheckOutputName passes, links are followed to their target.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  identity = disk ? IdentityOfHandle(file) : FileIdentity{};
  CloseHandle(file);
  return disk;
}

bool StandardOutputIdentity(FileIdentity& identity) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // GetStdHandle gives null when the process has no such handle, and INVALID_HANDLE_VALUE on
  // failure; consoles and pipes are turned away by the type.
  if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK) return false;
  identity = IdentityOfHandle(output);
  return true;
}

bool StandardInputIdentity(FileIdentity& identity) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr || GetFileType(input) != FILE_TYPE_DISK) return false;
  identity = IdentityOfHandle(input);
  return true;
}

// The attributes are those of the name itself, so a link whose target is gone still counts.
bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool CreateDirectories(const std::string& path, std::string& error) {
  // Skip a drive ("C:\") or share ("\\host\share\") prefix: those are not created.
  size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') from = 2;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    // For "\\host\share\x" the first search finds 6 and the second 12, so only parts longer than
    // 12 characters are created. For "\\host\share" alone, `from` becomes the whole length and
    // nothing is.
    from = path.find_first_of("\\/", 2);
    from = from == std::string::npos ? path.size() : path.find_first_of("\\/", from + 1);
    if (from == std::string::npos) from = path.size();
  }
  // "C:\a\b" has `from` at 2, so the search starts behind the root's backslash and makes "C:\a",
  // then "C:\a\b". Either kind of slash separates parts.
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
  // ERROR_ALREADY_EXISTS is also given for a plain file of that name, so only this test shows that
  // the path is a directory.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace hush
