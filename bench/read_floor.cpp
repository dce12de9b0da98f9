// The floor a scan is measured against: read the file into a 1 MiB buffer and
// OR every 8-byte word into an accumulator, so no byte goes unlooked-at.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  uint64_t accumulator = 0;
  std::vector<unsigned char> buffer(1 << 20);
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
      const size_t words = static_cast<size_t>(got) / 8;
      for (size_t w = 0; w < words; ++w) {
        uint64_t word;
        std::memcpy(&word, buffer.data() + 8 * w, 8);
        accumulator |= word;
      }
    }
    close(fd);
  }
  std::printf("%llx\n", static_cast<unsigned long long>(accumulator));
  return 0;
}
