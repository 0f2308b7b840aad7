#pragma once
// Host automation of the oscillator groups reaches the engine as change records: once per block the
// process reads each group into a snapshot, and every value that differs from the previous block's
// snapshot becomes one QuickChange, applied to the engine's QUICK set in a fixed order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/param_bindings.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::core {

/// The 13 values of one oscillator group as read once per block.
struct OscParamsSnapshot {
  bool on = false;
  float gain = 0.0f;
  float pan = 0.0f;
  std::int32_t octave = 0;
  float fine = 0.0f;
  float offset = 0.0f;
  float phase = 0.0f;
  float wave_delay = 0.0f;
  float morph = 0.0f;
  std::int32_t uni_voices = 1;
  float uni_detune = 0.0f;
  float uni_spread = 0.0f;
  std::optional<float> freq;
};

/// The group's current plain values; no smoother is read or stepped. [audio-thread]
OscParamsSnapshot read_osc_params(const OscParamBindings& group) noexcept;
/// The four groups' values at once. [any thread]
std::array<OscParamsSnapshot, OSC_GROUPS> read_osc_groups(const PluginParamBindings& bindings) noexcept;

/// True when any value differs; floats compare numerically, so a NaN always differs. [thread-safe]
bool osc_snapshots_differ(const OscParamsSnapshot& a, const OscParamsSnapshot& b) noexcept;

/// Calls `sink(change)` once per differing value, in the order on, gain, pan, octave, fine, offset,
/// phase, wave delay, morph, unison voices, detune, spread, frequency. Floats compare exactly (a NaN
/// on either side is a change); a new snapshot without a frequency sends none. [thread-safe]
template <typename Sink>
void for_each_osc_change(const OscParamsSnapshot& now, const OscParamsSnapshot& before,
                         Sink&& sink) noexcept {
  using engine::QuickChange;
  using engine::QuickKind;
  const auto send_float = [&](float a, float b, QuickKind kind) {
    if (a != b) sink(QuickChange::of_float(kind, a));
  };
  if (now.on != before.on) sink(QuickChange::of_switch(QuickKind::kEnabled, now.on));
  send_float(now.gain, before.gain, QuickKind::kGain);
  send_float(now.pan, before.pan, QuickKind::kPan);
  if (now.octave != before.octave) sink(QuickChange::of_int(QuickKind::kOctave, now.octave));
  send_float(now.fine, before.fine, QuickKind::kFineTuning);
  send_float(now.offset, before.offset, QuickKind::kPitchOffset);
  send_float(now.phase, before.phase, QuickKind::kPhase);
  send_float(now.wave_delay, before.wave_delay, QuickKind::kDelay);
  send_float(now.morph, before.morph, QuickKind::kWtPos);
  if (now.uni_voices != before.uni_voices)
    sink(QuickChange::of_int(QuickKind::kUnisonVoices, now.uni_voices < 2 ? 1 : now.uni_voices));
  send_float(now.uni_detune, before.uni_detune, QuickKind::kUnisonDetune);
  send_float(now.uni_spread, before.uni_spread, QuickKind::kUnisonSpread);
  if (now.freq && (!before.freq || *now.freq != *before.freq))
    sink(QuickChange::of_frequency_override(static_cast<double>(*now.freq)));
}

/// Applies one change per differing value to oscillator `osc` of the engine's QUICK set, in the order
/// of `for_each_osc_change`, starting voices where a change needs it. [audio-thread]
void diff_osc_params(const OscParamsSnapshot& now, const OscParamsSnapshot& before,
                     engine::SynthEngine& engine, std::size_t osc) noexcept;

}  // namespace qlr::core
