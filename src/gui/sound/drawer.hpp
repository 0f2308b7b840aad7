#pragma once
// The oscillator drawer of the side strip: the settings of the oscillator in `drawer_osc` as seven
// collapsible sections, each with a painted header (chevron, title, summary, and a yellow dot while
// the section holds values other than the factory default). Which sections are open is kept in the
// preference `drawers_open` and saved when it changes; sections named at start-up stay open.
// [main-thread]

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"
#include "params/synth_params.hpp"

namespace qlr::sound {

/// What every section body receives: the editor state, the drawer's oscillator, the engine ring, the
/// frame's switches, and for the rows that move host parameters the parameter set and host context.
struct DrawerContext {
  GuiState& state;
  std::uint64_t osc = 0;
  core::EngineMessageSender& messages;
  bool fixed_mode = false;
  bool meta_editing = false;
  SynthParams* params = nullptr;
  framework::ParamGestures* gestures = nullptr;
  std::shared_ptr<SynthParams> shared;

  const OscConfig& osc_config() const { return state.working_osc[osc]; }
  /// One edit of the drawer's oscillator through the editor's one edit path.
  void apply(const engine::QuickChange& change) const;
};

/// The header, open state and framed body of one section; true when the body was drawn.
bool drawer_section(GuiContext& gui, GuiState& state, std::string_view title, std::string_view summary,
                    bool non_default, DrawerFlags bit, const std::function<void()>& body);

/// The drawer for state.drawer_osc at the layout cursor.
void oscillator_drawer(GuiContext& gui, const DrawerContext& context);

/// The side strip's drawer column in region: a vertical scroll area holding the drawer.
void drawer_column(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region);

}  // namespace qlr::sound
