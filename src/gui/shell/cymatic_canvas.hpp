#pragma once
// The canvas in the centre panel until the visual core panel takes it over: each frame the engine's
// partials and the medium parameters become the field record (synthesised, then eased on the plate,
// or packed with the liquid-lab settings in the vessel), the GPU renderer draws one frame through the
// plug-in object's renderer slot, and the newest image is shown as the texture "cymatic_view". With
// QLR2_VIEW=liss the scope world is drawn instead: the engine's newest history snapshot through the
// reset view's camera. A renderer that is down leaves the last image; the panel asks for repaints so that
// the renderer's retries run.

#include <memory>

#include "gui/shell/central_layout.hpp"

namespace qlr {

namespace visual {
struct SharedRendererSlot;
}

/// The centre panel's contents drawing the canvas through `slot`.
std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)> cymatic_canvas_hook(
    std::shared_ptr<visual::SharedRendererSlot> slot);

}  // namespace qlr
