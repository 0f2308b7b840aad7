#pragma once
// The thin GPU interface the renderer is written against.
//
// It offers what the visualisation needs and nothing more: labelled buffers, textures, pipelines and
// bind groups created once, then per frame buffer writes and clears, compute and render passes, a
// texture-to-buffer copy, a read map that reports through a MapOutcomeSender, and a poll that lets
// finished work (and map results) through. Two implementations exist: OpenGL 4.5 core on EGL
// (gl_device.hpp) and a recording fake (fake_device.hpp) on which the slot, the frame flow and the
// pass lists are tested without a GPU.
//
// Failures of object creation (a shader that does not compile, memory that cannot be had) throw
// GpuError; any other exception out of a device call is a GPU panic for the renderer slot.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "visual/core/readback.hpp"

namespace qlr::visual {

/// What the renderer learned of its adapter.
struct GpuInfo {
  std::string adapter_name;
  std::uint32_t max_texture_side = 0;
  bool integrated = true;  ///< every device type except a discrete GPU
};

/// A creation failure with a message text.
class GpuError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Names a device object; 0 is no object.
using GpuObject = std::uint32_t;

enum class TextureFormat : std::uint8_t { Rgba8Unorm, Rg32Float, R32Float, Rgba16Float, Depth32Float };

/// How a bind-group entry is seen by the shader. A Sampler entry filters every texture of its group
/// (the others read texels as they are).
enum class BindKind : std::uint8_t { Uniform, Storage, ReadOnlyStorage, Texture, StorageTexture, Sampler };

struct BindEntry {
  std::uint32_t binding = 0;
  BindKind kind = BindKind::Uniform;
  GpuObject object = 0;  ///< a buffer, or a texture (whole, its default view)
};

enum class BufferUsage : std::uint8_t { Uniform, Storage, Readback };

/// The depth state of a line-view pipeline.
enum class DepthState : std::uint8_t {
  None,       ///< no depth attachment, no test
  LessWrite,  ///< test "less", write on
  Less,       ///< test "less", write off
  LessEqual,  ///< test "less-or-equal", write off
};

/// The blend of a line-view pipeline's RGBA8 colour target.
enum class BlendState : std::uint8_t {
  Replace,       ///< no blending: the output replaces the target
  Alpha,         ///< colour: src alpha, 1 - src alpha; alpha: one, 1 - src alpha
  AddKeepAlpha,  ///< colour: one, one; alpha: zero, one
};

/// A render pipeline of the line views: one module, a vertex and a fragment entry, triangle list, no
/// vertex buffers, no culling, one RGBA8 colour target.
struct LinePipelineDesc {
  std::string_view label;
  std::string_view module_label;
  std::string_view source;
  std::string_view vertex_entry;
  std::string_view fragment_entry;
  DepthState depth = DepthState::None;
  BlendState blend = BlendState::Alpha;
};

/// One draw of a render pass: vertices 0 .. vertices - 1 for instances first .. first + instances - 1.
/// Shaders read the instance number from 0 (the first instance is not added on OpenGL).
struct DrawCall {
  GpuObject pipeline = 0;
  GpuObject bind_group = 0;
  std::uint32_t vertices = 0;
  std::uint32_t instances = 1;
  std::uint32_t first_instance = 0;
};

/// The attachments of a render pass. The colour target is loaded or cleared to `clear`; a depth
/// attachment is cleared to `clear_depth`. Both are stored.
struct PassTargets {
  GpuObject color = 0;
  bool load = false;
  std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};
  GpuObject depth = 0;  ///< 0 = none
  float clear_depth = 1.0f;
};

/// The GPU time one pass took.
struct PassTiming {
  std::string label;
  double milliseconds = 0.0;
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  virtual const GpuInfo& info() const = 0;

  /// Makes the device's context current on this thread until the matching leave(); nests.
  virtual void enter() = 0;
  virtual void leave() noexcept = 0;

  virtual GpuObject create_buffer(std::string_view label, std::uint64_t bytes, BufferUsage usage) = 0;
  virtual GpuObject create_texture(std::string_view label, std::uint32_t width, std::uint32_t height,
                                   TextureFormat format) = 0;
  /// A compute pipeline from one composed source (entry cs_main).
  virtual GpuObject create_compute_pipeline(std::string_view label, std::string_view module_label,
                                            std::string_view source) = 0;
  /// The grain splat pipeline: vertex vs_main and fragment fs_main of one source, triangle list, one
  /// additive four-channel 16-bit float target.
  virtual GpuObject create_render_pipeline(std::string_view label, std::string_view module_label,
                                           std::string_view source) = 0;
  virtual GpuObject create_bind_group(std::string_view label, std::span<const BindEntry> entries) = 0;
  /// A line-view render pipeline in the given depth and blend state.
  virtual GpuObject create_line_pipeline(const LinePipelineDesc& desc) = 0;
  /// A sampler: linear magnification and minification, nearest between mips, clamped to the edge.
  virtual GpuObject create_sampler(std::string_view label) = 0;

  /// Queued writes; every pass recorded afterwards sees them.
  virtual void write_buffer(GpuObject buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void clear_buffer(GpuObject buffer) = 0;
  virtual void clear_texture(GpuObject texture, const std::array<float, 4>& rgba) = 0;
  /// Replaces the whole texture with `bytes`: its rows top first, `bytes_per_row` apart.
  virtual void write_texture(GpuObject texture, std::span<const std::uint8_t> bytes, std::uint32_t bytes_per_row) = 0;
  /// Frees a buffer made for one task (its number is not given out again).
  virtual void release_buffer(GpuObject buffer) = 0;

  virtual void begin_encoder(std::string_view label) = 0;
  virtual void compute_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, std::uint32_t x,
                            std::uint32_t y, std::uint32_t z) = 0;
  /// A render pass into `target`, cleared to (0, 0, 0, 0), drawing vertices 0 .. vertices - 1.
  virtual void render_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, GpuObject target,
                           std::uint32_t vertices) = 0;
  /// A render pass into `targets` with its draws in order.
  virtual void draw_pass(std::string_view label, const PassTargets& targets, std::span<const DrawCall> draws) = 0;
  /// Copies the whole texture into the buffer, rows of `bytes_per_row` bytes from offset 0.
  virtual void copy_texture_to_buffer(GpuObject texture, GpuObject buffer, std::uint32_t bytes_per_row) = 0;
  /// Copies the first `bytes` of one buffer into another (simulation state, tests).
  virtual void copy_buffer(GpuObject source, GpuObject destination, std::uint64_t bytes) = 0;
  virtual void submit() = 0;

  /// Starts a read map of the whole buffer; the outcome goes to `sender` from inside a later poll.
  virtual void map_read(GpuObject buffer, MapOutcomeSender sender) = 0;
  /// Lets finished work through; with `wait` first blocks until all submitted work is done.
  virtual void poll(bool wait) = 0;
  /// Copies the whole mapped range of the buffer into `out` and unmaps it.
  virtual void take_mapped(GpuObject buffer, std::vector<std::uint8_t>& out) = 0;

  /// Measures the GPU time of every pass from now on (the benchmarks read it).
  virtual void set_pass_timing(bool on) { (void)on; }
  /// The passes measured since the last call, in their order (each waited for on both sides).
  virtual std::vector<PassTiming> take_pass_timings() { return {}; }
};

/// Keeps a device's context current for one scope, exceptions included.
class DeviceScope {
 public:
  explicit DeviceScope(GpuDevice& device) : device_(device) { device_.enter(); }
  ~DeviceScope() { device_.leave(); }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  GpuDevice& device_;
};

}  // namespace qlr::visual
