// What the canvas costs: each pass of a sand frame on the machine's OpenGL (a software rasteriser
// here, which runs the work on the calling thread), the GUI thread's time per guarded frame, a
// reseed of the 400,000 grains, and a frame's own CPU work on the recording device.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "visual/core/chacha.hpp"
#include "visual/gpu/fake_device.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace {

using namespace qlr::visual;

const ScopePoints NO_POINTS{};
const ViewProjection IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/// A square plate driven in `modes` Chladni pairs of eight on-screen frequencies.
FieldUniforms driven_plate(std::uint32_t modes) {
  FieldUniforms f;
  f.shape = SHAPE_SQUARE;
  f.aspect_y = 1.0f;
  f.rot_cos = 1.0f;
  f.rot_fit = 1.0f;
  f.grain_jitter = 1.0f;
  f.excitation = 1.0f;
  f.excite_sigma = 0.16f;
  f.sand_tint = {0.9f, 0.855f, 0.74f, -0.42f};
  f.fx = {0.37f, 0.73f, 1.0f, 0.0f};
  f.num_modes = modes;
  for (std::uint32_t i = 0; i < modes; ++i) {
    f.mode_a[i] = {static_cast<float>(1 + i % 7), static_cast<float>(1 + i / 7 % 5), 1.0f / static_cast<float>(modes),
                   1.0f + static_cast<float>(i % 8) * 0.3f};
    f.mode_b[i] = {1.0f, 0.1f * static_cast<float>(i), 0.0f, -1.0f};
  }
  return f;
}

std::unique_ptr<GpuRendererSlot> gl_slot(std::uint32_t size) {
  auto slot = std::make_unique<GpuRendererSlot>();
  slot->sand_seed = 1;
  ensure_gpu_renderer(*slot, size);
  if (!slot->renderer) return nullptr;
  return slot;
}

// Milliseconds of every pass of one sand frame (each pass fenced on both sides and timed).
void BM_SandPasses(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto modes = static_cast<std::uint32_t>(state.range(1));
  auto slot = gl_slot(size);
  if (!slot) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  slot->sync_readback = true;
  FieldUniforms f = driven_plate(modes);
  const qlr::VisualSettings look;
  render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look);  // builds the shaders, seeds
  std::map<std::string, double> totals;
  std::int64_t frames = 0;
  for (auto _ : state) {
    f.time += 1.0f / 60.0f;
    slot->renderer->device->set_pass_timing(true);
    render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look);
    slot->renderer->device->set_pass_timing(false);
    // Passes that share a label (the two splats) are told apart by their place in the frame.
    std::map<std::string, int> seen;
    for (const PassTiming& t : slot->renderer->device->take_pass_timings()) {
      const int n = ++seen[t.label];
      totals[n == 1 ? t.label : t.label + " " + std::to_string(n)] += t.milliseconds;
    }
    ++frames;
  }
  for (const auto& [label, ms] : totals) state.counters[label + " ms"] = ms / static_cast<double>(frames);
}
BENCHMARK(BM_SandPasses)->Args({64, 8})->Args({128, 8})->Args({512, 8})->Args({512, 128})->Unit(benchmark::kMillisecond)->Iterations(2);

// The GUI thread's time per guarded frame at the editor's size: what one editor frame spends on the
// canvas when the GPU is the processor.
void BM_GuardedFrame512(benchmark::State& state) {
  auto slot = gl_slot(512);
  if (!slot) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  FieldUniforms f = driven_plate(8);
  const qlr::VisualSettings look;
  render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look);
  for (auto _ : state) {
    f.time += 1.0f / 60.0f;
    benchmark::DoNotOptimize(render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look));
  }
}
BENCHMARK(BM_GuardedFrame512)->Unit(benchmark::kMillisecond)->Iterations(3);

// Drawing the 400,000 grains of a reseed on a hexagon (the CPU side; the upload is the GPU's).
void BM_Reseed(benchmark::State& state) {
  FieldUniforms f = driven_plate(0);
  f.shape = SHAPE_HEXAGON;
  std::vector<std::uint8_t> grains;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    ChaCha12Rng rng(++seed);
    seed_grains(f, [&] { return rng.next_u32(); }, grains);
    benchmark::DoNotOptimize(grains.data());
  }
}
BENCHMARK(BM_Reseed)->Unit(benchmark::kMillisecond);

// A steady sand frame's own CPU work: the slot's bookkeeping and the calls into the device, on a
// device that does nothing.
void BM_FrameCpuOnFake(benchmark::State& state) {
  auto control = std::make_shared<FakeGpuControl>();
  control->record = false;
  GpuRendererSlot slot([] { return std::chrono::steady_clock::now(); },
                       [control](std::uint32_t n) { return build_gpu_renderer(std::make_unique<FakeGpuDevice>(control), n); });
  ensure_gpu_renderer(slot, 512);
  FieldUniforms f = driven_plate(128);
  const qlr::VisualSettings look;
  render_frame_guarded(slot, NO_POINTS, IDENTITY, false, 0, f, look);
  for (auto _ : state) {
    f.time += 1.0f / 60.0f;
    benchmark::DoNotOptimize(render_frame_guarded(slot, NO_POINTS, IDENTITY, false, 0, f, look));
  }
}
BENCHMARK(BM_FrameCpuOnFake)->Unit(benchmark::kMicrosecond);

}  // namespace
