#pragma once
// The control values the process hands to the engine once per block, filled from the host
// parameters. A default-constructed record holds the values the engine uses before the first block.

#include <array>
#include <cstdint>

#include "engine/envelope.hpp"

namespace qlr::engine {

inline constexpr std::size_t LFO_COUNT = 3;

/// One LFO's settings.
struct LfoControls {
  float rate = 1.0f;         ///< Hz
  std::uint32_t num = 1;     ///< at least 1
  std::uint32_t den = 4;     ///< at least 1
  float note_factor = 1.0f;  ///< 1.5 triplet, 2/3 dotted, else 1
  float phase = 0.0f;
  float morph = 0.5f;
  std::uint8_t shape = 0;  ///< 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 S&H
  bool on = true;
  bool sync = false;
  bool retrig = false;
  bool invert = false;
};

struct BlockControls {
  float tempo = 120.0f;
  float reverb_size = 0.5f;
  float reverb_damp = 0.3f;
  float reverb_width = 0.7f;
  float reverb_mix = 0.25f;
  float reverb_predelay = 20.0f;  ///< ms
  float reverb_move = 0.35f;
  float reverb_lowcut = 80.0f;  ///< Hz
  float chorus_rate = 0.35f;
  float chorus_depth = 0.5f;
  float chorus_mix = 0.5f;
  float filter_cutoff = 2000.0f;  ///< Hz
  float filter_res = 0.71f;
  float tone = 0.5f;         ///< 0.5 neutral
  float viva_amount = 0.0f;  ///< SLOP
  float viva_drift = 0.0f;   ///< DRIFT
  std::array<EnvelopeControls, ENVELOPE_COUNT> envelopes{};
  std::array<LfoControls, LFO_COUNT> lfos{};
  float delay_mix = 0.3f;
  float delay_time = 350.0f;  ///< ms
  std::uint32_t delay_den = 4;
  float delay_feedback = 0.35f;
  float delay_width = 1.0f;
  float delay_offset = 0.0f;
  float delay_color = 0.42f;
  float delay_diffusion = 0.0f;
  float delay_duck = 0.0f;
  float delay_mod_rate = 0.4f;
  float delay_mod_depth = 0.12f;
  float delay_inertia = 0.5f;
  std::uint8_t delay_note = 0;  ///< 0 straight, 1 triplet, 2 dotted
  bool delay_sync = true;
  bool delay_pingpong = false;
  bool delay_freeze = false;
  bool delay_repitch = true;
  std::uint8_t filter_kind = 0;
  bool reverb_on = false;
  bool reverb_previs = true;
  bool delay_on = false;
  bool delay_previs = true;
  bool chorus_on = false;
  bool chorus_previs = true;
  bool filter_on = false;
};

}  // namespace qlr::engine
