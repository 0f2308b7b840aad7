/*
 * Turns a requested picture side into a ready renderer. init_gpu_renderer picks an adapter and
 * opens a device on it, then hands the device to build_gpu_renderer, which creates the GPU objects
 * once with the device's context current. Object numbers are stored in GpuRenderer, and buffers
 * and textures are made before the bind groups that name them. Bind groups fix which pass reads
 * what another writes, so their indices set the order in which passes can be chained. A size
 * beyond the adapter's limit or a GpuError comes back as a failed Result; other exceptions pass
 * through to the caller.
 */
#include "visual/gpu/gpu_renderer.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/log/log.hpp"
#include "visual/core/field_record.hpp"
#include "visual/gpu/gl_device.hpp"
#include "visual/gpu/shaders.hpp"

namespace qlr::visual {

namespace {

// Three four-byte values for each cell of the simulation grid. The leading 3ull makes the whole
// product 64-bit.
constexpr std::uint64_t LIQUID_ACCUMULATION_BYTES = 3ull * SIM_SIDE * SIM_SIDE * 4ull;

// The scale is the whole number of output pixels per simulation cell, rounded down and at least 1:
// a size of 2.5 times SIM_SIDE gives 2, and a size below SIM_SIDE gives 1 instead of 0.
GrainUniforms initial_shading_grains(std::uint32_t size) {
  GrainUniforms g;
  g.scale = static_cast<float>(size / SIM_SIDE > 0 ? size / SIM_SIDE : 1);
  return g;
}

// Copies the struct byte for byte, so the member order and padding of GrainUniforms must match the
// uniform block in the shaders.
void write_grains(GpuDevice& device, GpuObject buffer, const GrainUniforms& g) {
  std::array<std::uint8_t, sizeof(GrainUniforms)> bytes;
  std::memcpy(bytes.data(), &g, sizeof g);
  device.write_buffer(buffer, 0, bytes);
}

GpuObject compute_pipeline(GpuDevice& device, std::string_view label, std::string_view module) {
  const ShaderModule m = shader_module(module);
  return device.create_compute_pipeline(label, m.label, m.source);
}

// The braces fill LinePipelineDesc by position. Its first five members are all string views, so a
// swapped pair would still compile.
GpuObject line_pipeline(GpuDevice& device, std::string_view label, const ShaderModule& m, std::string_view vs,
                        std::string_view fs, DepthState depth, BlendState blend) {
  return device.create_line_pipeline({label, m.label, m.source, vs, fs, depth, blend});
}

// Needs r.device and r.size set and the context current.
void create_line_objects(GpuRenderer& r) {
  GpuDevice& d = *r.device;
  const std::uint32_t n = r.size;
  using K = BindKind;
  using D = DepthState;
  using B = BlendState;

  const ShaderModule tube = shader_module(LISSAJOUS_MODULE);
  r.lissajous_points = d.create_buffer("Lissajous points", LINE_POINT_BYTES, BufferUsage::Storage);
  r.lissajous_uniforms = d.create_buffer("Lissajous uniforms", LINE_UNIFORM_BYTES, BufferUsage::Uniform);
  // Depth state is fixed in a pipeline, so the same shader entries are built twice: once testing
  // and writing depth, once for passes that have no depth attachment.
  r.lissajous_core_pipeline = line_pipeline(d, "Lissajous core", tube, "vs_main", "fs_core", D::LessWrite, B::Alpha);
  r.lissajous_core_bright_pipeline =
      line_pipeline(d, "Lissajous core (bright, no depth)", tube, "vs_main", "fs_core", D::None, B::Alpha);
  r.lissajous_caps_pipeline = line_pipeline(d, "Lissajous end caps", tube, "vs_cap", "fs_core", D::LessWrite, B::Alpha);
  r.lissajous_caps_bright_pipeline =
      line_pipeline(d, "Lissajous end caps (bright, no depth)", tube, "vs_cap", "fs_core", D::None, B::Alpha);
  r.lissajous_depth_view = d.create_texture("Lissajous depth", n, n, TextureFormat::Depth32Float);
  r.bloom_views[0] = d.create_texture("Lissajous bloom scratch", n, n, TextureFormat::Rgba8Unorm);
  r.bloom_views[1] = d.create_texture("Lissajous bloom scratch", n, n, TextureFormat::Rgba8Unorm);
  const GpuObject sampler = d.create_sampler("Lissajous blur sampler");

  const ShaderModule blur = shader_module(LISSAJOUS_BLUR_MODULE);
  r.blur_pipeline = line_pipeline(d, "Lissajous blur pipeline", blur, "vs_main", "fs_main", D::None, B::Replace);
  for (GpuObject& u : r.blur_uniforms) u = d.create_buffer("Lissajous blur uniforms", VEC4_UNIFORM_BYTES, BufferUsage::Uniform);
  // Group i samples scratch texture i, which leaves the other one free as the target, since a
  // texture must not be sampled while it is drawn into. Group 0 can thus blur 0 into 1 and group 1
  // blur 1 back into 0. Separate uniform buffers let the two directions differ without a write
  // between the passes.
  for (std::size_t i = 0; i < 2; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.bloom_views[i]}, {1, K::Sampler, sampler}, {2, K::Uniform, r.blur_uniforms[i]}};
    r.blur_bind_groups[i] = d.create_bind_group("Lissajous blur bg", e);
  }

