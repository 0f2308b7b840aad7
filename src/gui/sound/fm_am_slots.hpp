#pragma once
// The FM/AM slot list of an oscillator's drawer: one line per other oscillator with the FM and AM
// toggle chips and the signed amount, whose field carries the modulation overlay of its own
// destination (87 + 4 × target + source). [main-thread]

#include <cstdint>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

/// FM counts as on for modes 0 and 2, AM for 1 and 2.
bool fm_am_fm_on(std::uint8_t mode) noexcept;
bool fm_am_am_on(std::uint8_t mode) noexcept;
/// The mode after a click on the FM chip (fm true) or the AM chip.
std::uint8_t fm_am_next_mode(std::uint8_t mode, bool fm) noexcept;
/// The modulation destination of the amount that source feeds into target.
inline std::uint16_t fm_am_dest(std::uint8_t target, std::uint8_t source) noexcept {
  return static_cast<std::uint16_t>(87 + 4 * target + source);
}

/// One slot line. amount and mode are the line's locals.
void fm_am_amount_slots(GuiContext& gui, std::uint8_t source, float& amount, std::uint8_t& mode, std::uint8_t target,
                        GuiState& state, core::EngineMessageSender* messages, bool fixed_mode, bool meta_editing);
/// The three lines of a target, disabled while its section is bypassed.
void fm_am_source_rows(GuiContext& gui, std::uint8_t target, GuiState& state, core::EngineMessageSender* messages,
                       bool fixed_mode, bool meta_editing);

}  // namespace qlr
