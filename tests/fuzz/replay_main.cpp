// Runs the differential check over inputs saved by the fuzzer: each
// argument is a file, or a directory whose files are read. Fails on the
// first disagreement, and when there was nothing to replay, which would
// mean a wrong path rather than a clean run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "differential.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const fs::directory_entry& e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const fs::path& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(file ? fs::file_size(path) : 0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()))) {
      std::fprintf(stderr, "%s: cannot read\n", path.c_str());
      return 1;
    }
    if (const auto fault = lexmill_fuzz::CheckInput(bytes)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), fault->c_str());
      return 1;
    }
  }
  std::printf("%zu inputs agree with the model\n", inputs.size());
  return 0;
}