  const ShaderModule composite = shader_module(LISSAJOUS_COMPOSITE_MODULE);
  // Adds the glow to the colour and leaves the target's alpha alone: colour 0.2 plus glow 0.3
  // gives 0.5, while an alpha of 0.7 stays 0.7.
  r.composite_pipeline =
      line_pipeline(d, "Lissajous glow composite pipeline", composite, "vs_main", "fs_main", D::None, B::AddKeepAlpha);
  r.composite_uniforms = d.create_buffer("Lissajous glow composite uniforms", VEC4_UNIFORM_BYTES, BufferUsage::Uniform);
  // The composite samples scratch texture 0, so the last blur pass has to end there.
  const BindEntry composite_entries[] = {{0, K::Texture, r.bloom_views[0]}, {1, K::Uniform, r.composite_uniforms}};
  r.composite_bind_group = d.create_bind_group("Lissajous glow composite bg", composite_entries);

  const ShaderModule fade = shader_module(LISSAJOUS_FADE_MODULE);
  r.fade_uniforms = d.create_buffer("Lissajous fade uniforms", VEC4_UNIFORM_BYTES, BufferUsage::Uniform);
  // With alpha blending the fragment's alpha sets how much of the old picture goes: an alpha of
  // 0.1 keeps 0.9 of the target's colour.
  r.fade_pipeline = line_pipeline(d, "Lissajous fade pipeline", fade, "vs_main", "fs_main", D::None, B::Alpha);
  const BindEntry fade_entries[] = {{0, K::Uniform, r.fade_uniforms}};
  r.fade_bind_group = d.create_bind_group("Lissajous fade bg", fade_entries);

  const BindEntry tube_entries[] = {{0, K::Uniform, r.lissajous_uniforms}, {1, K::ReadOnlyStorage, r.lissajous_points}};
  r.lissajous_bind_group = d.create_bind_group("Lissajous bg", tube_entries);
  r.conus_uniforms = d.create_buffer("Conus uniforms", LINE_UNIFORM_BYTES, BufferUsage::Uniform);
  // Tube, rulings and beads read the same point buffer, so one upload serves all three; each has
  // its own uniform buffer and can be set up independently within a frame.
  const BindEntry ruling_entries[] = {{0, K::Uniform, r.conus_uniforms}, {1, K::ReadOnlyStorage, r.lissajous_points}};
  r.conus_bind_group = d.create_bind_group("Lissajous bg", ruling_entries);

