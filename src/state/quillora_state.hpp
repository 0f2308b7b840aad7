#pragma once
// The engine-side description of one sound: the four oscillators, the per-key overrides (META keys),
// the four key tables, the 64 modulation routes, the LFO modes and the custom waves of the oscillators
// and LFOs with their names and sources. A plain value: copies are deep and share nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/key_table.hpp"
#include "state/mod_routing.hpp"
#include "state/osc_config.hpp"

namespace qlr {

/// Per-key override sets in ascending key order; at most one set per key number 0 to 255.
/// Only keys 0 to 127 are ever played; higher entries are kept and written back.
using CustomKeys = std::map<std::uint8_t, OscSet>;

/// A custom wave: samples in order (whole 2048-sample frames when it came from an import).
using SampleList = std::vector<float>;

/// LFO modes: 0 the LFO's basic shape, 1 DRUNK, 2 PERLIN, 3 LORENZ, 4 the LFO's custom wave.
enum class LfoChaosMode : std::uint8_t { kShape = 0, kDrunk = 1, kPerlin = 2, kLorenz = 3, kWavetable = 4 };

/// Number of custom wave slots (wave kinds 4 to 7) and of LFOs.
inline constexpr std::size_t CUSTOM_WAVE_COUNT = 4;
inline constexpr std::size_t LFO_WAVE_COUNT = 3;

/// First wave kind that names a custom wave slot: kind n is slot n - CUSTOM_WAVE_FIRST_KIND.
inline constexpr std::uint32_t CUSTOM_WAVE_FIRST_KIND = 4;

/// Four default oscillator records with only oscillator 1 enabled.
constexpr OscSet osc_set_default() noexcept {
  OscSet set{};
  set[0].enabled = true;
  return set;
}

/// The default key table for each of the four oscillators.
std::array<KeyTable, OSC_COUNT> key_tables_default();

/// A default-constructed record is the state of a new sound (see quillora_state_default).
struct QuilloraState {
  OscSet quick = osc_set_default();  ///< what every key plays unless it has an override set
  CustomKeys custom_keys{};          ///< the META overrides
  std::array<KeyTable, OSC_COUNT> tuning = key_tables_default();  ///< one key table per oscillator
  double base_freq = DEFAULT_BASE_FREQ;                           ///< Hz, the frequency of base_note
  std::uint8_t base_note = DEFAULT_BASE_NOTE;
  std::array<std::optional<SampleList>, CUSTOM_WAVE_COUNT> custom_wavetables{};
  std::array<std::optional<std::string>, CUSTOM_WAVE_COUNT> custom_wavetable_names{};
  std::array<std::optional<std::string>, CUSTOM_WAVE_COUNT>
      custom_wavetable_paths{};  ///< stored content refs
  ModMatrix mod_matrix{};
  std::array<std::optional<std::string>, OSC_COUNT> tuning_label{};
  std::array<std::uint8_t, LFO_WAVE_COUNT> lfo_mode{0, 0, 0};  ///< LfoChaosMode values; others kept as stored
  std::array<std::optional<SampleList>, LFO_WAVE_COUNT> lfo_wavetables{};
  std::array<std::optional<std::string>, LFO_WAVE_COUNT> lfo_wavetable_names{};
  std::array<std::optional<std::string>, LFO_WAVE_COUNT> lfo_wavetable_paths{};

  /// Field by field; floats compare as numbers, so a NaN never compares equal.
  bool operator==(const QuilloraState&) const = default;
};

/// The state of a new sound: default oscillators with only oscillator 1 enabled, no overrides, the
/// default key tables, base 432 Hz at key 69, no custom waves, 64 default routes, LFO modes 0.
QuilloraState quillora_state_default();

/// An independent deep copy: every text, sample list and override set is duplicated.
QuilloraState quillora_state_clone(const QuilloraState& state);

/// The override set stored for a key, or nullptr. [thread-safe]; allocates nothing.
const OscSet* custom_key_lookup(const CustomKeys& keys, std::uint8_t key) noexcept;
OscSet* custom_key_lookup(CustomKeys& keys, std::uint8_t key) noexcept;

/// Stores the set for the key; returns the set it replaced, if any.
std::optional<OscSet> custom_keys_insert(CustomKeys& keys, std::uint8_t key, const OscSet& set);

/// The oscillator settings that apply to a key: its override set when it has one, else `quick`.
/// [thread-safe]; allocates nothing.
const OscSet& osc_set_for_key(const QuilloraState& state, std::uint8_t key) noexcept;

}  // namespace qlr
