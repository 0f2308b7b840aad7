#pragma once
// The only way to the GPU renderer: a slot that owns the optional renderer with everything it must
// remember between frames (read-back tickets, newest image, simulation bookkeeping) and the recovery
// state that makes GPU trouble survivable.
//
// ensure_gpu_renderer creates the renderer on first use and, after a failure, re-creates it once the
// backoff has passed: 2, 4 and 8 seconds after the failure, then every 15 seconds. render_frame_guarded
// runs one frame under a panic guard (an exception out of GPU code) and a read-back watchdog (no new
// image for more than 5 seconds); either drops the renderer and leaves the canvas without an image.
//
// render_frame records the frame's passes (the cymatics world of cymatics_passes.cpp, or the scope
// world), copies "Output" into a free staging buffer, starts its map and returns the newest completed
// image, normally one or two frames old; with sync_readback set it waits for the image of this frame.
//
// The editor's slot lives in the plug-in object behind a mutex (SharedRendererSlot) and the canvas
// locks it for a whole frame; photo and bounce slots belong to their own threads.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "state/visual_settings.hpp"
#include "visual/core/field_record.hpp"
#include "visual/core/readback.hpp"
#include "visual/gpu/gpu_renderer.hpp"

namespace qlr::visual {

using GpuTime = std::chrono::steady_clock::time_point;
/// The slot's monotonic clock.
using GpuClock = std::function<GpuTime()>;
/// What creates the renderer of a given side.
using RendererFactory = std::function<Result<std::unique_ptr<GpuRenderer>>(std::uint32_t)>;

/// Points of the scope history: (x, y, z) each, oldest first.
inline constexpr std::size_t SCOPE_POINTS = 4096;
using ScopePoints = std::array<float, SCOPE_POINTS * 3>;
using ViewProjection = std::array<float, 16>;

/// "None" for the u32 bookkeeping of shapes and substances.
inline constexpr std::uint32_t SLOT_NONE = 0xFFFFFFFFu;

/// The scope world's background.
inline constexpr std::array<float, 4> SCOPE_CLEAR_COLOUR{0.05f, 0.06f, 0.07f, 1.0f};

/// The look values a scope frame derives from the visual settings.
struct ScopeLook {
  float width = 0.0f;        ///< stroke width in pixels at the 512 reference, 0.3 to 8
  float glow = 0.0f;         ///< 0 to 1
  float persistence = 0.0f;  ///< 0 to 0.95
  std::uint32_t scale = 1;   ///< max(N >> 9, 1)
  std::uint32_t blur_rounds = 0;  ///< bloom blur rounds (none at glow 0.01 and below)
};

struct GpuRendererSlot {
  /// The defaults of a new slot, on the system clock and the OpenGL renderer.
  GpuRendererSlot();
  /// The same on another clock and renderer factory (tests, benchmarks).
  GpuRendererSlot(GpuClock clock, RendererFactory factory);

  std::optional<std::uint64_t> sand_seed;
  ReadbackEntries readback_tickets;
  std::vector<float> cone_points;
  std::unique_ptr<GpuRenderer> renderer;
  std::optional<ReadbackPixels> last_pixels;  ///< with last_bytes_per_row as its bytes_per_row
  std::optional<float> prev_field_time;
  GpuTime last_readback_at;
  std::optional<GpuTime> failed_at;
  std::optional<GpuTime> last_frame_at;
  std::uint64_t reseed_count = 0;
  std::uint64_t next_staging = 0;
  std::uint64_t submit_seq = 0;
  std::uint64_t readback_generation = 0;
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
  std::uint32_t retry_count = 0;
  float sh_arg_smoothed = 0.0f;
  std::uint32_t liquid_prev_shape = SLOT_NONE;
  std::uint32_t liquid_prev_pattern = SLOT_NONE;
  bool sand_seeded = false;
  bool trail_valid = false;
  bool sim_frozen = false;
  bool init_attempted = false;
  bool gpu_down = false;
  bool sync_readback = false;

  GpuClock clock;
  RendererFactory factory;
  /// The grain records of the last reseed, kept for the next one.
  std::vector<std::uint8_t> seed_scratch;
  /// Room for the scope passes' labels ("Conus bloom bright pass"), so a frame allocates nothing.
  std::array<char, 48> pass_label{};
};

/// The editor's slot as the plug-in object shares it. [thread-safe]
struct SharedRendererSlot {
  std::mutex mutex;
  GpuRendererSlot slot;
};

/// The facts of the slot's renderer, read under the slot's lock; none while it holds no renderer.
/// [thread-safe]
std::optional<GpuInfo> renderer_gpu_info(SharedRendererSlot& shared);

/// Creates or re-creates the renderer for an N x N output, minding the backoff. [slot owner]
void ensure_gpu_renderer(GpuRendererSlot& slot, std::uint32_t size);
/// After a failure, the seconds until ensure_gpu_renderer tries again (0 once the backoff has passed);
/// none while the renderer is up or has not been tried yet. [slot owner]
std::optional<float> seconds_until_retry(const GpuRendererSlot& slot);

/// One frame under the panic guard and the watchdog; none without a renderer or image. [slot owner]
std::optional<ReadbackPixels> render_frame_guarded(GpuRendererSlot& slot, const ScopePoints& points,
                                                   const ViewProjection& view_proj, bool scope_view,
                                                   std::uint32_t point_count, const FieldUniforms& field,
                                                   const VisualSettings& look);

/// One frame without the guard (exceptions pass through). [slot owner]
std::optional<ReadbackPixels> render_frame(GpuRendererSlot& slot, const ScopePoints& points,
                                           const ViewProjection& view_proj, bool scope_view,
                                           std::uint32_t point_count, const FieldUniforms& field,
                                           const VisualSettings& look);

/// Records the cymatics world's passes for this frame into the renderer's open encoder and moves the
/// simulation on (cymatics_passes.cpp).
void record_cymatics_passes(GpuRendererSlot& slot, GpuRenderer& renderer, const FieldUniforms& field,
                            const VisualSettings& look);

/// The derived look of a scope frame at output side `size`.
ScopeLook scope_look(const VisualSettings& look, std::uint32_t size);

/// Records the scope world's passes (Lissajous tube, or the cone view for records carrying its
/// block) into the renderer's open encoder (scope_passes.cpp).
void record_scope_passes(GpuRendererSlot& slot, GpuRenderer& renderer, const ScopePoints& points,
                         const ViewProjection& view_proj, std::uint32_t point_count, const FieldUniforms& field,
                         const VisualSettings& look);

/// The active grain count after this frame's smoothing step.
std::uint32_t active_grain_count(GpuRendererSlot& slot, const FieldUniforms& field, float sand_amount);

/// Fills `out` with SAND_GRAINS grain records drawn on the plate of `field`, from `next_u32`.
void seed_grains(const FieldUniforms& field, const std::function<std::uint32_t()>& next_u32,
                 std::vector<std::uint8_t>& out);

}  // namespace qlr::visual
