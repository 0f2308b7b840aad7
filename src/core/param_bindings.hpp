#pragma once
// The parameters the audio thread reads, found once by their host ids.
//
// The process reads about 170 parameters every block. Rather than knowing where each one lives in
// the parameter set, the plug-in object looks every id up in the set's id table when it is built and
// keeps a typed pointer to each. A set that lacks an id, or holds it with another kind, is refused
// there, so the audio thread never meets a missing parameter.

#include <array>
#include <cstddef>

#include "common/result.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"

namespace qlr::core {

using framework::BoolParam;
using framework::EnumParam;
using framework::FloatParam;
using framework::IntParam;

inline constexpr std::size_t OSC_GROUPS = 4;
inline constexpr std::size_t ENVELOPE_GROUPS = 4;
inline constexpr std::size_t LFO_GROUPS = 3;

/// One oscillator's group ("osc-gain_2" and so on).
struct OscParamBindings {
  BoolParam* on = nullptr;
  FloatParam* gain = nullptr;
  FloatParam* pan = nullptr;
  IntParam* octave = nullptr;
  FloatParam* fine = nullptr;
  FloatParam* offset = nullptr;
  FloatParam* phase = nullptr;
  FloatParam* wave_delay = nullptr;
  FloatParam* morph = nullptr;
  IntParam* uni_voices = nullptr;
  FloatParam* uni_detune = nullptr;
  FloatParam* uni_spread = nullptr;
  FloatParam* freq = nullptr;
};

/// One envelope; ENV 1 has no switch (`on` stays null).
struct EnvelopeParamBindings {
  BoolParam* on = nullptr;
  FloatParam* attack = nullptr;
  FloatParam* decay = nullptr;
  FloatParam* sustain = nullptr;
  FloatParam* release = nullptr;
  FloatParam* curve_a = nullptr;
  FloatParam* curve_d = nullptr;
  FloatParam* curve_r = nullptr;
};

struct LfoParamBindings {
  BoolParam* on = nullptr;
  EnumParam* shape = nullptr;
  FloatParam* rate = nullptr;
  BoolParam* sync = nullptr;
  IntParam* num = nullptr;
  IntParam* den = nullptr;
  EnumParam* note = nullptr;
  FloatParam* phase = nullptr;
  BoolParam* retrig = nullptr;
  BoolParam* invert = nullptr;
  FloatParam* morph = nullptr;
};

struct PluginParamBindings {
  std::array<OscParamBindings, OSC_GROUPS> osc{};
  std::array<EnvelopeParamBindings, ENVELOPE_GROUPS> envelopes{};
  std::array<LfoParamBindings, LFO_GROUPS> lfos{};

  FloatParam* volume = nullptr;
  FloatParam* mix = nullptr;
  FloatParam* excite = nullptr;
  BoolParam* audio_mute = nullptr;
  BoolParam* out_limiter = nullptr;
  BoolParam* fixed_mode = nullptr;

  BoolParam* fx_bypass = nullptr;
  BoolParam* filter_on = nullptr;
  EnumParam* filter_kind = nullptr;
  FloatParam* filter_cutoff = nullptr;
  FloatParam* filter_res = nullptr;

  BoolParam* chorus_on = nullptr;
  BoolParam* chorus_previs = nullptr;
  FloatParam* chorus_rate = nullptr;
  FloatParam* chorus_depth = nullptr;
  FloatParam* chorus_mix = nullptr;

  BoolParam* reverb_on = nullptr;
  FloatParam* reverb_size = nullptr;
  FloatParam* reverb_damp = nullptr;
  FloatParam* reverb_width = nullptr;
  FloatParam* reverb_mix = nullptr;
  FloatParam* reverb_predelay = nullptr;
  FloatParam* reverb_move = nullptr;
  FloatParam* reverb_lowcut = nullptr;
  BoolParam* reverb_previs = nullptr;

  BoolParam* delay_on = nullptr;
  FloatParam* delay_mix = nullptr;
  FloatParam* delay_time = nullptr;
  BoolParam* delay_sync = nullptr;
  IntParam* delay_den = nullptr;
  EnumParam* delay_note = nullptr;
  FloatParam* delay_feedback = nullptr;
  BoolParam* delay_pingpong = nullptr;
  FloatParam* delay_width = nullptr;
  FloatParam* delay_offset = nullptr;
  FloatParam* delay_color = nullptr;
  FloatParam* delay_diffusion = nullptr;
  BoolParam* delay_freeze = nullptr;
  FloatParam* delay_duck = nullptr;
  FloatParam* delay_mod_rate = nullptr;
  FloatParam* delay_mod_depth = nullptr;
  FloatParam* delay_inertia = nullptr;
  BoolParam* delay_repitch = nullptr;
  BoolParam* delay_previs = nullptr;

  BoolParam* tone_on = nullptr;
  FloatParam* tone = nullptr;

  BoolParam* viva_on = nullptr;
  FloatParam* viva_amount = nullptr;
  FloatParam* viva_drift = nullptr;
};

/// Finds every parameter the process reads in `set`'s id table. Fails, naming the id, when one is
/// missing or has another kind. [main-thread]
Result<PluginParamBindings> bind_plugin_params(framework::ParamSet& set);

}  // namespace qlr::core
