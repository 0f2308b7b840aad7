// The entry of a fuzz target in the normal build: runs the target once on the empty input and once on
// every file named on the command line (a folder stands for every regular file in it, in name order).
// The test suite runs each target over its seeds this way, so a target that no longer builds, or that
// fails on a seed, fails the suite. Exits non-zero when no file was found or a file cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
      files.push_back(arg);
      continue;
    }
    std::vector<fs::path> inside;
    for (const fs::directory_entry& entry : fs::directory_iterator(arg, ec)) {
      if (entry.is_regular_file(ec)) inside.push_back(entry.path());
    }
    if (ec) {
      std::fprintf(stderr, "%s: cannot list the folder\n", argv[i]);
      return 1;
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  if (files.empty()) {
    std::fprintf(stderr, "no seed files given\n");
    return 1;
  }

  const std::uint8_t none = 0;
  LLVMFuzzerTestOneInput(&none, 0);
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
      std::fprintf(stderr, "%s: cannot read the file\n", file.c_str());
      return 1;
    }
    bytes.push_back('\0');  // a valid pointer for an empty file; not part of the input
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 1);
  }
  std::printf("%zu seed files passed\n", files.size());
  return 0;
}
