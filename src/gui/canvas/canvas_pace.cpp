/*
 * Renders canvas frames, either straight in a GUI pass or on a worker thread, and counts both
 * kinds. Either way ends in one function that applies the artificial delay, resets the sand when
 * asked and draws through the guarded renderer. The worker holds one job and one result: a caller
 * hands over inputs, the thread wakes and renders with the worker's mutex released, and the
 * outcome must be collected before another job is accepted.
 */
#include "gui/canvas/canvas_pace.hpp"

#include <pthread.h>

#include <cstring>
#include <utility>

#include "gui/canvas/frame_pipeline.hpp"

namespace qlr::canvas {

namespace {

std::atomic<std::int64_t> g_frame_delay_ms{0};
std::atomic<std::uint64_t> g_frames{0}, g_frames_in_passes{0};

}  // namespace

void set_canvas_frame_delay(std::chrono::milliseconds delay) { g_frame_delay_ms.store(delay.count()); }

std::uint64_t canvas_frames_rendered() { return g_frames.load(); }
std::uint64_t canvas_frames_in_passes() { return g_frames_in_passes.load(); }

// A pending scatter on either side counts as a difference, so a request for fresh sand is not
// skipped as an unchanged picture.
bool CanvasFrameInputs::same_picture(const CanvasFrameInputs& other) const {
  if (scope_view != other.scope_view || trace_length != other.trace_length || scatter_sand ||
      other.scatter_sand || !(look == other.look) || view_projection != other.view_projection ||
      history != other.history) {
    return false;
  }
  // The field's clock runs on every frame; the rest of the record is compared byte for byte.
  visual::FieldUniforms a = field, b = other.field;
  a.time = b.time = 0.0f;
  a.frame = b.frame = 0;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::optional<visual::ReadbackPixels> render_canvas_frame(visual::GpuRendererSlot& slot,
                                                          const CanvasFrameInputs& in, bool in_pass) {
  if (const std::int64_t delay = g_frame_delay_ms.load(); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  g_frames.fetch_add(1);
  if (in_pass) g_frames_in_passes.fetch_add(1);
  if (in.scatter_sand) slot.sand_seeded = false;
  visual::ensure_gpu_renderer(slot, LIVE_SIDE);
  return visual::render_frame_guarded(slot, in.history, in.view_projection, in.scope_view, in.trace_length,
                                      in.field, in.look);
}

CanvasWorker::CanvasWorker(std::shared_ptr<visual::SharedRendererSlot> slot) : slot_(std::move(slot)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // No thread to be had: take() renders each frame on the caller's thread instead.
  }
}

CanvasWorker::~CanvasWorker() {
  if (!thread_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the thread from missing the wake between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool CanvasWorker::busy() const {
  std::lock_guard lock(mutex_);
  return job_.has_value() || rendering_ || finished_;
}

bool CanvasWorker::start(const CanvasFrameInputs& in) {
  {
    std::lock_guard lock(mutex_);
    // An uncollected result also refuses the job, so a finished picture is not overwritten before
    // take() hands it out.
    if (job_ || rendering_ || finished_) return false;
    job_ = in;
  }
  wake_.notify_one();
  return true;
}

std::optional<visual::ReadbackPixels> CanvasWorker::take(bool& finished) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && job_) render_job(lock);
  finished = std::exchange(finished_, false);
  return finished ? std::exchange(result_, std::nullopt) : std::nullopt;
}

// Called and left with `lock` held. rendering_ is set before the unlock, so busy() stays true
// throughout. The measured time includes any wait for the slot's mutex, and a null slot still
// finishes, without a picture.
void CanvasWorker::render_job(std::unique_lock<std::mutex>& lock) {
  const CanvasFrameInputs in = std::move(*job_);
  job_.reset();
  rendering_ = true;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  std::optional<visual::ReadbackPixels> pixels;
  if (slot_) {
    std::lock_guard slot_lock(slot_->mutex);
    pixels = render_canvas_frame(slot_->slot, in, false);
  }
  last_seconds_.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  lock.lock();
  result_ = std::move(pixels);
  rendering_ = false;
  finished_ = true;
}

void CanvasWorker::run() {
  pthread_setname_np(pthread_self(), kCanvasThreadName);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || job_.has_value(); });
    // Stopping wins over a waiting job, which is then dropped unrendered.
    if (stop_) return;
    render_job(lock);
  }
}

}  // namespace qlr::canvas
