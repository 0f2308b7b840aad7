#pragma once
// META gems: in META editing, a control whose setting on the selected key differs from QUICK carries a
// small purple gem in its top-right corner, with a one-item menu that resets the setting to QUICK.
// meta_gem sits on one control, meta_group_gem on a group of controls sharing one setting group.
// [main-thread]

#include <cstdint>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/meta_overrides.hpp"

namespace qlr {

/// The gem's centre for a control's rectangle: 4 points left of its right edge and 4 below its top.
ImVec2 gem_centre(const ImRect& control);
/// The gem's sensitive square (6.5 points each way from the centre).
ImRect gem_square(const ImRect& control);

/// The gem of one control, called right after the control was added with its response. A click on the
/// gem, or an Alt-click on the control, toggles the reset menu.
void meta_gem(GuiContext& gui, const Response& control, uint64_t osc, OverrideField field, GuiState& state,
              core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode);

/// The gem of a group of controls laid out in rect; Alt-click on the group also toggles the menu.
void meta_group_gem(GuiContext& gui, const ImRect& group, std::string_view id, uint64_t osc, OverrideField field,
                    GuiState& state, core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode);

/// The reset menu's body: "META OVERRIDE" and the "↺  Reset to default" button, which resets the group.
void meta_reset_menu_body(GuiContext& gui, float width, GuiState& state, uint64_t osc, OverrideField field,
                          core::EngineMessageSender& messages);

}  // namespace qlr
