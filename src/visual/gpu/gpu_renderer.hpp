#pragma once
// The off-screen renderer of the canvas: one device and every object of the simulations for one
// square output side N. Every view ends in the N x N texture "Output", which each frame copies into
// one of three staging buffers for the read-back (renderer_slot.hpp). The renderer is created whole
// or not at all, is owned by one thread at a time and is released with its device; the objects never
// change after construction.

#include <array>
#include <cstdint>
#include <memory>

#include "common/result.hpp"
#include "visual/core/readback.hpp"
#include "visual/gpu/gpu_device.hpp"

namespace qlr::visual {

/// Bytes of the scope point buffer: 4096 points of three f32.
inline constexpr std::uint32_t LINE_POINT_BYTES = 4096 * 3 * 4;
/// Bytes of the tube and cone uniform records (mvp, colour, params).
inline constexpr std::uint32_t LINE_UNIFORM_BYTES = 96;
/// Bytes of the blur, composite and fade uniform records (one vec4).
inline constexpr std::uint32_t VEC4_UNIFORM_BYTES = 16;

/// Grains of the sand world.
inline constexpr std::uint32_t SAND_GRAINS = 400'000;
/// Bytes of one grain record (position and velocity, two f32 each).
inline constexpr std::uint32_t PARTICLE_BYTES = 16;
/// Side of the fixed simulation grids (modal field, physics density, liquid) and of the pattern grid.
inline constexpr std::uint32_t SIM_SIDE = 512;
inline constexpr std::uint32_t PATTERN_SIDE = 256;

/// The eight floats of a grain splat profile.
struct GrainUniforms {
  float grow = 1.0f;
  float soft = 0.0f;
  float round = 0.0f;
  float scale = 1.0f;
  float relief_fine = 0.0f;
  float glint_size = 0.4f;
  float _p0 = 0.0f;
  float _p1 = 0.0f;
};
static_assert(sizeof(GrainUniforms) == 32);

class GpuRenderer final : public ReadbackDevice {
 public:
  std::unique_ptr<GpuDevice> device;
  GpuInfo info;

  // Line views (Lissajous and cone).
  GpuObject lissajous_points = 0;
  GpuObject lissajous_uniforms = 0;
  GpuObject lissajous_core_pipeline = 0;
  GpuObject lissajous_core_bright_pipeline = 0;
  GpuObject lissajous_caps_pipeline = 0;
  GpuObject lissajous_caps_bright_pipeline = 0;
  GpuObject lissajous_depth_view = 0;
  std::array<GpuObject, 2> bloom_views{};  ///< scratch A, B
  GpuObject blur_pipeline = 0;
  std::array<GpuObject, 2> blur_uniforms{};
  std::array<GpuObject, 2> blur_bind_groups{};  ///< A reads scratch A, B reads scratch B
  GpuObject composite_pipeline = 0;
  GpuObject composite_uniforms = 0;
  GpuObject composite_bind_group = 0;
  GpuObject fade_pipeline = 0;
  GpuObject fade_uniforms = 0;
  GpuObject fade_bind_group = 0;
  GpuObject lissajous_bind_group = 0;
  GpuObject conus_uniforms = 0;
  GpuObject conus_bind_group = 0;
  GpuObject conus_rulings_pipeline = 0;
  GpuObject conus_rulings_bright_pipeline = 0;
  GpuObject conus_beads_pipeline = 0;
  GpuObject conus_bead_uniforms = 0;
  GpuObject conus_bead_bind_group = 0;

  GpuObject field_uniforms = 0;
  GpuObject field_pipeline = 0;
  GpuObject field_bind_group = 0;
  GpuObject sand_compute_pipeline = 0;
  GpuObject sand_compute_bind_group = 0;
  GpuObject particles = 0;
  GpuObject sand_accum_pipeline = 0;
  GpuObject sand_accum_bind_group = 0;
  GpuObject grain_shading_uniforms = 0;
  GpuObject sand_accum_physics_bind_group = 0;
  GpuObject sand_accum_view = 0;
  GpuObject sand_density_view = 0;
  GpuObject sand_shade_pipeline = 0;
  GpuObject sand_shade_bind_group = 0;
  GpuObject liquid_update_pipeline = 0;
  std::array<GpuObject, 3> liquid_update_bind_groups{};
  GpuObject liquid_caustic_pipeline = 0;
  std::array<GpuObject, 3> liquid_caustic_bind_groups{};
  GpuObject caustic_accumulation = 0;
  GpuObject caustic_temporal_pipeline = 0;
  GpuObject caustic_temporal_bind_group = 0;
  GpuObject caustic_history = 0;
  GpuObject liquid_shade_pipeline = 0;
  std::array<GpuObject, 3> liquid_shade_bind_groups{};
  GpuObject liquid_legacy_shade_pipeline = 0;
  std::array<GpuObject, 3> liquid_legacy_shade_bind_groups{};
  std::array<GpuObject, 3> liquid_textures{};
  GpuObject sh_pipeline = 0;
  std::array<GpuObject, 2> sh_bind_groups{};
  std::array<GpuObject, 2> sh_textures{};
  GpuObject output_texture = 0;
  GpuObject output_view = 0;
  std::array<GpuObject, 3> staging{};
  std::uint32_t size = 0;

  // ReadbackDevice
  std::uint32_t output_width() const override { return size; }
  void poll(bool wait) override { device->poll(wait); }
  void take_mapped(std::size_t slot, std::vector<std::uint8_t>& out) override {
    device->take_mapped(staging.at(slot), out);
  }
};

/// Builds a renderer on the adapter the search chooses (adapter_choice.hpp), on OpenGL. A failure of
/// the search, the size test or any object's creation is an error text; an adapter variable that
/// names no adapter throws. [the thread that will own the renderer]
Result<std::unique_ptr<GpuRenderer>> init_gpu_renderer(std::uint32_t size);

/// Creates every object of a renderer of side `size` on `device`. A creation failure (GpuError) is
/// an error text naming the object; other exceptions pass through.
Result<std::unique_ptr<GpuRenderer>> build_gpu_renderer(std::unique_ptr<GpuDevice> device, std::uint32_t size);

}  // namespace qlr::visual
