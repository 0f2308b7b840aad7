#pragma once
// The EXPORT page of the options window: photo size, video size, frame rate and quality, whether takes
// keep their bounce data, the takes list with a BOUNCE and a delete control on each row, and the
// program's folders. Every change of a setting is saved to the preferences at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/capture/takes_list.hpp"
#include "gui/state/gui_state.hpp"
#include "visual/gpu/gpu_device.hpp"

namespace qlr::capture_ui {

/// What the page keeps in the editor state between frames.
struct CaptureOptionsState {
  std::unique_ptr<TakesLister> takes_lister;  ///< made at the page's first draw
  TakeRows takes_shown;                       ///< the list the page drew last (none before a scan ended)
  std::optional<PendingTakeDelete> pending_take_delete;
};

/// The page's state in `state`, made on first use. [main-thread]
CaptureOptionsState& capture_options_state(GuiState& state);

/// A capture size chip ("2048"), selected in palette slot 4's fill; a size beyond the GPU's limit is
/// drawn dimmed and reports no click. [main-thread]
Response capture_size_chip(GuiContext& gui, bool allowed, std::uint32_t size, bool selected);

/// Draws the page; `gpu` is the renderer's published facts (none before a renderer was built).
/// [main-thread]
void capture_options_section(GuiContext& gui, GuiState& state, const std::optional<visual::GpuInfo>& gpu);

}  // namespace qlr::capture_ui
