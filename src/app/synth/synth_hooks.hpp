#pragma once
// The synthesizer as the CLAP wrapper drives it.

#include <memory>

#include "framework/clap/param_set_hooks.hpp"
#include "params/synth_params.hpp"

namespace qlr::app {

class SynthHooks final : public fw::clap::ParamSetHooks {
 public:
  explicit SynthHooks(std::shared_ptr<SynthParams> params);

  uint32_t activate(double sample_rate, uint32_t min_frames, uint32_t max_frames, bool offline) override;
  void reset() noexcept override;
  void process(const fw::SubBlock& block) noexcept override;

 private:
  std::shared_ptr<SynthParams> params_;
  uint32_t latency_ = 0;
};

}  // namespace qlr::app