  const ShaderModule cone = shader_module(CONUS_MODULE);
  // Tests depth without writing it, so rulings are hidden by nearer geometry already drawn but
  // never hide what is drawn after them.
  r.conus_rulings_pipeline = line_pipeline(d, "Conus rulings", cone, "vs_ruling", "fs_ruling", D::Less, B::Alpha);
  r.conus_rulings_bright_pipeline =
      line_pipeline(d, "Conus rulings (bright, no depth)", cone, "vs_ruling", "fs_ruling", D::None, B::Alpha);
  // Less-or-equal also lets through a bead at exactly the stored depth: at 0.5 against 0.5, the
  // rulings' "less" test would reject it.
  r.conus_beads_pipeline = line_pipeline(d, "Conus beads", cone, "vs_bead", "fs_bead", D::LessEqual, B::Alpha);
  r.conus_bead_uniforms = d.create_buffer("Conus bead uniforms", LINE_UNIFORM_BYTES, BufferUsage::Uniform);
  const BindEntry bead_entries[] = {{0, K::Uniform, r.conus_bead_uniforms}, {1, K::ReadOnlyStorage, r.lissajous_points}};
  r.conus_bead_bind_group = d.create_bind_group("Lissajous bg", bead_entries);
}

void create_objects(GpuRenderer& r) {
  GpuDevice& d = *r.device;
  const std::uint32_t n = r.size;
  using K = BindKind;

  r.output_texture = d.create_texture("Output", n, n, TextureFormat::Rgba8Unorm);
  r.output_view = r.output_texture;
  // Rows are readback_row_stride(n) bytes apart, and the copy into these buffers must use the same
  // stride. The cast keeps the product in 64 bits; a stride of 65536 times 65536 rows would wrap
  // to 0 in 32.
  const std::uint64_t staging_bytes = static_cast<std::uint64_t>(readback_row_stride(n)) * n;
  const char* staging_labels[] = {"Readback staging A", "Readback staging B", "Readback staging C"};
  for (std::size_t i = 0; i < 3; ++i) r.staging[i] = d.create_buffer(staging_labels[i], staging_bytes, BufferUsage::Readback);
  create_line_objects(r);

  // Modal field.
  r.field_uniforms = d.create_buffer("Field uniforms", sizeof(FieldUniforms), BufferUsage::Uniform);
  // The number is not kept in the renderer: later passes reach this texture through bind groups
  // alone. The field pass writes it and the sand and liquid updates read it, so the field pass has
  // to come before them.
  const GpuObject modal_field = d.create_texture("Modal field", SIM_SIDE, SIM_SIDE, TextureFormat::Rg32Float);
  r.field_pipeline = compute_pipeline(d, "Field pipe", FIELD_MODULE);
  const BindEntry field_entries[] = {{0, K::Uniform, r.field_uniforms}, {1, K::StorageTexture, modal_field}};
  r.field_bind_group = d.create_bind_group("Field bg", field_entries);

  // Sand.
  r.particles = d.create_buffer("Particles", static_cast<std::uint64_t>(SAND_GRAINS) * PARTICLE_BYTES,
                                BufferUsage::Storage);
  // Float targets let additive splats sum past 1, where an 8-bit normalised format would clamp.
  r.sand_accum_view = d.create_texture("Sand accum", n, n, TextureFormat::Rgba16Float);
  r.sand_density_view = d.create_texture("Sand phys density", SIM_SIDE, SIM_SIDE, TextureFormat::Rgba16Float);
  r.sand_compute_pipeline = compute_pipeline(d, "Sand compute pipe", SAND_COMPUTE_MODULE);
  const BindEntry sand_compute_entries[] = {{0, K::Storage, r.particles},
                                            {1, K::Uniform, r.field_uniforms},
                                            {2, K::Texture, modal_field},
                                            {3, K::Texture, r.sand_density_view}};
  r.sand_compute_bind_group = d.create_bind_group("Sand compute bg", sand_compute_entries);

  const ShaderModule accum = shader_module(SAND_ACCUM_MODULE);
  r.grain_shading_uniforms = d.create_buffer("Grain uniforms (shading)", sizeof(GrainUniforms), BufferUsage::Uniform);
  write_grains(d, r.grain_shading_uniforms, initial_shading_grains(n));
  // Filled once with the default grain values. Its number stays local, so nothing can rewrite it
  // later, unlike the shading uniforms kept in the renderer.
  const GpuObject grain_physics = d.create_buffer("Grain uniforms (physics)", sizeof(GrainUniforms), BufferUsage::Uniform);
  write_grains(d, grain_physics, GrainUniforms{});
  r.sand_accum_pipeline = d.create_render_pipeline("Sand accum pipe", accum.label, accum.source);
  const BindEntry accum_entries[] = {{0, K::ReadOnlyStorage, r.particles}, {1, K::Uniform, r.grain_shading_uniforms}};
  r.sand_accum_bind_group = d.create_bind_group("Sand accum bg", accum_entries);
  // Same pipeline and particles as the group above; the uniforms alone separate splatting for
  // physics from splatting for the picture.
  const BindEntry accum_physics_entries[] = {{0, K::ReadOnlyStorage, r.particles}, {1, K::Uniform, grain_physics}};
  r.sand_accum_physics_bind_group = d.create_bind_group("Sand accum bg (physics)", accum_physics_entries);

  r.sand_shade_pipeline = compute_pipeline(d, "Sand shade pipe", SAND_SHADE_MODULE);
  // Binds the same grain uniforms as the shading splat, so a change of scale reaches both passes
  // together.
  const BindEntry shade_entries[] = {{0, K::Texture, r.sand_accum_view},
                                     {1, K::Uniform, r.field_uniforms},
                                     {2, K::StorageTexture, r.output_view},
                                     {3, K::Uniform, r.grain_shading_uniforms}};
  r.sand_shade_bind_group = d.create_bind_group("Sand shade bg", shade_entries);

  // Liquid and pattern textures.
  for (GpuObject& t : r.liquid_textures) t = d.create_texture("Liquid tex", SIM_SIDE, SIM_SIDE, TextureFormat::Rg32Float);
  for (GpuObject& t : r.sh_textures) t = d.create_texture("SH pattern tex", PATTERN_SIDE, PATTERN_SIDE, TextureFormat::R32Float);

  r.sh_pipeline = compute_pipeline(d, "SH pipe", SH_MODULE);
  // Group 0 reads texture 0 and writes 1, group 1 does the reverse. Alternating from group 0, an
  // even number of steps leaves the newest pattern in texture 0, the one the liquid update binds;
  // after an odd number it would read the step before.
  for (std::size_t i = 0; i < 2; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.sh_textures[i]},
                           {1, K::StorageTexture, r.sh_textures[1 - i]},
                           {2, K::Uniform, r.field_uniforms}};
    r.sh_bind_groups[i] = d.create_bind_group("SH bg", e);
  }

  r.liquid_update_pipeline = compute_pipeline(d, "Liq upd pipe", LIQUID_UPDATE_MODULE);
  // Each group reads two textures and writes the third: group 0 reads 0 and 1 and writes 2, group
  // 1 reads 1 and 2 and writes 0, group 2 reads 2 and 0 and writes 1. The caustic and shade groups
  // below read texture i, so after update group i the new state is seen through their group (i +
  // 2) % 3, for example 2 after 0.
  for (std::size_t i = 0; i < 3; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.liquid_textures[i]},
                           {1, K::Texture, r.liquid_textures[(i + 1) % 3]},
                           {2, K::StorageTexture, r.liquid_textures[(i + 2) % 3]},
                           {3, K::Texture, r.sh_textures[0]},
                           {4, K::Uniform, r.field_uniforms},
                           {5, K::Texture, modal_field}};
    r.liquid_update_bind_groups[i] = d.create_bind_group("Liq upd bg", e);
  }

  r.caustic_accumulation = d.create_buffer("Liquid caustic accumulation", LIQUID_ACCUMULATION_BYTES, BufferUsage::Storage);
  r.caustic_history = d.create_buffer("Liquid Next caustic RGB history", LIQUID_ACCUMULATION_BYTES, BufferUsage::Storage);

  r.liquid_caustic_pipeline = compute_pipeline(d, "Liq caustic pipe", LIQUID_CAUSTIC_MODULE);
  for (std::size_t i = 0; i < 3; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.liquid_textures[i]},
                           {1, K::Uniform, r.field_uniforms},
                           {2, K::Storage, r.caustic_accumulation}};
    r.liquid_caustic_bind_groups[i] = d.create_bind_group("Liq caustic bg", e);
  }

  r.caustic_temporal_pipeline = compute_pipeline(d, "Liq Next temporal pipe", LIQUID_TEMPORAL_MODULE);
  // The middle link of a chain: the caustic pass fills the accumulation, this pass carries it into
  // the history, and the shade pass reads the history. Run out of order, the shading would show
  // older light.
  const BindEntry temporal_entries[] = {{0, K::ReadOnlyStorage, r.caustic_accumulation},
                                        {1, K::Storage, r.caustic_history},
                                        {2, K::Uniform, r.field_uniforms}};
  r.caustic_temporal_bind_group = d.create_bind_group("Liq Next temporal bg", temporal_entries);

  r.liquid_shade_pipeline = compute_pipeline(d, "Liq shade pipe", LIQUID_SHADE_MODULE);
  for (std::size_t i = 0; i < 3; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.liquid_textures[i]},
                           {1, K::Uniform, r.field_uniforms},
                           {2, K::StorageTexture, r.output_view},
                           {3, K::ReadOnlyStorage, r.caustic_history}};
    r.liquid_shade_bind_groups[i] = d.create_bind_group("Liq shade bg", e);
  }

  r.liquid_legacy_shade_pipeline = compute_pipeline(d, "Liq Legacy shade pipe", LIQUID_LEGACY_SHADE_MODULE);
  // Binds neither caustic buffer, so this shading does not depend on the caustic and temporal
  // passes having run.
  for (std::size_t i = 0; i < 3; ++i) {
    const BindEntry e[] = {{0, K::Texture, r.liquid_textures[i]},
                           {1, K::Uniform, r.field_uniforms},
                           {2, K::StorageTexture, r.output_view}};
    r.liquid_legacy_shade_bind_groups[i] = d.create_bind_group("Liq Legacy shade bg", e);
  }
}

}  // namespace

