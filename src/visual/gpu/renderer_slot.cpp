/*
 * Keeps a renderer alive across device failures and turns each drawn frame into pixels in memory.
 * ensure_gpu_renderer builds or rebuilds the renderer, render_frame_guarded wraps render_frame
 * with exception handling and a watchdog, and render_frame records, submits and reads back. The
 * slot carries the state between them: a failure sets gpu_down and failed_at, from which
 * seconds_until_retry works out when the next build may start. Images arrive later than their
 * submission, so tickets with sequence numbers tie them together.
 */
#include "visual/gpu/renderer_slot.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qlr::visual {

namespace {

constexpr float WATCHDOG_SECONDS = 5.0f;
constexpr float REARM_GAP_SECONDS = 1.0f;
constexpr int SYNC_WAITS = 8;

float seconds_between(GpuTime from, GpuTime to) { return std::chrono::duration<float>(to - from).count(); }

float backoff_seconds(std::uint32_t retry_count) {
  switch (retry_count) {
    case 0: return 2.0f;
    case 1: return 4.0f;
    case 2: return 8.0f;
    default: return 15.0f;
  }
}

// The tickets go first, as they refer to mappings on the renderer's device. last_pixels stays,
// since it lives in ordinary memory.
void drop_renderer(GpuRendererSlot& slot) {
  for (auto& ticket : slot.readback_tickets) ticket.reset();
  slot.renderer.reset();
}

std::optional<ReadbackPixels> copy_of_last(const GpuRendererSlot& slot) { return slot.last_pixels; }

void poll(GpuRendererSlot& slot, bool wait) {
  poll_readback_slots(*slot.renderer, slot.readback_tickets, slot.last_pixels, slot.readback_generation, wait);
}

// True when no staging buffer is free for another copy.
bool all_in_flight(const GpuRendererSlot& slot) {
  for (const auto& ticket : slot.readback_tickets) {
    if (!ticket) return false;
  }
  return true;
}

}  // namespace

GpuRendererSlot::GpuRendererSlot()
    : GpuRendererSlot([] { return std::chrono::steady_clock::now(); }, init_gpu_renderer) {}

GpuRendererSlot::GpuRendererSlot(GpuClock c, RendererFactory f) : clock(std::move(c)), factory(std::move(f)) {
  last_readback_at = clock();
}

std::optional<GpuInfo> renderer_gpu_info(SharedRendererSlot& shared) {
  std::lock_guard lock(shared.mutex);
  if (!shared.slot.renderer) return std::nullopt;
  return shared.slot.renderer->info;
}

// None means no recovery is pending, and 0 means a retry is due. With retry_count 1 and a failure
// 1.5 s ago, the answer is 4 - 1.5 = 2.5 s.
std::optional<float> seconds_until_retry(const GpuRendererSlot& slot) {
  if (!slot.gpu_down && !(slot.init_attempted && !slot.renderer)) return std::nullopt;
  if (!slot.failed_at) return 0.0f;
  return std::max(backoff_seconds(slot.retry_count) - seconds_between(*slot.failed_at, slot.clock()), 0.0f);
}

void ensure_gpu_renderer(GpuRendererSlot& slot, std::uint32_t size) {
  if (const std::optional<float> wait = seconds_until_retry(slot)) {
    if (*wait > 0.0f) return;
    const GpuTime now = slot.clock();
    // Counted before the attempt, so repeated failures wait 2, 4, 8 and then 15 seconds. Only an
    // arriving image sets the count back, not a successful build.
    ++slot.retry_count;
    std::fprintf(stderr, "GpuRenderer: recupero #%u \u2014 re-init dopo device perso/init fallito\n",
                 slot.retry_count);
    slot.init_attempted = false;
    slot.gpu_down = false;
    drop_renderer(slot);
    slot.last_pixels.reset();
    // The new device holds none of the old simulation, so the marks that describe its contents are
    // cleared as well.
    slot.sand_seeded = false;
    slot.prev_substance = SLOT_NONE;
    slot.prev_shape = SLOT_NONE;
    slot.liquid_prev_shape = SLOT_NONE;
    slot.liquid_prev_pattern = SLOT_NONE;
    slot.prev_rotation.reset();
    slot.frame_index = 0;
    slot.failed_at = now;
    slot.last_readback_at = now;
  }
  // One build per attempt: while a renderer exists, a call with a different size changes nothing.
  if (slot.init_attempted) return;
  slot.init_attempted = true;
  try {
    Result<std::unique_ptr<GpuRenderer>> made = slot.factory(size);
    if (!made) {
      std::fprintf(stderr, "GpuRenderer init failed: %s\n", made.error().c_str());
      slot.failed_at = slot.clock();
      return;
    }
    slot.renderer = std::move(made.value());
    slot.last_readback_at = slot.clock();
  } catch (...) {
    std::fputs("GpuRenderer init panicked, disabling GPU (retry con backoff)\n", stderr);
    slot.gpu_down = true;
    slot.failed_at = slot.clock();
  }
}

