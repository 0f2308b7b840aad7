/*
 * Copies oscillator settings within one patch and draws the dialog that chooses what to copy. On
 * each frame graft_dialog reads the source and scope held in GuiState, asks graft_offer what that
 * source can give, and on a click hands both to apply_graft. That edits the patch's quick set, its
 * per-key sets or both, and sends the engine each set it has changed. Oscillators count from 0 in
 * the code and from 1 in the texts.
 */
#include "gui/widgets/graft.hpp"

#include "common/number_text.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/osc_edit.hpp"

namespace qlr {

namespace {

constexpr uint64_t kLastOsc = OSC_COUNT - 1;

// Copies the whole record first, then clears a follow rule that would make the target follow
// itself. For example, if oscillator 0 follows oscillator 1 and is grafted into 1, the copy
// arrives with target 1 and is reset to kNone and -1.
void copy_without_self_follow(const OscConfig& from, OscConfig& to, uint64_t target) {
  to = from;
  if (to.follow.target == static_cast<int32_t>(target)) {
    to.follow.mode = FollowMode::kNone;
    to.follow.target = -1;
  }
}

}  // namespace

GraftOffer graft_offer(const GuiState& state, uint64_t source, bool fixed_mode, bool meta_mode) {
  GraftOffer offer;
  if (source > kLastOsc) return offer;
  const auto n = static_cast<size_t>(source);
  for (const auto& [key, set] : state.patch.custom_keys) {
    // A key's set has a record for the source whether or not it was changed, so only one that
    // differs from the QUICK record counts as an override.
    if (!osc_config_eq(set[n], state.patch.quick[n])) ++offer.override_count;
  }
  offer.meta_available = offer.override_count > 0 && meta_editing(fixed_mode, meta_mode);
  return offer;
}

void apply_graft(GuiState& state, core::EngineMessageSender& messages, uint64_t source, uint64_t target,
                 GraftScope scope, bool fixed_mode, bool meta_mode, double now) {
  if (source > kLastOsc || target > kLastOsc || source == target) return;
  const auto s = static_cast<size_t>(source), t = static_cast<size_t>(target);
  QuilloraState& patch = state.patch;
  if (scope == GraftScope::Quick || scope == GraftScope::Both) {
    copy_without_self_follow(patch.quick[s], patch.quick[t], target);
    // The message carries the whole quick set, so it has to follow the copy.
    push_engine_message(messages, engine::msg::SetQuickAll{patch.quick});
    state.resync_osc_host = true;
  }
  // Overrides are copied only while META editing; the source's override keys are found against the
  // QUICK set as it stands now.
  if (scope != GraftScope::Quick && meta_editing(fixed_mode, meta_mode)) {
    // With Both, quick[t] is already overwritten here, but quick[s] is untouched because source
    // and target differ, so the comparison still finds the right keys. They come from this same
    // map, which at() relies on, as it throws for an absent key.
    for (const uint8_t key : keys_with_osc_override(patch.custom_keys, source, patch.quick[s])) {
      OscSet& set = patch.custom_keys.at(key);
      copy_without_self_follow(set[s], set[t], target);
      push_engine_message(messages, engine::msg::SetKeyAll{key, set});
    }
  }
  state.patch_changed = true;
  state.undo_dirty = true;
  state.unsaved_edits = true;
  refresh_working_osc(state, fixed_mode, meta_mode);
  state.last_graft = std::pair<uint64_t, double>{target, now};
}

}  // namespace qlr

#include <cstdio>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "state/osc_config.hpp"

