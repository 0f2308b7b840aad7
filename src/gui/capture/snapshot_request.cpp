/*
 * Turns one live frame into a plain save or a photo job. The frame only refers to the canvas's
 * data, so it is valid just as long as that data is.
 */
#include "gui/capture/snapshot_request.hpp"

#include <optional>

#include "capture/snapshot.hpp"
#include "visual/gpu/photo.hpp"

namespace qlr::capture_ui {

void take_snapshot(const LiveFrame& frame, std::uint32_t photo_size, visual::GpuRendererSlot* live_slot) {
  constexpr std::uint32_t kLive = 512;
  if (frame.pixels.size() < std::size_t{kLive} * kLive * 4) return;
  if (photo_size <= kLive) {
    capture::request_snapshot_save(capture::SnapshotJob{frame.pixels, kLive, kLive});
    return;
  }
  capture::PhotoJob job;
  job.live_pixels = frame.pixels;
  job.live_edge = kLive;
  job.size = photo_size;
  // This must come before the warm-up count, which depends on whether a state was captured. In the
  // Lissajous view, or without a slot, the simulation is left unset.
  if (!frame.lissajous && live_slot) job.simulation = visual::capture_sim_state(*live_slot);
  job.warmup_frames = capture::photo_warmup_frames(frame.lissajous, job.simulation.has_value());
  job.history = frame.history;
  job.view_projection = frame.view_projection;
  job.uniforms = frame.uniforms;
  job.look = frame.look;
  job.lissajous = frame.lissajous;
  job.trace_length = frame.trace_length;
  capture::start_photo(std::move(job));
}

}  // namespace qlr::capture_ui
