/*
 * Provides the chips and info dot that make up an effect's top row, plus the BYPASS chip. Each
 * chip is drawn from a state known before the click, and a click goes through fx_toggle, which
 * writes the opposite of that state as one host gesture.
 */
#include "gui/modfx/fx_top_row.hpp"

#include "gui/widgets/draw.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/text.hpp"
#include "params/synth_params.hpp"

namespace qlr {

namespace {
constexpr float kInfoDotSide = 18;
}

void fx_toggle(framework::ParamGestures& gestures, framework::BoolParam& param, bool was_on) {
  // The new value comes from the state the caller drew, not from a fresh read, so a click reverses
  // what the user saw.
  gestures.set_in_one_gesture(param, was_on ? 0.0f : 1.0f);
}

Response fx_effect_chip(GuiContext& gui, std::string_view text, framework::BoolParam& param, Rgba8 colour,
                        std::string_view tooltip, framework::ParamGestures& gestures) {
  const bool set = param.value();
  const Response r = hint_label(gui, text, set, colour);
  hover_text(r, tooltip);
  if (r.clicked) fx_toggle(gestures, param, set);
  return r;
}

// The text follows `on` and the light follows `lit`, so a chip can read ON while dark; a click
// reverses `on`, whatever the light shows.
void fx_on_off_chip(GuiContext& gui, bool on, bool lit, framework::BoolParam& on_param,
                    framework::ParamGestures& gestures) {
  // The parameter's address sets apart the chips of different sections, which carry the same
  // texts.
  ImGui::PushID(&on_param);
  const Response r = hint_label(gui, on ? "ON" : "OFF", lit, palette_colour(4));
  ImGui::PopID();
  if (r.clicked) fx_toggle(gestures, on_param, on);
}

void fx_row_info_dot(GuiContext& gui, std::string_view description) {
  ImGui::SameLine();
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // With the right edge at 300 the dot starts at 282; on a crowded row it starts at the cursor
  // instead of covering earlier controls.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - kInfoDotSide);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  report_item(gui, "info_dot", info_dot_button(gui, description).rect);
}

void bypass_chip(GuiContext& gui, bool bypass, SynthParams& params, framework::ParamGestures& gestures) {
  const Response r = hint_label(gui, "BYPASS", bypass, palette_colour(8));
  hover_text(r, kBypassTooltip);
  if (r.clicked) fx_toggle(gestures, params.fx_bypass, bypass);
}

}  // namespace qlr
