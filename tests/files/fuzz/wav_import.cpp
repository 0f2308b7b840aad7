// Feeds arbitrary bytes to the WAV importer as a file: an import that succeeds gives 1 to 64 whole
// frames of finite samples, peak-normalised.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "files/wav_import.hpp"
#include "fuzz_support/fuzz_check.hpp"

using qlr::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qlr::fuzz::ScratchDir scratch("wav");
  const std::filesystem::path file = scratch.path() / "input.wav";
  qlr::fuzz::write_file(file, qlr::fuzz::as_text(data, size));
  const auto out = qlr::files::import_wav_wavetable(file);
  if (!out.ok()) return 0;
  const std::size_t frames = out->size() / qlr::files::kWaveFrameSize;
  check(out->size() % qlr::files::kWaveFrameSize == 0, "whole frames");
  check(frames >= 1 && frames <= qlr::files::kMaxWaveFrames, "1 to 64 frames");
  float peak = 0.0f;
  for (float s : *out) {
    check(std::isfinite(s), "finite samples");
    peak = std::fmax(peak, std::fabs(s));
  }
  check(peak <= 1.0f + 1e-6f, "peak-normalised");
  return 0;
}
