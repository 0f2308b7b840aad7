#include "app/synth/synth_hooks.hpp"

#include <algorithm>
#include <cmath>

#include "app/synth/identity.hpp"

namespace qlr::app {

SynthHooks::SynthHooks(std::shared_ptr<SynthParams> params)
    : ParamSetHooks(*params, VERSION), params_(std::move(params)) {}

uint32_t SynthHooks::activate(double sample_rate, uint32_t, uint32_t, bool) {
  // The output always passes through the limiter's look-ahead line: its window minus one sample.
  const double window = std::clamp(std::round(0.002 * sample_rate), 1.0, 1024.0);
  latency_ = static_cast<uint32_t>(window) - 1;
  return latency_;
}

void SynthHooks::reset() noexcept {}

void SynthHooks::process(const fw::SubBlock& block) noexcept {
  std::fill_n(block.outputs[0], block.frames, 0.0f);
  std::fill_n(block.outputs[1], block.frames, 0.0f);
}

}  // namespace qlr::app
