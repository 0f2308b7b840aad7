#pragma once
// The content of the top bar's area, run once per GUI pass: publishes the theme and the frequency
// decimals, decodes the editor's images on the first pass of each window (an image that cannot be
// decoded is logged and left absent, so its users draw their fallback, and is tried again now and then),
// publishes the knob strips' texture and frame layout, then lays out the top bar.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "framework/editor/gui_context.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/images.hpp"

namespace qlr {

/// Copies the preference `freq_decimals` into the one process-wide count that the oscillator
/// frequency's value text reads (the host's parameter list and the editor's knobs alike).
void publish_freq_decimals(const files::Prefs& prefs);

void editor_root_frame(GuiContext& gui, GuiState& state, const ShellPanels& panels, const PanelContext& context,
                       ImRect region);

/// The pause before a window's image block (or brand block) runs again after `attempts` attempts
/// that left its key image absent: 1 s, then doubling, at most 30 s.
double image_retry_delay(std::uint32_t attempts);

/// The image and brand blocks together: decodes the knob strips, metal, frames, screws and brand images into
/// state, replacing what it held. The bytes come from `image_bytes`, or the compiled-in images when empty.
void load_editor_images(GuiContext& gui, GuiState& state, const ImageBytes& image_bytes = {});

}  // namespace qlr
