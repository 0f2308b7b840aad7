#pragma once
// A pending SNAPSHOT in a frame whose live render gave a picture: up to 512 the live frame is saved as
// it is; above, a photo of the photo size is rendered from copies of this frame's inputs and the live
// simulation state (capture/snapshot.hpp does the rendering and saving on threads of their own).

#include <cstdint>
#include <vector>

#include "state/visual_settings.hpp"
#include "visual/core/field_record.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::capture_ui {

/// The live frame's picture and render inputs, as the canvas handed them to its renderer.
struct LiveFrame {
  const std::vector<std::uint8_t>& pixels;  ///< the packed 512 × 512 RGBA picture of this frame
  const visual::ScopePoints& history;
  const visual::ViewProjection& view_projection;
  const visual::FieldUniforms& uniforms;
  const VisualSettings& look;
  bool lissajous = false;
  std::uint32_t trace_length = 0;
};

/// Hands the frame to the saver, or starts a photo of `photo_size`; outside the Lissajous view the live
/// simulation state is read back from `live_slot` first (none: the photo grows its own). A picture
/// shorter than 512 × 512 × 4 bytes is dropped. [main-thread, holding the live slot]
void take_snapshot(const LiveFrame& frame, std::uint32_t photo_size, visual::GpuRendererSlot* live_slot);

}  // namespace qlr::capture_ui
