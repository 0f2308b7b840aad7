/*
 * Writes a key table to the oscillators chosen by a bit mask, clears the frequency overrides on
 * them, and draws the widgets that edit the mask and offer that release. Bit k stands for
 * oscillator k, which the user sees as k + 1. A change goes into the patch held by GuiState and,
 * when there is a sender, to the engine as one message per oscillator; with a null sender only the
 * patch changes.
 */
#include "gui/tuning/tuning_apply.hpp"

#include <algorithm>
#include <string>

#include "engine/engine_message.hpp"
#include "engine/quick_change.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/live_table.hpp"

namespace qlr {

namespace {

void mark_changed(GuiState& state) {
  state.patch_changed = true;
  state.undo_dirty = true;
  state.unsaved_edits = true;
}

}  // namespace

void apply_table_to_oscillators(GuiState& state, core::EngineMessageSender* messages, const KeyTable& table,
                                std::uint8_t mask, std::string_view label) {
  // Sanitized once, before the loop, so that the patch and the engine receive the same table.
  const KeyTable safe = sanitize_key_table(table).table;
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    // A mask of 0b101 reaches oscillators 0 and 2.
    if (!(mask & (1u << k))) continue;
    state.patch.tuning[k] = safe;
    state.patch.tuning_label[k] = std::string(label);
    if (messages) push_engine_message(*messages, engine::msg::SetOscTable{k, safe});
  }
  mark_changed(state);
}

void release_to_scale(GuiState& state, core::EngineMessageSender* messages, std::uint8_t mask) {
  bool released = false;
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    if (!(mask & (1u << k)) || !state.patch.quick[k].frequency_override) continue;
    state.patch.quick[k].frequency_override.reset();
    if (messages) {
      // The empty value clears the override in the engine, matching the reset in the patch.
      push_engine_message(*messages, engine::msg::SetQuick{k, engine::QuickChange::of_frequency_override({})});
    }
    released = true;
  }
  // Without a release the patch is as it was, so no change flag may be raised.
  if (!released) return;
  mark_changed(state);
  // The host's oscillator parameters follow the QUICK settings.
  state.resync_osc_host = true;
}

unsigned fixed_targets(const GuiState& state) {
  unsigned n = 0;
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    // The same test as in release_to_scale, so releasing with this mask brings the count to zero.
    if ((state.tuning_osc_mask & (1u << k)) && state.patch.quick[k].frequency_override) ++n;
  }
  return n;
}

void osc_mask_toggles(GuiContext& gui, GuiState& state) {
  for (unsigned k = 0; k < OSC_COUNT; ++k) {
    if (k > 0) ImGui::SameLine();
    const std::string text = "OSC " + std::to_string(k + 1);
    if (hint_label(gui, text, (state.tuning_osc_mask & (1u << k)) != 0, palette_colour(4)).clicked) {
      state.tuning_osc_mask = static_cast<std::uint8_t>(state.tuning_osc_mask ^ (1u << k));
    }
  }
}

void osc_mask_picker(GuiContext& gui, GuiState& state) {
  // The caption sits on the middle of the 18-point chips.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = text_size(gui, kProportional, 9.5f, "To oscillators").y;
  // A caption 11 high starts 3.5 lower; one taller than 18 stays at the top of the row.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (18 - h) / 2)));
  label(gui, "To oscillators", 9.5f, palette_colour(14));
  ImGui::SameLine();
  // SameLine returns to the lowered caption's line, so y is set back to the top of the row for the
  // chips.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
  for (unsigned k = 0; k < OSC_COUNT; ++k) {
    if (k > 0) ImGui::SameLine();
    // A single character holds the number, which works for up to nine oscillators.
    const char text[2] = {static_cast<char>('1' + k), '\0'};
    if (hint_label(gui, text, (state.tuning_osc_mask & (1u << k)) != 0, palette_colour(4)).clicked) {
      state.tuning_osc_mask = static_cast<std::uint8_t>(state.tuning_osc_mask ^ (1u << k));
    }
  }
  ImGui::SameLine();
  if (hint_label(gui, "ALL", state.tuning_osc_mask == kAllOscillators, palette_colour(6)).clicked) {
    // Sets rather than toggles: a click while all are chosen changes nothing.
    state.tuning_osc_mask = kAllOscillators;
  }
}

std::string fixed_oscillators_text(unsigned count) {
  return "\u26a0 " + std::to_string(count) + " of the targeted oscillators are Osc Fixed and will ignore this scale.";
}

void fixed_oscillators_notice(GuiContext& gui, unsigned count, GuiState& state, core::EngineMessageSender* messages) {
  wrapped_label(gui, fixed_oscillators_text(count), 8.5f, palette_colour(8), ImGui::GetContentRegionAvail().x);
  const Response release = hint_label(gui, "Release to scale", false, palette_colour(8));
  hover_text(release, "Turns off Osc Fixed on the targeted oscillators so the scale reaches them (undo-able).");
  // Works on the mask as it stands at the click; count only feeds the text.
  if (release.clicked) release_to_scale(state, messages, state.tuning_osc_mask);
}

}  // namespace qlr
