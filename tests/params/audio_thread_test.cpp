// What the audio thread does with the parameter set (reading values, stepping the three smoothers
// every frame, taking host value and modulation events) must not allocate. Every allocation in this
// program is counted while the trap is armed.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "framework/params/host_params.hpp"
#include "params/synth_params.hpp"

namespace {
std::atomic<bool> trap_armed{false};
std::atomic<int> trapped_allocations{0};
}  // namespace

// Only the allocation is replaced: the library's own operator delete releases with free(), which is
// what this operator new allocates with.
void* operator new(std::size_t size) {
  if (trap_armed.load(std::memory_order_relaxed)) trapped_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace qlr {
namespace {

TEST(AudioThread, BlocksAllocateNothing) {
  auto params = params_default();
  trap_armed = true;
  params->reset_smoothers(48000.0f);
  float sink = 0.0f;
  for (int block = 0; block < 8; ++block) {
    // Host events taken between frames.
    params->volume.set_value(block % 2 == 0 ? 0.25f : 1.5f);
    framework::set_host_value(params->mix, 0.5);
    framework::set_host_modulation(params->excite, 0.1);
    framework::set_host_value(params->lfos[0].shape, 3.0);
    for (const OscParams& o : params->oscillators) {
      sink += o.gain.value() + o.freq.value() + static_cast<float>(o.octave.value()) +
              (o.on.value() ? 1.0f : 0.0f);
    }
    sink += params->env1.attack.value() + params->lfos[2].morph.value() + params->filter_kind.index();
    for (int frame = 0; frame < 256; ++frame) {
      sink += params->volume.smoothed_next() + params->mix.smoothed_next() + params->excite.smoothed_next();
    }
  }
  trap_armed = false;
  EXPECT_EQ(trapped_allocations.load(), 0);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace qlr
