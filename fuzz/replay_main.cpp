// Feeds inputs to a fuzz target once: the corpus as an ordinary test, with
// any compiler.
//   REPLAY [--optional] PATH ...
// A PATH is one input, or a directory whose inputs are all replayed. A
// directory must hold at least one input, so an empty corpus fails the test;
// after --optional the next directory may be empty or missing. Notes (*.md)
// and hidden files in a directory are not inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool IsInput(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] != '.' && path.extension() != ".md";
}

// The inputs in `directory`, in name order so that a failure repeats.
std::vector<fs::path> InputsIn(const fs::path& directory) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && IsInput(entry.path())) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Passes the file in a buffer of exactly its size, so that the sanitizer sees
// any read past its end.
bool Replay(const fs::path& input) {
  std::error_code error;
  const uintmax_t size = fs::file_size(input, error);
  if (error) {
    std::fprintf(stderr, "cannot size %s: %s\n", input.c_str(), error.message().c_str());
    return false;
  }
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(size)]);
  std::ifstream in(input, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size));
  if (static_cast<uintmax_t>(in.gcount()) != size) {
    std::fprintf(stderr, "cannot read %s\n", input.c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(bytes.get(), static_cast<size_t>(size));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  bool optional = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--optional") == 0) {
      optional = true;
      continue;
    }
    const fs::path path = argv[i];
    std::vector<fs::path> inputs;
    if (fs::is_directory(path)) {
      inputs = InputsIn(path);
    } else if (!optional || fs::exists(path)) {
      inputs.push_back(path);
    }
    if (inputs.empty() && !optional) {
      std::fprintf(stderr, "%s holds no inputs\n", path.c_str());
      return 1;
    }
    for (const fs::path& input : inputs) {
      if (!Replay(input)) return 1;
      ++replayed;
    }
    std::printf("%s: %zu inputs\n", path.c_str(), inputs.size());
    optional = false;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
