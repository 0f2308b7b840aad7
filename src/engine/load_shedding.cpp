/*
 * Cuts voice load by giving the quietest release tails a short fade. A first pass over the
 * sounding keys counts the tails, then one further pass per victim finds the lowest loudness still
 * left. Nothing is stopped here; the slots only receive fade counters.
 */
#include <cmath>

#include "common/numeric.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

std::uint32_t tail_fade_length(const SynthEngine& e) noexcept {
  float ms = e.shared->choke_ms.load(std::memory_order_relaxed);
  if (!std::isfinite(ms)) ms = 20.0f;
  // At 20 ms and 48000 Hz this is about 960 samples.
  const std::uint32_t f =
      saturating_cast<std::uint32_t>(safe_clamp(ms, 1.0f, 500.0f) * 0.001f * e.sample_rate);
  return f < 1 ? 1 : f;
}

void shed_release_tails(SynthEngine& e) noexcept {
  if (e.voice_activity) collect_sounding_keys(e);
  const std::uint32_t fade = tail_fade_length(e);
  if (e.sounding_count == 0) return;
  auto is_tail = [](const VoiceSlot& s) { return s.active && s.release_left > 0 && s.fade_left == 0; };
  std::uint32_t tails = 0;
  for (std::uint32_t i = 0; i < e.sounding_count; ++i)
    for (const OscVoice& ov : (*e.voices)[e.sounding_keys[i]])
      for (const VoiceSlot& s : ov) tails += is_tail(s) ? 1 : 0;
  if (tails == 0) return;
  // A quarter of the tails, rounded up and capped at 32: 5 tails end 2, 200 tails end 32.
  const std::uint32_t to_end = std::min<std::uint32_t>(32, (tails + 3) / 4);
  for (std::uint32_t n = 0; n < to_end; ++n) {
    VoiceSlot* quietest = nullptr;
    float lowest = 0.0f;
    for (std::uint32_t i = 0; i < e.sounding_count; ++i) {
      const std::size_t key = e.sounding_keys[i];
      for (std::size_t o = 0; o < OSCILLATORS; ++o) {
        // The key's own settings name the envelope, in FIXED mode too.
        const OscConfig& r = e.meta_flags[key] ? (*e.meta_sets)[key][o] : e.quick_set[o];
        const auto release = static_cast<float>(osc_release_length(e, r));
        for (VoiceSlot& s : (*e.voices)[key][o]) {
          if (!is_tail(s)) continue;
          // Loudness is the share of the release still to run times the stage level: 100 of 400
          // samples left at level 0.8 gives 0.2.
          const float loudness = nan_min(static_cast<float>(s.release_left) / release, 1.0f) * s.stage_level;
          if (!quietest || loudness < lowest) {
            quietest = &s;
            lowest = loudness;
          }
        }
      }
    }
    if (!quietest) return;
    // A non-zero fade_left makes is_tail false, so the next pass picks another slot.
    quietest->fade_left = quietest->fade_total = fade;
  }
}

}  // namespace qlr::engine
