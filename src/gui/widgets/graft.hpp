#pragma once
// Grafting: copying one oscillator's settings into another of the same sound. The scope is the QUICK
// record, the source's per-key META overrides, or both; the whole graft is one edit (one undo step).
// apply_graft is the edit itself; graft_dialog draws the choices and calls it.
//
// Everything here is [main-thread], under the editor state's lock.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

enum class GraftScope : uint8_t { Quick = 0, Meta = 1, Both = 2 };

/// What the dialog offers for a source: its number of per-key overrides, and whether META can be
/// grafted (overrides exist and the keyboard is in META editing).
struct GraftOffer {
  uint64_t override_count = 0;
  bool meta_available = false;
};
GraftOffer graft_offer(const GuiState& state, uint64_t source, bool fixed_mode, bool meta_mode);

/// Copies source into target by scope: QUICK (and BOTH) copies the QUICK record and sends SetQuickAll;
/// META (and BOTH, only while META editing) copies the source's record into the target's on every key
/// where the source has an override, one SetKeyAll per key in ascending order. A copy that would follow
/// the target itself loses its follow rule. Then flags the patch, refreshes working_osc and records
/// last_graft at time `now`. Out-of-range or equal oscillators change nothing.
void apply_graft(GuiState& state, core::EngineMessageSender& messages, uint64_t source, uint64_t target,
                 GraftScope scope, bool fixed_mode, bool meta_mode, double now);

/// The graft dialog for target, drawn for one frame at the layout cursor: source chips, the
/// QUICK / META / BOTH scope chips with their reasons when META is not available, a description and the
/// GRAFT and Cancel chips. True when it is finished (grafted or cancelled); the caller then closes it.
bool graft_dialog(GuiContext& gui, GuiState& state, core::EngineMessageSender& messages, uint64_t target,
                  bool fixed_mode, bool meta_mode);

/// The description line under the scope chips, written into buf.
std::string_view graft_description(std::span<char> buf, GraftScope scope, uint64_t override_count, uint64_t source);
/// The summary of the source's QUICK record, written into buf.
std::string_view graft_summary(std::span<char> buf, const OscConfig& source);

}  // namespace qlr
