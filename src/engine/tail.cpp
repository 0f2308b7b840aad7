#include "engine/tail.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.hpp"
#include "engine/fx/tape_delay.hpp"

namespace qlr::engine {

namespace {

// The reverb's longest comb and its allpasses and diffusers, in samples at 44.1 kHz (see fx/reverb).
constexpr double kReverbLongestComb = 1617.0 + 23.0;
constexpr double kReverbAllpassPath = 556.0 + 441.0 + 341.0 + 225.0 + 4 * 23.0 + 142.0 + 107.0 + 9.0 * 6;
constexpr double kReverbPredelayMaxMs = 200.0;
// The chorus reads at most this far behind (its line length at 44.1 kHz and above).
constexpr double kChorusLongestMs = 30.0;
// The delay's longest head: its line.
constexpr double kDelayLongestMs = 3000.0;
// The wobble of the delay's head at full depth.
constexpr double kDelayWobbleMs = 8.0;

/// Times a loop of gain `gain` per pass must run to fall TAIL_DECAY_DB.
double passes_to_decay(double gain) noexcept {
  if (!(gain > 0.0)) return 1.0;
  return std::ceil(TAIL_DECAY_DB / (-20.0 * std::log10(gain)));
}

/// How far the modulation matrix can move a destination: every live route's depth at a full source.
double modulation_reach(const SynthEngine& e, std::uint16_t destination) noexcept {
  double reach = 0.0;
  for (const ModRouting& r : e.mod_slots)
    if (mod_routing_is_live(r) && r.dest == destination) reach += std::fabs(static_cast<double>(r.depth));
  return reach;
}

/// The longest release, in samples, of an oscillator that plays on some key.
std::uint32_t longest_release(const SynthEngine& e, const BlockControls& controls) noexcept {
  std::array<bool, ENVELOPE_COUNT> used{};
  const auto take = [&](const OscConfig& r) {
    if (r.enabled) used[r.env_src > 3 ? 3 : r.env_src] = true;
  };
  for (const OscConfig& r : e.quick_set) take(r);
  for (std::size_t key = 0; key < NUM_KEYS; ++key)
    if (e.meta_flags[key])
      for (const OscConfig& r : (*e.meta_sets)[key]) take(r);
  std::uint32_t longest = 0;
  for (std::size_t env = 0; env < ENVELOPE_COUNT; ++env)
    if (used[env])
      longest = std::max(longest, envelope_timing(controls.envelopes[env], e.sample_rate).release);
  return longest;
}

}  // namespace

std::uint32_t engine_tail_samples(const SynthEngine& e, const BlockControls& c) noexcept {
  const double ms = nan_max(static_cast<double>(e.sample_rate), 8000.0) * 0.001;
  if (e.fixed_mode)
    for (const OscConfig& r : e.quick_set)
      if (r.enabled) return TAIL_ENDLESS;

  const std::uint32_t release = longest_release(e, c);
  double tail = release > 0 ? static_cast<double>(release) + e.settle_samples : 0.0;
  if (c.chorus_on) tail += kChorusLongestMs * ms;
  double echoes = 0.0;  // the delay's echoes dying away
  if (c.delay_on) {
    const double feedback = safe_clamp(
        static_cast<double>(c.delay_feedback) + modulation_reach(e, dest::DELAY_FEEDBACK), 0.0, 1.15);
    if (c.delay_freeze || feedback >= 1.0) return TAIL_ENDLESS;
    const double time = safe_clamp(static_cast<double>(fx::delay_time_ms(delay_controls(c))), 1.0, 2000.0) *
                        std::exp2(std::min(modulation_reach(e, dest::DELAY_TIME), 2.0));
    const double head =
        std::min(time * (1.0 + std::max(0.0, static_cast<double>(c.delay_offset))), kDelayLongestMs) +
        kDelayWobbleMs * safe_clamp(static_cast<double>(c.delay_mod_depth), 0.0, 1.0);
    echoes = passes_to_decay(feedback) * head * ms;
  }
  double ring = 0.0;  // the reverb's ring dying away
  if (c.reverb_on) {
    const double feedback = 0.7 + 0.28 * safe_clamp(static_cast<double>(c.reverb_size), 0.0, 1.0);
    const double ratio = nan_max(static_cast<double>(e.sample_rate), 8000.0) / 44100.0;
    tail += safe_clamp(static_cast<double>(c.reverb_predelay), 0.0, kReverbPredelayMaxMs) * ms +
            kReverbAllpassPath * ratio;
    ring = passes_to_decay(feedback) * kReverbLongestComb * ratio;
  }
  // Echoes ringing on in the reverb fall at the slower of the two rates; while the two rates are close,
  // the many echoes that ring at once hold the sum up a little longer.
  tail += std::max(echoes, ring) + 0.5 * std::min(echoes, ring);
  return saturating_cast<std::uint32_t>(std::ceil(nan_min(tail, static_cast<double>(TAIL_ENDLESS - 1))));
}

}  // namespace qlr::engine
