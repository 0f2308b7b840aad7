#pragma once
// The host-side settings a preset stores beside the engine state and the look: the medium and its
// excitation, the modulation sources, filter, chorus, reverb and delay, and the view. Plain values.
// Choice indexes (`substance`, shapes, `note`, ...) hold the position of the choice in its parameter's list.

#include <array>
#include <cstdint>
#include <optional>

namespace qlr {

/// The view of the visualisation as the editor shows it; a new one is the neutral camera.
struct ViewSnapshot {
  bool lissajous_mode = false;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float zoom = 1.0f;
  float roll = 0.0f;
  bool conus = false;

  bool operator==(const ViewSnapshot&) const = default;
};

/// One LFO. Defaults are those an absent LFO set reads as.
struct LfoSnapshot {
  bool on = true;
  std::uint64_t shape = 0;  ///< 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 S&H
  float rate_hz = 1.0f;
  bool sync = false;
  std::uint32_t num = 1;
  std::uint32_t den = 4;
  std::uint64_t note = 0;  ///< 0 Straight, 1 Triplet, 2 Dotted
  float phase = 0.0f;
  bool retrig = false;
  bool invert = false;

  bool operator==(const LfoSnapshot&) const = default;
};

/// One envelope. Defaults are those of ENV 2 to 4 in an absent envelope set.
struct EnvSnapshot {
  bool on = true;  ///< ENV 1 has no switch and is always on
  float attack_ms = 5.0f;
  float decay_ms = 300.0f;
  float sustain = 0.6f;
  float release_ms = 200.0f;
  float curve_a = 0.0f;
  float curve_d = 0.0f;
  float curve_r = 0.0f;

  bool operator==(const EnvSnapshot&) const = default;
};

inline constexpr std::size_t LFO_COUNT = 3;
inline constexpr std::size_t ENV_COUNT = 4;

/// Three LFOs at their defaults.
constexpr std::array<LfoSnapshot, LFO_COUNT> lfo_snapshot_default_set() noexcept { return {}; }

/// ENV 1 (5 ms attack, 1 ms decay, full sustain, 80 ms release) and ENV 2 to 4 at their defaults.
constexpr std::array<EnvSnapshot, ENV_COUNT> env_snapshot_default_set() noexcept {
  std::array<EnvSnapshot, ENV_COUNT> set{};
  set[0].decay_ms = 1.0f;
  set[0].sustain = 1.0f;
  set[0].release_ms = 80.0f;
  return set;
}

/// LFOs, envelopes, filter and chorus. Every field has a default: an empty object reads as this.
struct MotusSnapshot {
  std::array<LfoSnapshot, LFO_COUNT> lfo = lfo_snapshot_default_set();
  std::array<EnvSnapshot, ENV_COUNT> env = env_snapshot_default_set();
  bool filter_on = false;
  std::uint64_t filter_kind = 0;  ///< 0-11, the order of the filter type list
  float filter_cutoff = 2000.0f;  ///< Hz
  float filter_res = 0.71f;
  bool chorus_on = false;
  bool chorus_pre_visuals = true;
  float chorus_rate = 0.35f;
  float chorus_depth = 0.5f;
  float chorus_mix = 0.5f;

  bool operator==(const MotusSnapshot&) const = default;
};

/// The reverb. Fields without a default when read (`size`, `damp`, `width`, `mix`) start at 0.
struct ReverbSnapshot {
  bool on = false;
  float size = 0.0f;
  float damp = 0.0f;
  float width = 0.0f;
  float mix = 0.0f;
  float predelay_ms = 0.0f;
  float movement = 0.0f;
  float lowcut_hz = 80.0f;
  bool pre_visuals = true;

  bool operator==(const ReverbSnapshot&) const = default;
};

/// The tape delay. Fields without a default when read (`mix`, `time_ms`, `feedback`) start at 0.
struct DelaySnapshot {
  bool on = false;
  float mix = 0.0f;
  float time_ms = 0.0f;
  bool sync = true;
  std::int32_t den = 4;
  std::uint64_t note = 0;  ///< 0 Straight, 1 Triplet, 2 Dotted
  float feedback = 0.0f;
  bool pingpong = false;
  float width = 1.0f;
  float offset = 0.0f;
  float color = 0.42f;
  float diffusion = 0.0f;
  bool freeze = false;
  float duck = 0.0f;
  float mod_rate = 0.4f;
  float mod_depth = 0.12f;
  float inertia = 0.5f;
  bool repitch = true;
  bool pre_visuals = true;

  bool operator==(const DelaySnapshot&) const = default;
};

/// The medium, its excitation, the effects and the view. Fields without a default when read start at 0
/// (false); the others at their absent-key values.
struct HostSnapshot {
  bool fixed_mode = false;
  bool meta_mode = false;
  std::uint64_t substance = 0;        ///< 0 Sand, 1 Liquid
  std::uint64_t plate_shape = 0;      ///< 0 Circle, 1 Square, 2 Rectangle, 3 Hexagon, 4 Triangle
  std::uint64_t container_shape = 0;  ///< 0 to 4
  float sand_size = 0.0f;
  float liquid_size = 0.0f;
  float membrane_density = 0.0f;
  float membrane_thickness = 0.0f;
  float membrane_tension = 0.0f;
  float membrane_elasticity = 0.0f;
  float liquid_density = 0.0f;
  float liquid_viscosity = 0.0f;
  float liquid_surface_tension = 72.0f;
  float liquid_refraction_index = 1.333f;
  float liquid_depth = 0.0f;
  std::optional<MotusSnapshot> motus{};
  std::optional<ReverbSnapshot> reverb{};
  std::optional<DelaySnapshot> delay{};
  float plate_rotation = 0.0f;
  std::uint64_t liquid_engine = 0;    ///< 0 Natura, 1 Figura
  std::uint64_t liquid_rheology = 0;  ///< 0 Newtonian, 1 Suspension
  std::uint64_t plate_rig = 0;        ///< 0 Perno, 1 Excitator
  float excite_x = 0.0f;
  float excite_y = 0.0f;
  float excite_focus = 0.0f;
  std::optional<ViewSnapshot> view{};

  bool operator==(const HostSnapshot&) const = default;
};

}  // namespace qlr
