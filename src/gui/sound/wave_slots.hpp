#pragma once
// Which of the sound's four custom wave slots (kinds 4 to 7) a new wave file goes into: a slot already
// holding the same stored file is reused, the edited oscillator's own slot is replaced when nobody else
// plays it, then the oscillator's home slot, then the first slot nobody plays. Every way of loading a
// wave file into an oscillator asks here first. [main-thread]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/state/gui_state.hpp"

namespace qlr {

struct SlotChoice {
  enum class Kind { AlreadyLoaded, LoadInto, NoSlot } kind = Kind::NoSlot;
  std::uint64_t slot = 0;  // 4..7
  bool operator==(const SlotChoice&) const = default;
};

inline constexpr std::string_view kNoSlotText =
    "No free wavetable slot  \u00b7  all 4 are in use by other keys or oscillators. Switch one of them to a basic "
    "shape to free a slot.";

/// The slot for a new wave of oscillator `osc` (0..3). `editing_meta`: META on and FIXED off. With a
/// stored reference, a slot holding data under exactly that reference is reused. NoSlot also puts the
/// message into status_text.
SlotChoice assign_custom_wave_slot(GuiState& state, std::uint64_t osc, bool editing_meta,
                                   const std::optional<std::string>& ref);

}  // namespace qlr
