#pragma once
// The visual core's per-frame rules without any toolkit or GPU: the visual modulation sums, the
// medium of the frame, the modulated look, the camera matrix, the trail length and the repack of the
// renderer's padded rows into a tight image. The panel calls these once per frame; tests call them
// with hand-made inputs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "state/mod_routing.hpp"
#include "state/visual_settings.hpp"
#include "visual/core/field_record.hpp"

namespace qlr::canvas {

/// Side of the live picture.
inline constexpr std::uint32_t LIVE_SIDE = 512;
/// Number of modulation sources whose values the engine publishes (ids 1..13).
inline constexpr std::size_t SOURCE_COUNT = 13;

/// The visual destinations of the modulation matrix.
enum VisualDest : std::uint16_t {
  kDestTension = 52,
  kDestViscosity = 53,
  kDestDepth = 54,
  kDestSize = 55,
  kDestExposure = 61,
  kDestCaustics = 62,
  kDestSpecular = 63,
  kDestPlateBrightness = 64,
  kDestLightX = 65,
  kDestLightY = 66,
  kDestThickness = 67,
  kDestGlow = 68,
  kDestPersistence = 69,
  kDestRotation = 70,
  kDestExciteX = 71,
  kDestExciteY = 72,
  kDestFocus = 73,
  kDestElasticity = 74,
};

/// Σ of one destination: depth × source value over enabled routes with a source 1..13 and that
/// destination. `sources[k]` is the value of source k + 1.
float mod_sum(std::span<const ModRouting> routes, std::span<const float, SOURCE_COUNT> sources,
              std::uint16_t dest) noexcept;

/// Every visual destination's Σ of a frame, indexed by destination id (52..74).
struct VisualSums {
  std::array<float, 75> by_dest{};
  float operator[](std::uint16_t dest) const noexcept { return dest < by_dest.size() ? by_dest[dest] : 0.0f; }
  /// A medium multiplier differs from 1 or a plate offset from 0: the picture moves on its own.
  bool medium_moves() const noexcept;
  /// Any of the look destinations (61..69) is not 0.
  bool look_moves() const noexcept;
};
VisualSums visual_sums(std::span<const ModRouting> routes, std::span<const float, SOURCE_COUNT> sources) noexcept;

/// The medium parameters as the parameter set holds them (plain values, the parameters' own units).
struct MediumParams {
  float size_cm = 30.0f;  ///< "size-scale" for sand, "size-liquid" for liquid
  float membrane_density = 7850.0f;
  float membrane_thickness_mm = 1.0f;
  float membrane_tension = 1000.0f;
  float membrane_elasticity_gpa = 200.0f;
  float liquid_density_gcm3 = 1.0f;
  float liquid_viscosity_mpas = 1.0f;
  float liquid_surface_tension_mnm = 72.0f;
  float refraction_index = 1.33f;
  float liquid_depth_mm = 5.0f;
  float rotation_deg = 0.0f;
  float excite_x = 0.0f, excite_y = 0.0f, excite_focus = 0.0f;
  std::uint32_t plate_shape = 0, container_shape = 0;
  bool liquid = false;
  bool figura = false;        ///< the liquid engine in effect is FIGVRA
  bool excitator_rig = false;
  bool suspension = false;    ///< "liquid-rheology" is Suspension
  bool next_approach = true;  ///< the liquid lab's approach is "next"
};

/// The frame's medium from the parameters, the sums and the size maximum (cm) of `VisualSettings`.
visual::FieldMedium medium_of(const MediumParams& p, const VisualSums& sums, float max_size_cm) noexcept;

/// Rotation plus 180 Σ degrees, wrapped into 0 ≤ angle < 360.
float wrapped_rotation(float degrees, float sum) noexcept;

/// The look copy: `settings` with destinations 61..69 applied and their bounds enforced.
VisualSettings modulated_look(const VisualSettings& settings, const VisualSums& sums) noexcept;

/// One frame of the trail smoothing; the trail keeps its length with no audible partial.
float trail_step(float trail, std::span<const visual::Partial> partials, float sample_rate) noexcept;
/// The renderer's sample count: truncated toward zero, negative gives 0.
std::uint32_t trail_count(float trail) noexcept;

/// Copies the first side × 4 bytes of each of `side` rows (row k at k × pitch) into `out` (side² × 4
/// bytes). False when `rows` is too short for that many rows or the pitch is narrower than a row.
bool repack_rows(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t side,
                 std::vector<std::uint8_t>& out);

/// Level hold of the readout: max(|v|, hold × 0.92), or |v| when that cannot be compared.
float readout_hold(float hold, float sample) noexcept;

/// A running recording's clock: whole seconds as minutes (not padded), a colon and two-digit seconds
/// ("0:00", "1:05", "12:07"); a negative or NaN time reads 0:00.
std::string recording_clock_text(double elapsed_seconds);

/// The readout's lines: "Voices " and the count right-aligned in three characters; "L 0.53  R 0.10".
std::string readout_voices_line(std::uint64_t voices);
std::string readout_level_line(float left, float right);

}  // namespace qlr::canvas
