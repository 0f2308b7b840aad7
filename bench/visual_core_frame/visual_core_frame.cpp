// The CPU part of a visual core frame: the modulation sums, medium and look, the field synthesis and
// easing, the camera, the trail, the modal ruler's mode list and the repack of a padded read-back
// (the GPU upload itself is the driver's), measured on one core; beside it the guarded GPU frame at
// 512 on the machine's OpenGL (a software rasteriser here).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "gui/canvas/frame_pipeline.hpp"
#include "gui/canvas/modal_ruler.hpp"
#include "visual/core/field_easing.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/renderer_slot.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace {

using namespace qlr;
using namespace qlr::canvas;

std::array<visual::Partial, 8> chord() {
  return {{{220.0f, 0.5f}, {330.0f, 0.3f}, {440.0f, 0.2f}, {550.0f, 0.1f}, {660.0f, 0.08f}, {880.0f, 0.05f},
           {990.0f, 0.03f}, {1100.0f, 0.02f}}};
}

void BM_FrameCpu(benchmark::State& state) {
  ModMatrix routes{};
  for (std::size_t i = 0; i < 8; ++i) routes[i] = ModRouting{static_cast<std::uint8_t>(1 + i), static_cast<std::uint16_t>(61 + i), 0.1f, true, 0};
  std::array<float, SOURCE_COUNT> sources{};
  sources.fill(0.3f);
  const auto partials = chord();
  MediumParams mp;
  mp.plate_shape = 1;
  visual::FieldSynthesisScratch scratch;
  std::optional<visual::FieldUniforms> live;
  std::vector<std::uint8_t> rows(2304u * LIVE_SIDE, 7), image;
  float trail = 1024.0f;
  float t = 0.0f;
  for (auto _ : state) {
    const VisualSums sums = visual_sums(routes, sources);
    const visual::FieldMedium medium = medium_of(mp, sums, 100.0f);
    const VisualSettings look = modulated_look(VisualSettings{}, sums);
    visual::FieldUniforms field;
    visual::synthesize_field_uniforms(field, partials, medium, visual::field_look_of(look), t, 0, scratch);
    if (live) {
      visual::ease_field_uniforms(medium, *live, field, 1.0f / 60.0f, 1.0f, 1.0f);
    } else {
      live = field;
    }
    const auto vp = visual::scope_view_projection({.yaw = 0.3f, .pitch = 0.2f});
    trail = trail_step(trail, partials, 48000.0f);
    const auto modes = ruler_modes(medium);
    repack_rows(rows, 2304, LIVE_SIDE, image);
    benchmark::DoNotOptimize(vp);
    benchmark::DoNotOptimize(modes.data());
    benchmark::DoNotOptimize(image.data());
    t += 1.0f / 60.0f;
  }
}
BENCHMARK(BM_FrameCpu)->Unit(benchmark::kMicrosecond);

void BM_GuardedFrame512(benchmark::State& state) {
  auto slot = std::make_unique<visual::GpuRendererSlot>();
  visual::ensure_gpu_renderer(*slot, LIVE_SIDE);
  if (!slot->renderer) {
    state.SkipWithError("no OpenGL 4.5 renderer");
    return;
  }
  const auto partials = chord();
  MediumParams mp;
  mp.plate_shape = 1;
  const visual::FieldMedium medium = medium_of(mp, VisualSums{}, 100.0f);
  visual::FieldUniforms field;
  visual::synthesize_field_uniforms(field, partials, medium, visual::field_look_of(VisualSettings{}), 0.0f, 0);
  static const visual::ScopePoints zeros{};
  const auto vp = visual::scope_view_projection({});
  for (auto _ : state) {
    auto image = visual::render_frame_guarded(*slot, zeros, vp, false, 1024, field, VisualSettings{});
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_GuardedFrame512)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
