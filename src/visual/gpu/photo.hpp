#pragma once
// Pictures of the live simulation at a larger size.
//
// capture_sim_state copies what lives only on the GPU (the three liquid planes, the two pattern
// planes, the caustic history, the sand grains) into memory together with the slot's simulation
// bookkeeping. render_photo builds a renderer of its own at the photo size in the given slot, loads a
// capture into it (so the photo shows exactly the grains and the surface that were on screen, frozen),
// draws a few frames and returns the last image; afterwards the slot is as it was, except for what the
// frame guard records about time and failures.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "visual/gpu/renderer_slot.hpp"

namespace qlr::visual {

/// The simulation bookkeeping of a slot: every value a photo puts aside and a capture carries.
struct SlotSimState {
  std::optional<float> prev_field_time;
  std::optional<std::pair<float, float>> prev_rotation;
  std::uint32_t frame_index = 0;
  std::uint32_t liquid_step_index = 0;
  float liquid_fade_time = 0.0f;
  float liquid_step_acc = 0.0f;
  float sh_step_acc = 0.0f;
  float sim_time = 0.0f;
  float sand_fraction = 0.6f;
  std::uint32_t prev_substance = SLOT_NONE;
  std::uint32_t prev_shape = SLOT_NONE;
  float sh_arg_smoothed = 0.0f;
  std::uint32_t liquid_prev_shape = SLOT_NONE;
  std::uint32_t liquid_prev_pattern = SLOT_NONE;
  bool sand_seeded = false;
  bool trail_valid = false;

  bool operator==(const SlotSimState&) const = default;
};

/// The slot's bookkeeping, and putting it back. [slot owner]
SlotSimState sim_state_of(const GpuRendererSlot& slot);
void set_sim_state(GpuRendererSlot& slot, const SlotSimState& state);

/// Bytes of the captured planes and buffers.
inline constexpr std::size_t LIQUID_PLANE_BYTES = std::size_t{SIM_SIDE} * SIM_SIDE * 8;
inline constexpr std::size_t PATTERN_PLANE_BYTES = std::size_t{PATTERN_SIDE} * PATTERN_SIDE * 4;
inline constexpr std::size_t CAUSTIC_HISTORY_BYTES = 3 * std::size_t{SIM_SIDE} * SIM_SIDE * 4;
inline constexpr std::size_t PARTICLES_BYTES = std::size_t{SAND_GRAINS} * PARTICLE_BYTES;

/// The live simulation as read back from the GPU.
struct SimCapture {
  std::array<std::vector<std::uint8_t>, 3> liquid;      ///< "Liquid tex" 0..2, 4096 bytes a row
  std::array<std::vector<std::uint8_t>, 2> sh_pattern;  ///< "SH pattern tex" 0..1, 1024 bytes a row
  std::vector<std::uint8_t> caustic_history;
  std::vector<std::uint8_t> particles;
  SlotSimState state;
};

/// Reads the simulation back, waiting for the GPU; none without a renderer, or with "Sim capture: GPU
/// readback failed" / "Sim capture: <c>/7 readbacks completed" on standard error. The slot is read,
/// not changed. [slot owner; blocks until the copies are done]
std::optional<SimCapture> capture_sim_state(GpuRendererSlot& slot);

/// A photo of side max(size, 64) in `slot`: a renderer of its own (the slot's factory), the capture
/// loaded and frozen when given, max(frames, 1) frames drawn with the given inputs, the last image
/// returned (rows padded as every read-back). None when the slot is down or the renderer fails.
/// [slot owner]
std::optional<ReadbackPixels> render_photo(GpuRendererSlot& slot, std::uint32_t size, std::uint32_t frames,
                                           const std::optional<SimCapture>& capture, const ScopePoints& points,
                                           const ViewProjection& view_proj, bool scope_view,
                                           std::uint32_t point_count, const FieldUniforms& field,
                                           const VisualSettings& look);

}  // namespace qlr::visual