namespace qlr {

namespace {

constexpr std::string_view kGraftTip = "Copies now \u2014 one Cmd/Ctrl+Z undoes the whole graft";

void heading(GuiContext& gui, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  label(gui, text, 9, palette_colour(14));
  ImGui::SameLine();
}

}  // namespace

// Quick returns a literal and leaves buf alone; the other scopes return a view into buf, which
// holds only until buf is written again.
std::string_view graft_description(std::span<char> buf, GraftScope scope, uint64_t count, uint64_t source) {
  BufferText text(buf);
  switch (scope) {
    case GraftScope::Quick: return "Sound only: wavetable, pitch, unison, follow, pan, delay\u2026";
    case GraftScope::Meta:
      text << "Only the " << count << " per-key META override(s) of OSC " << source + 1;
      break;
    case GraftScope::Both:
      text << "Sound + " << count << " per-key META override(s)";
      break;
  }
  return text.view();
}

std::string_view graft_summary(std::span<char> buf, const OscConfig& o) {
  const std::string_view follow = o.follow.mode == FollowMode::kNone ? "free" : follow_mode_name(o.follow.mode);
  BufferText text(buf);
  // Index 0 is shown as #1; the cast comes before the + 1, so the sum is made in the wider type.
  text << "  \u00b7 wavetable #" << static_cast<unsigned long long>(o.wavetable_idx) + 1 << ", "
       << o.unison_voices << " voice(s), follow: " << follow;
  return text.view();
}

bool graft_dialog(GuiContext& gui, GuiState& state, core::EngineMessageSender& messages, uint64_t target,
                  bool fixed_mode, bool meta_mode) {
  const Rgba8 gold = palette_colour(4), muted = palette_colour(14);
  ImGui::PushID("graft_dialog");
  // One buffer serves all the labels, so each view must be used before the next text is written.
  char text[128];
  section_caption(gui, (BufferText(text) << "GRAFT INTO OSC " << target + 1).view(), gold);
  label(gui, "Pull another oscillator's character into this one.", 8.5f, muted);
  add_space(3);

  heading(gui, "FROM");
  for (uint64_t osc = 0; osc < OSC_COUNT; ++osc) {
    if (osc == target) continue;
    const bool selected = state.graft_source && *state.graft_source == osc;
    if (hint_label(gui, (BufferText(text) << "OSC " << osc + 1).view(), selected, gold).clicked) {
      state.graft_source = static_cast<uint8_t>(osc);
    }
    ImGui::SameLine();
  }
  ImGui::NewLine();
  // Without a source there is nothing to offer. This early exit needs its own PopID to balance the
  // PushID above.
  if (!state.graft_source) {
    add_space(2);
    label(gui, "Pick a source oscillator.", 8.5f, muted);
    ImGui::PopID();
    return false;
  }
  const uint64_t source = *state.graft_source;
  const GraftOffer offer = graft_offer(state, source, fixed_mode, meta_mode);
  // A META or BOTH choice kept from an earlier source or keyboard mode falls back to QUICK before
  // the chips are drawn, so they don't show a scope that is unavailable.
  if (!offer.meta_available && state.graft_mode != 0) state.graft_mode = 0;

  add_space(4);
  heading(gui, "WHAT");
  if (hint_label(gui, "QUICK", state.graft_mode == 0, gold).clicked) state.graft_mode = 0;
  ImGui::SameLine();
  const Rgba8 meta_accent = offer.meta_available ? gold : muted;
  // Both chips are drawn in either case; when META is unavailable they are muted, their clicks are
  // ignored and hovering gives the reason.
  const Response meta_chip = hint_label(gui, "META", state.graft_mode == 1, meta_accent);
  ImGui::SameLine();
  const Response both_chip = hint_label(gui, "BOTH", state.graft_mode == 2, meta_accent);
  if (offer.meta_available) {
    if (meta_chip.clicked) state.graft_mode = 1;
    if (both_chip.clicked) state.graft_mode = 2;
  } else {
    hover_text(meta_chip, meta_editing(fixed_mode, meta_mode) ? "This source oscillator has no META overrides"
                                                               : "Switch the keyboard to META to graft per-key overrides");
    hover_text(both_chip, "META overrides aren't available to graft here");
  }
  // Read after the chips, so a click on one already counts for this frame's description. A stored
  // value above 2 is treated as QUICK.
  const auto scope = static_cast<GraftScope>(state.graft_mode <= 2 ? state.graft_mode : 0);
  add_space(2);
  label(gui, graft_description(text, scope, offer.override_count, source), 8.5f, muted);
  if (scope != GraftScope::Meta && source < OSC_COUNT) {
    label(gui, graft_summary(text, state.patch.quick[static_cast<size_t>(source)]), 8, linear_multiply(muted, 0.85f));
  }
  add_space(6);
  bool finished = false;
  const Response graft =
      hint_label(gui, (BufferText(text) << "GRAFT \u2192 OSC " << target + 1).view(), true, gold);
  hover_text(graft, kGraftTip);
  if (graft.clicked) {
    apply_graft(state, messages, source, target, scope, fixed_mode, meta_mode, gui.time());
    finished = true;
  }
  ImGui::SameLine();
  if (hint_label(gui, "Cancel", false, gold).clicked) finished = true;
  ImGui::PopID();
  return finished;
}

}  // namespace qlr
