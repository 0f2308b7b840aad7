// The field synthesis runs every editor frame: once warmed up it must not touch the heap.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "visual/core/field_easing.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/media.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Replaces the allocator of the whole program, so allocations inside the library count too; the
// default array form also ends up here. A size of zero asks for one byte because malloc(0) may
// return null, which would be taken for exhausted memory.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Has to be replaced together with operator new: the memory comes from malloc and must go back
// through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qlr::visual {
namespace {

TEST(SteadyFrame, SynthesisAndEasingDoNotAllocateAfterWarmUp) {
  const std::vector<Partial> chord{{110.0f, 0.5f}, {220.5f, 0.35f}, {227.0f, 0.3f},  {330.0f, 0.25f},
                                   {440.0f, 0.2f}, {880.0f, 0.15f}, {1760.0f, 0.1f}, {3520.0f, 0.08f}};
  const std::vector<FieldMedium> media{test::steel_plate(SHAPE_SQUARE),
                                       test::steel_plate(SHAPE_SQUARE, true),
                                       test::steel_plate(SHAPE_CIRCLE, true),
                                       test::membrane(SHAPE_HEXAGON),
                                       test::water(SHAPE_CIRCLE),
                                       test::water(SHAPE_SQUARE, true)};
  const LiquidLabSettings lab;
  FieldUniforms target;
  FieldUniforms live;
  for (const FieldMedium& m : media) {
    // One pass over all the media, so that the mix of plates and liquids has been seen before
    // counting starts. Only the synthesis is warmed up; packing and easing are counted from their
    // first call.
    synthesize_field_uniforms(target, chord, m, FieldLook{}, 0.0f, 0);  // warm-up
  }
  // Read after the vectors above are built, since they allocate themselves.
  const long before = allocations.load();
  for (int frame = 1; frame <= 5; ++frame) {
    for (const FieldMedium& m : media) {
      synthesize_field_uniforms(target, chord, m, FieldLook{}, frame / 60.0f, 0);
      if (m.liquid != 0) {
        pack_liquid_field_uniforms(target, m.figura, lab, m);
      } else {
        ease_field_uniforms(m, live, target, 1.0f / 60.0f, 1.0f, 1.0f);
      }
    }
  }
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace qlr::visual
