// What the canvas costs: each pass of a sand, liquid and scope frame on the machine's OpenGL (a
// software rasteriser here, which runs the work on the calling thread), the GUI thread's time per
// guarded frame, a reseed of the 400,000 grains, and a frame's own CPU work on the recording device
// (cymatics and scope).

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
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


/// A circular vessel of water driven by the emergent pattern (the Next or the Legacy approach).
FieldUniforms driven_liquid(bool legacy, std::uint32_t quality) {
  FieldUniforms f = driven_plate(0);
  f.shape = SHAPE_CIRCLE;
  f.substance = 1;
  f.wave_speed2 = 0.2f;
  f.damping = 0.01f;
  f.drive_gain = 0.017f;
  f.sh_eps = 0.3f;
  f.sh_arg = 40.0f;
  f.sh_amp = 0.3f;
  f.sh_dt = 0.009f;
  f.sh_noise = 3e-5f;
  f.sh_omega = 3.0f;
  f.sh_breath = 0.7f;
  f.fluid_tint = {1.0f, 1.0f, 1.0f, -0.5f};
  f.light_tint = {1.0f, 1.0f, 1.0f, 1.0f};
  f.fx = {1.0f, 1.0f, 1.0f, 0.0f};
  f.sh_flags = static_cast<float>((legacy ? SH_FLAG_LEGACY : 0u) | (quality << SH_FLAGS_QUALITY_SHIFT));
  f.mode_b[125][2] = static_cast<float>(quality);
  f.mode_a[125] = {0.35f, 0.28f, 0.7f, 0.1f};
  return f;
}

/// Mean milliseconds per occurrence of every pass label of the frames `run` renders.
template <typename Frame>
void time_passes(benchmark::State& state, GpuRendererSlot& slot, Frame run) {
  std::map<std::string, std::pair<double, int>> totals;
  for (auto _ : state) {
    slot.renderer->device->set_pass_timing(true);
    run();
    slot.renderer->device->set_pass_timing(false);
    for (const PassTiming& t : slot.renderer->device->take_pass_timings()) {
      totals[t.label].first += t.milliseconds;
      ++totals[t.label].second;
    }
  }
  for (const auto& [label, sum] : totals) state.counters[label + " ms"] = sum.first / sum.second;
}

// Milliseconds of each liquid pass: a substep, the caustic projection, the temporal caustic (5 x 5
// at quality 0, 7 x 7 at quality 2) and the Next or Legacy shade.
void BM_LiquidPasses(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  auto slot = gl_slot(size);
  if (!slot) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  slot->sync_readback = true;
  FieldUniforms f = driven_liquid(state.range(1) != 0, static_cast<std::uint32_t>(state.range(2)));
  const qlr::VisualSettings look;
  render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look);
  time_passes(state, *slot, [&] {
    f.time += 1.0f / 60.0f;
    render_frame_guarded(*slot, NO_POINTS, IDENTITY, false, 0, f, look);
  });
}
BENCHMARK(BM_LiquidPasses)
    ->ArgNames({"N", "legacy", "quality"})
    ->Args({64, 0, 0})
    ->Args({128, 0, 0})
    ->Args({512, 0, 0})
    ->Args({512, 0, 2})
    ->Args({64, 1, 0})
    ->Args({128, 1, 0})
    ->Args({512, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

/// A 3:2 figure with depth, loud enough for the cone view.
ScopePoints figure_points() {
  ScopePoints p{};
  for (std::size_t i = 0; i < SCOPE_POINTS; ++i) {
    const float t = static_cast<float>(i) * 0.005f;
    p[i * 3] = 0.8f * std::sin(3.0f * t + 0.5f);
    p[i * 3 + 1] = 0.8f * std::sin(2.0f * t);
    p[i * 3 + 2] = 0.5f * std::sin(5.0f * t);
  }
  return p;
}

const ViewProjection CAMERA{2.4142134f, 0, 0, 0, 0, 2.4142134f, 0, 0, 0, 0, -1.001001f, -1, 0, 0, 2.9029029f, 3.0f};

// Milliseconds of each scope pass at N = 512 (bright, one blur round H and V, background, core), at
// glow 0 and 1, with the trail on.
void BM_ScopePasses(benchmark::State& state) {
  auto slot = gl_slot(512);
  if (!slot) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  slot->sync_readback = true;
  qlr::VisualSettings look;
  look.lissajous_glow = static_cast<float>(state.range(0));
  look.lissajous_persistence = 0.5f;
  const ScopePoints points = figure_points();
  const FieldUniforms f = driven_plate(0);
  render_frame_guarded(*slot, points, CAMERA, true, 4096, f, look);
  time_passes(state, *slot, [&] { render_frame_guarded(*slot, points, CAMERA, true, 4096, f, look); });
}
BENCHMARK(BM_ScopePasses)->ArgName("glow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

/// A record carrying the cone-view block: the delay embedding with rulings and beads.
FieldUniforms cone_record() {
  FieldUniforms f = driven_plate(0);
  f.mode_a[126] = {std::bit_cast<float>(0x434F4E56u), 0.0f, 2.0f, 40.0f};
  f.mode_b[126] = {std::bit_cast<float>(0x434C454Cu), 200.0f, 0.5f, 0.5f};
  f.mode_b[127] = {std::bit_cast<float>(0x514C5232u), 0.0f, 1.0f, 1.0f};
  f.mode_a[127] = {1.0f, 1.5f, 96.0f, 0.6f};
  return f;
}

// A scope frame's own CPU work (uniforms, directrix, upload calls) on a device that does nothing:
// the Lissajous view, and the cone view with the delay embedding and the Clelia curve.
void BM_ScopeFrameCpuOnFake(benchmark::State& state) {
  auto control = std::make_shared<FakeGpuControl>();
  control->record = false;
  GpuRendererSlot slot([] { return std::chrono::steady_clock::now(); },
                       [control](std::uint32_t n) { return build_gpu_renderer(std::make_unique<FakeGpuDevice>(control), n); });
  ensure_gpu_renderer(slot, 512);
  FieldUniforms f = state.range(0) == 0 ? driven_plate(0) : cone_record();
  if (state.range(0) == 2) f.mode_a[126][1] = 1.0f;  // Clelia
  qlr::VisualSettings look;
  look.lissajous_glow = 1.0f;
  look.lissajous_persistence = 0.5f;
  const ScopePoints points = figure_points();
  render_frame_guarded(slot, points, CAMERA, true, 4096, f, look);
  for (auto _ : state) benchmark::DoNotOptimize(render_frame_guarded(slot, points, CAMERA, true, 4096, f, look));
}
BENCHMARK(BM_ScopeFrameCpuOnFake)->ArgName("view")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
