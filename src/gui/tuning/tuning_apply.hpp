#pragma once
// Applying a 128-key table to some of the four oscillators: the working patch's tables and labels,
// one SetOscTable message per oscillator, one undo step per apply. Tables are made safe first: a key
// that is not a finite frequency above zero (a scale with cents beyond the number range) would be
// kept in the patch and make the saved sound unreadable, so it is repaired like an export repairs it.
// Also the oscillator mask pickers and the release of oscillators that play a fixed frequency.
//
// Everything here is [main-thread].

#include <cstdint>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "state/key_table.hpp"

namespace qlr {

/// Every oscillator: the mask of all four.
inline constexpr std::uint8_t kAllOscillators = 15;

/// For each oscillator k whose bit is set (in order): its table and label, then SetOscTable{k}; then
/// the patch is marked changed, to be captured as one undo step and as unsaved. A null sender
/// changes the patch only.
void apply_table_to_oscillators(GuiState& state, core::EngineMessageSender* messages, const KeyTable& table,
                                std::uint8_t mask, std::string_view label);

/// Clears the fixed frequency of the targeted fixed oscillators (SetQuick kind 11 each); one undo step
/// when at least one was released, else nothing.
void release_to_scale(GuiState& state, core::EngineMessageSender* messages, std::uint8_t mask);

/// The oscillators both in the apply mask and playing a fixed frequency.
unsigned fixed_targets(const GuiState& state);

/// "OSC 1" … "OSC 4" chips toggling their bits.
void osc_mask_toggles(GuiContext& gui, GuiState& state);

/// "To oscillators" 1 2 3 4 ALL.
void osc_mask_picker(GuiContext& gui, GuiState& state);

/// The warning about fixed targets and its "Release to scale" chip.
void fixed_oscillators_notice(GuiContext& gui, unsigned count, GuiState& state, core::EngineMessageSender* messages);

/// The warning's text for a count.
std::string fixed_oscillators_text(unsigned count);

}  // namespace qlr
