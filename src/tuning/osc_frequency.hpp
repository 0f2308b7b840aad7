#pragma once
// The frequency an oscillator plays for a key, as the editor shows it next to each oscillator:
// its fixed frequency or its key table entry, then following another oscillator, then the octave
// shift and the two cents offsets.

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/key_table.hpp"
#include "state/osc_config.hpp"

namespace qlr {

/// What an oscillator plays for a key, and the beat offset of binaural following (0 otherwise).
struct OscFrequency {
  double hz = 0.0;
  double beat_offset_hz = 0.0;
};

/// The frequency of oscillator `osc` (0-3) for a key; keys above 127 play key 127. [thread-safe]
OscFrequency osc_frequency_for_key(const OscSet& oscs, const std::array<KeyTable, OSC_COUNT>& tables,
                                   std::uint32_t key, std::size_t osc);

}  // namespace qlr
