// The floor a scan is measured against: read the file into a page-aligned
// 1 MiB buffer and OR every byte into an accumulator (8 at a time, then the
// tail), so no byte goes unlooked-at.
//   read_floor FILE...                     the floor of reading
//   read_floor --write-beside EXT FILE...  the floor of reading and writing an
//       8-byte result per file: after FILE is read, its 8 bytes go over the
//       existing file named FILE without its extension, plus EXT, which is then
//       cut to 8 bytes (created the first time). That is how hushfind rewrites
//       a gap list in place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// False when the file could not be read; the error is already printed.
constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr size_t kPageBytes = 4096;

bool OrFile(const char* path, unsigned char* buffer, uint64_t& accumulator) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return false;
  }
  ssize_t got;
  while ((got = read(fd, buffer, kBufferBytes)) > 0) {
    const size_t bytes = static_cast<size_t>(got);
    const size_t whole = bytes - bytes % 8;
    for (size_t at = 0; at < whole; at += 8) {
      uint64_t word;
      std::memcpy(&word, buffer + at, 8);
      accumulator |= word;
    }
    for (size_t at = whole; at < bytes; ++at) accumulator |= buffer[at];
  }
  const bool ok = got == 0;
  if (!ok) std::perror(path);
  close(fd);
  return ok;
}

// FILE with the extension of its last path part replaced by `extension`.
std::string BesideName(const std::string& path, const std::string& extension) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  const size_t stem_end = dot == std::string::npos || dot < name ? path.size() : dot;
  return path.substr(0, stem_end) + extension;
}

bool WriteInPlace(const std::string& path, uint64_t result) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  unsigned char bytes[8];
  std::memcpy(bytes, &result, sizeof bytes);
  const bool ok = pwrite(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) &&
                  ftruncate(fd, static_cast<off_t>(sizeof bytes)) == 0;
  if (!ok) std::perror(path.c_str());
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* write_extension = nullptr;
  if (argc > 1 && std::strcmp(argv[1], "--write-beside") == 0) {
    if (argc < 3) {
      std::fprintf(stderr, "usage: read_floor [--write-beside EXT] FILE...\n");
      return 2;
    }
    write_extension = argv[2];
    first = 3;
  }
  uint64_t accumulator = 0;
  // malloc hands out large blocks 16 bytes past a page boundary, and the
  // kernel copies into such a buffer about a third slower.
  std::vector<unsigned char> storage(kBufferBytes + kPageBytes);
  unsigned char* buffer = storage.data() + (kPageBytes - reinterpret_cast<uintptr_t>(storage.data()) % kPageBytes) % kPageBytes;
  for (int i = first; i < argc; ++i) {
    uint64_t file_result = 0;
    if (!OrFile(argv[i], buffer, file_result)) return 1;
    accumulator |= file_result;
    if (write_extension != nullptr && !WriteInPlace(BesideName(argv[i], write_extension), file_result)) return 1;
  }
  std::printf("%llx\n", static_cast<unsigned long long>(accumulator));
  return 0;
}
