/*
 * Cuts a block into runs of at most kEffectRun frames and takes each run through all six stages
 * before the next begins. The per-frame loop also gathers the delay and reverb modulation into
 * arrays, because those two stages take it as one value per frame of a run.
 */
#include "engine/fx/chain.hpp"

#include <algorithm>
#include <array>

namespace qlr::fx {

float run_effect_chain(const EffectChain& chain, Frame* frames, const ChainMods* mods, std::size_t n,
                       float& visual_out_level) noexcept {
  constexpr std::size_t kRun = kEffectRun;
  float master = 1.0f;
  for (std::size_t start = 0; start < n; start += kRun) {
    // The last run may be short: 70 frames go as 32, 32 and 6.
    const std::size_t len = std::min(kRun, n - start);
    std::array<float, kRun> visual_steps;
    std::array<float, kRun> reverb_mix;
    std::array<DelayMods, kRun> delay_mods;
    for (std::size_t t = 0; t < len; ++t) {
      Frame& f = frames[start + t];
      const ChainMods& m = mods[start + t];
      chain.filter.process(f, m.filter);
      chain.tone.process(f);
      master = apply_master_volume(f, m.master_volume);
      chain.chorus.process(f, m.chorus);
      delay_mods[t] = m.delay;
      reverb_mix[t] = m.reverb_mix;
    }
    chain.delay.process_frames(frames + start, delay_mods.data(), len, visual_steps.data());
    chain.reverb.process_frames(frames + start, reverb_mix.data(), visual_steps.data(), len,
                                visual_out_level);
  }
  return master;
}

}  // namespace qlr::fx
