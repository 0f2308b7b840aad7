// Frame cost of the field synthesis: one synthesize_field_uniforms with the engine's eight partials,
// followed on a solid plate by the frame's ease_field_uniforms (or, in the liquid world, the lab
// packing), per shape family. Budget: 0.5 ms per frame on one core for every family.

#include <benchmark/benchmark.h>

#include <array>

#include "visual/core/field_easing.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/media.hpp"

namespace {

using namespace qlr::visual;

/// The tests' steel plate, excited off its centre.
FieldMedium medium(std::uint8_t shape, bool free_edge, bool liquid, bool figura) {
  FieldMedium m = test::steel_plate(shape, free_edge);
  m.excite_x = 0.3f;
  m.excite_y = -0.2f;
  m.excite_focus = 0.6f;
  m.liquid = liquid ? 1 : 0;
  m.figura = figura ? 1 : 0;
  return m;
}

// A full chord with a close pair (beating) and high partials: the mode search at its widest.
constexpr std::array<Partial, 8> CHORD{{{110.0f, 0.5f},
                                        {220.5f, 0.35f},
                                        {227.0f, 0.3f},
                                        {330.0f, 0.25f},
                                        {440.0f, 0.2f},
                                        {880.0f, 0.15f},
                                        {1760.0f, 0.1f},
                                        {3520.0f, 0.08f}}};

/// A drum skin: no bending stiffness, slow waves, so the densest mode spectrum.
FieldMedium membrane(std::uint8_t shape) {
  FieldMedium m = medium(shape, false, false, false);
  m.youngs_modulus = 0.0f;
  m.plate_density = 1000.0f;
  m.plate_thickness = 0.0005f;
  m.tension = 800.0f;
  return m;
}

void frame(benchmark::State& state, FieldMedium m) {
  FieldSynthesisScratch scratch;
  FieldUniforms target;
  FieldUniforms live;
  const LiquidLabSettings lab;
  float time = 0.0f;
  synthesize_field_uniforms(live, CHORD, m, FieldLook{}, time, 0, scratch);
  for (auto _ : state) {
    time += 1.0f / 60.0f;
    synthesize_field_uniforms(target, CHORD, m, FieldLook{}, time, 0, scratch);
    if (m.liquid != 0) {
      pack_liquid_field_uniforms(target, m.figura, lab, m);
      benchmark::DoNotOptimize(target);
    } else {
      ease_field_uniforms(m, live, target, 1.0f / 60.0f, 1.0f, 1.0f);
      benchmark::DoNotOptimize(live);
    }
  }
}

BENCHMARK_CAPTURE(frame, fixed_square, medium(SHAPE_SQUARE, false, false, false))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, rectangle, medium(SHAPE_RECTANGLE, false, false, false))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, free_square, medium(SHAPE_SQUARE, true, false, false))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, fixed_circle, medium(SHAPE_CIRCLE, false, false, false))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, free_disc, medium(SHAPE_CIRCLE, true, false, false))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, hexagon, medium(SHAPE_HEXAGON, false, false, false))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, triangle, medium(4, false, false, false))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, membrane_circle, membrane(SHAPE_CIRCLE))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, membrane_square, membrane(SHAPE_SQUARE))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, liquid_natura, medium(SHAPE_CIRCLE, false, true, false))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, liquid_figura, medium(SHAPE_HEXAGON, false, true, true))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
