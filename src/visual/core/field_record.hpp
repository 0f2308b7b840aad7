#pragma once
// The records the CPU side of the visual engine passes around.
//
// FieldUniforms is the per-frame field record: built on the GUI thread from the engine's partials,
// eased between frames, uploaded as one uniform block and stored byte for byte in a take's timeline,
// so its layout is a stored format as well as a GPU interface. FieldMedium and FieldLook are its two
// inputs, filled by the visual core panel every frame. The mode list collects the mode descriptors of
// one synthesis with its merge rule.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlr::visual {

using Vec4 = std::array<float, 4>;

/// Number of descriptor slots in each mode array of the record.
inline constexpr std::size_t FIELD_MODE_SLOTS = 128;
/// In the liquid world slots 124..127 carry the lab settings; modes stay below this index.
inline constexpr std::size_t LIQUID_LAB_SLOT = 124;

/// Boundary shape codes; any code above 3 is the equilateral triangle.
enum ShapeCode : std::uint32_t { SHAPE_CIRCLE = 0, SHAPE_SQUARE = 1, SHAPE_RECTANGLE = 2, SHAPE_HEXAGON = 3 };

constexpr bool is_triangle(std::uint32_t shape) noexcept { return shape > SHAPE_HEXAGON; }
constexpr bool is_box(std::uint32_t shape) noexcept {
  return shape == SHAPE_SQUARE || shape == SHAPE_RECTANGLE;
}

/// Bits of `sh_flags`, held as a whole number in a float.
inline constexpr std::uint32_t SH_FLAG_FIGURA = 1u << 0;
inline constexpr std::uint32_t SH_FLAG_LEGACY = 1u << 1;
inline constexpr std::uint32_t SH_FLAGS_PATTERN_SHIFT = 2;  ///< three bits, pattern 0..5
inline constexpr std::uint32_t SH_FLAGS_OPTICS_SHIFT = 5;   ///< two bits, optics 0..2
inline constexpr std::uint32_t SH_FLAGS_QUALITY_SHIFT = 7;  ///< two bits, quality 0..2
inline constexpr std::uint32_t SH_FLAGS_INTENT_SHIFT = 9;   ///< intent 0..2 and up

/// The per-frame field record: 4304 bytes of little-endian 32-bit words, no padding.
struct FieldUniforms {
  std::uint32_t shape = 0;      ///< vessel shape in the liquid world, plate shape otherwise
  std::uint32_t num_modes = 0;  ///< valid entries of mode_a / mode_b, 0..128
  std::uint32_t substance = 0;  ///< 0 solid plate with sand, 1 liquid
  std::uint32_t frame = 0;
  float time = 0.0f;
  float aspect_y = 0.0f;
  float excitation = 0.0f;
  float grain_jitter = 0.0f;
  float wave_speed2 = 0.0f;
  float damping = 0.0f;
  float drive_gain = 0.0f;
  float material = 0.0f;
  float rot_cos = 0.0f;
  float rot_sin = 0.0f;
  float rot_fit = 0.0f;
  float bench_pulse = 0.0f;
  float rot_delta_cos = 0.0f;
  float rot_delta_sin = 0.0f;
  float sh_breath = 0.0f;
  float micro_detail = 0.0f;
  float excite_x = 0.0f;
  float excite_y = 0.0f;
  float excite_focus = 0.0f;
  float excite_sigma = 0.0f;
  float sh_eps = 0.0f;
  float sh_q = 0.0f;
  float sh_g2 = 0.0f;
  float sh_arg = 0.0f;
  float sh_noise = 0.0f;
  float sh_dt = 0.0f;
  float sh_omega = 0.0f;
  float sh_amp = 0.0f;
  float sh_flags = 0.0f;
  float sh_res0 = 0.0f;
  float sh_res1 = 0.0f;
  float sh_res2 = 0.0f;
  Vec4 sand_tint{};   ///< sand rgb, key-light x
  Vec4 fluid_tint{};  ///< fluid rgb, key-light y
  Vec4 fx{};          ///< caustics, exposure, plate brightness, ring-down time (sand) or photo look (liquid)
  Vec4 light_tint{};  ///< liquid key-light rgb, specular gain
  std::array<Vec4, FIELD_MODE_SLOTS> mode_a{};  ///< (p0, p1, weight, omega_vis)
  std::array<Vec4, FIELD_MODE_SLOTS> mode_b{};  ///< (family, phase, b.z, b.w)
};

