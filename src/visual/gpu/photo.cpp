/*
 * Copies the running simulation out of GPU memory, and draws still pictures at another size by
 * lending the slot to a temporary renderer. Captured data goes from GPU objects through read-back
 * buffers into byte vectors, and render_photo writes those bytes into the matching objects of the
 * new renderer. The simulation grids have fixed sides, so a capture does not depend on the output
 * side. put_aside and restore bracket the drawing, which runs through render_frame_guarded on the
 * borrowed slot. Nothing here takes a lock, so the calls belong to the slot's owner.
 */
#include "visual/gpu/photo.hpp"

#include <cstdio>
#include <exception>
#include <memory>

namespace qlr::visual {

namespace {

constexpr std::uint32_t MIN_PHOTO_SIDE = 64;
// Three liquid planes, two pattern planes, the caustic history and the grains: 3 + 2 + 1 + 1 = 7.
// capture_sim_state uses fixed indices in this order.
constexpr std::size_t CAPTURE_READBACKS = 7;

/// What a photo puts aside in the slot it borrows: the renderer, the read-back flow and the
/// simulation bookkeeping, as one record so that the restore misses nothing.
struct PutAside {
  std::unique_ptr<GpuRenderer> renderer;
  ReadbackEntries readback_tickets;
  std::optional<ReadbackPixels> last_pixels;
  std::uint64_t next_staging = 0;
  std::uint64_t submit_seq = 0;
  std::uint64_t readback_generation = 0;
  bool sync_readback = false;
  SlotSimState sim;
};

// Leaves the slot looking new to the photo's renderer: no image, numbering from 0 and default
// simulation values. sync_readback becomes true so that render_frame waits for the image it has
// just submitted instead of settling for an older one.
PutAside put_aside(GpuRendererSlot& slot) {
  PutAside a;
  a.renderer = std::move(slot.renderer);
  a.readback_tickets = std::move(slot.readback_tickets);
  // Moving from the entries need not empty them. A leftover ticket would make a staging buffer of
  // the photo's renderer look busy.
  slot.readback_tickets = {};
  a.last_pixels = std::exchange(slot.last_pixels, std::nullopt);
  a.next_staging = std::exchange(slot.next_staging, 0);
  a.submit_seq = std::exchange(slot.submit_seq, 0);
  a.readback_generation = std::exchange(slot.readback_generation, 0);
  a.sync_readback = std::exchange(slot.sync_readback, true);
  a.sim = sim_state_of(slot);
  set_sim_state(slot, SlotSimState{});
  return a;
}

// The counters return together with the tickets because they number them; restoring one without
// the other would break the match between a submitted frame and its arrival.
void restore(GpuRendererSlot& slot, PutAside&& a) {
  slot.readback_tickets = {};  // the photo's tickets belong to the photo's device
  slot.last_pixels.reset();
  slot.renderer = std::move(a.renderer);
  slot.readback_tickets = std::move(a.readback_tickets);
  slot.last_pixels = std::move(a.last_pixels);
  slot.next_staging = a.next_staging;
  slot.submit_seq = a.submit_seq;
  slot.readback_generation = a.readback_generation;
  slot.sync_readback = a.sync_readback;
  set_sim_state(slot, a.sim);
}

}  // namespace

// The values are matched to SlotSimState by position, so this list must follow the order of its
// declaration. Two swapped neighbours of the same type would still compile. A new field also needs
// a line in set_sim_state.
SlotSimState sim_state_of(const GpuRendererSlot& s) {
  return {s.prev_field_time,   s.prev_rotation,   s.frame_index,      s.liquid_step_index, s.liquid_fade_time,
          s.liquid_step_acc,   s.sh_step_acc,     s.sim_time,         s.sand_fraction,     s.prev_substance,
          s.prev_shape,        s.sh_arg_smoothed, s.liquid_prev_shape, s.liquid_prev_pattern, s.sand_seeded,
          s.trail_valid};
}

void set_sim_state(GpuRendererSlot& s, const SlotSimState& v) {
  s.prev_field_time = v.prev_field_time;
  s.prev_rotation = v.prev_rotation;
  s.frame_index = v.frame_index;
  s.liquid_step_index = v.liquid_step_index;
  s.liquid_fade_time = v.liquid_fade_time;
  s.liquid_step_acc = v.liquid_step_acc;
  s.sh_step_acc = v.sh_step_acc;
  s.sim_time = v.sim_time;
  s.sand_fraction = v.sand_fraction;
  s.prev_substance = v.prev_substance;
  s.prev_shape = v.prev_shape;
  s.sh_arg_smoothed = v.sh_arg_smoothed;
  s.liquid_prev_shape = v.liquid_prev_shape;
  s.liquid_prev_pattern = v.liquid_prev_pattern;
  s.sand_seeded = v.sand_seeded;
  s.trail_valid = v.trail_valid;
}

std::optional<SimCapture> capture_sim_state(GpuRendererSlot& slot) {
  if (!slot.renderer) return std::nullopt;
  GpuRenderer& r = *slot.renderer;
  GpuDevice& d = *r.device;
  DeviceScope scope(d);

  struct Readback {
    GpuObject buffer;
    std::vector<std::uint8_t>* into;
  };
  SimCapture capture;
  std::array<Readback, CAPTURE_READBACKS> backs{};
  // Entries 0 to 2 hold the liquid planes, 3 and 4 the patterns, 5 the caustic history and 6 the
  // grains. One liquid plane takes 512 * 512 * 8 = 2,097,152 bytes.
  for (std::size_t i = 0; i < 3; ++i) {
    backs[i] = {d.create_buffer("Sim capture liquid", LIQUID_PLANE_BYTES, BufferUsage::Readback), &capture.liquid[i]};
  }
  for (std::size_t i = 0; i < 2; ++i) {
    backs[3 + i] = {d.create_buffer("Sim capture SH", PATTERN_PLANE_BYTES, BufferUsage::Readback),
                    &capture.sh_pattern[i]};
  }
  backs[5] = {d.create_buffer("Sim capture caustic history", CAUSTIC_HISTORY_BYTES, BufferUsage::Readback),
              &capture.caustic_history};
  backs[6] = {d.create_buffer("Sim capture particles", PARTICLES_BYTES, BufferUsage::Readback), &capture.particles};
  // The temporary buffers go whatever happens.
  struct Release {
    GpuDevice& d;
    const std::array<Readback, CAPTURE_READBACKS>& backs;
    ~Release() {
      for (const Readback& b : backs) d.release_buffer(b.buffer);
    }
  } release{d, backs};

  // The copies share one encoder and one submission, so no frame can fall between them and the
  // pieces describe the same moment. The row strides are 512 * 8 = 4096 and 256 * 4 = 1024 bytes.
  d.begin_encoder("Sim capture");
  for (std::size_t i = 0; i < 3; ++i) d.copy_texture_to_buffer(r.liquid_textures[i], backs[i].buffer, SIM_SIDE * 8);
  for (std::size_t i = 0; i < 2; ++i) d.copy_texture_to_buffer(r.sh_textures[i], backs[3 + i].buffer, PATTERN_SIDE * 4);
  d.copy_buffer(r.caustic_history, backs[5].buffer, CAUSTIC_HISTORY_BYTES);
  d.copy_buffer(r.particles, backs[6].buffer, PARTICLES_BYTES);
  d.submit();

  // Each mapping reports through its own channel: the sender goes with the request, and the
  // receiver is read after the blocking poll.
  std::array<std::optional<MapOutcomeReceiver>, CAPTURE_READBACKS> outcomes;
  for (std::size_t i = 0; i < CAPTURE_READBACKS; ++i) {
    auto [sender, receiver] = make_map_channel();
    d.map_read(backs[i].buffer, std::move(sender));
    outcomes[i].emplace(std::move(receiver));
  }
  d.poll(true);

  // A mapping may also be neither failed nor done, which leaves the count short: six mapped
  // buffers give "6/7" and no capture. Bytes are taken only once the seven are mapped, so a
  // partial capture is never returned.
  std::size_t completed = 0;
  for (const auto& o : outcomes) {
    const MapOutcome got = o->try_receive();
    if (got == MapOutcome::Failed) {
      std::fputs("Sim capture: GPU readback failed\n", stderr);
      return std::nullopt;
    }
    if (got == MapOutcome::Mapped) ++completed;
  }
  if (completed < CAPTURE_READBACKS) {
    std::fprintf(stderr, "Sim capture: %zu/%zu readbacks completed\n", completed, CAPTURE_READBACKS);
    return std::nullopt;
  }
  for (const Readback& b : backs) d.take_mapped(b.buffer, *b.into);
  capture.state = sim_state_of(slot);
  return capture;
}

std::optional<ReadbackPixels> render_photo(GpuRendererSlot& slot, std::uint32_t size, std::uint32_t frames,
                                           const std::optional<SimCapture>& capture, const ScopePoints& points,
                                           const ViewProjection& view_proj, bool scope_view,
                                           std::uint32_t point_count, const FieldUniforms& field,
                                           const VisualSettings& look) {
  // The renderer is built before anything is put aside, so a factory that fails or throws leaves
  // the live renderer and its tickets in place.
  if (slot.gpu_down) return std::nullopt;
  std::unique_ptr<GpuRenderer> photo;
  try {
    Result<std::unique_ptr<GpuRenderer>> made = slot.factory(std::max(size, MIN_PHOTO_SIDE));
    if (!made) {
      std::fprintf(stderr, "Photo render init failed: %s\n", made.error().c_str());
      return std::nullopt;
    }
    photo = std::move(made.value());
  } catch (...) {
    std::fputs("Photo render init panicked\n", stderr);
    return std::nullopt;
  }

  PutAside aside = put_aside(slot);
  slot.renderer = std::move(photo);
  std::optional<ReadbackPixels> result;
  try {
    // The bookkeeping is set after the last write, so it is not paired with planes that failed to
    // load. Freezing comes last for the same reason.
    if (capture) {
      GpuRenderer& r = *slot.renderer;
      GpuDevice& d = *r.device;
      DeviceScope scope(d);
      for (std::size_t i = 0; i < 3; ++i) d.write_texture(r.liquid_textures[i], capture->liquid[i], SIM_SIDE * 8);
      for (std::size_t i = 0; i < 2; ++i) d.write_texture(r.sh_textures[i], capture->sh_pattern[i], PATTERN_SIDE * 4);
      d.write_buffer(r.caustic_history, 0, capture->caustic_history);
      d.write_buffer(r.particles, 0, capture->particles);
      set_sim_state(slot, capture->state);
      slot.sim_frozen = true;
    }
  } catch (const std::exception& e) {
    // A capture that does not fit this renderer: the photo grows its own figure instead.
    std::fprintf(stderr, "Photo: capture not loaded: %s\n", e.what());
    // Some planes may already have been written when the exception came, so the bookkeeping goes
    // back to its defaults and the simulation is left free to run.
    set_sim_state(slot, SlotSimState{});
    slot.sim_frozen = false;
  }

  // Zero frames still draws one. A frame without an image ends the loop early.
  const std::uint32_t count = std::max<std::uint32_t>(frames, 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<ReadbackPixels> image =
        render_frame_guarded(slot, points, view_proj, scope_view, point_count, field, look);
    if (!image) break;
    result = std::move(image);
  }
  slot.sim_frozen = false;
  // The frame guard drops the renderer when it gives up on the device. In that case even an image
  // from an earlier frame is discarded, so the caller gets none.
  if (slot.renderer) {
    {
      // The inner block ends the scope before renderer.reset() destroys the device it refers to.
      DeviceScope scope(*slot.renderer->device);
      poll_readback_slots(*slot.renderer, slot.readback_tickets, slot.last_pixels, slot.readback_generation, true);
    }
    result = slot.last_pixels;
    slot.readback_tickets = {};
    slot.renderer.reset();
  } else {
    result.reset();
  }
  restore(slot, std::move(aside));
  return result;
}

}  // namespace qlr::visual
