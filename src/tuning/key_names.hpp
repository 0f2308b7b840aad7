#pragma once
// Names of MIDI keys: the note name (sharps only) followed by the octave, key 60 being C4.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlr {

/// The twelve note names, indexed by key mod 12.
inline constexpr std::array<std::string_view, 12> note_names{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};

/// "C-1" for key 0, "C4" for key 60, "A4" for key 69, "G9" for key 127. [thread-safe]
inline std::string key_label(std::uint8_t key) {
  return std::string(note_names[key % 12]) + std::to_string(key / 12 - 1);
}

}  // namespace qlr