std::optional<ReadbackPixels> render_frame_guarded(GpuRendererSlot& slot, const ScopePoints& points,
                                                   const ViewProjection& view_proj, bool scope_view,
                                                   std::uint32_t point_count, const FieldUniforms& field,
                                                   const VisualSettings& look) {
  if (slot.gpu_down || !slot.renderer) return std::nullopt;
  const GpuTime start = slot.clock();
  // After a pause in drawing, the watchdog starts afresh. Without this, ten idle seconds would
  // count as ten seconds of silence from the device and drop it.
  if (!slot.last_frame_at || seconds_between(*slot.last_frame_at, start) > REARM_GAP_SECONDS) {
    slot.last_readback_at = start;
  }
  slot.last_frame_at = start;
  // Both are noted before drawing, because render_frame itself polls and may change them.
  const std::uint64_t generation = slot.readback_generation;
  const bool had_image = slot.last_pixels.has_value();
  std::optional<ReadbackPixels> result;
  try {
    result = render_frame(slot, points, view_proj, scope_view, point_count, field, look);
  } catch (...) {
    std::fputs("GpuRenderer: render_frame panicked \u2014 GPU gi\u00f9, recupero con backoff\n", stderr);
    slot.gpu_down = true;
    slot.failed_at = slot.clock();
    drop_renderer(slot);
    return std::nullopt;
  }
  const GpuTime now = slot.clock();
  // The first image of a fresh slot has number 0, the generation it starts with; its arrival counts
  // all the same, or a first frame slower than the watchdog (shaders built on first use by a software
  // rasteriser) would drop a working device.
  const bool arrived = slot.readback_generation != generation || (!had_image && slot.last_pixels);
  if (!arrived && seconds_between(slot.last_readback_at, now) > WATCHDOG_SECONDS) {
    std::fputs(
        "GpuRenderer: nessun readback da >5 s \u2014 device morto senza panic, passo al recupero\n", stderr);
    slot.gpu_down = true;
    slot.failed_at = now;
    drop_renderer(slot);
    return std::nullopt;
  }
  if (arrived) {
    slot.last_readback_at = now;
    slot.retry_count = 0;
  }
  return result;
}

std::optional<ReadbackPixels> render_frame(GpuRendererSlot& slot, const ScopePoints& points,
                                           const ViewProjection& view_proj, bool scope_view,
                                           std::uint32_t point_count, const FieldUniforms& field,
                                           const VisualSettings& look) {
  if (!slot.renderer) return std::nullopt;
  GpuRenderer& renderer = *slot.renderer;
  GpuDevice& device = *renderer.device;
  DeviceScope scope(device);

  poll(slot, false);
  // With the buffers full, a synchronous caller waits for one to free up. Otherwise the last image
  // is returned with nothing drawn, so frame_index does not advance either.
  if (all_in_flight(slot)) {
    if (slot.sync_readback) {
      poll(slot, true);
    } else if (slot.last_pixels) {
      return copy_of_last(slot);
    }
  }

  device.begin_encoder("Gpu encoder");
  if (!scope_view) {
    record_cymatics_passes(slot, renderer, field, look);
    ++slot.frame_index;
  } else {
    record_scope_passes(slot, renderer, points, view_proj, point_count, field, look);
  }
  poll(slot, false);

  // Starts at the expected buffer and tries the two others in turn: from a busy 2 it goes to 0,
  // then 1.
  std::size_t index = static_cast<std::size_t>(slot.next_staging % READBACK_SLOTS);
  if (slot.readback_tickets[index]) index = (index + 1) % READBACK_SLOTS;
  if (slot.readback_tickets[index]) index = (index + 1) % READBACK_SLOTS;
  if (slot.readback_tickets[index]) {
    // The recorded passes are still submitted, which closes the encoder; only the read-back of
    // this frame is skipped.
    device.submit();
    return copy_of_last(slot);
  }
  device.copy_texture_to_buffer(renderer.output_texture, renderer.staging[index], readback_row_stride(renderer.size));
  device.submit();
  // The mapping is requested after the submission, so the copy into the buffer is already queued.
  auto [sender, receiver] = make_map_channel();
  device.map_read(renderer.staging[index], std::move(sender));
  slot.readback_tickets[index] = ReadbackTicket{std::move(receiver), slot.submit_seq};
  ++slot.submit_seq;
  slot.next_staging = (index + 1) % READBACK_SLOTS;
  poll(slot, false);

  if (!slot.sync_readback) {
    // Only the first image is waited for. Later calls may return the picture of an earlier frame.
    if (!slot.last_pixels) poll(slot, true);
    if (!slot.last_pixels) return std::nullopt;
  } else {
    const std::uint64_t wanted = slot.submit_seq - 1;
    // If the third submission carries number 2, submit_seq is now 3 and wanted is 2. The test for
    // last_pixels matters for the first frame, where the generation is already 0 before anything
    // arrives. After eight waits the newest image there is gets returned, even if it is older.
    for (int i = 0; i < SYNC_WAITS && (!slot.last_pixels || slot.readback_generation != wanted); ++i) {
      poll(slot, true);
    }
    if (!slot.last_pixels) return std::nullopt;
  }
  return copy_of_last(slot);
}

}  // namespace qlr::visual
