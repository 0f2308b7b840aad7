#include "gui/widgets/graft.hpp"

#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/osc_edit.hpp"

namespace qlr {

namespace {

constexpr uint64_t kLastOsc = OSC_COUNT - 1;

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
  offer.override_count =
      keys_with_osc_override(state.patch.custom_keys, source, state.patch.quick[static_cast<size_t>(source)]).size();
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
    push_engine_message(messages, engine::msg::SetQuickAll{patch.quick});
    state.resync_osc_host = true;
  }
  // Overrides are copied only while META editing; the source's override keys are found against the
  // QUICK set as it stands now.
  if (scope != GraftScope::Quick && meta_editing(fixed_mode, meta_mode)) {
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
