// Live recording speed: 512 × 512 frames through the MP4 writer at each quality, on one core.
// The recorder keeps up when a quality stays above 60 frames per second.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "capture/mp4_writer.hpp"

namespace {

void pin_to_one_core() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
}

// A moving pattern with fine detail, closer to a drawn figure than a flat colour.
void draw(std::vector<std::uint8_t>& px, int frame) {
  constexpr int kEdge = 512;
  for (int y = 0; y < kEdge; ++y) {
    for (int x = 0; x < kEdge; ++x) {
      const double r = std::hypot(x - 256.0, y - 256.0);
      auto* p = &px[(static_cast<std::size_t>(y) * kEdge + x) * 4];
      p[0] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(r * 0.21 - frame * 0.3));
      p[1] = static_cast<std::uint8_t>((x + frame) ^ y);
      p[2] = static_cast<std::uint8_t>(127.5 + 127.5 * std::cos((x - y) * 0.05 + frame * 0.1));
      p[3] = 255;
    }
  }
}

void BM_Encode512(benchmark::State& state) {
  pin_to_one_core();
  const double quality = static_cast<double>(state.range(0));
  constexpr int kFrames = 8;
  std::vector<std::vector<std::uint8_t>> frames(kFrames, std::vector<std::uint8_t>(512 * 512 * 4));
  for (int i = 0; i < kFrames; ++i) draw(frames[static_cast<std::size_t>(i)], i);
  const auto path = std::filesystem::temp_directory_path() / "qlr-bench-encode.mp4";
  auto writer = qlr::capture::open_mp4_writer(path, 512, 512, 48000.0, quality);
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    auto done = qlr::capture::write_video_frame(*writer, frames[static_cast<std::size_t>(n % kFrames)], n / 60.0);
    if (!done) state.SkipWithError(done.error().c_str());
    ++n;
  }
  state.SetItemsProcessed(n);
  (void)qlr::capture::finalize_mp4(std::move(writer).value());
  std::filesystem::remove(path);
}
BENCHMARK(BM_Encode512)->Arg(10)->Arg(22)->Arg(40)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