// Takes over the device, which must not be null. On failure the device is destroyed along with
// whatever was already created on it.
Result<std::unique_ptr<GpuRenderer>> build_gpu_renderer(std::unique_ptr<GpuDevice> device, std::uint32_t size) {
  auto renderer = std::make_unique<GpuRenderer>();
  renderer->info = device->info();
  renderer->size = size;
  // Checked before the first object is created. A size equal to the limit passes: with a limit of
  // 16384, 16384 is accepted and 16385 refused.
  if (size > renderer->info.max_texture_side) {
    return fail("requested " + std::to_string(size) + "px exceeds this GPU's max texture side (" +
                std::to_string(renderer->info.max_texture_side) + "px)");
  }
  renderer->device = std::move(device);
  try {
    // Declared inside the try block, so a throw leaves the context before the handler runs.
    DeviceScope scope(*renderer->device);
    create_objects(*renderer);
  } catch (const GpuError& e) {
    return fail(e.what());
  }
  return renderer;
}

Result<std::unique_ptr<GpuRenderer>> init_gpu_renderer(std::uint32_t size) {
  // std::getenv gives a null pointer for a variable that is not set, and it is passed on as it is.
  const std::optional<AdapterPick> pick =
      find_gpu_adapter(std::getenv(GPU_BACKEND_VARIABLE), std::getenv(GPU_ADAPTER_VARIABLE), list_gl_adapters, size);
  if (!pick) return fail("no suitable GPU adapter found");
  // Refers into the listing held by pick, so pick must outlive its use in the log line below.
  const AdapterFacts& adapter = pick->listing[pick->index];
  // Refuses on the listed limit before a context is opened; build_gpu_renderer checks again with
  // the limit the device itself reports.
  if (size > adapter.max_texture_side) {
    return fail("requested " + std::to_string(size) + "px exceeds this GPU's max texture side (" +
                std::to_string(adapter.max_texture_side) + "px)");
  }
  std::unique_ptr<GpuDevice> device;
  try {
    device = open_gl_device(adapter, size);
  } catch (const GpuError& e) {
    return fail(e.what());
  }
  // Written once the device is open but before its objects exist, so the adapter is on record even
  // when creation then fails.
  fw::log::info(RENDERER_LOG_TARGET, "Quillora GPU: " + adapter.name + " (" +
                                         std::string(adapter_kind_name(adapter.kind)) + ", " + adapter.backend +
                                         ") \u00b7 max texture " + std::to_string(adapter.max_texture_side) +
                                         "\u00b2 \u00b7 render " + std::to_string(size) + "\u00b2");
  return build_gpu_renderer(std::move(device), size);
}

}  // namespace qlr::visual
