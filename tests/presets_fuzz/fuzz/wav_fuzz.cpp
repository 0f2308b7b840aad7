// Feeds arbitrary bytes to the WAV importer as a file: an import that succeeds gives 1 to 64 whole
// frames of finite samples, peak-normalised.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/wav_import.hpp"

namespace fs = std::filesystem;

namespace {

// Aborting is what makes the fuzzer keep the input as a failure; a plain return would count as a
// pass.
void check(bool ok, const char* what) {
  if (!ok) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process id keeps parallel fuzzers from overwriting each other's input.
  static const fs::path file = fs::temp_directory_path() / ("qlr-wav-fuzz-" + std::to_string(::getpid()) + ".wav");
  // The temporary stream closes with the statement, so the bytes are written out before the
  // import.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const auto out = qlr::files::import_wav_wavetable(file);
  if (!out.ok()) return 0;
  const std::size_t frames = out->size() / qlr::files::kWaveFrameSize;
  // The division above rounds down, so one and a half frames would otherwise pass as 1.
  check(out->size() % qlr::files::kWaveFrameSize == 0, "whole frames");
  check(frames >= 1 && frames <= qlr::files::kMaxWaveFrames, "1 to 64 frames");
  float peak = 0.0f;
  for (float s : *out) {
    // Checked before the peak, because fmax drops a NaN.
    check(std::isfinite(s), "finite samples");
    peak = std::fmax(peak, std::fabs(s));
  }
  check(peak <= 1.0f + 1e-6f, "peak-normalised");
  return 0;
}
