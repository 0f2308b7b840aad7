/*
 * Lays out the modulation section: two rows of page tabs, the performance and controller chips,
 * and below them a scrolling area with the chosen page. Pages 0 to 2 are LFOs and pages 3 to 6 are
 * envelopes, each followed by its list of connections. Live positions are read from the engine's
 * shared atomics, and a page asks for new frames only while such a value moves, so an idle editor
 * does not keep redrawing for them.
 */
#include "gui/modfx/mod_page_body.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <string>

#include "engine/engine_shared.hpp"
#include "gui/modfx/mod_env_page.hpp"
#include "gui/modfx/mod_lfo_page.hpp"
#include "gui/modfx/mod_sources.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_connections.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"
#include "params/synth_params.hpp"

namespace qlr {

namespace {

// The positions are only drawn and no other data is published through them, so no ordering is
// needed.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Without an engine the result is -1, which request_stage_frames takes as nothing moving.
float env_position(const PanelContext& context, std::size_t env) {
  if (!context.engine_shared) return -1.0f;
  return context.engine_shared->env_positions[env].load(kRelaxed);
}

float lfo_phase(const PanelContext& context, std::size_t lfo) {
  if (!context.engine_shared) return 0.0f;
  return context.engine_shared->lfo_positions[lfo].load(kRelaxed);
}

/// While a live element moves, the page asks for frames; a held sustain only needs an occasional look.
void request_stage_frames(GuiContext& gui, float position) {
  // Written as a negated comparison so that NaN leaves here as well as negative positions.
  if (!(position >= 0.0f)) return;
  // Positions from 2 up to 3 are the held sustain: 2.4 asks for a look in 0.1 seconds, while 1.4
  // or 3.2 asks for the next frame.
  if (position >= 2.0f && position < 3.0f) {
    gui.request_repaint_after(0.1);
  } else {
    gui.request_repaint();
  }
}

}  // namespace

// Remembers the last pair under key and asks for a frame when it differs, so requests stop once
// two calls see equal values. The first call has nothing stored and also asks. Each use needs its
// own key, or two users would keep overwriting each other.
void request_frames_while_changing(GuiContext& gui, const std::string& key, float a, float b) {
  const std::pair<float, float> now{a, b};
  const std::optional<std::pair<float, float>> last = gui.get_temp<std::pair<float, float>>(key);
  if (last && *last == now) return;
  gui.insert_temp(key, now);
  gui.request_repaint();
}

void page_power_pill(GuiContext& gui, bool on, Rgba8 colour, framework::ParamGestures& gestures,
                     framework::BoolParam& param) {
  const Response r = hint_label(gui, on ? "ON" : "OFF", on, colour);
  report_item(gui, "page_power", r.rect);
  if (r.clicked) gestures.set_in_one_gesture(param, on ? 0.0f : 1.0f);
  if (!on) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label(gui, "off \u2014 its connections remain, muted", 8.5f, palette_colour(14));
  }
}

void mod_page_body(GuiContext& gui, GuiState& state, const PanelContext& context) {
  // An out-of-range page is reset and nothing is drawn in this frame; the next one shows LFO 1.
  if (state.mod_page > 6) {
    state.mod_page = 0;
    return;
  }
  SynthParams* params = context.params;
  if (!params || !context.gestures) return;
  framework::ParamGestures& gestures = *context.gestures;
  const std::uint8_t page = state.mod_page;
  const std::uint8_t source = page_source(page);
  const Rgba8 colour = mod_source_colour(source);
  if (page <= 2) {
    section_caption(gui, "LFO " + std::to_string(page + 1), colour);
    LfoParams& lfo = params->lfos[page];
    const bool on = lfo.on.unmodulated_value();
    add_space(2);
    page_power_pill(gui, on, colour, gestures, lfo.on);
    add_space(3);
    const float phase = lfo_phase(context, page);
    // The live dot follows the phase: frames while it moves.
    request_frames_while_changing(gui, "lfo_live" + std::to_string(page), phase, live_source_value(state, source));
    lfo_panel(gui, page, on, state, gestures, *params, context.params_share, context.messages, colour, phase,
              live_source_value(state, source), source);
  } else {
    // Three numberings meet here: page 4 is env 1 for the engine positions, mod_envs[0] for the
    // parameters, and "ENV 2" in the caption.
    const std::size_t env = page - 3;
    section_caption(gui, page == 3 ? "ENV 1 \u00b7 AMPLITUDE" : "ENV " + std::to_string(page - 2), colour);
    add_space(3);
    // The first envelope has no switch on this page, so it stays enabled.
    bool on = true;
    EnvParamRefs refs{};
    if (page == 3) {
      AmpEnvParams& e = params->env1;
      // This must keep the order of EnvParamRefs. The two envelope types differ, so the list is
      // written out for each.
      refs = {&e.attack, &e.decay, &e.sustain, &e.release, &e.curve_a, &e.curve_d, &e.curve_r};
    } else {
      ModEnvParams& e = params->mod_envs[page - 4];
      on = e.on.unmodulated_value();
      page_power_pill(gui, on, colour, gestures, e.on);
      add_space(3);
      refs = {&e.attack, &e.decay, &e.sustain, &e.release, &e.curve_a, &e.curve_d, &e.curve_r};
    }
    const float position = env_position(context, env);
    request_stage_frames(gui, position);
    env_panel(gui, static_cast<std::uint8_t>(env), on, refs, gestures, colour, position, source);
  }
  add_space(6);
  section_caption(gui, "CONNECTIONS", colour);
  add_space(2);
  source_connections_list(gui, state, context.messages, source);
}

// Messages still unsent are retried first, on each frame in which the section is drawn.
void mod_codex_page(GuiContext& gui, GuiState& state, const PanelContext& context) {
  resend_unsent_mod_messages(state, context.messages);
  std::array<float, 7> live{};
  for (std::size_t i = 0; i < live.size(); ++i) live[i] = state.engine_telemetry[i];
  // The tabs' level lines follow the live values: frames while they move.
  float sum_a = 0, sum_b = 0;
  for (std::size_t i = 0; i < live.size(); ++i) {
    // Weighting by position catches levels that trade places: 0.2 and 0.5 give 1.2, swapped they
    // give 0.9, while the plain sum of magnitudes stays 0.7.
    sum_a += live[i] * static_cast<float>(i + 1);
    sum_b += std::fabs(live[i]);
  }
  request_frames_while_changing(gui, "mod_tab_levels", sum_a, sum_b);
  add_space(4);
  mod_page_tab_row(gui, state, live, context.messages, kLfoPageTabs);
  add_space(3);
  mod_page_tab_row(gui, state, live, context.messages, kEnvPageTabs);
  add_space(4);
  performance_chips_row(gui, state, context.messages);
  add_space(3);
  controller_chips_row(gui, state);
  add_space(6);
  separator_line(gui);
  add_space(6);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
  // EndChild must follow even when BeginChild returns false, so only the body depends on the
  // result.
  if (ImGui::BeginChild("mod_page_scroll", ImVec2(0, 0), false)) mod_page_body(gui, state, context);
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace qlr
