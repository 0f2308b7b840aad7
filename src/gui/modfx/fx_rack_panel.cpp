/*
 * Draws the rack section by section from on and active flags that the caller passes in, so that a
 * section's header and body agree on them even when a click changes a parameter midway. For each
 * section the summary is built first, the header then decides whether the body is drawn, and the
 * switch click and the changed drawer bits are written back last. Parameters change through the
 * gestures object, the open sections through the preferences.
 */
#include "gui/modfx/fx_rack_panel.hpp"

#include "files/prefs.hpp"
#include "gui/modfx/fx_section_header.hpp"
#include "gui/modfx/fx_sections.hpp"
#include "gui/modfx/fx_summaries.hpp"
#include "gui/modfx/fx_top_row.hpp"
#include "params/synth_params.hpp"

namespace qlr {

FxSwitches fx_switches_from(bool bypass, const std::array<bool, kFxSectionCount>& on) {
  FxSwitches s;
  s.bypass = bypass;
  s.on = on;
  for (size_t i = 0; i < kFxSectionCount; ++i) {
    // With bypass set and all six switches on, only entry 0, VIVA, stays active.
    s.active[i] = on[i] && (i == static_cast<size_t>(FxSection::Viva) || !bypass);
  }
  return s;
}

FxSwitches read_fx_switches(const SynthParams& p) {
  // The list must follow the order of FxSection, because the flags are indexed by it.
  return fx_switches_from(p.fx_bypass.value(), {p.viva_on.value(), p.filter_on.value(), p.tone_on.value(),
                                                p.chorus_on.value(), p.delay_on.value(), p.reverb_on.value()});
}

std::string fx_section_summary(FxSection section, const SynthParams& p, const FxSwitches& switches) {
  switch (section) {
    case FxSection::Viva: return viva_summary(p.viva_amount.value(), p.viva_drift.value());
    case FxSection::Filter:
      return filter_summary(static_cast<int64_t>(p.filter_kind.index()), p.filter_cutoff.value(),
                            switches.active[static_cast<size_t>(FxSection::Filter)]);
    case FxSection::Tone: return tone_summary(p.tone.value());
    case FxSection::Chorus: return chorus_summary(p.chorus_rate.value(), p.chorus_mix.value());
    case FxSection::Delay:
      return delay_summary(p.delay_sync.value(), p.delay_den.value(), p.delay_time.value(), p.delay_feedback.value(),
                           p.delay_mix.value());
    case FxSection::Reverb: return reverb_summary(p.reverb_size.value(), p.reverb_mix.value());
  }
  // Reached only for a value outside the enum; the header draws no text for an empty summary.
  return {};
}

namespace {

framework::BoolParam& on_param(SynthParams& p, FxSection section) {
  switch (section) {
    case FxSection::Viva: return p.viva_on;
    case FxSection::Filter: return p.filter_on;
    case FxSection::Tone: return p.tone_on;
    case FxSection::Chorus: return p.chorus_on;
    case FxSection::Delay: return p.delay_on;
    case FxSection::Reverb: break;
  }
  // REVERB breaks out of the switch to here, so that every path returns a reference.
  return p.reverb_on;
}

}  // namespace

void fx_rack_panel(GuiContext& gui, const FxRackInputs& in) {
  SynthParams& p = *in.params;
  GuiState& state = *in.state;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
  fx_space(4);
  // Read before the loop, so a click on SYNC inside the delay body swaps the division and time
  // rows only on the next frame.
  const bool synced = p.delay_sync.value();
  const FxBodyInputs body{&p, in.gestures, ModOverlayState{&state, in.messages}};
  for (size_t i = 0; i < kFxSectionCount; ++i) {
    const FxSection section = static_cast<FxSection>(i);
    const FxSectionInfo& info = kFxSections[i];
    const bool on = in.switches.on[i];
    const bool active = in.switches.active[i];
    const std::string summary = fx_section_summary(section, p, in.switches);
    // The drawer bit as ID scope keeps widgets with the same caption apart, such as the MIX knobs
    // of chorus, delay and reverb.
    ImGui::PushID(static_cast<int>(info.bit));
    const FxHeaderResult header = fx_section_header(gui, state, section, on, summary);
    if (header.open.open) {
      fx_body_begin();
      switch (section) {
        case FxSection::Viva: viva_section_body(gui, on, body); break;
        case FxSection::Filter: filter_section_body(gui, on, active, body); break;
        case FxSection::Tone:
          tone_section_body(gui, on, body);
          break;
        case FxSection::Chorus: chorus_section_body(gui, on, active, body); break;
        case FxSection::Delay: delay_section_body(gui, on, active, synced, body); break;
        case FxSection::Reverb: reverb_section_body(gui, on, active, body); break;
      }
      fx_body_end();
    }
    ImGui::PopID();
    // After the body, so that it still showed the value read at the frame's start.
    if (header.switch_clicked) fx_toggle(*in.gestures, on_param(p, section), on);
    if (header.open.save) {
      // Stored at once, because the next header starts from this value and would otherwise drop
      // the change when it stores its own.
      state.prefs.drawers_open = header.open.drawers_open;
      save_editor_prefs(state);
    }
  }
  fx_space(8);
  // fx_space only moves the cursor; the empty item makes the window count those last 8 points in
  // its content height.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace qlr
