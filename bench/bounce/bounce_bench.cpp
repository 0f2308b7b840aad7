// What a bounce costs on this machine's OpenGL (a software rasteriser here): frames per second of a
// whole bounce at 1024 × 1024 (reading the take, rendering, packing, encoding H.264 and AAC), sand and
// liquid; and the GUI thread's wait for one capture of the live simulation before a photo.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "capture/bounce.hpp"
#include "capture/take_fixture.hpp"
#include "visual/gpu/photo.hpp"

namespace {

using namespace qlr;

/// A temporary Snapshots/Takes tree with one take of `seconds`, a tone under it.
struct BenchTake {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qlr-bench-bounce-" + std::to_string(std::random_device{}()));
  std::filesystem::path take = root / "Takes" / "quillora_1.take";
  BenchTake(double seconds, bool liquid) {
    capture::test::TakeSpec spec;
    spec.duration = seconds;
    spec.frames = capture::test::synthesized_frames(seconds, spec.look, liquid);
    const auto n = static_cast<std::size_t>(seconds * 48000.0);
    for (std::size_t i = 0; i < n; ++i) {
      const float v = 0.3f * std::sin(static_cast<float>(i) * 0.0288f);
      spec.audio.insert(spec.audio.end(), {v, v});
      spec.cym.insert(spec.cym.end(), {v, v, 0.0f});
    }
    capture::test::write_take(take, spec);
  }
  ~BenchTake() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// Frames per second of a whole bounce at 1024 (30 fps, 0.2 s: six frames each run).
void BM_Bounce1024(benchmark::State& state) {
  const bool liquid = state.range(0) != 0;
  BenchTake take(0.2, liquid);
  double frames = 0.0, seconds = 0.0;
  for (auto _ : state) {
    BounceJob job;
    const auto start = std::chrono::steady_clock::now();
    Result<std::filesystem::path> out = capture::bounce_take({take.take, 1024, 30, false, 40.0}, job);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    frames += 6.0;
  }
  state.counters["frames_per_s"] = frames / seconds;
  state.SetLabel(liquid ? "liquid" : "sand");
}
BENCHMARK(BM_Bounce1024)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Milliseconds the GUI thread waits for one capture of the live simulation (about 16 MB read back).
void BM_CaptureSimState(benchmark::State& state) {
  visual::GpuRendererSlot slot;
  visual::ensure_gpu_renderer(slot, 512);
  if (!slot.renderer) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  visual::FieldUniforms f;
  f.shape = visual::SHAPE_SQUARE;
  f.aspect_y = 1.0f;
  f.rot_cos = 1.0f;
  f.rot_fit = 1.0f;
  (void)visual::render_frame_guarded(slot, {}, {}, false, 0, f, {});
  for (auto _ : state) {
    std::optional<visual::SimCapture> c = visual::capture_sim_state(slot);
    if (!c) {
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(c->particles.data());
  }
}
BENCHMARK(BM_CaptureSimState)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
