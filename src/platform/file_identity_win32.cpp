/*
 * Classifies a name by its attributes, and compares two files by opening each just long enough to
 * read its identity.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/file_identity.h"

namespace hush {

namespace {

// Backup semantics let a directory be opened too; without FILE_FLAG_OPEN_REPARSE_POINT, a link is
// followed to its target.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights are needed to read a file's identity.
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok;
}

}  // namespace

NameKind KindOfName(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameKind::kMissing;
  // Tested before the directory bit: a link to a directory carries both, and would otherwise come
  // out as kOther.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NameKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NameKind::kOther;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return NameKind::kOther;
  return NameKind::kRegular;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!Identity(a, first) || !Identity(b, second)) return false;
  // A file index is unique only within its volume, so the serial numbers must match too.
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace hush