static_assert(std::endian::native == std::endian::little, "the field record is stored little-endian");
static_assert(sizeof(FieldUniforms) == 4304);
static_assert(offsetof(FieldUniforms, time) == 16);
static_assert(offsetof(FieldUniforms, sh_eps) == 96);
static_assert(offsetof(FieldUniforms, sh_flags) == 128);
static_assert(offsetof(FieldUniforms, sh_res2) == 140);
static_assert(offsetof(FieldUniforms, sand_tint) == 144);
static_assert(offsetof(FieldUniforms, light_tint) == 192);
static_assert(offsetof(FieldUniforms, mode_a) == 208);
static_assert(offsetof(FieldUniforms, mode_b) == 2256);

/// The vibrating medium, filled by the visual core panel every frame.
struct FieldMedium {
  float plate_size = 0.0f;       ///< side of the square, long side of the rectangle, diameter otherwise (m)
  float plate_density = 0.0f;    ///< kg/m³
  float plate_thickness = 0.0f;  ///< m
  float tension = 0.0f;          ///< membrane tension, N/m
  float youngs_modulus = 0.0f;   ///< Pa
  float liquid_density = 0.0f;   ///< kg/m³
  float viscosity = 0.0f;        ///< dynamic viscosity, Pa·s
  float surface_tension = 0.0f;  ///< N/m
  float refractive_index = 0.0f;
  float liquid_depth = 0.0f;  ///< m
  float rotation = 0.0f;      ///< bench rotation, degrees
  float excite_x = 0.0f;      ///< exciter point, -1..1
  float excite_y = 0.0f;
  float excite_focus = 0.0f;  ///< 0 diffuse .. 1 point
  std::uint8_t plate_shape = 0;
  std::uint8_t vessel_shape = 0;
  std::uint8_t liquid = 0;      ///< the liquid world is shown
  std::uint8_t suspension = 0;  ///< the liquid is a thickening suspension
  std::uint8_t figura = 0;      ///< plane-wave liquid engine instead of the emergent Faraday pattern
  std::uint8_t free_edge = 0;   ///< square and circular plates have free edges
};

/// The look read by the field synthesis.
struct FieldLook {
  float key_light_x = 0.0f;
  float key_light_y = 0.0f;
  std::array<float, 3> sand_color{};
  std::array<float, 3> fluid_color{};
  float caustics = 0.0f;
  float exposure = 0.0f;
  float plate_brightness = 0.0f;
  std::array<float, 3> light_color{};
  float specular_gain = 0.0f;
  float micro_detail = 0.0f;
  std::uint8_t photo_look = 0;
  std::uint8_t morph = 0;
};

/// One partial of the sound: frequency in Hz and amplitude 0..1.
struct Partial {
  float frequency = 0.0f;
  float amplitude = 0.0f;
};

/// One mode descriptor: the mode_a and mode_b quadruples of a record slot.
struct ModeDescriptor {
  float p0 = 0.0f;
  float p1 = 0.0f;
  float weight = 0.0f;
  float omega_vis = 0.0f;
  float family = 0.0f;
  float phase = 0.0f;
  float bz = 0.0f;
  float bw = 0.0f;
};

/// The growing mode list of one synthesis. Every descriptor goes in through add(), which merges it
/// into an earlier entry of the same family whose p0, p1, phase, b.z and b.w each lie within 1e-4.
class ModeList {
 public:
  ModeList() { entries_.reserve(192); }

  /// Merges or appends; a merged entry keeps the omega_vis of its first contributor.
  void add(const ModeDescriptor& d);
  void clear() noexcept;
  void reserve(std::size_t n) { entries_.reserve(n); }
  const std::vector<ModeDescriptor>& entries() const noexcept { return entries_; }
  std::vector<ModeDescriptor>& entries() noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::vector<ModeDescriptor> entries_;
};

}  // namespace qlr::visual
