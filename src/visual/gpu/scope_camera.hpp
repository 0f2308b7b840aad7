#pragma once
// The camera of the scope world: the view state (yaw, pitch, roll, zoom) as one view-projection
// matrix for the tube and cone shaders.

#include "visual/gpu/renderer_slot.hpp"

namespace qlr::visual {

/// The orbit of the scope view; the reset view is all zero with zoom 1.
struct ScopeView {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  float zoom = 1.0f;
};

/// P · V · R with column vectors, stored column by column: R = R_y(yaw) · R_x(pitch) · R_z(roll); V
/// looks from (0, 0, 3 / zoom) at the origin with +Y up; P is a right-handed 45° perspective,
/// aspect 1, near 0.1, far 100, depth 0 to 1. [thread-safe]
ViewProjection scope_view_projection(const ScopeView& view) noexcept;

}  // namespace qlr::visual
