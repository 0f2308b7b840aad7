#include "gui/sound/osc_row_calls.hpp"

#include <imgui.h>

#include <cmath>
#include <numbers>

#include "gui/shell/frame_steps.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/modulation_overlay.hpp"

namespace qlr::sound {

// Until the oscillator controls are in, the wave helpers cover the basic shapes and the custom slots,
// and each row is a named placeholder that shows where the row goes; the follow lists apply their
// choice.

std::string drawer_wave_name(uint32_t kind, const QuilloraState& patch) {
  static constexpr std::array<std::string_view, 4> kBasic{"SINE", "SAW", "SQUARE", "TRIANGLE"};
  if (kind < kBasic.size()) return std::string(kBasic[kind]);
  if (kind >= 4 && kind <= 7) {
    if (const auto& name = patch.custom_wavetable_names[kind - 4]) return *name;
    return "CUSTOM " + std::to_string(kind - 3);
  }
  return "NOISE";
}

float drawer_wave_value(uint32_t kind, const QuilloraState& patch, size_t frame, float phase) {
  const float x = phase - std::floor(phase);
  switch (kind) {
    case 0:
      return std::sin(2.0f * std::numbers::pi_v<float> * x);
    case 1:
      return 2.0f * x - 1.0f;
    case 2:
      return x < 0.5f ? 1.0f : -1.0f;
    case 3:
      return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
    case 4:
    case 5:
    case 6:
    case 7: {
      const auto& samples = patch.custom_wavetables[kind - 4];
      if (!samples || samples->empty()) return 0.0f;
      const size_t frames = std::max<size_t>(samples->size() / 2048, 1);
      const size_t len = frames > 1 ? 2048 : samples->size();
      const size_t f = std::min(frame, frames - 1);
      const size_t i = std::min(static_cast<size_t>(x * static_cast<float>(len)), len - 1);
      return (*samples)[f * len + i];
    }
    default: {
      // A fixed pseudo-random line for noise.
      uint32_t h = static_cast<uint32_t>(x * 96.0f) * 2654435761u;
      return static_cast<float>(h >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
  }
}

LivePosition drawer_live_position(const GuiState& state, uint64_t osc) {
  return {false, state.working_osc[osc].wt_pos};
}

std::optional<uint64_t> drawer_custom_slot(GuiState& state, uint64_t, bool) {
  const SlotChoice choice = first_free_custom_slot(state, std::nullopt);
  if (choice.kind == SlotChoice::Kind::NoSlot) return std::nullopt;
  return choice.slot;
}

namespace rows {
namespace {
void placeholder(GuiContext& gui, std::string_view name) {
  label(gui, name, 8.0f, linear_multiply(palette_colour(14), 0.6f));
}
}  // namespace

void wave_row(GuiContext& gui, const DrawerContext&) { placeholder(gui, "WAVE"); }
void morph_row(GuiContext& gui, const DrawerContext&) { placeholder(gui, "MORPH"); }
void gain_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "GAIN"); }
void pan_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "PAN"); }
void phase_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "PHASE"); }
void phase_target_chips(GuiContext& gui, const DrawerContext&) { placeholder(gui, "L / R / L+R"); }
void delay_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "DELAY"); }
void delay_left_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "DEL L"); }
void delay_right_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "DEL R"); }
void delay_link_toggle(GuiContext& gui, const DrawerContext&) { placeholder(gui, "L/R"); }
void matrix_depth_caption(GuiContext&, const DrawerContext&) {}
void freq_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "FREQ"); }
void freq_readout(GuiContext& gui, const DrawerContext&) { placeholder(gui, "FREQ"); }
void octave_cell(GuiContext& gui, const DrawerContext&) { placeholder(gui, "OCTAVE"); }
void fine_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "FINE"); }
void offset_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "OFFSET"); }
void unison_voices_field(GuiContext& gui, const DrawerContext&, ImVec2) { placeholder(gui, "VOICES"); }
void unison_detune_field(GuiContext& gui, const DrawerContext&, ImVec2) { placeholder(gui, "DETUNE"); }
void unison_spread_field(GuiContext& gui, const DrawerContext&, ImVec2) { placeholder(gui, "SPREAD"); }

void follow_target_options(GuiContext& gui, const DrawerContext& c) {
  const int32_t current = c.osc_config().follow.target;
  auto entry = [&](const std::string& text, int32_t target) {
    push_font(gui, kProportional, 9.5f);
    const bool chosen = ImGui::Selectable(text.c_str(), current == target);
    ImGui::PopFont();
    report_item(gui, "follow_target:" + text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (chosen) c.apply(engine::QuickChange::of_int(engine::QuickKind::kFollowTarget, target));
  };
  entry("None", -1);
  for (int32_t o = 0; o < 4; ++o) {
    if (static_cast<uint64_t>(o) != c.osc) entry("OSC " + std::to_string(o + 1), o);
  }
}

void follow_mode_options(GuiContext& gui, const DrawerContext& c) {
  const FollowMode current = c.osc_config().follow.mode;
  for (const auto& [text, mode] : {std::pair{"Ratio", FollowMode::kRatio}, std::pair{"Math", FollowMode::kMath},
                                   std::pair{"Bwe", FollowMode::kBwe}}) {
    push_font(gui, kProportional, 9.5f);
    const bool chosen = ImGui::Selectable(text, current == mode);
    ImGui::PopFont();
    report_item(gui, std::string("follow_mode:") + text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (chosen) c.apply(engine::QuickChange::of_small(engine::QuickKind::kFollowMode, static_cast<uint8_t>(mode)));
  }
}

void orrery_block(GuiContext&, const DrawerContext&) {}
void math_value_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "VALUE"); }
void beat_hz_knob(GuiContext& gui, const DrawerContext&) { placeholder(gui, "BEAT HZ"); }
void fm_am_source_rows(GuiContext& gui, const DrawerContext&, bool) { placeholder(gui, "FM / AM amounts"); }

void modulation_target(GuiContext& gui, const DrawerContext& c, const Response& control, uint32_t destination) {
  modulation_overlay(gui, control, destination, 0.5f, ModOverlayState{&c.state, &c.messages});
}
}  // namespace rows

}  // namespace qlr::sound
